/*
 * Turns a surface's pixel format number into a readable name and a bit depth through two separate
 * lookups, and renders the filled record as one line of text.
 */
#include "graphics/ImageInfo.h"

namespace Tev::Graphics {

namespace {

// Null for the two-channel formats, which have no name.
const char* formatNameOf(uint32_t format)
{
    switch (format) {
    case 1:
    case 7:
        return "Grayscale";
    case 3:
    case 4:
    case 9:
        return "RGB";
    case 5:
    case 6:
    case 10:
        return "RGBA";
    case 11:
    case 15:
        return "Grayscale HDR";
    case 13:
    case 17:
        return "RGB HDR";
    case 14:
    case 18:
        return "RGBA HDR";
    default:
        return nullptr;
    }
}

// The depth follows ranges of the format number, independent of the name: 13 and 17 are both "RGB
// HDR" but give 16 and 32 bits. Zero and numbers above 18 give 0.
int32_t bitsPerComponentOf(uint32_t format)
{
    if (format >= 1 && format <= 6)
        return 8;
    if (format >= 7 && format <= 14)
        return 16;
    if (format >= 15 && format <= 18)
        return 32;
    return 0;
}

} // namespace

bool ImageInfo::isEmpty() const
{
    return width == 0 && height == 0 && bitsPerComponent == 0 && formatName.isEmpty();
}

QString ImageInfo::toString() const
{
    if (isEmpty())
        return {};
    // The arguments fill the markers in order, so a 640 by 480 surface of format 5 reads "640 x
    // 480 (RGBA, 8bpc)". The order of the calls must match the numbering.
    QString text = QStringLiteral("%1 x %2 (%3, %4bpc)")
                       .arg(width)
                       .arg(height)
                       .arg(formatName)
                       .arg(bitsPerComponent);
    if (computing)
        text += QStringLiteral(" Computing...");
    return text;
}

void describeSurface(ImageInfo& info, const Tev::Surfaces::SurfaceDescription& description)
{
    if (description.pixelFormat == Tev::Surfaces::PF_UNKNOWN)
        return;
    info.width = int32_t(description.width);
    info.height = int32_t(description.height);
    info.bitsPerComponent = bitsPerComponentOf(description.pixelFormat);
    if (const char* name = formatNameOf(description.pixelFormat))
        info.formatName = QString::fromLatin1(name);
}

} // namespace Tev::Graphics
