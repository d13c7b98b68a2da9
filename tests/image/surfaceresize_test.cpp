/*
 * Checks surface resizing against averages computed in the tests themselves. Reductions by exact
 * powers of two in linear mode are expected to be repeated 2x2 box averages with a fixed integer
 * rounding, so they are compared exactly. Other sizes and modes are checked on constant colours
 * with a tolerance. The remaining tests cover the scalar and vector halving routines, destination
 * handling, fitting to a box and zero sizes.
 */
#include "image/core/SurfaceResize.h"
#include "image/core/SurfaceShared.h"

#include "ImageTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace Tev::Surfaces;

namespace {

// Fills a surface from a fixed seed so that failures repeat. Float and half components stay
// between 0 and 1, which avoids NaN and infinity. Integer formats get random bytes, so 16-bit
// components cover their full range.
Surface randomSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t seed)
{
    Surface surface;
    surface.allocate(SurfaceDescription(width, height, format));
    std::mt19937 random(seed);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = surface.row(y);
        if (componentType(format) == CT_FLOAT) {
            for (size_t i = 0; i < surface.rowBytes() / 4; ++i) {
                const float v = std::uniform_real_distribution<float>(0, 1)(random);
                std::memcpy(row + 4 * i, &v, 4);
            }
        } else if (componentType(format) == CT_HALF) {
            for (size_t i = 0; i < surface.rowBytes() / 2; ++i) {
                const uint16_t h = floatToHalf(std::uniform_real_distribution<float>(0, 1)(random));
                std::memcpy(row + 2 * i, &h, 2);
            }
        } else {
            for (size_t i = 0; i < surface.rowBytes(); ++i)
                row[i] = static_cast<uint8_t>(random());
        }
    }
    return surface;
}

// The 2x2 average written out in the test, for 8-bit components.
uint8_t average8(const Surface& s, uint32_t x, uint32_t y, uint32_t c)
{
    const uint32_t p = bytesPerPixel(s.pixelFormat());
    const uint32_t sum = s.row(2 * y)[2 * x * p + c] + s.row(2 * y)[(2 * x + 1) * p + c] +
                         s.row(2 * y + 1)[2 * x * p + c] + s.row(2 * y + 1)[(2 * x + 1) * p + c];
    // The sum is at most 1020, so the result is at most 1021 / 4 = 255 and the cast loses nothing.
    return static_cast<uint8_t>((sum + 1) / 4);
}

TEST(Resize, ExactPowerOfTwoReductionAveragesTwoByTwo)
{
    const Surface source = randomSurface(1024, 512, PF_RGBA8, 1);
    Surface half;
    source.resize(half, 512, 256, ResizeLinear);
    ASSERT_TRUE(half.hasPixels());
    ASSERT_EQ(half.width(), 512u);
    ASSERT_EQ(half.height(), 256u);
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 512; ++x)
            for (uint32_t c = 0; c < 4; ++c)
                ASSERT_EQ(half.row(y)[4 * x + c], average8(source, x, y, c)) << x << "," << y;

    // A reduction by four must equal two halvings byte for byte. Rounding happens at each level,
    // so a single 4x4 average could give different bytes.
    Surface quarter;
    source.resize(quarter, 256, 128, ResizeLinear);
    Surface again;
    half.resize(again, 256, 128, ResizeLinear);
    ASSERT_EQ(quarter.width(), 256u);
    for (uint32_t y = 0; y < 128; ++y)
        ASSERT_EQ(0, std::memcmp(quarter.row(y), again.row(y), quarter.rowBytes())) << y;
}

TEST(Resize, AveragesRoundWithPlusOne)
{
    Surface block;
    block.allocate(SurfaceDescription(2, 2, PF_LUM8));
    // The sum is 1, and (1 + 1) / 4 gives 0.
    const uint8_t low[] = {0, 0, 0, 1};
    std::memcpy(block.data(), low, 4);
    Surface out;
    block.resize(out, 1, 1, ResizeLinear);
    EXPECT_EQ(out.row(0)[0], 0);
    // The sum is 3, and (3 + 1) / 4 gives 1, where plain truncation would give 0.
    const uint8_t high[] = {1, 1, 1, 0};
    std::memcpy(block.data(), high, 4);
    Surface out2;
    block.resize(out2, 1, 1, ResizeLinear);
    EXPECT_EQ(out2.row(0)[0], 1);
}

