/*
 * Answers questions about a scene resource's mesh from the cheapest source that has them: the copy
 * in memory, then the record in the option tree, then a load through the scene manager. The
 * constructor registers a handler under an id of the listener's own, and the same id later fetches
 * the scene, filters invalidations and removes the handler. An invalidation drops only the copy in
 * memory; the record stays and is judged again by its key on the next request. Without a reachable
 * file on disk there is no key, so nothing is read from or written to the tree.
 */
#include "vgrdatacontrol/resources/ResourceSceneListener.h"

#include "vgrdatacontrol/packages/PkgUrl.h"
#include "vgrdatacontrol/resources/ResourceResolver.h"
#include "vgrdatacontrol/resources/ResourceSceneHandler.h"
#include "vgrdatacontrol/controllers/settings/TreeController.h"

#include "core/components/ComponentsTable.h"
#include "core/progress/ProgressManager.h"
#include "core/settings/VariantSettings.h"
#include "data/modifications/DataModifierAsync.h"
#include "data/modifications/HistoryScratch.h"
#include "data/modifications/ModificationContext.h"
#include "scenegraph/Scene.h"
#include "sceneload/manager/SceneManager.h"

#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;

namespace {

const QString recordNode = QStringLiteral("sceneInfo");
// A record with another number is passed over by readCachedSceneInfo and computed afresh, so raise
// it when the layout or meaning of the written values changes.
constexpr int recordVersion = 1;

// The table is searched under its mutex, and the shared pointer returned keeps the manager alive
// once the lock is gone. Callers test it for null and then do without a manager.
QSharedPointer<Tev::SceneLoad::SceneManager> sceneManager()
{
    Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
    QMutexLocker locker(&record->mutex);
    return record->table.componentList<Tev::SceneLoad::SceneManager>()->first();
}

struct CacheKey {
    QString fileName;
    qint64 fileSize = 0;
    qint64 lastModifiedTime = 0;
};

// Only the file name goes in, not its folder: a mesh moved elsewhere with size and time kept still
// matches its record, while a save that changes either makes the record stale.
CacheKey cacheKeyOf(const QString& path)
{
    const QFileInfo info(path);
    return {info.fileName(), info.size(), info.lastModified().toMSecsSinceEpoch()};
}

} // namespace

ResourceSceneListener* ResourceSceneListener::getOrCreate(Content::ResourceScene& resource)
{
    if (ResourceSceneListener* listener = find(&resource))
        return listener;
    auto* listener = new ResourceSceneListener(resource); // owned by the resource from here on
    resource.addListener(listener);
    return listener;
}

// Picks the listener out of the object's entries by its dynamic type. Nothing is created here, so
// null for a live object means that none is attached.
ResourceSceneListener* ResourceSceneListener::find(Tev::Data::BaseObject* object)
{
    if (!object)
        return nullptr;
    for (const Tev::Data::BaseObject::ListenerEntry& entry : object->listenerEntries()) {
        if (auto* listener = dynamic_cast<ResourceSceneListener*>(entry.listener.get()))
            return listener;
    }
    return nullptr;
}

ResourceSceneListener::ResourceSceneListener(Content::ResourceScene& resource)
    : m_resource(&resource), m_tree(&resource.tree)
{
    QString url = PkgUrl::fromObject(&resource);
    PkgUrl withoutDependency(url);
    if (withoutDependency.removeDependency())
        url = withoutDependency.text();
    // The address keeps two listeners of the same resource path apart.
    m_sceneId = url.toUtf8() + "_0x" +
                QByteArray::number(static_cast<qulonglong>(reinterpret_cast<quintptr>(this)), 16).toUpper();

    const QSharedPointer<Tev::SceneLoad::SceneManager> manager = sceneManager();
    if (!manager)
        return;
    if (!manager->hasHandler(m_sceneId)) {
        QSharedPointer<Tev::SceneLoad::SceneHandler> handler(
            new ResourceSceneHandler(Tev::Data::SecuredPtr<Content::ResourceScene>(&resource)),
            [](Tev::SceneLoad::SceneHandler* object) { delete object; });
        manager->registerScene(m_sceneId, handler);
    }
    // The manager reports every invalidated scene through one signal, hence the comparison with
    // the own id. The direct connection runs the lambda inside the emitting call, and m_info is
    // cleared before the signal goes out so that a slot asking for sceneInfo does not get the old
    // data.
    m_invalidation = QObject::connect(
        manager.data(), &Tev::SceneLoad::SceneManager::sceneInvalidated, manager.data(),
        [this](const Tev::SceneLoad::SceneManager::Id& id) {
            if (id.key == m_sceneId) {
                m_info.reset();
                sceneInfoInvalidated();
            }
        },
        Qt::DirectConnection);
}

ResourceSceneListener::~ResourceSceneListener()
{
    // Comes first because the lambda holds a bare this: it must not run while the handler is being
    // unregistered or after the listener is gone.
    QObject::disconnect(m_invalidation);
    if (const QSharedPointer<Tev::SceneLoad::SceneManager> manager = sceneManager()) {
        if (manager->hasHandler(m_sceneId))
            manager->unregisterScene(m_sceneId);
    }
}

// The reference points into m_info and dies with the next invalidation, so callers should not keep
// it across one.
const Tev::SceneGraph::SceneInfo& ResourceSceneListener::sceneInfo(Tev::Data::ModificationContext* context)
{
    if (m_info)
        return *m_info;
    // Made before the read, because readCachedSceneInfo fills this object in place.
    m_info = std::make_unique<Tev::SceneGraph::SceneInfo>();
    if (readCachedSceneInfo())
        return *m_info;
    QSharedPointer<Tev::SceneGraph::Scene> loaded;
    const QSharedPointer<Tev::SceneLoad::SceneManager> manager = sceneManager();
    if (manager && manager->hasHandler(m_sceneId))
        loaded = manager->scene(m_sceneId, &Tev::Core::ProgressManager::instance());
    *m_info = Tev::SceneGraph::SceneInfo::fromScene(loaded.data());
    // Keeps the information even when the record cannot be written.
    const Tev::SceneGraph::SceneInfo computed = *m_info;
    writeCachedSceneInfo(computed, context);
    return *m_info;
}

