/*
 * Implements the components of an entity: the location chain that yields world matrices, the
 * camera record with its checks, and the displays. Setters compare first and emit parameterChanged
 * only for a real change, after the new value is stored, so a receiver can read it back. Camera
 * setters run through CameraComponent::apply(), which calls a setter on the CameraParameters
 * record and turns its result into signals. Displays pass box and flag requests on to their mesh,
 * if they have one.
 */
#include "scenegraph/EntityComponent.h"

#include "scenegraph/Entity.h"
#include "scenegraph/ISceneVisitor.h"

#include "core/logging/Log.h"

#include <cmath>

namespace Tev::SceneGraph {

namespace {

const QString cameraTag = QStringLiteral("SceneGraph/Camera");

// Signal arguments must be known to the meta-type system for queued
// connections and for anyone who records signals.
void registerParameterTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<LocationComponent::ParameterId>();
        qRegisterMetaType<CameraComponent::ParameterId>();
        qRegisterMetaType<DisplayComponent::ParameterId>();
        qRegisterMetaType<MeshDisplayComponent::ParameterId>();
        return true;
    }();
    (void)registered;
}

void cameraWarning(const QString& text, double value)
{
    Tev::Core::Log::warning(cameraTag, text.arg(value));
}

} // namespace

// --- EntityComponent -------------------------------------------------------

EntityComponent::EntityComponent(Entity* owner) : m_owner(owner)
{
    registerParameterTypes();
}

EntityComponent::~EntityComponent() = default;

// Not virtual: LocationComponent has its own worldMatrix(), which the call through the location
// pointer below reaches. That is why a location asked directly walks its chain instead of going
// back through its owner.
Matrix4 EntityComponent::worldMatrix() const
{
    const LocationComponent* location = m_owner ? m_owner->location() : nullptr;
    return location ? location->worldMatrix() : Matrix4::identity();
}

// --- LocationComponent -----------------------------------------------------

LocationComponent::LocationComponent(Entity* owner) : EntityComponent(owner) {}

void LocationComponent::setLocalMatrix(const Matrix4& matrix)
{
    if (matrix == m_localMatrix)
        return;
    m_localMatrix = matrix;
    emit parameterChanged(LocalMatrix);
}

void LocationComponent::setParent(LocationComponent* parent)
{
    if (parent == m_parent)
        return;
    // The pointer is borrowed, not owned. The parent has to stay alive while it is set here,
    // because worldMatrix() follows it.
    m_parent = parent;
    emit parameterChanged(Parent);
}

Matrix4 LocationComponent::worldMatrix() const
{
    // Iterative so that a long chain of locations cannot exhaust the stack;
    // a chain that loops back on itself stops where it closes.
    Matrix4 world = m_localMatrix;
    // The start itself is the limit: if A has parent B and B has parent A, the walk from A
    // multiplies in B once and ends on meeting A again.
    const LocationComponent* visitedLimit = this;
    std::size_t steps = 0;
    for (const LocationComponent* up = m_parent; up && up != visitedLimit; up = up->m_parent) {
        // Each parent goes on the left, so a parent P and grandparent G give G * P * local.
        // Swapping the factors would apply the transforms in the wrong order.
        world = up->m_localMatrix * world;
        // A loop higher up that does not contain the start never meets the limit above; this count
        // ends such a walk.
        if (++steps > 1000000)
            break;
    }
    return world;
}

// Placement is deliberately left out of a copy: the local matrix and the parent stay as they are.
void LocationComponent::copyParametersFrom(const EntityComponent*) {}

// --- CameraParameters ------------------------------------------------------

bool CameraParameters::operator==(const CameraParameters& other) const
{
    // setParameters() relies on this to detect a change. A field added to the record must be
    // compared here too, or a record differing only in that field would be dropped as unchanged.
    return projectionType == other.projectionType && auxiliaryFlagA == other.auxiliaryFlagA
        && nearClip == other.nearClip && farClip == other.farClip && backgroundColor == other.backgroundColor
        && distToTarget == other.distToTarget && zoomFactor == other.zoomFactor
        && focalLength == other.focalLength && apertureWidth == other.apertureWidth
        && auxiliaryValueA == other.auxiliaryValueA && auxiliaryValueB == other.auxiliaryValueB
        && auxiliaryFlagB == other.auxiliaryFlagB && resolution == other.resolution
        && auxiliaryText == other.auxiliaryText;
}