TEST(Resize, ReductionByFourOfSizesThatAreNotPowersOfTwo)
{
    // The ratio is what counts: 1000 / 250 and 600 / 150 are both exactly 4, although neither
    // source side is a power of two.
    const Surface source = randomSurface(1000, 600, PF_LUM8, 2);
    Surface out;
    source.resize(out, 250, 150, ResizeLinear);
    ASSERT_EQ(out.width(), 250u);
    ASSERT_EQ(out.height(), 150u);
    // Two levels of the rounded 2x2 mean, computed here.
    for (uint32_t y = 0; y < 150; y += 13) {
        for (uint32_t x = 0; x < 250; x += 7) {
            // Holds the four block means of the 4x4 source patch that belongs to one output pixel.
            // For x = 7 and y = 13 the patch covers columns 28 to 31 and rows 52 to 55.
            uint32_t level1[2][2];
            for (uint32_t j = 0; j < 2; ++j)
                for (uint32_t i = 0; i < 2; ++i) {
                    uint32_t sum = 0;
                    for (uint32_t b = 0; b < 2; ++b)
                        for (uint32_t a = 0; a < 2; ++a)
                            sum += source.row(4 * y + 2 * j + b)[4 * x + 2 * i + a];
                    level1[j][i] = (sum + 1) >> 2;
                }
            EXPECT_EQ(out.row(y)[x], (level1[0][0] + level1[0][1] + level1[1][0] + level1[1][1] + 1) >> 2);
        }
    }
}

TEST(Resize, VectorHalvingMatchesScalarHalving)
{
    for (uint32_t format : {PF_LUM8, PF_RGBA8, PF_BGRA8, PF_RGBA16}) {
        SCOPED_TRACE(pixelFormatName(format));
        // 2 x 37 output pixels: whole 16-byte groups plus a tail.
        const Surface source = randomSurface(74, 6, format, format);
        Surface a, b;
        // Both halving routines write into a destination that already has the output size, and the
        // sizes passed to them are output sizes.
        a.allocate(SurfaceDescription(37, 3, format));
        b.allocate(SurfaceDescription(37, 3, format));
        halveBox(source, a, 37, 3);
        // In lum8 a row is 37 bytes, two groups of 16 and 5 left over, so a mistake in the tail
        // shows up as a difference from the scalar result.
        ASSERT_TRUE(halveBoxVector(source, b, 37, 3));
        for (uint32_t y = 0; y < 3; ++y)
            EXPECT_EQ(0, std::memcmp(a.row(y), b.row(y), a.rowBytes())) << y;
    }
    const Surface floats = randomSurface(8, 8, PF_RGBA32F, 3);
    Surface out;
    out.allocate(SurfaceDescription(4, 4, PF_RGBA32F));
    // The return value tells whether the vector routine handled the format. For 32-bit floats it
    // must decline.
    EXPECT_FALSE(halveBoxVector(floats, out, 4, 4));
}

TEST(Resize, HalfAndFloatHalvingAverageFourValues)
{
    Surface halves;
    halves.allocate(SurfaceDescription(2, 2, PF_LUM16F));
    const uint16_t h[] = {0x3C00, 0x3800, 0x0000, 0x3400}; // 1, 0.5, 0, 0.25
    std::memcpy(halves.data(), h, sizeof h);
    Surface out;
    halves.resize(out, 1, 1, ResizeLinear);
    uint16_t result;
    std::memcpy(&result, out.data(), 2);
    // The sum 1.75 divided by 4 is 0.4375, which a half float represents exactly. The bits can
    // therefore be compared without a tolerance, and no integer rounding term may be added.
    EXPECT_EQ(result, floatToHalf(0.4375f));
}

