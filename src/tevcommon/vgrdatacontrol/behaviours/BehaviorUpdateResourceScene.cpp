/*
 * Remembers the scene resource it is given and, inside a live modification, reconciles its
 * material map with the materials of its mesh.
 */
#include "vgrdatacontrol/behaviours/BehaviorUpdateResourceScene.h"

#include "vgrdatacontrol/resources/ResourceSceneListener.h"
#include "vgrdatacontrol/resources/SceneMaterials.h"

namespace Tev::VGRDataControl::Behavior {

namespace Content = Tev::VGRData::Content;

bool BehaviorUpdateResourceScene::accepts(const Tev::Data::BaseObject* object)
{
    return Content::ResourceScene::isResourceScene(object);
}

void BehaviorUpdateResourceScene::attach(Tev::Data::BaseObject* object, Tev::Data::ModificationContext* context)
{
    setScene(dynamic_cast<Content::ResourceScene*>(object), context);
}

void BehaviorUpdateResourceScene::setScene(Content::ResourceScene* scene, Tev::Data::ModificationContext* context)
{
    // Stored before the checks, so scene() answers even when the map is left untouched; an object
    // of another type stores null.
    m_scene = Tev::Data::SecuredPtr<Content::ResourceScene>(scene);
    // Undo and redo bring the material map back as it was.
    if (!scene || !context || context->isReplay() || !scene->isAttachedToRoot())
        return;
    ResourceSceneListener* listener = ResourceSceneListener::getOrCreate(*scene);
    if (!listener)
        return;
    // Pruning and completing use one list read once, so both steps agree on what the mesh
    // contains.
    const Content::SceneMaterials materials = sceneMaterials(listener->sceneInfo(context));
    scene->pruneMaterialMap(*context, materials);
    scene->completeMaterialMap(*context, materials);
}

} // namespace Tev::VGRDataControl::Behavior
