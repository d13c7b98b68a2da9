// A procedural scene source: holds the parameters of one shape and builds a
// new scene from them on every call. Generators are not modified by
// generating, so one may serve several threads.
#pragma once

#include "sceneload/LoadOptions.h"

#include <memory>

namespace Tev::SceneGraph {
class Scene;
}

namespace Tev::SceneLoad {

class ISceneGenerator {
public:
    using SPtr = std::shared_ptr<ISceneGenerator>;

    virtual ~ISceneGenerator();

    // Throws std::bad_alloc when the memory is not there or the shape has more
    // vertices than 32-bit indices can address.
    virtual std::unique_ptr<Tev::SceneGraph::Scene> generate(const LoadOptions& options) const = 0;
};

// The unit scale (metres per scene unit) every shape but the plane carries.
class UnitScaledGenerator : public ISceneGenerator {
public:
    double unitScale() const { return m_unitScale; }
    void setUnitScale(double scale) { m_unitScale = scale; }

private:
    double m_unitScale = 1.0;
};

} // namespace Tev::SceneLoad