namespace {
// Serves single fields as well as arrays and the whole record. The result means "changed", so
// false is no sign of an error.
template <typename T>
bool store(T& field, T value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}
} // namespace

bool CameraParameters::setProjectionType(int type)
{
    // The value 2 is the one refused here; other integers go on to store().
    if (type == 2) {
        Tev::Core::Log::warning(cameraTag, QStringLiteral("Invalid projection type (%1)").arg(type));
        return false;
    }
    return store(projectionType, type);
}

bool CameraParameters::setNearClip(float value)
{
    // Checked against the stored far distance. With the default range 0.01 to 1000, a near value
    // of 2000 is refused, so moving the range to 2000..5000 takes setClipDistances() or setting
    // the far distance first.
    if (value >= farClip) {
        cameraWarning(QStringLiteral("Can't set a Near Clip distance higher than Far Clip distance (Far=%1)"), farClip);
        return false;
    }
    return store(nearClip, value);
}

bool CameraParameters::setFarClip(float value)
{
    if (value <= nearClip) {
        cameraWarning(QStringLiteral("Can't set a Far Clip distance lower than Near Clip distance (Near=%1)"), nearClip);
        return false;
    }
    return store(farClip, value);
}

bool CameraParameters::setClipDistances(float nearValue, float farValue)
{
    // The two new values are compared with each other, not with the stored ones, so the range can
    // jump anywhere in one step. Equal values are refused, since the range would be empty.
    if (nearValue >= farValue) {
        cameraWarning(QStringLiteral("Can't set a Far Clip distance lower than Near Clip distance (Near=%1)"), nearClip);
        return false;
    }
    if (nearValue == nearClip && farValue == farClip)
        return false;
    nearClip = nearValue;
    farClip = farValue;
    return true;
}

bool CameraParameters::setDistToTarget(float value)
{
    // Zero is accepted here, unlike in setZoomFactor().
    if (value < 0.f) {
        cameraWarning(QStringLiteral("Can't set a negative dist to target (%1)"), value);
        return false;
    }
    return store(distToTarget, value);
}

bool CameraParameters::setZoomFactor(float value)
{
    if (value <= 0.f) {
        cameraWarning(QStringLiteral("Can't set a negative or null zoom factor (%1)"), value);
        return false;
    }
    return store(zoomFactor, value);
}

bool CameraParameters::setFocalLength(float value)
{
    if (value < 0.f) {
        cameraWarning(QStringLiteral("Can't set a negative focale dist (%1)"), value);
        return false;
    }
    return store(focalLength, value);
}

bool CameraParameters::setFieldOfView(float degrees)
{
    // The angle itself is not stored. It becomes a focal length for the current aperture width, so
    // changing the aperture later changes the angle. With an aperture of 36, 90 degrees stores 18,
    // while -90 gives -18 and is refused by setFocalLength().
    return setFocalLength(focalLengthForFieldOfView(*this, degrees));
}

bool CameraParameters::setApertureWidth(float value)
{
    if (value < 0.f) {
        cameraWarning(QStringLiteral("Can't set a negative aperture width (%1)"), value);
        return false;
    }
    return store(apertureWidth, value);
}

float horizontalFieldOfView(const CameraParameters& parameters)
{
    // Half the aperture over the focal length is the tangent of the half angle. The defaults 36
    // and 24 give atan2(18, 24), about 36.9 degrees, so about 73.7 in all. atan2 also copes with a
    // focal length of 0, which a plain division would not: any positive aperture then gives 180
    // degrees.
    const float halfAngle = std::atan2(parameters.apertureWidth * 0.5f, parameters.focalLength);
    return 2.f * (halfAngle * 180.f / static_cast<float>(M_PI));
}

float verticalFieldOfView(const CameraParameters& parameters, float width, float height)
{
    return horizontalFieldOfView(parameters) / (width / height);
}

float focalLengthForFieldOfView(const CameraParameters& parameters, float degrees)
{
    // The inverse of horizontalFieldOfView(): an aperture of 36 and 90 degrees give 36 / (2 *
    // tan(45 degrees)) = 18. The degrees are halved and turned into radians first, as std::tan
    // expects.
    const double half = static_cast<double>(degrees) * M_PI / 180.0 * 0.5;
    return static_cast<float>(static_cast<double>(parameters.apertureWidth) / (2.0 * std::tan(half)));
}

