/*
 * Checks the engine's vertical box blur on the GPU against plain CPU loops. Each blur test uploads
 * random one-channel floats, runs box_blur over a range of radii, reads the result back and
 * compares it pixel by pixel with a reference function. Radii up to 2 are held against
 * referenceBlur, and larger ones against referenceLargeBlur, which can also wrap around the image
 * height. The last two tests need no GL fixture: they check the level count and the tap offset as
 * pure arithmetic.
 */
#include "GlEngineFixture.h"
#include "GlPixels.h"

#include "engine/gl/box_blur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

using namespace sorbex;
using Tev::Test::desc;
using Tev::Test::floatRegion;
using Tev::Test::randomFloats;

namespace {

using BoxBlur = Tev::Test::GlEngineFixture;

// Box filter of fractional radius along rows, edges clamped: the centre and
// every neighbour within the radius weigh 1, the next one the fraction.
std::vector<float> referenceBlur(const std::vector<float>& in, unsigned w, unsigned h, float radius)
{
    // The neighbours lie above and below the pixel, so the filter mixes values of one column and x
    // never changes. With radius 1.5 the reach is 2, the weights are 1 and 0.5, and the divisor 2
    // * 1.5 + 1 = 4 equals 1 + 2 * 1 + 2 * 0.5. Radius 0 skips the loop and divides by 1, which is
    // a copy.
    std::vector<float> out(in.size());
    const int reach = int(std::ceil(radius));
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            double sum = in[y * w + x];
            for (int d = 1; d <= reach; ++d) {
                const double weight = std::clamp(double(radius) - d + 1.0, 0.0, 1.0);
                // Clamping each tap on its own counts the edge row once per tap that falls
                // outside, so the weights still add up to the divisor.
                const int up = std::max(int(y) - d, 0);
                const int down = std::min(int(y) + d, int(h) - 1);
                sum += weight * (in[size_t(up) * w + x] + in[size_t(down) * w + x]);
            }
            out[y * w + x] = float(sum / (2.0 * radius + 1.0));
        }
    return out;
}

TEST_F(BoxBlur, SmallBoxBlurMatchesACpuBoxFilter)
{
    const unsigned lw = 3, lh = 4; // 8 x 16
    const unsigned w = 1u << lw, h = 1u << lh;
    const std::vector<float> image = randomFloats(size_t(w) * h, 11);
    texture_view* source = keep(texture_upload(*render, 0x03, image.data(), floatRegion(1, lw, lh), 1));
    ASSERT_NE(source, nullptr);
    pass_input input;
    input.sampler = copy_sampler();
    input.view = source;
    input.channels[0] = 1;
    input.channels[3] = 0;
    for (float radius : {0.0f, 0.5f, 1.0f, 1.5f, 2.0f}) {
        SCOPED_TRACE(radius);
        texture_view* blurred = keep(box_blur(*render, radius, desc(format_r32f, lw, lh), input, nullptr, 0));
        ASSERT_NE(blurred, nullptr);
        // The result must be a texture of its own even at radius 0, where the pixels equal the
        // source.
        EXPECT_NE(blurred->texture, source->texture);
        std::vector<float> out(image.size());
        texture_read_back(*render, *blurred, out.data(), floatRegion(1, lw, lh), 1);
        const std::vector<float> expected = referenceBlur(image, w, h, radius);
        // Linear filtering weights carry 8 fractional bits on llvmpipe.
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], expected[i], 4e-3f) << i;
    }
    // Negative and NaN radii count as 0: a copy.
    texture_view* copy = keep(box_blur(*render, std::nanf(""), desc(format_r32f, lw, lh), input, nullptr, 0));
    ASSERT_NE(copy, nullptr);
    std::vector<float> out(image.size());
    texture_read_back(*render, *copy, out.data(), floatRegion(1, lw, lh), 1);
    // A plain copy involves no blended taps, hence a far tighter tolerance than the blurs above
    // get.
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_NEAR(out[i], image[i], 1e-6f);
}

