/*
 * Copies pixels between QImage and Surface by picking, for each direction, a layout both sides
 * share and converting first when the input has another one. Towards a surface that layout is
 * 8-bit luminance or BGRA; towards an image it is chosen by channel count. Failed conversions give
 * an empty result.
 */
#include "image/core/SurfaceQImage.h"

#include <cstring>

namespace Tev::Surfaces {

Surface surfaceFromQImage(const QImage& image)
{
    if (image.isNull())
        return Surface();
    QImage converted;
    const QImage* source = &image;
    uint32_t format = PF_BGRA8;
    switch (image.format()) {
    case QImage::Format_ARGB32:
        break;
    case QImage::Format_Alpha8:
    case QImage::Format_Grayscale8:
        format = PF_LUM8;
        break;
    default:
        // Covers premultiplied and indexed images too: ARGB32 holds straight alpha, which is what
        // the description below declares. The converted image must outlive the view made on its
        // bits.
        converted = image.convertToFormat(QImage::Format_ARGB32, Qt::ColorOnly);
        if (converted.isNull())
            return Surface();
        source = &converted;
        break;
    }
    SurfaceDescription description(static_cast<uint32_t>(source->width()), static_cast<uint32_t>(source->height()),
                                   format);
    // QImage pads its lines to four bytes, so the packed pitch set by the constructor can be too
    // small: 5 grayscale pixels take 8 bytes.
    description.pitch = source->bytesPerLine();
    description.alphaFormat = AF_STRAIGHT;
    description.colorSpace = CS_SRGB;
    // constBits: a view must not detach (and so copy) the caller's image.
    const Surface view(const_cast<uchar*>(source->constBits()), description);
    Surface result;
    result.allocate(description, SurfaceAlignment);
    view.copyPixelsTo(result);
    return result;
}

QImage surfaceToQImage(const Surface& surface)
{
    const uint32_t format = surface.pixelFormat();
    if (!surface.hasPixels() || componentType(format) == CT_NONE || surface.width() == 0 || surface.height() == 0)
        return QImage();
    uint32_t needed;
    QImage::Format imageFormat;
    switch (channelCount(format)) {
    case 1:
        needed = PF_LUM8;
        imageFormat = QImage::Format_Grayscale8;
        break;
    case 3:
        needed = PF_RGB8;
        imageFormat = QImage::Format_RGB888;
        break;
    default:
        // Two-channel surfaces land here as well, since luminance with alpha needs a four-channel
        // image.
        needed = PF_BGRA8;
        imageFormat = surface.alphaFormat() == AF_PREMULT ? QImage::Format_ARGB32_Premultiplied
                                                          : QImage::Format_ARGB32;
        break;
    }
    Surface converted;
    const Surface* pixels = &surface;
    if (format != needed) {
        surface.convertTo(converted, needed, 0);
        if (!converted.hasPixels())
            return QImage();
        pixels = &converted;
    }
    QImage image(static_cast<int>(surface.width()), static_cast<int>(surface.height()), imageFormat);
    if (image.isNull())
        return image;
    const size_t bytes = pixels->rowBytes();
    // Copied row by row because the two pitches can differ: a 3-pixel RGB888 line has 9 bytes of
    // pixels but occupies 12 in the image.
    for (uint32_t y = 0; y < pixels->height(); ++y)
        std::memcpy(image.scanLine(static_cast<int>(y)), pixels->row(y), bytes);
    return image;
}

} // namespace Tev::Surfaces
