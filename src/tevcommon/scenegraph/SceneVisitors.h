// The visitors of the scene graph: the filtering base that breaks mesh
// displays into sub-meshes, the UDIM query and marking, and the scene
// information (vertex and face counts, materials and their UV tiles).
#pragma once

#include "scenegraph/ISceneVisitor.h"
#include "scenegraph/Mesh.h"

#include <QColor>
#include <QList>
#include <QSharedPointer>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace Tev::Core {
class ISettings;
}

namespace Tev::SceneGraph {

class Entity;
class MeshDisplayComponent;
class Scene;
struct Submesh;

// Filters mesh displays and sub-meshes by render flags (-1: no filtering) and
// mesh displays by the presence of a UV set (-1: none needed).
class AbstractFilteredSceneVisitor : public ISceneVisitor {
public:
    AbstractFilteredSceneVisitor() = default;
    AbstractFilteredSceneVisitor(int32_t renderFlagsMask, int32_t uvSetIndex)
        : m_renderFlagsMask(renderFlagsMask), m_uvSetIndex(uvSetIndex)
    {
    }

    int32_t renderFlagsMask() const { return m_renderFlagsMask; }
    int32_t uvSetIndex() const { return m_uvSetIndex; }

    void beginEntity(Entity* entity) override;
    void beginScene(Scene* scene) override;
    void endEntity(Entity* entity) override;
    void endScene(Scene* scene) override;
    void visit(MeshDisplayComponent* display) override;

    virtual void enterMeshDisplay(MeshDisplayComponent*, int) {}
    virtual void enterEntity(Entity*, int) {}
    virtual void enterScene(Scene*) {}
    virtual void leaveMeshDisplay(MeshDisplayComponent*, int) {}
    virtual void leaveEntity(Entity*, int) {}
    virtual void leaveScene(Scene*) {}
    virtual void visitSubmesh(Submesh*, int) {}

private:
    int32_t m_renderFlagsMask = -1;
    int32_t m_uvSetIndex = -1;
    int32_t m_entityIndex = 0;
};

// A visitor that only looks at mesh displays.
class MeshDisplayVisitor : public ISceneVisitor {
public:
    void beginEntity(Entity*) override {}
    void beginScene(Scene*) override {}
    void endEntity(Entity*) override {}
    void endScene(Scene*) override {}
};

class SceneIsUdimVisitor : public MeshDisplayVisitor {
public:
    void visit(MeshDisplayComponent* display) override;

    bool result = false;
};

class MarkAsUdimVisitor : public MeshDisplayVisitor {
public:
    explicit MarkAsUdimVisitor(bool udim) : m_udim(udim) {}

    void visit(MeshDisplayComponent* display) override;

private:
    bool m_udim;
};

struct SceneInfo {
    struct MaterialInfo {
        QString materialId;
        QColor color;
        QString materialLabel;
        std::vector<UvTileSet> uvTiles; // one set per UV-set index
    };

    uint64_t vertexCount = 0;
    uint64_t faceCount = 0;
    QList<QSharedPointer<MaterialInfo>> materials;

    // Null gives the empty information.
    static SceneInfo fromScene(Scene* scene);

    // The record form kept with a scene resource: counts (low 32 bits) and
    // an array of materials, each with an array of UV sets whose tiles are
    // one text. Reading never fails: what is missing or unreadable reads as
    // empty, and tiles that do not parse are skipped.
    void readSettings(Tev::Core::ISettings& settings);
    void writeSettings(Tev::Core::ISettings& settings) const;

    bool uvTiles(const std::string& materialName, uint64_t uvSetIndex, UvTileSet& tiles) const;
    bool uvTiles(const QString& materialName, uint64_t uvSetIndex, UvTileSet& tiles) const;
    std::vector<uint64_t> uvSetIndices() const;
};

class SceneInfoVisitor : public MeshDisplayVisitor {
public:
    void visit(MeshDisplayComponent* display) override;

    const SceneInfo& info() const { return m_info; }

private:
    SceneInfo m_info;
};

} // namespace Tev::SceneGraph
