/*
 * Turns a scene resource into a scene graph and announces when it has to be loaded again. The main
 * state is a snapshot of format, bytes, path and flags, refreshed when the format or the resolver
 * reports a change; newVersionAvailable goes out only if the snapshot differs. Loading and hashing
 * work on a copy taken under the mutex and never touch the live resource. A change of the UDIM
 * flag goes another way: it updates the snapshot and marks the scene already loaded, without
 * announcing a new version.
 */
#include "vgrdatacontrol/resources/ResourceSceneHandler.h"

#include "vgrdatacontrol/resources/ResourceContext.h"
#include "vgrdatacontrol/resources/ResourceListener.h"
#include "vgrdatacontrol/resources/ResourceResolver.h"
#include "vgrdatacontrol/resources/ResourceSceneListener.h"
#include "vgrdatacontrol/VGRDataControlLogger.h"

#include "core/files/MurmurHash3.h"
#include "scenegraph/EntityComponent.h"
#include "scenegraph/Mesh.h"
#include "scenegraph/Scene.h"
#include "scenegraph/SceneVisitors.h"
#include "sceneload/primitives/BoxGenerators.h"
#include "sceneload/primitives/ConeGenerator.h"
#include "sceneload/primitives/PlaneGenerator.h"
#include "sceneload/loaders/SceneLoaderManager.h"
#include "sceneload/manager/SceneManager.h"
#include "sceneload/primitives/SphereGenerator.h"

#include "core/components/ComponentsTable.h"

#include <QBuffer>
#include <QColor>
#include <QFile>

#include <array>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;

namespace {

// Sub-meshes without a colour of their own get one by their index.
class SubmeshColorInitializationVisitor : public Tev::SceneGraph::MeshDisplayVisitor {
public:
    // The palette repeats after eight entries, so sub-mesh 9 gets entry 1, green. Valid colours
    // are kept, and a null sub-mesh is skipped but still uses up its index.
    void visit(Tev::SceneGraph::MeshDisplayComponent* display) override
    {
        static const std::array<QColor, 8> palette{QColor(255, 0, 0),   QColor(0, 255, 0),   QColor(0, 0, 255),
                                                   QColor(255, 255, 0), QColor(255, 0, 255), QColor(0, 255, 255),
                                                   QColor(0, 0, 0),     QColor(255, 255, 255)};
        const Tev::SceneGraph::Mesh::SPtr& mesh = display->mesh();
        if (!mesh)
            return;
        const auto& submeshes = mesh->submeshes();
        for (std::size_t i = 0; i < submeshes.size(); ++i) {
            if (submeshes[i] && !submeshes[i]->color.isValid())
                mesh->setSubmeshColor(palette[i % palette.size()], static_cast<int>(i));
        }
    }
};

// The seed is 0, so empty input hashes to 0, the same value contentHash gives for a file it cannot
// open.
quint32 murmur(const QByteArray& bytes)
{
    quint32 hash = 0;
    Tev::CrucBase::FileUtils::MurmurHash3_x86_32(bytes.constData(), bytes.size(), 0, &hash);
    return hash;
}

// The table is locked only during the lookup; the shared pointer keeps the manager alive
// afterwards. The result can be null, which the caller checks.
QSharedPointer<Tev::SceneLoad::SceneManager> sceneManager()
{
    Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
    QMutexLocker locker(&record->mutex);
    return record->table.componentList<Tev::SceneLoad::SceneManager>()->first();
}

// Generators not derived from UnitScaledGenerator pass through unchanged, decided at compile time.
// For the others, a length of 100 at a scale of 0.01 becomes 1.
template <class T>
std::shared_ptr<Tev::SceneLoad::ISceneGenerator> scaled(std::shared_ptr<T> generator)
{
    // The primitives are modelled in centimetres.
    if constexpr (std::is_base_of_v<Tev::SceneLoad::UnitScaledGenerator, T>)
        generator->setUnitScale(static_cast<double>(0.01f));
    return generator;
}

} // namespace

// Pass a handle if the pointer is used after this call: the listener's cache holds resolvers
// weakly, so the caller's handle may be the only thing keeping this one alive. Null when the
// resource has no listener to offer or the resolver is of another class.
ResourceResolver* sceneResourceResolver(Content::Resource& resource, ResolverHandle* handle)
{
    ResourceListener* listener = ResourceListener::fromResource(ResourceListener::ResourceBox(&resource));
    if (!listener)
        return nullptr;
    ResolverHandle held = listener->resolver(ResourceContext::firstUvTile());
    if (handle)
        *handle = held;
    return resourceResolverOf(held);
}

