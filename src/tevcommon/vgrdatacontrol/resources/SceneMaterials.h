// What the material map of a scene resource needs of a loaded scene: its
// materials in order of first appearance, each with its number of UV sets.
// Lives here so that neither the scene graph nor the content model knows the
// other.
#pragma once

#include "vgrdata/content/ResourceScene.h"

namespace Tev::SceneGraph {
struct SceneInfo;
}

namespace Tev::VGRDataControl {

Tev::VGRData::Content::SceneMaterials sceneMaterials(const Tev::SceneGraph::SceneInfo& info);

} // namespace Tev::VGRDataControl
