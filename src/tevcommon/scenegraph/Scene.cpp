/*
 * Keeps an ordered list of entities and announces each change to it. Additions and removals pass
 * through one routine each, which edits the list, emits the signals and then gives the scene a new
 * random revision, so a slot still reads the old revision. Visitors are led through the list in
 * order. Entities must not be null, since lookups and walks dereference them.
 */
#include "scenegraph/Scene.h"

#include "scenegraph/ISceneVisitor.h"

#include <QUuid>

namespace Tev::SceneGraph {

Scene::Scene() : m_revision(QUuid::createUuid().toByteArray())
{
    // A function-local static runs its initialiser once per process; registering the types lets
    // queued signal connections carry them.
    static const bool registered = [] {
        qRegisterMetaType<Scene::ParameterID>();
        qRegisterMetaType<Entity::SPtr>();
        return true;
    }();
    (void)registered;
}

Scene::~Scene() = default;

void Scene::renewRevision()
{
    m_revision = QUuid::createUuid().toByteArray();
}

void Scene::appendEntity(const Entity::SPtr& entity)
{
    // Appended before the signal, so slots find the entity in the list.
    m_entities.append(entity);
    emit entityAdded(entity);
    renewRevision();
}

void Scene::addEntity(const Entity::SPtr& entity)
{
    appendEntity(entity);
}

void Scene::addEntities(const QList<Entity::SPtr>& entities)
{
    for (const Entity::SPtr& entity : entities)
        appendEntity(entity);
    renewRevision();
}

void Scene::addEntities(const QSharedPointer<Scene>& other)
{
    if (!other)
        return;
    // A copy: adding a scene to itself must not walk a growing list.
    const QList<Entity::SPtr> entities = other->m_entities;
    addEntities(entities);
    renewRevision();
}

void Scene::removeEntityAt(int index)
{
    if (index < 0 || index >= m_entities.size())
        return;
    // The list may hold the last reference; this one keeps the entity alive until entityRemoved
    // has been delivered.
    const Entity::SPtr keepAlive = m_entities.at(index);
    emit entityAboutToBeRemoved(keepAlive);
    // A slot may have changed the list while the signal ran.
    if (index < m_entities.size())
        m_entities.removeAt(index);
    emit entityRemoved(keepAlive);
    renewRevision();
}

void Scene::removeEntity(const Entity::SPtr& entity)
{
    const int index = indexOf(entity);
    if (index < 0)
        return;
    removeEntityAt(index);
    renewRevision();
}

void Scene::removeEntities(const QList<Entity::SPtr>& entities)
{
    for (const Entity::SPtr& entity : entities)
        removeEntity(entity);
    renewRevision();
}

void Scene::clear()
{
    // The size is read again on each pass because slots may change the list.
    while (!m_entities.isEmpty())
        removeEntityAt(m_entities.size() - 1);
    renewRevision();
}

// Compares addresses, not names or contents.
int Scene::indexOf(const Entity::SPtr& entity) const
{
    for (int i = 0; i < m_entities.size(); ++i) {
        if (m_entities.at(i).data() == entity.data())
            return i;
    }
    return -1;
}

Entity::SPtr Scene::entityByName(const QString& name) const
{
    // Qt treats a null string as equal to an empty one, so without this test a null name would
    // find an unnamed entity.
    if (name.isNull())
        return {};
    for (const Entity::SPtr& entity : m_entities) {
        if (entity->name() == name)
            return entity;
    }
    return {};
}

BoundingBox Scene::boundingBox() const
{
    BoundingBox box;
    for (const Entity::SPtr& entity : m_entities) {
        const BoundingBox entityBox = entity->boundingBox();
        if (entityBox.isValid()) {
            box.extend(entityBox.minimum);
            box.extend(entityBox.maximum);
        }
    }
    return box;
}

void Scene::accept(ISceneVisitor& visitor)
{
    visitor.beginScene(this);
    for (const Entity::SPtr& entity : m_entities) {
        // The begin and end calls must stay paired: the filtering visitors advance their entity
        // index in endEntity.
        visitor.beginEntity(entity.data());
        entity->accept(visitor);
        visitor.endEntity(entity.data());
    }
    visitor.endScene(this);
}

void Scene::copyParametersFrom(const Scene& other)
{
    // Walks a copy, so a change to the list during the copying cannot disturb the loop.
    const QList<Entity::SPtr> entities = m_entities;
    for (const Entity::SPtr& entity : entities) {
        if (const Entity::SPtr source = other.entityByName(entity->name()))
            entity->copyParametersFrom(*source);
    }
}

bool Scene::setUnitScale(double scale)
{
    // Written as a negation so that NaN is refused along with zero and negative values.
    if (!(scale > 0.0))
        return false;
    if (scale != m_unitScale) {
        m_unitScale = scale;
        emit parameterChanged(UnitScale);
    }
    return true;
}

bool Scene::setUnitScaleRecursive(double scale)
{
    setUnitScale(scale);
    // Reached even when the scene already has this scale, as an entity's own value may differ.
    for (const Entity::SPtr& entity : m_entities)
        entity->setUnitScale(scale);
    return true;
}

void Scene::setAuxiliaryFlag(bool flag)
{
    if (flag == m_auxiliaryFlag)
        return;
    m_auxiliaryFlag = flag;
    emit parameterChanged(AuxiliaryFlag);
}

} // namespace Tev::SceneGraph