// Decides whether a change is announced, so a field added to the state that affects loading must
// be compared here too.
bool ResourceSceneHandler::SourceState::operator==(const SourceState& other) const
{
    return format == other.format && data == other.data && filePath == other.filePath &&
           isEmbedded == other.isEmbedded && isUdim == other.isUdim;
}

ResourceSceneHandler::ResourceSceneHandler(const Tev::Data::SecuredPtr<Content::ResourceScene>& resource)
    : m_resource(resource)
{
    m_udimBridge.signal.connect([this](const Tev::Data::DataMessage& message) { onUdimChanged(message); });
    m_formatBridge.signal.connect([this](const Tev::Data::DataMessage& message) { onSourceMessage(message); });
    if (m_resource) {
        m_resource->isUdim.addListener(&m_udimBridge);
        m_resource->format.addListener(&m_formatBridge);
    }
    updateResolver();
    // Stored without the lock and without a signal, since nobody else can know the object during
    // construction. If the source cannot be read, the state keeps its defaults.
    SourceState state;
    if (readSourceState(state))
        m_state = state;
}

// The bridges leave the resource's listener lists as they die; the resource
// may already be half destroyed here (its listener unregisters the handler
// from its own destructor), so nothing of it is touched.
ResourceSceneHandler::~ResourceSceneHandler() = default;

void ResourceSceneHandler::updateResolver()
{
    ResolverHandle handle;
    if (m_resource)
        sceneResourceResolver(*m_resource, &handle);
    // The same resolver keeps its connection. For a new one the old connection is cut first, so a
    // resolver no longer in use cannot trigger updates.
    if (handle == m_resolver)
        return;
    m_resolverConnection.disconnect();
    m_resolver = handle;
    if (m_resolver && *m_resolver)
        m_resolverConnection = (*m_resolver)->changedSignal.connect([this] { onResourceChanged(); });
}

// Fills only the caller's state and takes no lock; false leaves that state untouched. Asking the
// resolver for its bytes may load them, but loading sends no changedSignal, so this does not call
// itself again through onResourceChanged.
bool ResourceSceneHandler::readSourceState(SourceState& state)
{
    updateResolver();
    ResourceResolver* resolver = resourceResolverOf(m_resolver);
    if (!resolver || !m_resource)
        return false;
    const Content::ResourceScene& resource = *m_resource;
    ResourceListener* listener = resolver->listener();
    state.format = QString::fromStdString(resource.format.value()).toLatin1();
    state.isEmbedded = listener && listener->hasSource();
    // A linked file is read by the loader itself, not kept here.
    state.data = state.isEmbedded ? resolver->data() : QByteArray();
    state.filePath = resolver->filePath();
    // A detached resource counts as not UDIM, whatever its field says.
    state.isUdim = resource.isAttachedToRoot() && resource.isUdim.value();
    return true;
}

ResourceSceneHandler::SourceState ResourceSceneHandler::sourceState()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

void ResourceSceneHandler::onSourceMessage(const Tev::Data::DataMessage& message)
{
    // A detached resource reads as a different source; its listener goes
    // away with it, so there is nothing to announce.
    if (message.kinds & Tev::Data::DataMessage::Detached)
        return;
    onResourceChanged();
}

void ResourceSceneHandler::onResourceChanged()
{
    // Read before locking, so a slow load of the bytes does not block a thread waiting for the
    // snapshot. If the source is unreadable, the last good state stays.
    SourceState fresh;
    if (!readSourceState(fresh))
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (fresh == m_state)
            return;
        m_state = fresh;
    }
    // Sent after the lock is released: a directly connected slot may call load or contentHash,
    // which take the same non-recursive mutex and would otherwise deadlock.
    emit newVersionAvailable();
}

void ResourceSceneHandler::onUdimChanged(const Tev::Data::DataMessage&)
{
    if (!m_resource || !m_resource->isAttachedToRoot())
        return;
    const bool udim = m_resource->isUdim.value();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stored first, so a later load sees the new flag and the next comparison in
        // onResourceChanged does not take it for a new version.
        m_state.isUdim = udim;
    }
    ResourceSceneListener* listener = ResourceSceneListener::find(m_resource.get());
    const QSharedPointer<Tev::SceneLoad::SceneManager> manager = sceneManager();
    if (!listener || !manager)
        return;
    // With no scene loaded there is nothing to mark; the next load applies the flag from the
    // snapshot.
    if (const auto scene = manager->loadedScene(listener->sceneId())) {
        Tev::SceneGraph::MarkAsUdimVisitor visitor(udim);
        scene->accept(visitor);
    }
}

