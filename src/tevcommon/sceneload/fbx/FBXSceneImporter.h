// The importer of the formats of the FBX kit (FBX, 3DS, Collada, DXF): one
// entity per node of the file, a mesh display on each node with a polygon
// mesh, a camera component on each camera node and a location on every node.
// Imports run one at a time in the process.
#pragma once

#include "sceneload/loaders/SceneImporter.h"

namespace Tev::SceneLoad {

class FBXSceneImporter : public SceneImporter {
public:
    using SceneImporter::SceneImporter;

    Tev::SceneGraph::Scene* import(const LoadOptions& options, Tev::Core::AbstractProgressManager* progress) override;
};

} // namespace Tev::SceneLoad
