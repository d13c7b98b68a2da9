// Row-by-row application of one inlined per-pixel function over a source and a
// destination surface, each stepping by its own pitch and pixel size.
#pragma once

#include "image/core/Surface.h"

namespace Tev::Surfaces::Detail {

template <class PixelFunction>
void forEachPixel(const Surface& source, Surface& destination, PixelFunction function)
{
    const uint32_t width = source.width();
    const uint32_t height = source.height();
    const size_t sourceStep = bytesPerPixel(source.pixelFormat());
    const size_t destinationStep = bytesPerPixel(destination.pixelFormat());
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* s = source.row(y);
        uint8_t* d = destination.row(y);
        for (uint32_t x = 0; x < width; ++x, s += sourceStep, d += destinationStep)
            function(s, d);
    }
}

// Typed component access without alignment or aliasing assumptions.
template <class T>
inline T load(const uint8_t* p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <class T>
inline void store(uint8_t* p, T value)
{
    std::memcpy(p, &value, sizeof value);
}

} // namespace Tev::Surfaces::Detail