void ResourceSceneListener::invalidate()
{
    m_info.reset();
    sceneInfoInvalidated();
}

bool ResourceSceneListener::isUdim() const { return m_resource && m_resource->isUdim.value(); }

void ResourceSceneListener::setUdim(bool udim)
{
    const Tev::Data::SecuredPtr<Content::ResourceScene> resource = m_resource;
    // The body captures its own secured pointer instead of this, so it does not depend on the
    // listener staying alive, and it tests the resource again at the moment it runs.
    auto body = [resource, udim](Tev::Data::ModificationContext& context) {
        if (!resource)
            return false;
        resource->isUdim.setValue(context, udim);
        return true;
    };
    const QString label = QCoreApplication::translate("ResourceSceneListener", "Set whether Mesh is Udim");
    if (QSharedPointer<Tev::Data::DataModifierAsync> modifier = Tev::Data::DataModifierAsync::instance()) {
        modifier->executeDataModification(body, label, QString());
        return;
    }
    // With no modifier to queue the step, the same body runs at once in a context over a scratch
    // history.
    Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
    body(context);
}

QSharedPointer<Tev::SceneGraph::Scene> ResourceSceneListener::scene() const
{
    const QSharedPointer<Tev::SceneLoad::SceneManager> manager = sceneManager();
    return manager ? manager->scene(m_sceneId, &Tev::Core::ProgressManager::instance())
                   : QSharedPointer<Tev::SceneGraph::Scene>();
}

// An empty result means "no record for this resource" to both the read and the write: the resource
// is detached, has no resolver, or its path is not an existing regular file.
QString ResourceSceneListener::cacheFilePath() const
{
    if (!m_resource || !m_resource->isAttachedToRoot())
        return {};
    const ResourceResolver* resolver = sceneResourceResolver(*m_resource);
    // Only a file that is there can key the record.
    const QString path = resolver && resolver->isReachable() ? resolver->filePath() : QString();
    return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
}

// Expects m_info to be allocated and touches it only after version and key have matched, so a
// false return leaves it as it was.
bool ResourceSceneListener::readCachedSceneInfo()
{
    const QString path = cacheFilePath();
    if (path.isEmpty() || !m_tree)
        return false;
    const CacheKey current = cacheKeyOf(path);

    const std::shared_ptr<Tev::Core::ISettings> view = TreeController(m_tree).settings(recordNode);
    Tev::Core::ISettings& settings = *view;
    settings.beginGroup(QStringLiteral("cachedSceneInfo"));
    // A tree without a record yields 0 here, which differs from recordVersion and ends the read.
    if (settings.value(QStringLiteral("version"), 0).toInt() != recordVersion)
        return false;
    settings.beginGroup(QStringLiteral("cacheKey"));
    const QString fileName = settings.value(QStringLiteral("fileName")).toString();
    const qint64 fileSize = settings.value(QStringLiteral("fileSize")).toLongLong();
    const qint64 lastModifiedTime = settings.value(QStringLiteral("lastModifiedTime")).toLongLong();
    settings.endGroup();
    if (fileName != current.fileName || fileSize != current.fileSize || lastModifiedTime != current.lastModifiedTime)
        return false;
    settings.beginGroup(QStringLiteral("sceneInfo"));
    m_info->readSettings(settings);
    settings.endGroup();
    settings.endGroup();
    return true;
}

bool ResourceSceneListener::writeCachedSceneInfo(const Tev::SceneGraph::SceneInfo& info,
                                                 Tev::Data::ModificationContext* context)
{
    const QString path = cacheFilePath();
    if (path.isEmpty())
        return false;
    const CacheKey current = cacheKeyOf(path);
    Tev::Core::VariantSettings settings;
    // Groups and key names must mirror those in readCachedSceneInfo; a name changed on one side
    // alone makes the comparison there fail and the mesh load again.
    settings.beginGroup(QStringLiteral("cachedSceneInfo"));
    settings.setValue(QStringLiteral("version"), recordVersion);
    settings.beginGroup(QStringLiteral("cacheKey"));
    settings.setValue(QStringLiteral("fileName"), current.fileName);
    settings.setValue(QStringLiteral("fileSize"), current.fileSize);
    settings.setValue(QStringLiteral("lastModifiedTime"), current.lastModifiedTime);
    settings.endGroup();
    settings.beginGroup(QStringLiteral("sceneInfo"));
    info.writeSettings(settings);
    settings.endGroup();
    settings.endGroup();
    // The tree keeps text: a colour as "#AARRGGBB", no colour as an empty text.
    QVariantMap values = settings.getValues();
    // Opaque red, for example, becomes "#ffff0000". An invalid QColor has to be caught first,
    // since name() would give it the text of a real colour.
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.value().userType() == QMetaType::QColor) {
            const QColor color = it.value().value<QColor>();
            it.value() = color.isValid() ? color.name(QColor::HexArgb) : QString();
        }
    }
    Tev::Core::VariantSettings record;
    record.setValues(values);
    TreeController controller(m_tree);
    if (context)
        controller.replaceValues(*context, record, recordNode, true);
    else
        controller.setValues(record, recordNode, true);
    return true;
}

} // namespace Tev::VGRDataControl
