/*
 * Answers questions about pixel formats from one constant table and builds descriptions that join
 * a format to a size and pitch. Lookups go through info(), so an id outside the table behaves like
 * the unknown format, with zero channels and zero bytes. packedPitch() turns a lookup into a row
 * stride, which the sizing constructors store. Nothing here changes shared state, so the helpers
 * need no order of calls.
 */
#include "image/core/SurfaceDescription.h"

#include "image/core/DebugListener.h"

namespace Tev::Surfaces {

namespace {

struct FormatInfo {
    const char* name;
    uint32_t channels;
    uint32_t componentType;
    uint32_t bytesPerComponent;
    // Same channel count with wider components: 8-bit leads to 16-bit, 16-bit and half lead to
    // float, and float rows name themselves. bgr8 and bgra8 promote to RGB order.
    uint32_t promoted;
    // Counterpart without alpha, e.g. bgra8 (6) gives bgr8 (4); the two-channel rows name
    // themselves.
    uint32_t opaque;
};

// Indexed directly by PixelFormat value, so the rows must stay in enum order.
constexpr FormatInfo s_formats[PixelFormatCount] = {
    {"unknown", 0, CT_NONE, 0, 0, 0},
    {"lum8", 1, CT_U8, 1, 7, 1},
    {"lumalpha8", 2, CT_U8, 1, 8, 2},
    {"rgb8", 3, CT_U8, 1, 9, 3},
    {"bgr8", 3, CT_U8, 1, 9, 4},
    {"rgba8", 4, CT_U8, 1, 10, 3},
    {"bgra8", 4, CT_U8, 1, 10, 4},
    {"lum16", 1, CT_U16, 2, 15, 7},
    {"lumalpha16", 2, CT_U16, 2, 16, 8},
    {"rgb16", 3, CT_U16, 2, 17, 9},
    {"rgba16", 4, CT_U16, 2, 18, 9},
    {"lum16f", 1, CT_HALF, 2, 15, 11},
    {"lumalpha16f", 2, CT_HALF, 2, 16, 12},
    {"rgb16f", 3, CT_HALF, 2, 17, 13},
    {"rgba16f", 4, CT_HALF, 2, 18, 13},
    {"lum32f", 1, CT_FLOAT, 4, 15, 15},
    {"lumalpha32f", 2, CT_FLOAT, 4, 16, 16},
    {"rgb32f", 3, CT_FLOAT, 4, 17, 17},
    {"rgba32f", 4, CT_FLOAT, 4, 18, 17},
};

// Ids outside the table read as unknown rather than past its end.
const FormatInfo& info(uint32_t format)
{
    return s_formats[format < PixelFormatCount ? format : 0];
}

} // namespace

uint32_t channelCount(uint32_t format)
{
    return info(format).channels;
}

uint32_t componentType(uint32_t format)
{
    return info(format).componentType;
}

uint32_t bitsPerComponent(uint32_t format)
{
    return info(format).bytesPerComponent * 8;
}

uint32_t bytesPerComponent(uint32_t format)
{
    return info(format).bytesPerComponent;
}

uint32_t bytesPerPixel(uint32_t format)
{
    return info(format).channels * info(format).bytesPerComponent;
}

uint32_t formatFor(uint32_t type, uint32_t channels)
{
    if (channels < 1 || channels > 4)
        return PF_UNKNOWN;
    switch (type) {
    case CT_U8: {
        // A table is needed because BGR8 sits between RGB8 and RGBA8: 1 + 4 - 1 would give BGR8.
        constexpr uint32_t formats[] = {PF_LUM8, PF_LUMALPHA8, PF_RGB8, PF_RGBA8};
        return formats[channels - 1];
    }
    case CT_U16:
    case CT_HALF:
    case CT_FLOAT:
        // These families are consecutive and start at their component type, e.g. CT_HALF (11) with
        // 3 channels gives 13, PF_RGB16F.
        return type + channels - 1;
    default:
        return PF_UNKNOWN;
    }
}

int64_t packedPitch(uint32_t width, uint32_t format, bool topDown)
{
    // Widened before multiplying so that large widths don't wrap at 32 bits; 640 rgb8 pixels give
    // 1920, or -1920 for bottom-up rows.
    const int64_t pitch = static_cast<int64_t>(width) * bytesPerPixel(format);
    return topDown ? pitch : -pitch;
}

bool hasAlpha(uint32_t format)
{
    const uint32_t channels = channelCount(format);
    return channels == 2 || channels == 4;
}

bool isBGRFormat(uint32_t format)
{
    return format == PF_BGR8 || format == PF_BGRA8;
}

bool isColorFormat(uint32_t format)
{
    return channelCount(format) >= 3;
}

bool isGrayscaleFormat(uint32_t format)
{
    return channelCount(format) <= 2;
}

bool isFloatingPointFormat(uint32_t format)
{
    return format >= PF_LUM16F && format < PixelFormatCount;
}

uint32_t promotedFormat(uint32_t format)
{
    if (format == PF_UNKNOWN)
        debugError("Unknown format", "tevcommon/image/core/src/surfacedescription", 68);
    return info(format).promoted;
}

uint32_t opaqueFormat(uint32_t format)
{
    return info(format).opaque;
}

const char* pixelFormatName(uint32_t format)
{
    return info(format).name;
}

SurfaceDescription::SurfaceDescription(uint32_t width_, uint32_t height_, uint32_t pixelFormat_)
    : width(width_)
    , height(height_)
    , pitch(packedPitch(width_, pixelFormat_, true))
    , pixelFormat(pixelFormat_)
{
}

// Negative sides, as in a default QSize of -1 x -1, become 0; cast directly they would turn into
// huge unsigned values.
SurfaceDescription::SurfaceDescription(const QSize& size, uint32_t pixelFormat_)
    : SurfaceDescription(static_cast<uint32_t>(qMax(size.width(), 0)), static_cast<uint32_t>(qMax(size.height(), 0)),
                         pixelFormat_)
{
}

void SurfaceDescription::init()
{
    *this = SurfaceDescription();
}

bool SurfaceDescription::operator==(const SurfaceDescription& other) const
{
    // Pitch is compared as stored, so 0 (packed) differs from the same packed stride written out.
    return width == other.width && height == other.height && pitch == other.pitch &&
           pixelFormat == other.pixelFormat && alphaFormat == other.alphaFormat &&
           colorSpace == other.colorSpace && flags == other.flags;
}

} // namespace Tev::Surfaces
