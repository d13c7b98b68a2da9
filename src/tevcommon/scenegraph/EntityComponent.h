// The components an entity is made of: where it is (location), what it shows
// (display, concretely a mesh display) and, for cameras, its camera
// parameters. Each component belongs to exactly one entity and is used on the
// thread that owns its scene.
#pragma once

#include "scenegraph/BoundingBox.h"
#include "scenegraph/Matrix4.h"
#include "scenegraph/Mesh.h"

#include <QObject>
#include <QString>

#include <array>

namespace Tev::SceneGraph {

class Entity;
class ISceneVisitor;

class EntityComponent : public QObject {
    Q_OBJECT
public:
    explicit EntityComponent(Entity* owner);
    ~EntityComponent() override;

    Entity* entity() const { return m_owner; }
    // The world matrix of the owner's location, the identity without one.
    Matrix4 worldMatrix() const;

    virtual void copyParametersFrom(const EntityComponent* source) = 0;

private:
    Entity* m_owner;
};

class LocationComponent : public EntityComponent {
    Q_OBJECT
public:
    enum ParameterId { Parent = 1, LocalMatrix = 2 };
    Q_ENUM(ParameterId)

    explicit LocationComponent(Entity* owner);

    const Matrix4& localMatrix() const { return m_localMatrix; }
    void setLocalMatrix(const Matrix4& matrix);
    LocationComponent* parentLocation() const { return m_parent; }
    void setParent(LocationComponent* parent);
    // Walks the parent chain on every call; nothing is cached here.
    Matrix4 worldMatrix() const;

    void copyParametersFrom(const EntityComponent* source) override;

signals:
    void parameterChanged(Tev::SceneGraph::LocationComponent::ParameterId id);

private:
    Matrix4 m_localMatrix;
    LocationComponent* m_parent = nullptr;
};

struct CameraParameters {
    int projectionType = 0;
    bool auxiliaryFlagA = true;
    float nearClip = 0.01f;
    float farClip = 1000.f;
    std::array<float, 4> backgroundColor{0.f, 0.f, 0.f, 1.f};
    float distToTarget = 1.f;
    float zoomFactor = 1.f;
    float focalLength = 24.f;
    float apertureWidth = 36.f;
    float auxiliaryValueA = 100.f;
    float auxiliaryValueB = 0.f;
    bool auxiliaryFlagB = true;
    std::array<int, 2> resolution{1920, 1080};
    QString auxiliaryText;

    bool operator==(const CameraParameters& other) const;
    bool operator!=(const CameraParameters& other) const { return !(*this == other); }

    // The checks of the component setters on a bare record: each returns
    // false and changes nothing when the value is refused (with the warning
    // under "SceneGraph/Camera") or equal to the stored one.
    bool setProjectionType(int type);
    bool setNearClip(float nearClip);
    bool setFarClip(float farClip);
    bool setClipDistances(float nearClip, float farClip);
    bool setDistToTarget(float distance);
    bool setZoomFactor(float zoom);
    bool setFocalLength(float focalLength);
    bool setFieldOfView(float degrees);
    bool setApertureWidth(float width);
};

// Angles in degrees.
float horizontalFieldOfView(const CameraParameters& parameters);
float verticalFieldOfView(const CameraParameters& parameters, float width, float height);
float focalLengthForFieldOfView(const CameraParameters& parameters, float degrees);

class CameraComponent : public EntityComponent {
    Q_OBJECT
public:
    enum ParameterId {
        AllParameters = 0,
        ProjectionType = 1,
        AuxiliaryFlagA = 2,
        NearClip = 3,
        FarClip = 4,
        BackgroundColor = 5,
        DistToTarget = 6,
        ZoomFactor = 7,
        FocalLength = 8,
        ApertureWidth = 9,
        AuxiliaryValueA = 10,
        AuxiliaryValueB = 11,
        AuxiliaryFlagB = 12,
        Resolution = 13
    };
    Q_ENUM(ParameterId)

    explicit CameraComponent(Entity* owner);

    const CameraParameters& parameters() const { return m_parameters; }

