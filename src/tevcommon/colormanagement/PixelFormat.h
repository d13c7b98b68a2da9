// The pixel-format codes of the colour kernels and their half-float packing.
// Codes 0-5 are the 8-bit surface formats 1-6 shifted down by one; code 6 is
// processed as code 5; codes 7-18 equal the surface formats of the same number.
#pragma once

#include "image/core/Half.h"

#include <cstdint>

namespace Tev::ColorManagement {

using PixelFormat = uint32_t;

constexpr PixelFormat LastPixelFormat = 18;

// Surface format (1-18) to kernel code; anything else gives a code the kernels ignore.
inline PixelFormat pixelFormatFromSurfaceFormat(uint32_t surfaceFormat)
{
    if (surfaceFormat >= 1 && surfaceFormat <= 6)
        return surfaceFormat - 1;
    if (surfaceFormat >= 7 && surfaceFormat <= 18)
        return surfaceFormat;
    return LastPixelFormat + 1;
}

// Nearest half, ties to even, overflow to infinity.
inline uint16_t floatToHalf(float value) { return Tev::Surfaces::floatToHalf(value); }

inline float halfToFloat(uint16_t value) { return Tev::Surfaces::halfToFloat(value); }

} // namespace Tev::ColorManagement
