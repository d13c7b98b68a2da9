// The state of QQSorbexViewportQt3D: the channel table's texture names, the
// registered materials and the environment's published values.
#pragma once

#include "viewport/QQSorbexBaseViewportPrivate.h"

#include <QList>
#include <QMatrix4x4>
#include <QVector4D>

#include <array>
#include <memory>

namespace Tev::CrucGUI {

class QQSorbexViewportQt3D;
class OpacityCoverageCheck;

// One row of the channel table.
struct ViewportChannel {
    const char* name;        // compared with the lower-cased usage name
    const char* property;    // texture-id property of the materials
    const char* srgbProperty; // its "_isSRGB" companion
    int defaultKind;         // usage kind of the stand-in texture
};

inline constexpr int kViewportChannelCount = 12;
// The row of the opacity channel, whose output switches the transparent
// passes unless it is 1 everywhere.
inline constexpr int kOpacityRow = 11;
const std::array<ViewportChannel, kViewportChannelCount>& viewportChannels();

class QQSorbexViewportQt3DPrivate : public QQSorbexBaseViewportPrivate {
    Q_OBJECT
public:
    explicit QQSorbexViewportQt3DPrivate(QQSorbexViewportQt3D* viewport);
    ~QQSorbexViewportQt3DPrivate() override;

    bool environmentDirty = true;
    std::array<int, kViewportChannelCount> defaultTextureIds;
    std::array<int, kViewportChannelCount> outputTextureIds;
    std::array<bool, kViewportChannelCount> outputSRGB;
    // The opacity output hides nothing (1 at every texel): the material
    // shows as one without opacity, through the opaque passes, which give
    // the same image for a fraction of the work (a stack answers an opacity
    // no layer makes with its default of 1). Read off the GUI thread: the
    // answer for the last opacity stands until the new one's comes, so that
    // each render of a stack does not switch the passes back and forth.
    bool opacityHidesNothing = false;
    std::unique_ptr<OpacityCoverageCheck> opacityCheck;
    // The forms the stand-ins take on the next frame (takeStandInForms),
    // by channel row; set on the GUI thread, taken on the render thread
    // while the GUI thread waits.
    std::array<Tev::RenderableBase::CrucSurfaceSPtr, kViewportChannelCount> standInForms;
    bool standInFormsPending = false;
    // The stand-ins go through the transparent passes (setStandInTransparency).
    bool standInTransparency = false;
    QList<QObject*> materials;
    int environmentMap = -1;
    std::array<QMatrix4x4, 3> irradianceMatrices;
    QList<QVector4D> shadowLightRays;
    int environmentMaxLod = 0;
    // To the window's beforeRenderPassRecording, which makes the texture
    // unit the scene graph draws with active again.
    QMetaObject::Connection renderPassConnection;

    // Writes the channel's texture and flag to the materials that lack them.
    void pushTexture(int row, int texture, bool isSRGB);
    // Every channel's output, or its stand-in, and the transparency the
    // opacity output asks for, written where they differ.
    void applyChannels();
    // An opacity output that hides something takes the transparent passes.
    bool transparencyWanted() const;
    void setTransparencyEnabled(bool enabled);
    void setNormalYCoeff(float coeff);
    // Asks whether the opacity output hides nothing; the passes follow the
    // answer.
    void checkOpacity(const Tev::RenderableBase::CrucSurfaceSPtr& surface);

public slots:
    void setOutput(Tev::RenderableBase::CrucSurfaceSPtr surface) override;
    void resetOutputs() override;
    void outputsReplaced() override;

private:
    QQSorbexViewportQt3D* qt3dViewport() const;
};

} // namespace Tev::CrucGUI