    bool setProjectionType(int type);
    bool setAuxiliaryFlagA(bool flag);
    bool setNearClip(float nearClip);
    bool setFarClip(float farClip);
    bool setClipDistances(float nearClip, float farClip);
    bool setBackgroundColor(const std::array<float, 4>& color);
    bool setDistToTarget(float distance);
    bool setZoomFactor(float zoom);
    bool setFocalLength(float focalLength);
    bool setFieldOfView(float degrees);
    bool setApertureWidth(float width);
    bool setAuxiliaryValueA(float value);
    bool setAuxiliaryValueB(float value);
    bool setAuxiliaryFlagB(bool flag);
    bool setResolution(int width, int height);
    bool setParameters(const CameraParameters& parameters);
    bool resetParameters() { return setParameters(CameraParameters()); }

    void copyParametersFrom(const EntityComponent* source) override;

signals:
    void parameterChanged(Tev::SceneGraph::CameraComponent::ParameterId id);

private:
    // Runs a record setter and emits the given ids when it took the value.
    template <typename Setter>
    bool apply(Setter setter, std::initializer_list<ParameterId> ids);

    CameraParameters m_parameters;
};

class DisplayComponent : public EntityComponent {
    Q_OBJECT
public:
    enum ParameterId { AuxiliaryFlag = 1 };
    Q_ENUM(ParameterId)

    explicit DisplayComponent(Entity* owner);

    bool auxiliaryFlag() const { return m_auxiliaryFlag; }
    void setAuxiliaryFlag(bool flag);

    void copyParametersFrom(const EntityComponent* source) override;
    virtual BoundingBox boundingBox(const Matrix4& matrix) const = 0;
    virtual void accept(ISceneVisitor& visitor) = 0;
    virtual uint32_t renderFlags() const = 0;
    virtual void setRenderFlags(uint32_t flags) = 0;

signals:
    void parameterChanged(Tev::SceneGraph::DisplayComponent::ParameterId id);

private:
    bool m_auxiliaryFlag = true;
};

class MeshDisplayComponent : public DisplayComponent {
    Q_OBJECT
public:
    enum ParameterId { MeshParameter = 1, AuxiliaryIntA = 2, AuxiliaryFloat = 3, AuxiliaryIntB = 4 };
    Q_ENUM(ParameterId)

    explicit MeshDisplayComponent(Entity* owner);

    const Mesh::SPtr& mesh() const { return m_mesh; }
    void setMesh(const Mesh::SPtr& mesh);
    bool hasUVs() const { return m_mesh && !m_mesh->uvSets().empty(); }

    int auxiliaryIntA() const { return m_auxiliaryIntA; }
    float auxiliaryFloat() const { return m_auxiliaryFloat; }
    int auxiliaryIntB() const { return m_auxiliaryIntB; }
    void setAuxiliaryIntA(int value);
    void setAuxiliaryFloat(float value);
    void setAuxiliaryIntB(int value);

    void copyParametersFrom(const EntityComponent* source) override;
    BoundingBox boundingBox(const Matrix4& matrix) const override;
    void accept(ISceneVisitor& visitor) override;
    uint32_t renderFlags() const override;
    void setRenderFlags(uint32_t flags) override;

signals:
    void parameterChanged(Tev::SceneGraph::MeshDisplayComponent::ParameterId id);

private:
    Mesh::SPtr m_mesh;
    int m_auxiliaryIntA = 0;
    float m_auxiliaryFloat = 10.f;
    int m_auxiliaryIntB = 1;
};

// A display kind the entity's display name recognises; the system itself
// makes none. It shows nothing: no box, no visit, no flags.
class EnvironmentDisplayComponent : public DisplayComponent {
    Q_OBJECT
public:
    explicit EnvironmentDisplayComponent(Entity* owner);

    BoundingBox boundingBox(const Matrix4& matrix) const override;
    void accept(ISceneVisitor& visitor) override;
    uint32_t renderFlags() const override { return 0; }
    void setRenderFlags(uint32_t) override {}
};

} // namespace Tev::SceneGraph
