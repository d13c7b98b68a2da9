/*
 * Holds the components of one scene object and answers for them as a whole: its display name, its
 * world-space box and the visit of its display. The box is computed by the display from the
 * location's world matrix and kept with that matrix, so a later call can tell whether it still
 * applies. Parameter copies are handed on slot by slot, and changes to the entity's own parameters
 * are announced by signal.
 */
#include "scenegraph/Entity.h"

#include "scenegraph/EntityComponent.h"
#include "scenegraph/ISceneVisitor.h"

#include "core/values/MetadataDict.h"

namespace Tev::SceneGraph {

Entity::Entity(const QString& name)
    : m_metadata(new Tev::Core::MetadataDict()), m_name(name)
{
    // The static initialiser runs once per process, at the first entity; later constructions skip
    // it.
    static const bool registered = [] {
        qRegisterMetaType<Entity::ParameterId>();
        qRegisterMetaType<Entity::SPtr>();
        return true;
    }();
    (void)registered;
    connect(m_metadata.data(), &Tev::Core::MetadataDict::metaDataChanged, this, &Entity::metaDataChanged);
}

Entity::~Entity()
{
    // Components go in this order: a display may still look at the location.
    m_location.reset();
    m_display.reset();
    m_auxiliaryComponent.reset();
    m_camera.reset();
}

namespace {
template <typename Component>
void replaceSlot(std::unique_ptr<Component>& slot, Component* component)
{
    // Resetting a unique_ptr to the pointer it already holds would delete the component and leave
    // the slot dangling.
    if (slot.get() == component)
        return;
    slot.reset(component);
}
} // namespace

void Entity::setLocation(LocationComponent* location)
{
    replaceSlot(m_location, location);
}

void Entity::setDisplay(DisplayComponent* display)
{
    if (m_display.get() == display)
        return;
    m_display.reset(display);
    // A new display can have another box under the same world matrix, which the matrix comparison
    // in boundingBox() would not notice.
    m_boxStale = true;
}

void Entity::setAuxiliaryComponent(EntityComponent* component)
{
    replaceSlot(m_auxiliaryComponent, component);
}

void Entity::setCamera(CameraComponent* camera)
{
    replaceSlot(m_camera, camera);
}

QString Entity::displayName() const
{
    // The label wins. Otherwise the name is used if one of the listed components is present; with
    // none of them, or with an empty name, the result is the translated "Entity".
    if (!m_label.isEmpty())
        return m_label;
    QString candidate;
    if (m_camera || m_auxiliaryComponent || qobject_cast<MeshDisplayComponent*>(m_display.get())
        || qobject_cast<EnvironmentDisplayComponent*>(m_display.get()) || m_location)
        candidate = m_name;
    return candidate.isEmpty() ? tr("Entity") : candidate;
}

void Entity::setAuxiliaryFlag(bool flag)
{
    if (flag == m_auxiliaryFlag)
        return;
    m_auxiliaryFlag = flag;
    emit parameterChanged(AuxiliaryFlag);
}

bool Entity::setUnitScale(double scale)
{
    // Written as a negation so that NaN is refused along with zero and negative values. An
    // unchanged valid scale still returns true, but without a signal.
    if (!(scale > 0.0))
        return false;
    if (scale != m_unitScale) {
        m_unitScale = scale;
        emit parameterChanged(UnitScale);
    }
    return true;
}

BoundingBox Entity::boundingBox()
{
    if (!m_display)
        return BoundingBox();
    const Matrix4 world = m_location ? m_location->worldMatrix() : Matrix4::identity();
    // The world matrix is rebuilt from the whole parent chain on each call, so a moved parent also
    // invalidates the box.
    if (m_boxStale || world != m_cachedWorldMatrix) {
        m_cachedWorldMatrix = world;
        m_cachedBox = m_display->boundingBox(world);
        m_boxStale = false;
    }
    return m_cachedBox;
}

void Entity::accept(ISceneVisitor& visitor)
{
    if (m_display)
        m_display->accept(visitor);
}

void Entity::copyParametersFrom(const Entity& other)
{
    // Only slots filled here are copied into; no component is created or removed. The other
    // entity's slot may be empty, and the camera, display and location copies then do nothing.
    if (m_camera)
        m_camera->copyParametersFrom(other.m_camera.get());
    if (m_display)
        m_display->copyParametersFrom(other.m_display.get());
    if (m_auxiliaryComponent)
        m_auxiliaryComponent->copyParametersFrom(other.m_auxiliaryComponent.get());
    if (m_location)
        m_location->copyParametersFrom(other.m_location.get());
    setAuxiliaryFlag(other.m_auxiliaryFlag);
    if (other.m_unitScale > 0.0)
        setUnitScale(other.m_unitScale);
}

} // namespace Tev::SceneGraph
