// The importer of Wavefront OBJ files. The OBJ reader is not part of this
// build yet: every import fails with a logged error.
#pragma once

#include "sceneload/SceneImporter.h"

namespace Tev::SceneLoad {

class OBJSceneImporter : public SceneImporter {
public:
    using SceneImporter::SceneImporter;

    Tev::SceneGraph::Scene* import(const LoadOptions& options, Tev::Core::AbstractProgressManager* progress) override;
};

} // namespace Tev::SceneLoad
