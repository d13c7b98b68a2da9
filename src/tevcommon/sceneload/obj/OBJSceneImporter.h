// The importer of Wavefront OBJ files: runs one OBJ reader over the device,
// logs the reader's errors as one report and turns its mesh records into a
// scene of a root entity and one entity per non-empty mesh.
#pragma once

#include "sceneload/loaders/SceneImporter.h"

namespace Tev::SceneLoad {

class OBJSceneImporter : public SceneImporter {
public:
    using SceneImporter::SceneImporter;

    Tev::SceneGraph::Scene* import(const LoadOptions& options, Tev::Core::AbstractProgressManager* progress) override;
};

} // namespace Tev::SceneLoad
