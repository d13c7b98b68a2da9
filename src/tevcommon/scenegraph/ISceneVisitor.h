// The interface everything walks a scene through: the scene calls it for
// itself and each entity, and an entity's display component for itself.
#pragma once

namespace Tev::SceneGraph {

class Entity;
class MeshDisplayComponent;
class Scene;

class ISceneVisitor {
public:
    virtual ~ISceneVisitor() = default;
    virtual void beginEntity(Entity* entity) = 0;
    virtual void beginScene(Scene* scene) = 0;
    virtual void endEntity(Entity* entity) = 0;
    virtual void endScene(Scene* scene) = 0;
    virtual void visit(MeshDisplayComponent* display) = 0;
};

} // namespace Tev::SceneGraph
