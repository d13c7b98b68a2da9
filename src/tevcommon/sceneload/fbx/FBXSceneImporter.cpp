/*
 * Takes a device through the kit in three stages, each run only if the one before it succeeded: a
 * local file is read into a kit scene, the kit scene is triangulated, and SceneReader turns it
 * into entities. The reader converts the meshes first, filed by the kit's unique id, then walks
 * the node tree and attaches them, so nodes that share a geometry share one mesh. The whole run
 * holds one process-wide mutex. A single progress manager carries both the share of each stage and
 * the cancel request.
 */
#include "sceneload/fbx/FBXSceneImporter.h"

#include "core/files/DeviceLocalFile.h"
#include "core/logging/Log.h"
#include "core/progress/ProgressManager.h"
#include "scenegraph/EntityComponent.h"
#include "scenegraph/Scene.h"
#include "sceneload/fbx/FBXKit.h"
#include "sceneload/fbx/FBXMeshConversion.h"

#include <QMutex>
#include <QMutexLocker>
#include <QObject>

#include <cmath>
#include <map>

namespace Tev::SceneLoad {

using namespace Tev::SceneGraph;

namespace {

const QString kTag = QStringLiteral("FBX");

// A function-local static is built on first use, which C++ makes thread-safe, so two threads that
// start an import at once get the same mutex.
QMutex& fbxImportMutex()
{
    static QMutex mutex;
    return mutex;
}

// Gets the progress manager as its user pointer, which may be null: the import then goes on
// unreported. The kit's 0 to 100 becomes 0 to 1, so 45 is passed on as 0.45. A canceled manager is
// answered with false and gets no further step.
bool reportKitProgress(void* user, float percentage, const QString&)
{
    auto* progress = static_cast<Tev::Core::AbstractProgressManager*>(user);
    if (!progress)
        return true;
    if (progress->isCanceled())
        return false;
    progress->beginStep(percentage / 100.f, QString());
    return true;
}

bool loadKitScene(Kit::Manager& manager, Kit::Scene& scene, const QByteArray& path,
                  Tev::Core::AbstractProgressManager* progress)
{
    Tev::Core::ScopedProgress scope(QString(), progress);
    Kit::Importer importer(manager);
    importer.setProgressCallback(&reportKitProgress, progress);
    if (!importer.initialize(path)) {
        Tev::Core::Log::warning(kTag, QStringLiteral("Error returned: %1").arg(importer.status()));
        return false;
    }
    // The switches lie under the Fbx branch of the import options, so other formats skip them.
    // They are set after initialize, which settles the format, and before import, which works by
    // them.
    if (importer.isFBX()) {
        for (const char* name :
             {"Import|AdvOptGrp|FileFormat|Fbx|Material", "Import|AdvOptGrp|FileFormat|Fbx|Texture",
              "Import|AdvOptGrp|FileFormat|Fbx|Link", "Import|AdvOptGrp|FileFormat|Fbx|Shape",
              "Import|AdvOptGrp|FileFormat|Fbx|Gobo", "Import|AdvOptGrp|FileFormat|Fbx|Animation",
              "Import|AdvOptGrp|FileFormat|Fbx|Global_Settings"})
            importer.setBoolProp(name, true);
    }
    return importer.import(scene);
}

// Good for one read: the mesh map and the entity list fill up during it and are not cleared. The
// kit scene and the options are held by reference and must outlive the reader; the progress
// manager may be null.
class SceneReader {
public:
    SceneReader(Kit::Scene& kitScene, const LoadOptions& options, Tev::Core::AbstractProgressManager* progress)
        : m_kitScene(kitScene)
        , m_options(options)
        , m_progress(progress)
    {
    }

