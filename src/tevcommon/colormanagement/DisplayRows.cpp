/*
 * Connects a display transform's rows to the kernel dispatcher, with the channel view fixed at
 * compile time. It picks the colour-space transform, if one applies, and passes the remaining
 * arguments through unchanged.
 */
#include "colormanagement/DisplayTransform.h"
#include "colormanagement/RowKernels.h"
#include "colormanagement/RowKernelsImpl.h"

namespace Tev::ColorManagement {

template <int View>
void applyDisplayToRows(const DisplayRowContext& context, uint32_t width, uint32_t rows, PixelFormat format,
                        int32_t unpremultiplyInput, int32_t premultiplyOutput, const float* scale,
                        const float* offset, int64_t rowPitch, uint8_t* data)
{
    // Stays null for the alpha view, which thus skips colour conversion, and when no display
    // transform or inner transform is set. The raw pointer owns nothing: the display transform
    // must keep its transform until the rows are done.
    const ColorSpaceTransform* transform = nullptr;
    if (View != DisplayTransform::Alpha && context.displayTransform)
        transform = context.displayTransform->transform().get();
    Kernels::dispatchRows<View>(transform, width, rows, format, unpremultiplyInput, premultiplyOutput, scale, offset,
                                rowPitch, data);
}

// The template body is visible only here, so callers link against these five instantiations. A
// further view needs one here as well as a case in DisplayTransform::applyToPixels.
template void applyDisplayToRows<0>(const DisplayRowContext&, uint32_t, uint32_t, PixelFormat, int32_t, int32_t,
                                    const float*, const float*, int64_t, uint8_t*);
template void applyDisplayToRows<1>(const DisplayRowContext&, uint32_t, uint32_t, PixelFormat, int32_t, int32_t,
                                    const float*, const float*, int64_t, uint8_t*);
template void applyDisplayToRows<2>(const DisplayRowContext&, uint32_t, uint32_t, PixelFormat, int32_t, int32_t,
                                    const float*, const float*, int64_t, uint8_t*);
template void applyDisplayToRows<3>(const DisplayRowContext&, uint32_t, uint32_t, PixelFormat, int32_t, int32_t,
                                    const float*, const float*, int64_t, uint8_t*);
template void applyDisplayToRows<4>(const DisplayRowContext&, uint32_t, uint32_t, PixelFormat, int32_t, int32_t,
                                    const float*, const float*, int64_t, uint8_t*);

} // namespace Tev::ColorManagement
