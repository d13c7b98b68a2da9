// Converts one triangulated kit mesh into a scene-graph mesh: one vertex per
// triangle corner, the attributes the options ask for and the file holds, a
// sub-mesh per used material, and every UV set with the texture channels that
// read it. The mesh's finishing work (tangents, welding) runs as a task on
// Qt's global pool; the caller waits for the task set before using the mesh.
#pragma once

#include "scenegraph/Mesh.h"
#include "sceneload/fbx/FBXKit.h"
#include "sceneload/LoadOptions.h"

#include <QFutureSynchronizer>
#include <QHash>
#include <QString>

namespace Tev::Core {
class AbstractProgressManager;
}

namespace Tev::SceneLoad {

struct MaterialNames {
    QString uniqueName;
    QString sourceName;
};

// The materials of one import by kit identity, with names made unique within
// the import. Used with the import mutex held.
class MaterialTable {
public:
    const MaterialNames& registerMaterial(const Kit::Material& material);
    const MaterialNames* find(uint64_t uniqueId) const;

private:
    QString uniqueMaterialName(const Kit::Material& material);

    QHash<quint64, MaterialNames> m_entries;
    // Counts per import, so that a file loaded again gets the same ids.
    int m_nameCounter = 1;
};

// The finishing tasks of an import's meshes; waiting does not cancel them.
class MeshTaskSet {
public:
    MeshTaskSet();
    ~MeshTaskSet();
    MeshTaskSet(const MeshTaskSet&) = delete;
    MeshTaskSet& operator=(const MeshTaskSet&) = delete;

    void add(const QFuture<void>& future) { m_tasks.addFuture(future); }
    void waitForFinished() { m_tasks.waitForFinished(); }

private:
    QFutureSynchronizer<void> m_tasks;
};

// The code under which a mesh files a UV set for a kit texture type.
int textureChannelCode(int textureType);

// A new mesh whose task has been added to the task set, or null for a mesh
// without polygon vertices.
Tev::SceneGraph::Mesh::SPtr readMesh(const Kit::Mesh& source, MaterialTable& materials, const LoadOptions& options,
                                     Tev::Core::AbstractProgressManager* progress, MeshTaskSet& tasks);

} // namespace Tev::SceneLoad
