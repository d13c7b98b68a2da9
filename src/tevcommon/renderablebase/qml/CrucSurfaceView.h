// One rendered output surface as QML sees it: its channel usage, size, pixel
// layout and GL texture. Constant properties over a surface fixed at
// construction. Lives on the main thread.
#pragma once

#include "renderablebase/CrucSurface.h"

#include <QObject>
#include <QString>

namespace Tev::RenderableBase {

class CrucSurfaceView : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString resolvedUsage READ resolvedUsage CONSTANT)
    Q_PROPERTY(int baseUsage READ baseUsage CONSTANT)
    Q_PROPERTY(QString usageDisplayName READ usageDisplayName CONSTANT)
    Q_PROPERTY(int usageDisplayRank READ usageDisplayRank CONSTANT)
    Q_PROPERTY(int textureName READ textureName CONSTANT)
    Q_PROPERTY(bool isGrayScale READ isGrayScale CONSTANT)
    Q_PROPERTY(QString colorChannelsName READ colorChannelsName CONSTANT)
    Q_PROPERTY(QString colorChannelsPrecision READ colorChannelsPrecision CONSTANT)
    Q_PROPERTY(int width READ width CONSTANT)
    Q_PROPERTY(int height READ height CONSTANT)
public:
    // `surface` may be null: the view then shows an unset usage of size 0.
    CrucSurfaceView(CrucSurfaceSPtr surface, QObject* parent = nullptr);
    ~CrucSurfaceView() override;

    const CrucSurfaceSPtr& surface() const { return m_surface; }

    QString resolvedUsage() const;
    int baseUsage() const;
    QString usageDisplayName() const;
    // The usage's place in the channel lists (baseColor 0 ... height 7, the
    // others 65535, listed among themselves by resolved name).
    int usageDisplayRank() const;
    // The GL texture when the surface lives on the GPU, else -1.
    int textureName() const;
    bool isGrayScale() const;
    QString colorChannelsName() const;
    QString colorChannelsPrecision() const;
    int width() const;
    int height() const;

    // "Grayscale", "LumAlpha", "RGB", "BGR", "RGBA", "BGRA" or "Unknown channels".
    static QString channelsNameOf(int pixelFormat);
    // "8-bits integers", "16-bits integers", "16-bits floats", "32-bits floats"
    // or "Unknown precision".
    static QString precisionOf(int pixelFormat);

    // The order of views in lists: by the usage order of their surfaces, a
    // view without surface counting as an unset usage of empty name.
    static bool lessThan(QObject* a, QObject* b);

private:
    CrucSurfaceSPtr m_surface;
};

} // namespace Tev::RenderableBase
