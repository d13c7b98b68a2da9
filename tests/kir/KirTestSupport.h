// Helpers of the planar image library's tests: a fixture that checks the
// default allocator has every block back after each case, and small builders
// and readers of plane sets.
#pragma once

#include "kir/BasePlanes.h"
#include "kir/MemoryAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace KirTests {

using namespace Velmora::KIR;

// GoogleTest runs TearDown after the test body has returned, so plane sets that are locals of the
// body are destroyed by then. One kept in a static would fail the case.
class KirTest : public ::testing::Test {
protected:
    void SetUp() override { m_usedBefore = defaultAllocator().used(); }
    void TearDown() override
    {
        EXPECT_EQ(defaultAllocator().used(), m_usedBefore) << "a plane set kept memory of the default allocator";
        // Stricter than the comparison above: memory already held before the case began fails here
        // too.
        EXPECT_EQ(defaultAllocator().used(), 0u);
    }

private:
    std::uint64_t m_usedBefore = 0;
};

inline SampleRange range8()
{
    return SampleRange::forInteger(255);
}

inline void allocateInterleaved(BasePlanes& planes, std::uint32_t width, std::uint32_t height, std::size_t channels,
                                std::size_t bytesPerSample = 1, Margins2 lo = {}, Margins2 hi = {},
                                SampleRange range = range8())
{
    // The pixel stride covers the whole pixel: three channels of 2 bytes give 6.
    planes.allocate(PlaneLayout::Interleaved, {width, height}, range, channels * bytesPerSample, bytesPerSample,
                    channels, false, lo, hi, {0, 0}, BasePlanes::DefaultGuardBytes, true);
}

inline void allocatePlanar(BasePlanes& planes, std::uint32_t width, std::uint32_t height, std::size_t channels,
                           std::size_t bytesPerSample = 1, Margins2 lo = {}, Margins2 hi = {})
{
    // With a plane per channel, the pixel stride is just the sample size, whatever the channel
    // count.
    planes.allocate(PlaneLayout::Planar, {width, height}, range8(), bytesPerSample, bytesPerSample, channels, false, lo,
                    hi, {0, 0}, BasePlanes::DefaultGuardBytes, true);
}

// Sample must be as wide as the view's bytesPerSample, though its type may differ: reading a float
// as std::uint32_t gives its bits. In an interleaved view with stride 6 and 2-byte samples, x = 2
// and channel 1 read at byte 2 * 6 + 1 * 2 = 14 of the row.
template <typename Sample>
Sample sampleAt(const View& view, std::uint32_t x, std::uint32_t y, std::size_t channel)
{
    Sample value;
    const std::uint8_t* pixel = view.layout == PlaneLayout::Planar
        ? view.rowAt(y, channel) + std::size_t(x) * view.pixelStride
        : view.rowAt(y, 0) + std::size_t(x) * view.pixelStride + channel * view.bytesPerSample;
    std::memcpy(&value, pixel, sizeof value);
    return value;
}

template <typename Sample>
void setSample(const View& view, std::uint32_t x, std::uint32_t y, std::size_t channel, Sample value)
{
    std::uint8_t* pixel = view.layout == PlaneLayout::Planar
        ? view.rowAt(y, channel) + std::size_t(x) * view.pixelStride
        : view.rowAt(y, 0) + std::size_t(x) * view.pixelStride + channel * view.bytesPerSample;
    std::memcpy(pixel, &value, sizeof value);
}

// Writes a pattern that differs in every byte position of the view.
inline void fillPattern(const View& view, std::uint8_t seed = 0)
{
    for (std::size_t i = 0; i < view.planeCount; ++i)
        for (std::uint32_t y = 0; y < view.height; ++y) {
            std::uint8_t* row = view.rowAt(y, i);
            // The sum wraps at 256. With seed 0, byte 3 of row 2 in plane 1 gets 31 + 14 + 39 =
            // 84. As 13 is odd, a row's values repeat only after 256 bytes.
            for (std::size_t b = 0; b < std::size_t(view.width) * view.pixelStride; ++b)
                row[b] = std::uint8_t(seed + 31 * i + 7 * y + 13 * b);
        }
}

// The view's pixel bytes row after row, plane after plane.
inline std::vector<std::uint8_t> viewBytes(const View& view)
{
    // Copies width * pixelStride bytes per row, so padding between rows stays out and views with
    // different row strides can be compared.
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < view.planeCount; ++i)
        for (std::uint32_t y = 0; y < view.height; ++y) {
            const std::uint8_t* row = view.rowAt(y, i);
            bytes.insert(bytes.end(), row, row + std::size_t(view.width) * view.pixelStride);
        }
    return bytes;
}

} // namespace KirTests
