// Conversion of a whole image in parallel row chunks on oneTBB's pool; each
// chunk is one call of the transform's applyToPixels, so the result equals one
// call over all rows.
#pragma once

#include "colormanagement/ColorSpaceTransform.h"
#include "colormanagement/DisplayTransform.h"

#include <cstdint>

namespace Tev::ColorManagement {

void applyToPixelsInParallel(const ColorSpaceTransform& transform, uint32_t width, uint32_t height, PixelFormat format,
                             int32_t premultiplied, int64_t rowPitch, uint8_t* data);

void applyToPixelsInParallel(const DisplayTransform& transform, uint32_t width, uint32_t height, PixelFormat format,
                             int64_t rowPitch, uint8_t* data);

} // namespace Tev::ColorManagement
