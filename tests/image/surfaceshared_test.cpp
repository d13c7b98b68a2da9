/*
 * Checks the variants of the surface operations that write through a shared pointer. A null
 * pointer receives a new surface, while an existing surface is written in place. Operations with
 * nothing to deliver leave the pointer null. Small numbered surfaces make it visible which source
 * pixel ended up where.
 */
#include "image/core/SurfaceShared.h"

#include "ImageTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace Tev::Surfaces;

namespace {

// Each value encodes its position: row 1, column 2 holds 12. Values are unique only up to a width
// of 10, and they wrap above 255.
Surface numbered(uint32_t width, uint32_t height)
{
    Surface surface;
    surface.allocate(SurfaceDescription(width, height, PF_LUM8));
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            surface.row(y)[x] = static_cast<uint8_t>(10 * y + x);
    return surface;
}

TEST(SharedForms, NullDestinationsAreCreatedAndEmptyResultsGiveNull)
{
    const Surface source = numbered(3, 2);
    SurfaceSPtr rgba;
    toRGBAIntoShared(source, rgba);
    ASSERT_FALSE(rgba.isNull());
    EXPECT_EQ(rgba->pixelFormat(), PF_RGBA8);
    // The green byte of the third pixel, which must repeat the luminance 12.
    EXPECT_EQ(rgba->row(1)[4 * 2 + 1], 12);

    SurfaceSPtr unknown;
    convertIntoShared(source, unknown, PF_UNKNOWN);
    EXPECT_TRUE(unknown.isNull());

    SurfaceSPtr channel;
    extractChannelIntoShared(Surface(), channel, 0);
    EXPECT_TRUE(channel.isNull());

    EXPECT_TRUE(cloneSurface(Surface()).isNull());
    // A rectangle of zero width selects no pixels.
    EXPECT_TRUE(copyRegionShared(source, QRect(0, 0, 0, 1)).isNull());
    const SurfaceSPtr region = copyRegionShared(source, QRect(1, 1, 2, 1));
    ASSERT_FALSE(region.isNull());
    EXPECT_EQ(region->row(0)[0], 11);
}

TEST(SharedForms, ExistingDestinationsAreWrittenInPlace)
{
    const Surface source = numbered(3, 2);
    SurfaceSPtr destination = SurfaceSPtr::create();
    destination->allocate(SurfaceDescription(3, 2, PF_LUM8));
    // Keeps the address to show that the same object is reused. Replacing it would leave other
    // holders of the pointer with the old pixels.
    Surface* kept = destination.data();
    copyIntoShared(source, destination);
    EXPECT_EQ(destination.data(), kept);
    EXPECT_EQ(destination->row(1)[2], 12);

    SurfaceSPtr flipped;
    flippedCopyIntoShared(source, flipped);
    // The positive pitch shows that the rows were really reordered, not just viewed from the
    // bottom up.
    EXPECT_GT(flipped->pitch(), 0);
    EXPECT_EQ(flipped->row(0)[0], 10);
    EXPECT_EQ(flipped->row(1)[0], 0);

    SurfaceSPtr pasted;
    pasteIntoShared(source, pasted, QPoint(1, 0));
    ASSERT_FALSE(pasted.isNull());
    // Shifted right by one, source column 1 of row 1 arrives in column 2.
    EXPECT_EQ(pasted->row(1)[2], 11);
}

TEST(SharedForms, SrgbEncodingCoversAlphaAndRejectsTwoChannels)
{
    Surface rgba;
    rgba.allocate(SurfaceDescription(1, 1, PF_RGBA8));
    const uint8_t bytes[] = {0, 1, 128, 128};
    std::memcpy(rgba.data(), bytes, 4);
    SurfaceSPtr out;
    ASSERT_TRUE(srgbEncodeIntoShared(rgba, out));
    // Computes the expected curve separately. Byte 1 becomes 13 and byte 128 becomes 188.
    const auto encode = [](float v) {
        return static_cast<int>(std::roundf((v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 0.41666666f) - 0.055f) * 255.0f));
    };
    EXPECT_EQ(out->row(0)[1], encode(1 / 255.0f));
    EXPECT_EQ(out->row(0)[2], encode(128 / 255.0f));
    // Alpha goes through the same curve as the colours, so it does not stay at 128.
    EXPECT_EQ(out->row(0)[3], encode(128 / 255.0f));

    Surface lumAlpha;
    lumAlpha.allocate(SurfaceDescription(1, 1, PF_LUMALPHA8));
    SurfaceSPtr none;
    // A rejected format is reported by the return value, and no destination is created.
    EXPECT_FALSE(srgbEncodeIntoShared(lumAlpha, none));
    EXPECT_TRUE(none.isNull());
}

} // namespace