    Scene* read()
    {
        // Converted before any geometry or node is read, so that meshes and transforms come in the
        // same axes.
        if (m_kitScene.axisSystem != Kit::AxisSystem::openGL())
            m_kitScene.convertAxisSystem(Kit::AxisSystem::openGL());

        std::vector<const Kit::Mesh*> meshes;
        int64_t total = 0;
        // Geometries that are not polygon meshes are left out here, so a node that carries one
        // later finds nothing in m_meshes and gets no display.
        for (const auto& geometry : m_kitScene.geometries) {
            if (geometry && geometry->isPolygonMesh) {
                meshes.push_back(geometry.get());
                total += geometry->polygonCount();
            }
        }
        {
            Tev::Core::ScopedProgress scope(QString(), m_progress);
            MeshTaskSet tasks;
            MaterialTable materials;
            int64_t sum = 0;
            for (std::size_t i = 0; i < meshes.size(); ++i) {
                sum += meshes[i]->polygonCount();
                // Progress is weighted by polygons rather than by meshes: with meshes of 100 and
                // 300 polygons the first step ends at 0.25 and the second at 1. When no mesh has a
                // polygon the total is 0, and 1 is passed instead of dividing by it.
                scope.beginStep(total > 0 ? static_cast<float>(sum) / static_cast<float>(total) : 1.f,
                                QObject::tr("Read Mesh %1/%2").arg(i + 1).arg(meshes.size()));
                Mesh::SPtr mesh = readMesh(*meshes[i], materials, m_options, m_progress, tasks);
                if (m_progress && m_progress->isCanceled()) {
                    // Finishing tasks already started are let run out before the reader and its
                    // meshes go away.
                    tasks.waitForFinished();
                    return nullptr;
                }
                if (mesh)
                    m_meshes[meshes[i]->uniqueId] = mesh;
            }
            // No entity sees a mesh before its finishing work is done.
            tasks.waitForFinished();
        }

        auto scene = std::make_unique<Scene>();
        Tev::Core::ScopedProgress scope(QObject::tr("Create Scene"), m_progress);
        // A file without a root node adds no entity: the result is then an empty scene, not null.
        buildEntities(m_kitScene.root.get(), nullptr);
        scene->addEntities(m_entities);
        scene->setUnitScale(m_kitScene.metresPerUnit);
        return scene.release();
    }

private:
    // Works depth first, so a parent stands ahead of its children in m_entities. The order of
    // steps matters: addLocation looks for the camera that addCamera set, and the children link to
    // the location set here, so both come before the recursion. The raw parent pointer stays valid
    // because m_entities holds each entity.
    void buildEntities(const Kit::Node* node, Entity* parent)
    {
        if (!node)
            return;
        Entity::SPtr entity(new Entity(QString::fromUtf8(node->name)));
        m_entities.append(entity);
        addCamera(*entity, *node);
        if (node->geometry) {
            const auto found = m_meshes.find(node->geometry->uniqueId);
            if (found != m_meshes.end()) {
                auto* display = new MeshDisplayComponent(entity.data());
                entity->setDisplay(display);
                display->setMesh(found->second);
            }
        }
        addLocation(*entity, *node, parent);
        entity->setUnitScale(node->scene ? node->scene->metresPerUnit : 1.0);
        for (const auto& child : node->children)
            buildEntities(child.get(), entity.data());
    }

    void addCamera(Entity& entity, const Kit::Node& node)
    {
        if (!node.camera)
            return;
        const Kit::Camera& camera = *node.camera;
        Kit::Vector4 position = camera.position;
        Kit::Vector4 interest = camera.interestPosition;
        auto component = std::make_unique<CameraComponent>(&entity);
        // Only 0 and 1 are taken over; with another value the component keeps the type it was
        // created with.
        if (camera.projectionType == 0 || camera.projectionType == 1)
            component->setProjectionType(camera.projectionType);
        const Kit::Node* target = node.target;
        // A node without a linked target may still have one by name: for a camera node Cam01 the
        // scene is searched for Cam01.Target.
        if (!target && node.scene)
            target = node.scene->findNodeByName(node.name + ".Target");
        if (target) {
            position = node.localTranslation();
            interest = target->localTranslation();
        }
        component->setAuxiliaryFlagA(true);
        component->setClipDistances(static_cast<float>(camera.nearPlane), static_cast<float>(camera.farPlane));
        component->setBackgroundColor({static_cast<float>(camera.backgroundColor[0]),
                                       static_cast<float>(camera.backgroundColor[1]),
                                       static_cast<float>(camera.backgroundColor[2]), 1.f});
        const double dx = interest[0] - position[0];
        const double dy = interest[1] - position[1];
        const double dz = interest[2] - position[2];
        // The straight distance between the two points: offsets of 0, 3 and 4 give 5. The floor of
        // 0.01 keeps it above zero when they coincide.
        component->setDistToTarget(static_cast<float>(std::max(std::sqrt(dx * dx + dy * dy + dz * dz), 0.01)));
        component->setFocalLength(static_cast<float>(camera.focalLength));
        // Inches to millimetres: an aperture 1.5 inches wide becomes 38.1.
        component->setApertureWidth(static_cast<float>(camera.apertureWidthInches * 25.4));
        component->setAuxiliaryFlagB(true);
        entity.setCamera(component.release());
    }