TEST(Resize, OtherSizesGoThroughTheLibraryFilters)
{
    Surface constant;
    constant.allocate(SurfaceDescription(1024, 512, PF_RGB8));
    // A constant colour should survive any filter whose weights add up to one, so the check does
    // not depend on the filter's shape. The expected bytes are 0.2, 0.4 and 0.6 times 255.
    constant.fill(0.2f, 0.4f, 0.6f, 1);
    struct Case {
        uint32_t width, height;
        int mode;
    };
    // The first case is an exact reduction by four but in box mode, the second shrinks the sides
    // by different factors, and the third has fractional ratios.
    for (const Case& c : {Case{256, 128, ResizeBox}, Case{256, 256, ResizeLinear}, Case{300, 100, ResizeLinear}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Surface out;
        constant.resize(out, c.width, c.height, c.mode);
        ASSERT_TRUE(out.hasPixels());
        EXPECT_EQ(out.width(), c.width);
        EXPECT_EQ(out.height(), c.height);
        EXPECT_EQ(out.pixelFormat(), PF_RGB8);
        for (uint32_t y = 0; y < c.height; y += 17) {
            const uint8_t* p = out.row(y) + 3 * (c.width / 2);
            EXPECT_NEAR(p[0], 51, 1);
            EXPECT_NEAR(p[1], 102, 1);
            EXPECT_NEAR(p[2], 153, 1);
        }
    }
}

TEST(Resize, TwoChannelSourcesAreWidenedAndComeBackInTheirFormat)
{
    Surface lumAlpha;
    lumAlpha.allocate(SurfaceDescription(30, 20, PF_LUMALPHA8));
    // With two channels the second fill value lands in alpha, giving bytes 153 and 204.
    lumAlpha.fill(0.6f, 0.8f, 0, 0);
    Surface out;
    lumAlpha.resize(out, 12, 9, ResizeLinear);
    ASSERT_EQ(out.pixelFormat(), PF_LUMALPHA8);
    ASSERT_EQ(out.width(), 12u);
    // Bytes 10 and 11 are the luminance and alpha of pixel 5.
    EXPECT_NEAR(out.row(4)[10], 153, 1);
    EXPECT_NEAR(out.row(4)[11], 204, 1);

    Surface existing;
    // An allocated destination of the right size keeps its own format, so the result is converted
    // into it.
    existing.allocate(SurfaceDescription(12, 9, PF_RGBA16));
    lumAlpha.resize(existing, 12, 9, ResizeLinear);
    uint16_t alpha;
    // Reads the last pixel of the last row: 11 pixels of 8 bytes, then 6 bytes to reach the fourth
    // 16-bit component.
    std::memcpy(&alpha, existing.row(8) + 8 * 11 + 6, 2);
    // One 8-bit step equals 257 in 16 bits, so 300 allows slightly more than one step.
    EXPECT_NEAR(alpha, 0.8 * 65535, 300);

    Surface wrongSize;
    wrongSize.allocate(SurfaceDescription(5, 5, PF_RGBA8));
    Surface rgba;
    rgba.allocate(SurfaceDescription(30, 20, PF_RGBA8));
    // A destination that already has pixels of another size is an error and is not reallocated.
    EXPECT_THROW(rgba.resize(wrongSize, 12, 9, ResizeLinear), std::exception);
}

TEST(Resize, ResizeToFitKeepsTheAspectRatio)
{
    struct Case {
        uint32_t w, h, expectedW, expectedH;
    };
    // The smaller of the two scale factors wins: 400x200 gives min(100/400, 100/200) = 0.25, hence
    // 100x50.
    for (const Case& c : {Case{400, 200, 100, 50}, Case{200, 400, 50, 100}, Case{300, 300, 100, 100}}) {
        Surface source;
        source.allocate(SurfaceDescription(c.w, c.h, PF_LUM8));
        source.fill(0.5f, 0, 0, 0);
        Surface out;
        source.resizeToFit(out, 100, 100, ResizeBox);
        EXPECT_EQ(out.width(), c.expectedW);
        EXPECT_EQ(out.height(), c.expectedH);
    }
}

TEST(Resize, ZeroTargetsLeaveTheDestinationAlone)
{
    Surface source;
    source.allocate(SurfaceDescription(8, 8, PF_RGBA8));
    Surface out;
    source.resize(out, 0, 4, ResizeLinear);
    EXPECT_FALSE(out.hasPixels());
    SurfaceSPtr shared;
    // The shared form still creates the surface object when a side is zero. Callers must test for
    // pixels, not just for null.
    resizeIntoShared(source, shared, 4, 0, ResizeBox);
    ASSERT_FALSE(shared.isNull());
    EXPECT_FALSE(shared->hasPixels());
}

} // namespace
