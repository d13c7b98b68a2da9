// The row dispatchers that carry colour-space and display conversions out on
// pixels in memory: each picks, once per call, the kernel of a format code, an
// alpha-flag pair and (for display) a channel view. Reentrant: every call has
// its own scratch row and touches only its own rows.
#pragma once

#include "colormanagement/PixelFormat.h"

#include <cstdint>

namespace Tev::ColorManagement {

class ColorSpaceTransform;
class DisplayTransform;

struct TransformRowContext {
    const ColorSpaceTransform* transform = nullptr;
    uint32_t width = 0;
    int64_t rowPitch = 0;
};

struct DisplayRowContext {
    const DisplayTransform* displayTransform = nullptr;
    uint32_t width = 0;
    int64_t rowPitch = 0;
};

// Codes above 18 change nothing. channelScale and channelOffset point to four floats.
void applyTransformToRows(const TransformRowContext& context, uint32_t width, uint32_t rows, PixelFormat format,
                          int32_t unpremultiplyInput, int32_t premultiplyOutput, const float* channelScale,
                          const float* channelOffset, int64_t rowPitch, uint8_t* data);

// One instance per channel view (0 RGBA, 1 Red, 2 Green, 3 Blue, 4 Alpha).
template <int View>
void applyDisplayToRows(const DisplayRowContext& context, uint32_t width, uint32_t rows, PixelFormat format,
                        int32_t unpremultiplyInput, int32_t premultiplyOutput, const float* scale,
                        const float* offset, int64_t rowPitch, uint8_t* data);

extern template void applyDisplayToRows<0>(const DisplayRowContext&, uint32_t, uint32_t, PixelFormat, int32_t, int32_t,
                                           const float*, const float*, int64_t, uint8_t*);
extern template void applyDisplayToRows<1>(const DisplayRowContext&, uint32_t, uint32_t, PixelFormat, int32_t, int32_t,
                                           const float*, const float*, int64_t, uint8_t*);
extern template void applyDisplayToRows<2>(const DisplayRowContext&, uint32_t, uint32_t, PixelFormat, int32_t, int32_t,
                                           const float*, const float*, int64_t, uint8_t*);
extern template void applyDisplayToRows<3>(const DisplayRowContext&, uint32_t, uint32_t, PixelFormat, int32_t, int32_t,
                                           const float*, const float*, int64_t, uint8_t*);
extern template void applyDisplayToRows<4>(const DisplayRowContext&, uint32_t, uint32_t, PixelFormat, int32_t, int32_t,
                                           const float*, const float*, int64_t, uint8_t*);

} // namespace Tev::ColorManagement
