// Resizing of surfaces: exact power-of-two reductions by 2x2 averaging, any
// other size through FreeImage's rescaling.
#pragma once

#include "image/core/Surface.h"

#include <utility>

namespace Tev::Surfaces {

constexpr int ResizeLinear = 1;
constexpr int ResizeBox = 0;

// The target size is the destination's own, which must already hold pixels.
void resizeInto(const Surface& source, Surface& destination, int mode);
void resizeWithFreeImage(const Surface& source, Surface& destination, std::pair<uint32_t, uint32_t> size, int mode);
void reduceByPowerOfTwo(const Surface& source, Surface& destination, uint32_t halvings);
// One 2x2 averaging step from `source` into `destination` (outputWidth x outputHeight).
void halveBox(const Surface& source, Surface& destination, uint32_t outputWidth, uint32_t outputHeight);
// The same values for lum8, rgba8, bgra8 and rgba16; false for any other format.
bool halveBoxVector(const Surface& source, Surface& destination, uint32_t outputWidth, uint32_t outputHeight);

} // namespace Tev::Surfaces