    void addLocation(Entity& entity, const Kit::Node& node, Entity* parent)
    {
        const Kit::AMatrix& local = node.localTransform;
        const Kit::AMatrix geometric(node.geometricTranslation, node.geometricRotation, node.geometricScaling);
        Kit::Vector4 postRotation = node.postRotation;
        // Cameras written by Blender look along a different axis than the
        // kit's cameras: a quarter turn about Y puts them right.
        if (entity.camera() && node.scene && node.scene->lastSavedVendor &&
            node.scene->lastSavedVendor->contains(QLatin1String("Blender")))
            postRotation[1] -= 90.0;
        Kit::AMatrix correction;
        correction.setR(postRotation);
        const Kit::AMatrix m = local * geometric * correction;
        Matrix4 matrix;
        for (std::size_t i = 0; i < 16; ++i)
            matrix.values[i] = static_cast<float>(m.values[i]);
        auto location = std::make_unique<LocationComponent>(&entity);
        location->setLocalMatrix(matrix);
        // A root entity, or one whose parent has no location, gets no parent link.
        if (parent && parent->location())
            location->setParent(parent->location());
        entity.setLocation(location.release());
    }

    Kit::Scene& m_kitScene;
    const LoadOptions& m_options;
    Tev::Core::AbstractProgressManager* m_progress;
    std::map<uint64_t, Mesh::SPtr> m_meshes;
    QList<Entity::SPtr> m_entities;
};

} // namespace

Scene* FBXSceneImporter::import(const LoadOptions& options, Tev::Core::AbstractProgressManager* progress)
{
    Tev::Core::ScopedProgress loading(QObject::tr("Loading Scene..."), progress);
    // Declared before the manager and the kit scene, so it is released after both are destroyed:
    // no kit object of this import outlives the lock.
    QMutexLocker lock(&fbxImportMutex());

    std::unique_ptr<Kit::Manager> manager = Kit::Manager::create();
    if (!manager) {
        Tev::Core::Log::warning(kTag, QStringLiteral("Unable to create the FBX SDK manager"));
        return nullptr;
    }
    Kit::Scene kitScene;
    // The value given to beginStep is where the stage ends: reading fills 0 to 0.3, triangulating
    // 0.3 to 0.5 and building the scene 0.5 to 1.
    loading.beginStep(0.3f, QString());

    bool loaded = false;
    {
        // For the format fbx the name pattern is temp.XXXXXX.fbx. The block destroys the local
        // file object once the kit has read it, before the scene is triangulated and built.
        const Tev::Core::DeviceLocalFile localFile(device(),
                                                   QStringLiteral("temp.XXXXXX.%1").arg(QString::fromUtf8(format())));
        loaded = loadKitScene(*manager, kitScene, localFile.fileName().toUtf8(), progress);
    }

    Scene* scene = nullptr;
    if (loaded) {
        loading.beginStep(0.5f, QString());
        bool triangulated = false;
        {
            Tev::Core::ScopedProgress triangulating(QObject::tr("Triangulating..."), progress);
            triangulated = Kit::triangulate(*manager, kitScene);
        }
        loading.beginStep(1.f, QString());
        if (triangulated)
            scene = SceneReader(kitScene, options, progress).read();
    } else {
        loading.beginStep(1.f, QString());
    }
    loading.setProgress(1.f);
    return scene;
}

} // namespace Tev::SceneLoad
