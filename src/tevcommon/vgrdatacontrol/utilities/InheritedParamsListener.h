// The cooker's cache of inherited parameter values on one content object,
// one entry per chain of instance nodes through which the object is reached,
// with a signal per entry for its invalidations. Carried by the object as a
// deaf listener and deleted with it. Main thread only.
#pragma once

#include "data/listeners/Listener.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/CompNode.h"

#include <boost/container/small_vector.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Tev::VGRDataControl {

// Recorded by the cooker front end; only carried here.
struct InheritedParamsRecord;

// The instance nodes through which an object is reached, outermost first.
class IncludeContext {
public:
    using NodeBox = Tev::Data::SecuredPtr<Tev::VGRData::Content::CompNode>;

    IncludeContext() = default;
    // Keeps the compositing nodes of the list, in order.
    explicit IncludeContext(const std::vector<Tev::Data::BaseObject*>& objects);

    bool operator==(const IncludeContext& other) const;
    bool operator!=(const IncludeContext& other) const { return !(*this == other); }
    std::size_t hash() const;

    const boost::container::small_vector<NodeBox, 4>& nodes() const { return m_nodes; }
    void append(Tev::VGRData::Content::CompNode* node) { m_nodes.emplace_back(node); }

private:
    boost::container::small_vector<NodeBox, 4> m_nodes;
};

struct IncludeContextHash {
    std::size_t operator()(const IncludeContext& context) const { return context.hash(); }
};

class InheritedParamsListener : public Tev::Data::ListenerDeaf {
public:
    struct Dependent {
        quint64 key = 0;
        Tev::Data::SecuredPtr<Tev::Data::BaseObject> object;
        IncludeContext context;
        quint8 flags = 0;
    };

    struct Entry {
        std::shared_ptr<InheritedParamsRecord> record;
        bool valid = false;
        std::list<Dependent> dependents;
        boost::signals2::signal<void(InheritedParamsListener&, IncludeContext&)> changed;
    };

    // Whether a change of a node concerns the object reached through the context.
    using ChangePredicate =
        std::function<bool(const Tev::Data::SecuredPtr<Tev::Data::BaseObject>&, IncludeContext)>;

    explicit InheritedParamsListener(Tev::Data::BaseObject* object);
    ~InheritedParamsListener() override;

    // The listener on the object, attached on first use.
    static InheritedParamsListener* getOrCreate(Tev::Data::BaseObject* object);

    Entry& entry(const IncludeContext& context);
    Entry* findEntry(const IncludeContext& context);
    const Entry* findEntry(const IncludeContext& context) const;

    void setRecord(Entry& entry, std::shared_ptr<InheritedParamsRecord> record);
    void invalidate(Entry& entry);
    void invalidateAll();
    // The records stay; only the entries the change concerns lose validity.
    void invalidateMatching(const ChangePredicate& concerns);

    static IncludeContext makeIncludeContext(const std::vector<Tev::Data::BaseObject*>& objects);

private:
    void emitChanged(const IncludeContext& key, Entry& entry);

    Tev::Data::SecuredPtr<Tev::Data::BaseObject> m_object;
    std::unordered_map<IncludeContext, Entry, IncludeContextHash> m_entries;
};

} // namespace Tev::VGRDataControl
