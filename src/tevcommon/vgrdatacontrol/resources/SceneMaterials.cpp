/*
 * Reduces each material of the scene information to its id in UTF-8 and the size of its uvTiles
 * list, keeping the order of info.materials; no materials give an empty result.
 */
#include "vgrdatacontrol/resources/SceneMaterials.h"

#include "scenegraph/SceneVisitors.h"

namespace Tev::VGRDataControl {

Tev::VGRData::Content::SceneMaterials sceneMaterials(const Tev::SceneGraph::SceneInfo& info)
{
    Tev::VGRData::Content::SceneMaterials result;
    result.reserve(static_cast<std::size_t>(info.materials.size()));
    for (const auto& material : info.materials)
        result.push_back({material->materialId.toUtf8().toStdString(), static_cast<unsigned int>(material->uvTiles.size())});
    return result;
}

} // namespace Tev::VGRDataControl
