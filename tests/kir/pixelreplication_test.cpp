// Every routine of the pixel-replication table has the generic loop's effect.
#include "kir/PixelReplication.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace Velmora::KIR;

namespace {

TEST(PixelReplicationTest, EveryTableEntryMatchesTheGenericLoop)
{
    for (std::size_t samples = 1; samples <= 6; ++samples) {
        for (std::size_t bytes = 1; bytes <= 8; ++bytes) {
            const std::size_t pixelBytes = samples * bytes;
            std::vector<std::uint8_t> pixel(pixelBytes);
            for (std::size_t i = 0; i < pixelBytes; ++i)
                pixel[i] = std::uint8_t(0x11 * (i + 1) + samples);
            for (std::size_t count : {0u, 1u, 7u, 64u}) {
                // One spare byte each side shows writes outside the run.
                std::vector<std::uint8_t> expected(count * pixelBytes + 2, 0xCC);
                std::vector<std::uint8_t> actual(expected);
                replicatePixelGeneric(expected.data() + 1, pixel.data(), count, pixelBytes);
                pixelReplicationRoutine(samples, bytes)(actual.data() + 1, pixel.data(), count, pixelBytes);
                EXPECT_EQ(actual, expected) << samples << " x " << bytes << " x " << count;
                if (count > 0) {
                    EXPECT_EQ(actual[1 + (count - 1) * pixelBytes + pixelBytes - 1], pixel.back());
                }
            }
        }
    }
}

TEST(PixelReplicationTest, PixelsWithExtraBytesTakeTheGenericLoop)
{
    const std::uint8_t pixel[4] = {1, 2, 3, 4};
    std::vector<std::uint8_t> target(12, 0);
    // Three one-byte samples in a four-byte pixel: the whole pixel is copied.
    replicatePixel(target.data(), pixel, 3, 3, 1, 4);
    EXPECT_EQ(target, (std::vector<std::uint8_t>{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}));
}

} // namespace
