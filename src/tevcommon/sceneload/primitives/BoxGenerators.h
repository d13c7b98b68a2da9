// Axis-aligned boxes of one quad per face: a solid box, a hollow one (seen
// from inside) and a solid box floating inside a hollow one.
#pragma once

#include "scenegraph/MeshBuffer.h"
#include "sceneload/primitives/ISceneGenerator.h"

#include <array>

namespace Tev::SceneLoad {

// Segment counts per axis; kept, but every face stays one quad.
using BoxSegments = std::array<int32_t, 3>;

class BoxGenerator : public UnitScaledGenerator {
public:
    // A negative size component mirrors the box on that axis.
    BoxGenerator(const Tev::SceneGraph::Float3& size, const BoxSegments& segments,
                 const Tev::SceneGraph::Float3& centre, bool inverted);

    std::unique_ptr<Tev::SceneGraph::Scene> generate(const LoadOptions& options) const override;

    const Tev::SceneGraph::Float3& size() const { return m_size; }
    const BoxSegments& segments() const { return m_segments; }
    const Tev::SceneGraph::Float3& centre() const { return m_centre; }
    bool isInverted() const { return m_inverted; }

private:
    Tev::SceneGraph::Float3 m_size;
    BoxSegments m_segments;
    Tev::SceneGraph::Float3 m_centre;
    bool m_inverted;
};

// Faces point inwards, triangles turn counter-clockwise seen from inside.
class HollowBoxGenerator : public BoxGenerator {
public:
    HollowBoxGenerator(const Tev::SceneGraph::Float3& size, const BoxSegments& segments,
                       const Tev::SceneGraph::Float3& centre);
};

// A solid box of half the size inside a hollow box of the full size: two
// entities, the inner one first.
class InnerBoxGenerator : public UnitScaledGenerator {
public:
    InnerBoxGenerator(const Tev::SceneGraph::Float3& size, const BoxSegments& segments,
                      const Tev::SceneGraph::Float3& centre);

    std::unique_ptr<Tev::SceneGraph::Scene> generate(const LoadOptions& options) const override;

private:
    Tev::SceneGraph::Float3 m_size;
    BoxSegments m_segments;
    Tev::SceneGraph::Float3 m_centre;
};

} // namespace Tev::SceneLoad