// --- CameraComponent -------------------------------------------------------

CameraComponent::CameraComponent(Entity* owner) : EntityComponent(owner) {}

template <typename Setter>
bool CameraComponent::apply(Setter setter, std::initializer_list<ParameterId> ids)
{
    // False covers both a refused and an unchanged value, and neither emits. On success the record
    // is complete before the first signal, so with several ids the first receiver already sees
    // every new value.
    if (!setter(m_parameters))
        return false;
    for (ParameterId id : ids)
        emit parameterChanged(id);
    return true;
}

bool CameraComponent::setProjectionType(int type)
{
    return apply([type](CameraParameters& p) { return p.setProjectionType(type); }, {ProjectionType});
}

bool CameraComponent::setAuxiliaryFlagA(bool flag)
{
    return apply([flag](CameraParameters& p) { return store(p.auxiliaryFlagA, flag); }, {AuxiliaryFlagA});
}

bool CameraComponent::setNearClip(float value)
{
    return apply([value](CameraParameters& p) { return p.setNearClip(value); }, {NearClip});
}

bool CameraComponent::setFarClip(float value)
{
    return apply([value](CameraParameters& p) { return p.setFarClip(value); }, {FarClip});
}

bool CameraComponent::setClipDistances(float nearValue, float farValue)
{
    // Both ids are emitted even if just one of the distances changed, because the record setter
    // reports a single result for the pair.
    return apply([nearValue, farValue](CameraParameters& p) { return p.setClipDistances(nearValue, farValue); },
                 {NearClip, FarClip});
}

bool CameraComponent::setBackgroundColor(const std::array<float, 4>& color)
{
    return apply([&color](CameraParameters& p) { return store(p.backgroundColor, color); }, {BackgroundColor});
}

bool CameraComponent::setDistToTarget(float value)
{
    return apply([value](CameraParameters& p) { return p.setDistToTarget(value); }, {DistToTarget});
}

bool CameraComponent::setZoomFactor(float value)
{
    return apply([value](CameraParameters& p) { return p.setZoomFactor(value); }, {ZoomFactor});
}

bool CameraComponent::setFocalLength(float value)
{
    return apply([value](CameraParameters& p) { return p.setFocalLength(value); }, {FocalLength});
}

bool CameraComponent::setFieldOfView(float degrees)
{
    // Announced as FocalLength, since that is the field the angle is turned into.
    return apply([degrees](CameraParameters& p) { return p.setFieldOfView(degrees); }, {FocalLength});
}

bool CameraComponent::setApertureWidth(float value)
{
    return apply([value](CameraParameters& p) { return p.setApertureWidth(value); }, {ApertureWidth});
}

bool CameraComponent::setAuxiliaryValueA(float value)
{
    return apply([value](CameraParameters& p) { return store(p.auxiliaryValueA, value); }, {AuxiliaryValueA});
}

bool CameraComponent::setAuxiliaryValueB(float value)
{
    return apply([value](CameraParameters& p) { return store(p.auxiliaryValueB, value); }, {AuxiliaryValueB});
}

bool CameraComponent::setAuxiliaryFlagB(bool flag)
{
    return apply([flag](CameraParameters& p) { return store(p.auxiliaryFlagB, flag); }, {AuxiliaryFlagB});
}

bool CameraComponent::setResolution(int width, int height)
{
    // Width and height are stored as one array, so a change of both causes one signal and no
    // receiver sees a half-updated size.
    return apply([width, height](CameraParameters& p) { return store(p.resolution, std::array<int, 2>{width, height}); },
                 {Resolution});
}

bool CameraComponent::setParameters(const CameraParameters& parameters)
{
    // The record is taken whole, without the range checks of the single setters, so it should
    // already keep their rules, such as near below far. One AllParameters signal stands for all
    // fields; listeners waiting for a single id must handle that one as well.
    return apply([&parameters](CameraParameters& p) { return store(p, parameters); }, {AllParameters});
}

void CameraComponent::copyParametersFrom(const EntityComponent* source)
{
    // A null source or a component of another kind casts to null and leaves the camera untouched.
    if (auto* camera = qobject_cast<const CameraComponent*>(source))
        setParameters(camera->m_parameters);
}

