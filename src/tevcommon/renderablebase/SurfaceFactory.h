// Brings lists of surfaces into one memory behind a single future, and makes
// or hands over surfaces: from image files, to engine image inputs, onto the
// clipboard, and small RGBA8 textures made in the factory's own context.
// The transfers may be started on any thread; their completions arrive on the
// surface service's GL thread.
#pragma once

#include "renderablebase/CrucSurface.h"

#include <QColor>
#include <QFuture>
#include <QImage>
#include <QString>

#include <vector>

namespace Nimbra {
class InputInstanceImage;
}

namespace Tev::RenderableBase {

class SurfaceFactory {
public:
    SurfaceFactory() = delete;

    // Finish once every listed surface not yet in the wanted memory has been
    // transferred; at once when none needs it. A surface in neither memory
    // throws (the surfaces requested before it are still transferred).
    static QFuture<void> downloadSurfacesToCPU(const std::vector<CrucSurfaceSPtr>& surfaces);
    static QFuture<void> uploadSurfacesToGPU(const std::vector<CrucSurfaceSPtr>& surfaces);

    // A CPU surface of the file, grey for one- and two-channel formats; empty
    // when the file cannot be read.
    static CrucSurfaceSPtr loadFromFile(const QString& path, const Usage& usage, int colorSpace);

    // Shows the GPU surface's texture on the input; a surface without texture
    // throws and leaves the input as it was.
    static void setImageInput(const CrucSurfaceSPtr& surface, Nimbra::InputInstanceImage& input);

    // Reads the surface back when needed, then sets it on the clipboard from
    // the main thread.
    static void copyToClipboard(const CrucSurfaceSPtr& surface);

    // RGBA8 textures made in the factory's context (format 5, colour space 0,
    // no fence, owning their texture); null when no context can be made.
    // Called on the main thread, where the factory's context lives.
    static CrucSurfaceSPtr createTextureFromPixels(int width, int height, const uint8_t* rgba, const Usage& usage);
    static CrucSurfaceSPtr createTextureFromImage(const QImage& image, const Usage& usage);
    static CrucSurfaceSPtr createTextureFromColor(int width, int height, const QColor& color, const Usage& usage);
};

} // namespace Tev::RenderableBase
