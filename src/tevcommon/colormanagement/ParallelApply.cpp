/*
 * Splits an image by rows into tasks that convert their pixels in place, sharing one const
 * transform between threads, so its applyToPixels must tolerate concurrent calls.
 */
#include "colormanagement/ParallelApply.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace Tev::ColorManagement {

namespace {

template <class Convert>
void forRowChunks(uint32_t height, int64_t rowPitch, uint8_t* data, Convert convert)
{
    // Chunks are disjoint and may be as small as one row; zero height makes no call. Rows 4 to 7
    // at pitch 256 start at data + 1024.
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, height, 1), [&](const tbb::blocked_range<uint32_t>& rows) {
        convert(rows.end() - rows.begin(), data + static_cast<int64_t>(rows.begin()) * rowPitch);
    });
}

} // namespace

void applyToPixelsInParallel(const ColorSpaceTransform& transform, uint32_t width, uint32_t height, PixelFormat format,
                             int32_t premultiplied, int64_t rowPitch, uint8_t* data)
{
    // Returning here leaves every byte as it was and starts no tasks.
    if (transform.isNoOp())
        return;
    forRowChunks(height, rowPitch, data, [&](uint32_t rows, uint8_t* first) {
        transform.applyToPixels(width, rows, format, premultiplied, rowPitch, first);
    });
}

void applyToPixelsInParallel(const DisplayTransform& transform, uint32_t width, uint32_t height, PixelFormat format,
                             int64_t rowPitch, uint8_t* data)
{
    if (transform.isNoOp())
        return;
    // The call blocks until all chunks finish, so capturing by reference is sound.
    forRowChunks(height, rowPitch, data, [&](uint32_t rows, uint8_t* first) {
        transform.applyToPixels(width, rows, format, rowPitch, first);
    });
}

} // namespace Tev::ColorManagement