// The same box with rows beyond the edges either repeating the edge row or
// wrapping around.
std::vector<float> referenceLargeBlur(const std::vector<float>& in, unsigned w, unsigned h, float radius, bool wrap)
{
    // The radius stops at the image height: 40 on 32 rows counts as 32 with divisor 65. When
    // wrapping, the centre row is then taken three times and each of the other 31 rows twice,
    // again 65.
    const double r = std::min(double(radius), double(h));
    const int reach = int(std::ceil(r));
    std::vector<float> out(in.size());
    auto row = [&](int y) {
        // The remainder of a negative number is negative in C++, so the height is added before a
        // second remainder: row -1 of 32 gives -1, then 31.
        if (wrap)
            return ((y % int(h)) + int(h)) % int(h);
        return std::clamp(y, 0, int(h) - 1);
    };
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            double sum = in[y * w + x];
            for (int d = 1; d <= reach; ++d) {
                const double weight = std::clamp(r - d + 1.0, 0.0, 1.0);
                sum += weight * (in[size_t(row(int(y) - d)) * w + x] + in[size_t(row(int(y) + d)) * w + x]);
            }
            out[y * w + x] = float(sum / (2.0 * r + 1.0));
        }
    return out;
}

TEST_F(BoxBlur, LargeBoxBlurFromTheRowPyramidMatchesACpuBoxFilter)
{
    const unsigned lw = 2, lh = 5; // 4 x 32
    const unsigned w = 1u << lw, h = 1u << lh;
    const std::vector<float> image = randomFloats(size_t(w) * h, 23);
    texture_view* source = keep(texture_upload(*render, 0x03, image.data(), floatRegion(1, lw, lh), 1));
    ASSERT_NE(source, nullptr);
    pass_input input;
    input.sampler = sampler_desc{0, 0x00, 2, 0, {}}; // nearest: the pyramid must average by itself
    input.view = source;
    input.channels[0] = 1;
    input.channels[3] = 0;
    // The clamped runs must come first: the wrap mode is set on the shared input below and is not
    // put back.
    for (bool wrap : {false, true}) {
        for (float radius : {2.5f, 3.0f, 5.25f, 7.0f, 12.0f, 40.0f}) {
            SCOPED_TRACE(::testing::Message() << "radius " << radius << (wrap ? " wrapped" : " clamped"));
            if (wrap)
                input.sampler.wrap = 3;
            // Wrapping is asked for twice, in the sampler and by the flag, and both change
            // together here.
            texture_view* blurred = keep(box_blur(*render, radius, desc(format_r32f, lw, lh), input, nullptr,
                                                  wrap ? box_blur_wrap_rows : 0u));
            ASSERT_NE(blurred, nullptr);
            std::vector<float> out(image.size());
            texture_read_back(*render, *blurred, out.data(), floatRegion(1, lw, lh), 1);
            const std::vector<float> expected = referenceLargeBlur(image, w, h, radius, wrap);
            for (size_t i = 0; i < out.size(); ++i)
                EXPECT_NEAR(out[i], expected[i], 1e-4f) << i;
        }
    }
}

TEST(BoxBlurLayout, PyramidLevelsFollowTheRadius)
{
    // Each case is radius, log2 of the side, expected levels. The count rises as the radius passes
    // powers of two (3 gives 2, 4.5 gives 3, 9 gives 4), and the last two cases stop at the log2
    // of the side.
    const std::tuple<float, unsigned, unsigned> cases[] = {
        {2.5f, 8, 2}, {3.0f, 8, 2}, {4.5f, 8, 3}, {9.0f, 8, 4}, {100.0f, 5, 5}, {40.0f, 3, 3}};
    for (auto [radius, log2, levels] : cases)
        EXPECT_EQ(box_blur_levels(radius, log2), levels) << radius;
}

TEST(BoxBlurLayout, SmallBlurSideTapsSitBetweenTheFirstAndSecondNeighbour)
{
    EXPECT_FLOAT_EQ(small_blur_offset(0.5f, 4), 1.0f / 16.0f);
    EXPECT_FLOAT_EQ(small_blur_offset(2.0f, 4), 1.5f / 16.0f);
    // One tap stands for two neighbours, placed at their weighted mean distance. Radius 1.5 weighs
    // them 1 and 0.5, so the distance is (1 * 1 + 2 * 0.5) / 1.5 = 4/3 rows, divided by 8 rows.
    EXPECT_FLOAT_EQ(small_blur_offset(1.5f, 3), (1.0f / 3.0f + 1.0f) / 8.0f);
}
} // namespace