const std::vector<ResourceSceneHandler::ScenePrimitive>& ResourceSceneHandler::scenePrimitives()
{
    using Tev::SceneGraph::Float3;
    using namespace Tev::SceneLoad;
    // Built once, on the first call, and shared by all handlers. The labels are translated at that
    // moment and do not follow a later change of language.
    static const std::vector<ScenePrimitive> primitives = [] {
        const Float3 size{100.f, 100.f, 100.f};
        const BoxSegments noSegments{0, 0, 0};
        // Half of the 100 used for the size, along y. The cylinder pairs 100 with its 200 in the
        // same way, while the planes stay at the origin.
        const Float3 raised{0.f, 50.f, 0.f};
        const Float3 origin{0.f, 0.f, 0.f};
        auto label = [](const char* text) { return SceneHandler::tr(text); };
        std::vector<ScenePrimitive> table;
        table.push_back({"cube", label("Cube"), scaled(std::make_shared<BoxGenerator>(size, noSegments, raised, false))});
        table.push_back({"cylinder", label("Cylinder"),
                         scaled(std::make_shared<ConeGenerator>(50.f, 50.f, 200.f, Float3{0.f, 100.f, 0.f}, 50u, 72u,
                                                                1u))});
        table.push_back(
            {"hollow_box", label("Hollow box"), scaled(std::make_shared<HollowBoxGenerator>(size, noSegments, raised))});
        table.push_back(
            {"inner_box", label("Inner box"), scaled(std::make_shared<InnerBoxGenerator>(size, noSegments, raised))});
        table.push_back({"plane", label("Plane"),
                         scaled(std::make_shared<PlaneGenerator>(100.f, 100.f, 1u, 1u, origin, origin))});
        table.push_back({"plane_hires", label("Plane (hi-res)"),
                         scaled(std::make_shared<PlaneGenerator>(100.f, 100.f, 256u, 256u, origin, origin))});
        table.push_back(
            {"sphere", label("Sphere"), scaled(std::make_shared<SphereGenerator>(50.f, 72u, 40u, raised))});
        return table;
    }();
    return primitives;
}

Tev::SceneGraph::Scene* ResourceSceneHandler::load(const Tev::SceneLoad::LoadOptions& options,
                                                    Tev::Core::AbstractProgressManager* progress)
{
    // One copy serves the whole load, so a change arriving meanwhile cannot mix an old format with
    // new bytes.
    const SourceState state = sourceState();
    std::unique_ptr<Tev::SceneGraph::Scene> scene;
    if (state.isEmbedded) {
        // Missing bytes end the load quietly, without the warning given below for content that
        // cannot be read.
        if (state.data.isEmpty())
            return nullptr;
        if (state.format == "scene_primitive") {
            for (const ScenePrimitive& primitive : scenePrimitives()) {
                // For a primitive the bytes are its identifier, such as "cube". An unknown one
                // leaves the scene null and ends in the warning below.
                if (primitive.identifier == state.data) {
                    scene = primitive.generator->generate(options);
                    break;
                }
            }
        } else {
            QBuffer device;
            device.setData(state.data);
            scene.reset(Tev::SceneLoad::SceneLoaderManager::load(&device, state.format, options, progress));
        }
    } else {
        QFile device(state.filePath);
        scene.reset(Tev::SceneLoad::SceneLoaderManager::load(&device, state.format, options, progress));
    }
    if (!scene) {
        logger().warning("ResourceSceneHandler")
            << "The mesh of the resource cannot be read (format \"" << state.format.toStdString() << "\""
            << (state.isEmbedded ? std::string(", kept in the package") : ", file \"" + state.filePath.toStdString() + "\"")
            << ")";
        return nullptr;
    }
    SubmeshColorInitializationVisitor colors;
    scene->accept(colors);
    if (state.isUdim) {
        Tev::SceneGraph::MarkAsUdimVisitor udim(true);
        scene->accept(udim);
    }
    // Ownership passes to the caller, which has to delete the scene.
    return scene.release();
}

quint32 ResourceSceneHandler::contentHash()
{
    const SourceState state = sourceState();
    // For a primitive this hashes the identifier, not the generated mesh.
    if (state.isEmbedded)
        return murmur(state.data);
    // A linked file is read whole from disk at each call, since the snapshot holds only its path.
    QFile file(state.filePath);
    if (state.filePath.isEmpty() || !file.open(QIODevice::ReadOnly))
        return 0;
    return murmur(file.readAll());
}

} // namespace Tev::VGRDataControl
