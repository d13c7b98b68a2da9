// The geometry and pixel layout of a CPU surface, with the 18 pixel formats and
// their helper functions.
#pragma once

#include <QSize>

#include <cstdint>

namespace Tev::Surfaces {

enum PixelFormat : uint32_t {
    PF_UNKNOWN = 0,
    PF_LUM8 = 1,
    PF_LUMALPHA8 = 2,
    PF_RGB8 = 3,
    PF_BGR8 = 4,
    PF_RGBA8 = 5,
    PF_BGRA8 = 6,
    PF_LUM16 = 7,
    PF_LUMALPHA16 = 8,
    PF_RGB16 = 9,
    PF_RGBA16 = 10,
    PF_LUM16F = 11,
    PF_LUMALPHA16F = 12,
    PF_RGB16F = 13,
    PF_RGBA16F = 14,
    PF_LUM32F = 15,
    PF_LUMALPHA32F = 16,
    PF_RGB32F = 17,
    PF_RGBA32F = 18
};

constexpr uint32_t PixelFormatCount = 19;

enum AlphaFormat : uint32_t { AF_PREMULT = 0, AF_STRAIGHT = 1, AF_OPAQUE = 2 };

enum ColorSpace : uint32_t { CS_SRGB = 0, CS_LINEAR = 1 };

// Component types are named by the id of their one-channel format.
enum ComponentType : uint32_t { CT_NONE = 0, CT_U8 = 1, CT_U16 = 7, CT_HALF = 11, CT_FLOAT = 15 };

// Flag bit: 16-bit components that came from signed 16-bit image data.
constexpr uint32_t SurfaceFlagSigned16 = 2;

// Format helpers; ids above 18 must not be passed.
uint32_t channelCount(uint32_t format);
uint32_t componentType(uint32_t format);
uint32_t bitsPerComponent(uint32_t format);
uint32_t bytesPerComponent(uint32_t format);
uint32_t bytesPerPixel(uint32_t format);
uint32_t formatFor(uint32_t componentType, uint32_t channelCount);
int64_t packedPitch(uint32_t width, uint32_t format, bool topDown);
bool hasAlpha(uint32_t format);
bool isBGRFormat(uint32_t format);
bool isColorFormat(uint32_t format);
bool isGrayscaleFormat(uint32_t format);
bool isFloatingPointFormat(uint32_t format);
uint32_t promotedFormat(uint32_t format);
uint32_t opaqueFormat(uint32_t format);
// The name used in messages, "unknown" for ids outside the table.
const char* pixelFormatName(uint32_t format);

struct SurfaceDescription {
    uint32_t width = 0;
    uint32_t height = 0;
    int64_t pitch = 0; // 0 packed; negative when rows lie bottom-up in memory
    uint32_t pixelFormat = PF_UNKNOWN;
    uint32_t alphaFormat = AF_STRAIGHT;
    uint32_t colorSpace = CS_SRGB;
    uint32_t flags = 0;

    SurfaceDescription() = default;
    SurfaceDescription(uint32_t width, uint32_t height, uint32_t pixelFormat);
    SurfaceDescription(const QSize& size, uint32_t pixelFormat);

    void init();

    bool operator==(const SurfaceDescription& other) const;
    bool operator!=(const SurfaceDescription& other) const { return !(*this == other); }
};

} // namespace Tev::Surfaces