// --- DisplayComponent ------------------------------------------------------

DisplayComponent::DisplayComponent(Entity* owner) : EntityComponent(owner) {}

void DisplayComponent::setAuxiliaryFlag(bool flag)
{
    if (flag == m_auxiliaryFlag)
        return;
    m_auxiliaryFlag = flag;
    emit parameterChanged(AuxiliaryFlag);
}

void DisplayComponent::copyParametersFrom(const EntityComponent* source)
{
    if (auto* display = qobject_cast<const DisplayComponent*>(source))
        setAuxiliaryFlag(display->m_auxiliaryFlag);
}

// --- MeshDisplayComponent --------------------------------------------------

MeshDisplayComponent::MeshDisplayComponent(Entity* owner) : DisplayComponent(owner) {}

void MeshDisplayComponent::setMesh(const Mesh::SPtr& mesh)
{
    // Compares the shared pointers, not the geometry: setting the same mesh object again emits
    // nothing, even if its contents have changed.
    if (mesh == m_mesh)
        return;
    m_mesh = mesh;
    // This signal belongs to MeshDisplayComponent and hides the one of the same name in
    // DisplayComponent. setAuxiliaryFlag() emits the base signal, so a listener that needs both
    // has to connect to each.
    emit parameterChanged(MeshParameter);
}

void MeshDisplayComponent::setAuxiliaryIntA(int value)
{
    if (value == m_auxiliaryIntA)
        return;
    m_auxiliaryIntA = value;
    emit parameterChanged(AuxiliaryIntA);
}

void MeshDisplayComponent::setAuxiliaryFloat(float value)
{
    if (value == m_auxiliaryFloat)
        return;
    m_auxiliaryFloat = value;
    emit parameterChanged(AuxiliaryFloat);
}

void MeshDisplayComponent::setAuxiliaryIntB(int value)
{
    if (value == m_auxiliaryIntB)
        return;
    m_auxiliaryIntB = value;
    emit parameterChanged(AuxiliaryIntB);
}

void MeshDisplayComponent::copyParametersFrom(const EntityComponent* source)
{
    // The base part comes first and accepts any display as source, so the flag is copied even from
    // one that is not a mesh display. The values below need a mesh display, and the mesh itself is
    // not copied.
    DisplayComponent::copyParametersFrom(source);
    if (auto* display = qobject_cast<const MeshDisplayComponent*>(source)) {
        setAuxiliaryIntA(display->m_auxiliaryIntA);
        setAuxiliaryFloat(display->m_auxiliaryFloat);
        setAuxiliaryIntB(display->m_auxiliaryIntB);
    }
}

BoundingBox MeshDisplayComponent::boundingBox(const Matrix4& matrix) const
{
    // Without a mesh the result is an invalid box, which callers must tell apart from a real one
    // by isValid().
    return m_mesh ? m_mesh->computeBoundingBox(matrix) : BoundingBox();
}

void MeshDisplayComponent::accept(ISceneVisitor& visitor)
{
    visitor.visit(this);
}

uint32_t MeshDisplayComponent::renderFlags() const
{
    // The union of the submesh flags: submeshes with 1 and 4 give 5. A set bit therefore means
    // that at least one submesh has it, not that all do, and writing the result back through
    // setRenderFlags() would hand it to every submesh.
    uint32_t flags = 0;
    if (m_mesh) {
        for (const auto& submesh : m_mesh->submeshes())
            flags |= submesh->renderFlags;
    }
    return flags;
}

void MeshDisplayComponent::setRenderFlags(uint32_t flags)
{
    // The component keeps no flags of its own, so a call made before a mesh is set is lost.
    if (m_mesh)
        m_mesh->setAllSubmeshRenderFlags(flags);
}

// --- EnvironmentDisplayComponent -------------------------------------------

EnvironmentDisplayComponent::EnvironmentDisplayComponent(Entity* owner) : DisplayComponent(owner) {}

BoundingBox EnvironmentDisplayComponent::boundingBox(const Matrix4&) const
{
    // Invalid whatever the matrix, so an environment adds no extent of its own.
    return BoundingBox();
}

void EnvironmentDisplayComponent::accept(ISceneVisitor&) {}

} // namespace Tev::SceneGraph
