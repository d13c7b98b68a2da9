// One object of a scene: a name, a label, metadata and the components that
// place it, show it and describe its camera. Shared between the scene list
// and its consumers; used by one thread at a time.
#pragma once

#include "scenegraph/BoundingBox.h"
#include "scenegraph/Matrix4.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <memory>

namespace Tev::Core {
class MetadataDict;
}

namespace Tev::SceneGraph {

class CameraComponent;
class DisplayComponent;
class EntityComponent;
class ISceneVisitor;
class LocationComponent;

class Entity : public QObject {
    Q_OBJECT
public:
    using SPtr = QSharedPointer<Entity>;
    enum ParameterId { AuxiliaryFlag = 1, UnitScale = 2 };
    Q_ENUM(ParameterId)

    explicit Entity(const QString& name);
    ~Entity() override;

    // Each setter takes ownership and deletes what the slot held before;
    // handing a slot the component it already holds changes nothing.
    void setLocation(LocationComponent* location);
    void setDisplay(DisplayComponent* display);
    void setAuxiliaryComponent(EntityComponent* component);
    void setCamera(CameraComponent* camera);

    LocationComponent* location() const { return m_location.get(); }
    DisplayComponent* display() const { return m_display.get(); }
    EntityComponent* auxiliaryComponent() const { return m_auxiliaryComponent.get(); }
    CameraComponent* camera() const { return m_camera.get(); }
    const QSharedPointer<Tev::Core::MetadataDict>& metadata() const { return m_metadata; }

    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    const QString& label() const { return m_label; }
    void setLabel(const QString& label) { m_label = label; }
    QString displayName() const;

    bool auxiliaryFlag() const { return m_auxiliaryFlag; }
    void setAuxiliaryFlag(bool flag);
    double unitScale() const { return m_unitScale; }
    bool setUnitScale(double scale);

    // The world-space box of the display component, cached until the display
    // component is replaced or the location's world matrix changes.
    BoundingBox boundingBox();
    void accept(ISceneVisitor& visitor);
    void copyParametersFrom(const Entity& other);

signals:
    void parameterChanged(Tev::SceneGraph::Entity::ParameterId id);
    void metaDataChanged(const QString& key);

private:
    std::unique_ptr<LocationComponent> m_location;
    std::unique_ptr<DisplayComponent> m_display;
    std::unique_ptr<EntityComponent> m_auxiliaryComponent;
    std::unique_ptr<CameraComponent> m_camera;
    QSharedPointer<Tev::Core::MetadataDict> m_metadata;
    bool m_auxiliaryFlag = true;
    QString m_name;
    QString m_label;
    double m_unitScale = 1.0;
    BoundingBox m_cachedBox;
    Matrix4 m_cachedWorldMatrix;
    bool m_boxStale = true;
};

} // namespace Tev::SceneGraph

Q_DECLARE_METATYPE(Tev::SceneGraph::Entity::SPtr)
