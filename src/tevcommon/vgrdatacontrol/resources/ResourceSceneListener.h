// What the data layer knows of the mesh of one scene resource without
// holding the mesh: counts, materials and their UV tiles. Carried by the
// resource as a listener and made on first use; registers the resource's
// scene source with the scene manager, keeps the information in memory and
// records it in the resource's option tree ("sceneInfo") with the name,
// size and modification time of the mesh file, so that a later run reuses it
// while the file stays the same. Thread that owns the package data.
#pragma once

#include "data/listeners/Listener.h"
#include "data/SecuredObject.h"
#include "scenegraph/SceneVisitors.h"
#include "vgrdata/content/ResourceScene.h"

#include <QByteArray>
#include <QMetaObject>
#include <QSharedPointer>
#include <QString>

#include <boost/signals2/signal.hpp>
#include <boost/signals2/trackable.hpp>

#include <memory>

namespace Tev::Data {
class ModificationContext;
}

namespace Tev::SceneGraph {
class Scene;
}

namespace Tev::VGRDataControl {

class ResourceSceneListener : public Tev::Data::ListenerDeaf, public boost::signals2::trackable {
public:
    static ResourceSceneListener* getOrCreate(Tev::VGRData::Content::ResourceScene& resource);
    static ResourceSceneListener* find(Tev::Data::BaseObject* object);
    ~ResourceSceneListener() override;

    // The cached information; computed (loading the mesh on this thread
    // when needed) and recorded when there is none. A given context takes
    // the record's write into its modification.
    const Tev::SceneGraph::SceneInfo& sceneInfo(Tev::Data::ModificationContext* context = nullptr);
    void invalidate();

    bool isUdim() const;
    // One undoable step "Set whether Mesh is Udim".
    void setUdim(bool udim);

    QSharedPointer<Tev::SceneGraph::Scene> scene() const;
    const QByteArray& sceneId() const { return m_sceneId; }

    bool readCachedSceneInfo();
    bool writeCachedSceneInfo(const Tev::SceneGraph::SceneInfo& info, Tev::Data::ModificationContext* context);

    boost::signals2::signal<void()> sceneInfoInvalidated;

private:
    explicit ResourceSceneListener(Tev::VGRData::Content::ResourceScene& resource);
    QString cacheFilePath() const;

    Tev::Data::SecuredPtr<Tev::VGRData::Content::ResourceScene> m_resource;
    Tev::Data::SecuredPtr<Tev::VGRData::Content::Tree> m_tree;
    QByteArray m_sceneId;
    std::unique_ptr<Tev::SceneGraph::SceneInfo> m_info;
    QMetaObject::Connection m_invalidation;
};

} // namespace Tev::VGRDataControl
