// The abstract base of the resources of a scene.
#pragma once

namespace Tev::SceneGraph {

class Resource {
public:
    virtual ~Resource() = default;
};

} // namespace Tev::SceneGraph
