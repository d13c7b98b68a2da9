/*
 * Both directions wrap the memory of a QImage in a surface view and let the surface code copy the
 * pixels, so differing row pitches are handled there. Towards Qt, a table first decides whether
 * the surface can be copied as it is or must be converted to an 8-bit layout; the other way,
 * everything passes through RGBA8.
 */
#include "vgrdatacontrol/resources/SurfaceQImage.h"

#include "image/core/SurfaceShared.h"

#include <QtGlobal>

namespace Tev::VGRDataControl {

namespace Surfaces = Tev::Surfaces;

namespace {

struct Target {
    uint32_t surfaceFormat = Surfaces::PF_UNKNOWN; // PF_UNKNOWN: the surface as it is
    QImage::Format imageFormat = QImage::Format_Invalid;
};

// Formats with more than 8 bits per channel lose precision here, as the result is meant for 8-bit
// images. A format not listed keeps Format_Invalid, which surfaceToQImage takes as unsupported.
Target targetOf(uint32_t pixelFormat)
{
    switch (pixelFormat) {
    case Surfaces::PF_LUM8:
        return {Surfaces::PF_UNKNOWN, QImage::Format_Grayscale8};
    case Surfaces::PF_RGB8:
        return {Surfaces::PF_UNKNOWN, QImage::Format_RGB888};
    case Surfaces::PF_BGR8:
        return {Surfaces::PF_RGB8, QImage::Format_RGB888};
    case Surfaces::PF_RGBA8:
        return {Surfaces::PF_UNKNOWN, QImage::Format_RGBA8888};
    case Surfaces::PF_BGRA8:
    case Surfaces::PF_RGBA16:
    case Surfaces::PF_RGBA16F:
    case Surfaces::PF_RGB32F:
    case Surfaces::PF_RGBA32F:
        return {Surfaces::PF_RGBA8, QImage::Format_RGBA8888};
    case Surfaces::PF_LUM16:
    case Surfaces::PF_LUM16F:
    case Surfaces::PF_LUM32F:
        return {Surfaces::PF_LUM8, QImage::Format_Grayscale8};
    default:
        return {};
    }
}

} // namespace

QImage surfaceToQImage(const Surfaces::SurfaceSPtr& surface)
{
    if (!surface)
        return QImage();
    const Target target = targetOf(surface->pixelFormat());
    if (target.imageFormat == QImage::Format_Invalid) {
        qWarning("[WARNING] surfaceToQImage: Unsupported format !");
        return QImage();
    }
    Surfaces::SurfaceSPtr intermediate = surface;
    if (target.surfaceFormat != Surfaces::PF_UNKNOWN) {
        // Until here the pointer still names the source; emptied, it cannot offer the caller's
        // surface as the destination of the conversion.
        intermediate.reset();
        Surfaces::convertIntoShared(*surface, intermediate, target.surfaceFormat);
    }
    if (!intermediate || !intermediate->hasPixels())
        return QImage();

    QImage image(int(intermediate->width()), int(intermediate->height()), target.imageFormat);
    // QImage is null when its size is zero or its memory cannot be allocated, and then there are
    // no bits to wrap.
    if (image.isNull())
        return image;
    // Qt pads its rows to 32 bits: the copy goes row by row into a view with
    // Qt's pitch.
    Surfaces::SurfaceDescription description = intermediate->description();
    // An RGB888 image 3 pixels wide has 9 bytes of pixels per row but a pitch of 12.
    description.pitch = image.bytesPerLine();
    Surfaces::Surface view(image.bits(), description);
    intermediate->copyPixelsTo(view);
    return image;
}

Surfaces::SurfaceSPtr qImageToSurface(const QImage& image)
{
    if (image.isNull())
        return {};
    // A shallow copy, detached only if a conversion is needed. The view below borrows its memory,
    // so it has to live until copyIntoShared is done.
    QImage rgba = image;
    if (rgba.format() != QImage::Format_RGBA8888)
        rgba = rgba.convertToFormat(QImage::Format_RGBA8888);
    Surfaces::SurfaceDescription description;
    description.width = uint32_t(rgba.width());
    description.height = uint32_t(rgba.height());
    description.pitch = rgba.bytesPerLine();
    description.pixelFormat = Surfaces::PF_RGBA8;
    // Only read from: constBits() keeps the copy of the image unshared.
    const Surfaces::Surface view(const_cast<uchar*>(rgba.constBits()), description);
    Surfaces::SurfaceSPtr result;
    Surfaces::copyIntoShared(view, result);
    return result;
}

} // namespace Tev::VGRDataControl
