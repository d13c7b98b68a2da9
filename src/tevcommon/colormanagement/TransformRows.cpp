/*
 * Hands a block of rows to the kernel dispatcher with template argument 0; of the context only the
 * transform is passed on, and data goes through as a writable pointer.
 */
#include "colormanagement/RowKernels.h"
#include "colormanagement/RowKernelsImpl.h"

namespace Tev::ColorManagement {

void applyTransformToRows(const TransformRowContext& context, uint32_t width, uint32_t rows, PixelFormat format,
                          int32_t unpremultiplyInput, int32_t premultiplyOutput, const float* channelScale,
                          const float* channelOffset, int64_t rowPitch, uint8_t* data)
{
    Kernels::dispatchRows<0>(context.transform, width, rows, format, unpremultiplyInput, premultiplyOutput,
                             channelScale, channelOffset, rowPitch, data);
}

} // namespace Tev::ColorManagement
