// A loaded 3D scene: a flat, ordered list of shared entities with a revision
// that changes with every structural change. Takes no locks: a scene is used
// by one thread at a time.
#pragma once

#include "scenegraph/BoundingBox.h"
#include "scenegraph/Entity.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSharedPointer>

namespace Tev::SceneGraph {

class ISceneVisitor;

class Scene : public QObject {
    Q_OBJECT
public:
    enum ParameterID { UnitScale = 0, AuxiliaryFlag = 1 };
    Q_ENUM(ParameterID)

    Scene();
    ~Scene() override;

    const QList<Entity::SPtr>& entities() const { return m_entities; }
    void addEntity(const Entity::SPtr& entity);
    void addEntities(const QList<Entity::SPtr>& entities);
    void addEntities(const QSharedPointer<Scene>& other);
    // An index outside the list does nothing.
    void removeEntityAt(int index);
    void removeEntity(const Entity::SPtr& entity);
    void removeEntities(const QList<Entity::SPtr>& entities);
    void clear();

    bool contains(const Entity::SPtr& entity) const { return indexOf(entity) >= 0; }
    int indexOf(const Entity::SPtr& entity) const;
    Entity::SPtr entityByName(const QString& name) const;

    BoundingBox boundingBox() const;
    // Calls the visitor for the scene, then for each entity in order; the
    // visitor must not add or remove entities while it runs.
    void accept(ISceneVisitor& visitor);
    void copyParametersFrom(const Scene& other);

    double unitScale() const { return m_unitScale; }
    bool setUnitScale(double scale);
    bool setUnitScaleRecursive(double scale);
    bool auxiliaryFlag() const { return m_auxiliaryFlag; }
    void setAuxiliaryFlag(bool flag);
    const QByteArray& revision() const { return m_revision; }

    // Sub-mesh colours and render flags, matched by position: entity by
    // entity in visiting order, sub-mesh by sub-mesh.
    QByteArray saveState();
    void restoreState(const QByteArray& state);

signals:
    void entityAdded(Tev::SceneGraph::Entity::SPtr entity);
    void entityAboutToBeRemoved(Tev::SceneGraph::Entity::SPtr entity);
    void entityRemoved(Tev::SceneGraph::Entity::SPtr entity);
    void parameterChanged(Tev::SceneGraph::Scene::ParameterID id);

private:
    void appendEntity(const Entity::SPtr& entity);
    void renewRevision();

    QList<Entity::SPtr> m_entities;
    double m_unitScale = 1.0;
    bool m_auxiliaryFlag = false;
    QByteArray m_revision;
};

// Whether any visited mesh of the scene carries the UDIM flag; false for null.
bool isUdim(const Scene* scene);

} // namespace Tev::SceneGraph
