/*
 * Turns the mesh records of one OBJ reader run into a scene graph. Reader errors are logged as one
 * text and do not stop the import; it ends without a scene on cancellation or when no record came
 * out. Each record with positions becomes a mesh, gains computed normals and tangents where the
 * options ask for them, and hangs below the root entity. A unique_ptr holds the scene until the
 * end, so a cancel between two steps frees it.
 */
#include "sceneload/obj/OBJSceneImporter.h"

#include "core/logging/Log.h"
#include "core/progress/ProgressManager.h"
#include "scenegraph/Entity.h"
#include "scenegraph/EntityComponent.h"
#include "scenegraph/Mesh.h"
#include "scenegraph/Scene.h"
#include "sceneload/obj/OBJReader.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <memory>

namespace Tev::SceneLoad {

using namespace Tev::SceneGraph;

namespace {

const QString logTag = QStringLiteral("OBJSceneImporter");

// A null progress manager counts as not cancelled.
bool canceled(Tev::Core::AbstractProgressManager* progress)
{
    return progress && progress->isCanceled();
}

// The copy is bytewise, so Element must match the size and layout of the buffer's own element
// type. The empty check keeps memcpy away from the null pointer an empty vector may return.
template <typename Buffer, typename Element>
typename Buffer::SPtr copyBuffer(const std::vector<Element>& elements)
{
    auto buffer = Buffer::allocate(elements.size());
    if (!elements.empty())
        std::memcpy(buffer->data(), elements.data(), elements.size() * sizeof(Element));
    return buffer;
}

QString errorReport(const std::vector<OBJError>& errors)
{
    QString report;
    for (const OBJError& error : errors) {
        switch (error.kind) {
        case OBJError::OpenFailed:
            report += QStringLiteral("Open File Failed:");
            break;
        case OBJError::ParseError:
            report += QStringLiteral("Parsing error:");
            break;
        case OBJError::InvalidData:
            report += QStringLiteral("Invalid data error:");
            break;
        }
        report += QStringLiteral("\n  ") + error.message + QStringLiteral("\n");
    }
    return report;
}

// Positions are set in any case; normals, UVs and colours need both their option and data in the
// record.
Mesh::SPtr buildMesh(const OBJMeshRecord& record, const QString& name, const LoadOptions& options)
{
    auto mesh = std::make_shared<Mesh>();
    mesh->setName(name);
    mesh->setPositions(copyBuffer<Float3Buffer>(record.positions));
    if (options.testFlag(LoadOptions::Normals) && !record.normals.empty())
        mesh->setNormals(copyBuffer<Float3Buffer>(record.normals));
    if (options.testFlag(LoadOptions::UVs) && !record.texCoords.empty())
        mesh->addUVSet(copyBuffer<Float2Buffer>(record.texCoords), {});
    if (options.testFlag(LoadOptions::Colors) && !record.colours.empty())
        mesh->setColors(copyBuffer<Float4Buffer>(record.colours));
    for (const OBJSubmeshRecord& submesh : record.submeshes) {
        // Three indices make a triangle: {0, 1, 2, 0, 2, 3} gives two, (0, 1, 2) and (0, 2, 3).
        const std::size_t triangleCount = submesh.indices.size() / 3;
        auto triangles = TriangleBuffer::allocate(triangleCount);
        for (std::size_t t = 0; t < triangleCount; ++t) {
            for (int c = 0; c < 3; ++c)
                (*triangles)[t].indices[c] = static_cast<uint32_t>(submesh.indices[3 * t + std::size_t(c)]);
        }
        mesh->addSubmesh(triangles);
        // Both material calls address the submesh just added, which is the last one.
        const int index = static_cast<int>(mesh->submeshes().size()) - 1;
        mesh->setSubmeshMaterialId(submesh.material, index);
        mesh->setSubmeshMaterialLabel(submesh.material, index);
    }
    return mesh;
}

} // namespace

Tev::SceneGraph::Scene* OBJSceneImporter::import(const LoadOptions& options,
                                                 Tev::Core::AbstractProgressManager* progress)
{
    Tev::Core::ScopedProgress scope(
        QCoreApplication::translate("Tev::SceneLoad::OBJSceneImporter", "Loading 3D model"), progress);
    scope.beginStep(0.5f, QString());

    OBJReader reader;
    reader.run(device(), options.testFlag(LoadOptions::ComputeNormals), progress);
    // Tested before the errors, so a cancelled import logs none of them.
    if (canceled(progress))
        return nullptr;
    if (!reader.errors().empty())
        Tev::Core::Log::error(logTag, errorReport(reader.errors()));
    const std::vector<OBJMeshRecord>& records = reader.meshes();
    if (records.empty())
        return nullptr;

    auto scene = std::make_unique<Scene>();
    auto root = Entity::SPtr::create(QStringLiteral("root"));
    root->setLabel(QObject::tr("Root"));
    // The raw pointer is kept because release() empties the owner, while the loop below still
    // needs this location as parent.
    auto rootLocationOwner = std::make_unique<LocationComponent>(root.data());
    LocationComponent* rootLocation = rootLocationOwner.get();
    root->setLocation(rootLocationOwner.release());
    scene->addEntity(root);

    scope.beginStep(1.0f, QString());
    if (canceled(progress))
        return nullptr;

    auto* file = qobject_cast<QFile*>(device());
    // baseName() stops at the first dot: "head.v2.obj" gives "head".
    const QString fileName = file ? QFileInfo(file->fileName()).baseName() : QString();
    const float total = float(records.size());
    float handled = 0.0f;
    // Runs twice per mesh, half a unit each time: two records give 0.625, 0.75, 0.875 and 1.
    // Skipped records count in the total but never step, and the final setProgress(1.0f) closes
    // that gap.
    auto step = [&] {
        handled += 0.5f;
        scope.setProgress(0.5f + 0.5f * handled / total);
        return !canceled(progress);
    };
    for (const OBJMeshRecord& record : records) {
        if (record.positions.empty())
            continue;
        QString name = record.name;
        // Without a QFile there is no substitute, and the record's name stays even when empty.
        if (file && (name.isEmpty() || name == QLatin1String("ZBrushPolyMesh3D") || reader.isZBrushExport()))
            name = fileName;
        Mesh::SPtr mesh = buildMesh(record, name, options);
        if (!step())
            return nullptr;
        // Has to precede the tangent step, which is skipped for a mesh without normals.
        if (options.testFlag(LoadOptions::ComputeNormals) && !mesh->normals())
            mesh->computeNormals();
        if (options.testFlag(LoadOptions::ComputeTangents) && mesh->normals() && !mesh->uvSets().empty()) {
            mesh->unweld();
            mesh->computeTangents(options.tangentSpaceProvider());
            mesh->weld();
        }
        mesh->updateBoundingBox();

        auto entity = Entity::SPtr::create(name);
        auto location = std::make_unique<LocationComponent>(entity.data());
        location->setParent(rootLocation);
        entity->setLocation(location.release());
        auto display = std::make_unique<MeshDisplayComponent>(entity.data());
        MeshDisplayComponent* shown = display.get();
        entity->setDisplay(display.release());
        shown->setMesh(mesh);
        scene->addEntity(entity);
        if (!step())
            return nullptr;
    }
    scope.setProgress(1.0f);
    // Ownership passes to the caller here.
    return scene.release();
}

} // namespace Tev::SceneLoad
