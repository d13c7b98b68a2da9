// The material viewport item of the Qt 3D scene: hands the GL textures of the
// material's channels (with their sRGB flags) to every registered Qt 3D
// material, stands in default textures for the missing channels, switches
// transparency and the normal map's green sign, publishes the environment map
// (texture, mip levels, irradiance matrices, shadow light rays) and makes the
// scene's GL context wait on the GPU for the surfaces' fences.
// Properties and invokables on the GUI thread; the paint-node update on the
// scene graph's render thread.
#pragma once

#include "viewport/QQSorbexBaseViewport.h"

#include <QMatrix4x4>
#include <QVector4D>

namespace Qt3DRender {
class QMaterial;
}

namespace Tev::CrucGUI {

class QQSorbexViewportQt3DPrivate;

class QQSorbexViewportQt3D : public QQSorbexBaseViewport {
    Q_OBJECT
    Q_PROPERTY(int environmentMap READ environmentMap WRITE setEnvironmentMap NOTIFY environmentMapChanged)
    Q_PROPERTY(QMatrix4x4 irradianceMatrixRed READ irradianceMatrixRed WRITE setIrradianceMatrixRed
                   NOTIFY irradianceMatrixRedChanged)
    Q_PROPERTY(QMatrix4x4 irradianceMatrixGreen READ irradianceMatrixGreen WRITE setIrradianceMatrixGreen
                   NOTIFY irradianceMatrixGreenChanged)
    Q_PROPERTY(QMatrix4x4 irradianceMatrixBlue READ irradianceMatrixBlue WRITE setIrradianceMatrixBlue
                   NOTIFY irradianceMatrixBlueChanged)
    Q_PROPERTY(int shadowLightRayCount READ shadowLightRayCount NOTIFY shadowLightRayCountChanged)
    Q_PROPERTY(int environmentMapMaxLod READ environmentMapMaxLod NOTIFY environmentMapMaxLodChanged)
public:
    explicit QQSorbexViewportQt3D(QQuickItem* parent = nullptr);
    ~QQSorbexViewportQt3D() override;

    // "QQSorbexViewportQt3D" in the QML module "QQCrucivel" 1.0.
    static void registerQmlType();

    // Surfaces of a material's channels (the surface variants of a list)
    // whose forms the stand-ins of those channels take on the next frame:
    // their textures' internal formats, filters and mip levels, with the
    // stand-ins' own values, so that the empty material looks the same. The
    // software rasteriser compiles its shader variants by those forms: the
    // frames before any material then build the variants of a textured one,
    // which its first frame would otherwise wait for.
    Q_INVOKABLE void takeStandInForms(const QVariantList& surfaces);
    // The stand-ins drawn through the transparent passes: a material with
    // an opacity channel is drawn so until its check answers, and the
    // first such frame of a view would otherwise build those passes'
    // variants. Outputs of a material follow their own opacity.
    void setStandInTransparency(bool enabled);
    Q_INVOKABLE void registerMaterial(Qt3DRender::QMaterial* mat);
    Q_INVOKABLE void unregisterMaterial(Qt3DRender::QMaterial* mat);
    Q_INVOKABLE QVector4D shadowLightRayAt(int index) const;
    // Makes the current context wait on the GPU for the surfaces' fences:
    // called before each frame of the scene, in its context.
    Q_INVOKABLE void waitForOutputs();
    // Whether the mesh loader may be handed `source`: a compiled-in resource
    // or a regular file. The loader reads whatever it is given on a job that
    // cannot be stopped, so a FIFO or a device would hang the view and Quit.
    Q_INVOKABLE bool isLoadableMeshSource(const QUrl& source) const;
    // The vertices of a loaded mesh's geometry (a Qt 3D geometry): the count
    // of its position attribute, 0 without one or without a geometry. (Its
    // extents come later, from a job of the renderer.)
    Q_INVOKABLE int meshVertexCount(QObject* geometry) const;

    int environmentMap() const;
    void setEnvironmentMap(int texture);
    QMatrix4x4 irradianceMatrixRed() const;
    void setIrradianceMatrixRed(const QMatrix4x4& matrix);
    QMatrix4x4 irradianceMatrixGreen() const;
    void setIrradianceMatrixGreen(const QMatrix4x4& matrix);
    QMatrix4x4 irradianceMatrixBlue() const;
    void setIrradianceMatrixBlue(const QMatrix4x4& matrix);
    int shadowLightRayCount() const;
    int environmentMapMaxLod() const;

signals:
    void environmentMapChanged();
    void irradianceMatrixRedChanged();
    void irradianceMatrixGreenChanged();
    void irradianceMatrixBlueChanged();
    void shadowLightRayCountChanged();
    void environmentMapMaxLodChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private slots:
    void slot_environmentMapPathChange();

private:
    friend class QQSorbexViewportQt3DPrivate;
    void updateEnvironment();

    QQSorbexViewportQt3DPrivate* d;
};

} // namespace Tev::CrucGUI
