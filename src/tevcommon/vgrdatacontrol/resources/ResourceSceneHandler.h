// The scene source of one scene resource of a package: builds its scene
// from the linked file, the bytes kept in the package or a built-in
// primitive, hashes those bytes, announces a changed source, and marks the
// loaded scene as UDIM when the resource's flag changes. The scene manager
// may call load and checksum on other threads: they work on a copy of the
// source state taken under the mutex.
#pragma once

#include "vgrdatacontrol/resources/Resolver.h"

#include "data/listeners/Listener.h"
#include "data/SecuredObject.h"
#include "sceneload/manager/SceneHandler.h"
#include "vgrdata/content/ResourceScene.h"

#include <QByteArray>
#include <QString>

#include <boost/signals2/connection.hpp>

#include <memory>
#include <mutex>
#include <vector>

namespace Tev::SceneLoad {
class ISceneGenerator;
}

namespace Tev::VGRDataControl {

class ResourceResolver;

// The resolver of the resource for the first UV tile, through the resource's
// listener; null for a dead or detached resource.
ResourceResolver* sceneResourceResolver(Tev::VGRData::Content::Resource& resource, ResolverHandle* handle = nullptr);

class ResourceSceneHandler : public Tev::SceneLoad::SceneHandler {
    Q_OBJECT
public:
    struct SourceState {
        QByteArray format;
        QByteArray data;
        QString filePath;
        bool isEmbedded = false;
        bool isUdim = false;

        bool operator==(const SourceState& other) const;
        bool operator!=(const SourceState& other) const { return !(*this == other); }
    };

    struct ScenePrimitive {
        QByteArray identifier;
        QString label;
        std::shared_ptr<Tev::SceneLoad::ISceneGenerator> generator;
    };

    explicit ResourceSceneHandler(const Tev::Data::SecuredPtr<Tev::VGRData::Content::ResourceScene>& resource);
    ~ResourceSceneHandler() override;

    Tev::SceneGraph::Scene* load(const Tev::SceneLoad::LoadOptions& options,
                                 Tev::Core::AbstractProgressManager* progress) override;
    // MurmurHash3 x86 32-bit, seed 0, of the kept bytes or of the linked
    // file; 0 for a missing file.
    quint32 checksum() override { return contentHash(); }
    quint32 contentHash();

    SourceState sourceState();
    // False without a resolver (dead or detached resource).
    bool readSourceState(SourceState& state);

    static const std::vector<ScenePrimitive>& scenePrimitives();

    void onResourceChanged();

private:
    void updateResolver();
    void onUdimChanged(const Tev::Data::DataMessage& message);
    void onSourceMessage(const Tev::Data::DataMessage& message);

    Tev::Data::ListenerBridge<7, 2> m_udimBridge;
    // The format is no business of the resolver.
    Tev::Data::ListenerBridge<7, 2> m_formatBridge;
    std::mutex m_mutex;
    Tev::Data::SecuredPtr<Tev::VGRData::Content::ResourceScene> m_resource;
    SourceState m_state; // guarded by m_mutex
    ResolverHandle m_resolver;
    boost::signals2::scoped_connection m_resolverConnection;
};

} // namespace Tev::VGRDataControl
