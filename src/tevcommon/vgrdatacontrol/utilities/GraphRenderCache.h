// Render results cached on a content object (a node or one of its outputs),
// one entry per key (a list of nodes), with serials that tell whether a
// result still counts. The entries hang on a deaf listener attached to the
// object and die with it. Main thread only.
#pragma once

#include "vgrdatacontrol/utilities/EditionContext.h"

#include "data/listeners/Listener.h"
#include "data/SecuredObject.h"

#include <QObject>

#include <boost/signals2/signal.hpp>
#include <boost/signals2/trackable.hpp>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <variant>
#include <vector>

namespace Tev::VGRDataControl {

// An owned cache value; compared through its own equality.
class GraphRenderCacheValue {
public:
    virtual ~GraphRenderCacheValue();
    virtual bool equals(const GraphRenderCacheValue& other) const = 0;
};

class GraphRenderCache : public QObject, public boost::signals2::trackable {
public:
    // Empty, an owned value, or a shared value compared by identity.
    using Content = std::variant<std::monostate, std::unique_ptr<GraphRenderCacheValue>, std::shared_ptr<void>>;

    void invalidate();
    void setContent(Content content);
    bool isUpToDate() const;
    bool isOutdated() const { return !isUpToDate(); }
    bool hasContent() const { return content.index() != 0; }

    boost::signals2::signal<void()> contentChanged;
    Content content;
    std::uint64_t referenceSerial = 0;
    std::uint64_t contentSerial = 0;
    std::uint64_t invalidatedSerial = 0;
};

class GraphRenderCacheListener : public Tev::Data::ListenerDeaf {
public:
    using Key = std::vector<Tev::Data::SecuredPtr<Tev::Data::BaseObject>>;
    struct Request {
        Tev::Data::SecuredPtr<Tev::Data::BaseObject> object;
        Key key;
    };

    explicit GraphRenderCacheListener(Tev::Data::BaseObject* object);
    ~GraphRenderCacheListener() override;

    // Null for a null or detached object; never creates.
    static GraphRenderCacheListener* find(const Tev::Data::SecuredPtr<Tev::Data::BaseObject>& object);
    // Null for a null or detached object.
    static GraphRenderCacheListener* getOrCreate(const Tev::Data::SecuredPtr<Tev::Data::BaseObject>& object);
    // Does not check the object.
    static GraphRenderCacheListener* getOrCreate(Tev::Data::BaseObject& object);
    static GraphRenderCache* cacheFor(const Request& request);
    static GraphRenderCache* findCache(const Request& request);

    GraphRenderCache* findEntry(const Key& key);
    GraphRenderCache& entry(const Key& key);
    // Invalidates every entry that edits made in this context concern.
    void invalidate(const EditionContext& context);

private:
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };
    struct KeyEqual {
        bool operator()(const Key& a, const Key& b) const;
    };

    Tev::Data::SecuredPtr<Tev::Data::BaseObject> m_object;
    std::unordered_map<Key, GraphRenderCache, KeyHash, KeyEqual> m_caches;
};

} // namespace Tev::VGRDataControl
