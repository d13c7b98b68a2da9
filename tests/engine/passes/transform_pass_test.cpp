// The affine transform pass: its size and level rules, exact transforms
// sampled texel for texel, filtered transforms against a bilinear reference
// with the background as border, and the reductions a minifying transform
// samples from.
#include "GlEngineFixture.h"
#include "GlPixels.h"

#include "engine/passes/transform_passes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace sorbex;
using Tev::Test::floatRegion;
using Tev::Test::randomFloats;

namespace {

// The matrix goes in as m00, m01, m10, m11. A scale of 2, a shear of 0.01 or a half offset each
// makes the answer false; {0, -1, -1, 0}, a quarter turn joined with a flip, stays exact.
TEST(TransformRules, ExactTransformsAreFlipsAndQuarterTurnsWithoutOffset)
{
    struct Case {
        std::array<float, 4> m;
        std::array<float, 2> offset;
        bool exact;
    } cases[] = {
        {{1, 0, 0, 1}, {0, 0}, true},      {{-1, 0, 0, 1}, {0, 0}, true},  {{0, 1, -1, 0}, {0, 0}, true},
        {{0, -1, -1, 0}, {0, 0}, true},    {{1, 0, 0, 1}, {0.5f, 0}, false}, {{2, 0, 0, 1}, {0, 0}, false},
        {{1, 0.01f, 0, 1}, {0, 0}, false}, {{0, 1, 0.5f, 0}, {0, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(transform_is_exact(c.m.data(), c.offset.data()), c.exact)
            << c.m[0] << " " << c.m[1] << " " << c.m[2] << " " << c.m[3] << " offset " << c.offset[0];
}

// The arguments after the matrix are the log2 sizes of the input, then of the node. A length is
// squared first and its log2 halved: length 4 gives 16, log2 4, level 2.
TEST(TransformRules, MipLevelIsTheRoundedLog2OfTheLargerColumnLength)
{
    const float identity[4] = {1, 0, 0, 1};
    // Inputs 1024 and nodes 256: columns four times as long, level 2.
    EXPECT_EQ(transform_mip_level(identity, 10, 10, 8, 8), 2);
    EXPECT_EQ(transform_mip_level(identity, 8, 8, 8, 8), 0);
    // Magnifying gives a negative level, not 0: 256 texels over 1024 pixels make a length of 1/4,
    // squared 1/16, log2 -4, half of that -2.
    EXPECT_EQ(transform_mip_level(identity, 8, 8, 10, 10), -2);
    // Scale 3 along x on equal sizes: log2 9 = 3.17, so level 2 (rounded
    // half of the squared length's log2).
    const float wide[4] = {3, 0, 0, 1};
    EXPECT_EQ(transform_mip_level(wide, 8, 8, 8, 8), 2);
    // A quarter turn from a 512 x 128 input into a 128 x 512 node.
    const float turn[4] = {0, 1, -1, 0};
    // A pixel step in x is 1/128 and moves 1/128 down a source 128 texels high, one texel; a step
    // in y is 1/512 across 512 texels, again one. Dividing width by width would give 4 and level
    // 2.
    EXPECT_EQ(transform_mip_level(turn, 9, 7, 7, 9), 0);
    // A zero matrix has column length 0, whose log2 is minus infinity, so this input needs its own
    // answer, level 0.
    const float zero[4] = {0, 0, 0, 0};
    EXPECT_EQ(transform_mip_level(zero, 8, 8, 8, 8), 0);
}

// Sizes are log2 values. An explicit level is subtracted from each input size down to 0 at the
// least, so 9 - 20 gives 0, and a negative one changes nothing. For the quarter turn the 6 x 8
// node counts as 8 x 6 in the source: width 10 is larger and becomes 9, height 6 is equal and
// stays.
TEST(TransformRules, SourceSizeFollowsLevelOrOutputSize)
{
    struct Case {
        const char* name;
        std::array<float, 4> m;
        bool explicitLevel, filtering;
        // a and b are the input's log2 width and height, c and d the node's.
        int level, a, b, c, d;
        int width, height;
    } cases[] = {
        {"identity, no filtering, same size", {1, 0, 0, 1}, false, false, 0, 8, 8, 8, 8, 8, 8},
        {"identity, no filtering, four times smaller", {1, 0, 0, 1}, false, false, 0, 10, 10, 8, 8, 8, 8},
        {"explicit level 20 on 512", {1, 0, 0, 1}, true, true, 20, 9, 9, 9, 9, 0, 0},
        {"explicit level 1", {1, 0, 0, 1}, true, false, 1, 9, 6, 9, 9, 8, 5},
        {"negative explicit level", {1, 0, 0, 1}, true, false, -3, 9, 6, 9, 9, 9, 6},
        {"magnifying transform keeps the input", {0.5f, 0, 0, 0.5f}, false, true, 0, 6, 6, 6, 6, 6, 6},
        // Exact with filtering: one level above the output when the input
        // is larger, the output size when equal, one below when smaller.
        {"exact, filtered, larger input", {1, 0, 0, 1}, false, true, 0, 10, 10, 8, 8, 9, 9},
        {"exact, filtered, equal", {-1, 0, 0, 1}, false, true, 0, 8, 8, 8, 8, 8, 8},
        {"exact, filtered, smaller input", {1, 0, 0, 1}, false, true, 0, 5, 5, 8, 8, 7, 7},
        {"exact quarter turn swaps the axes", {0, 1, -1, 0}, false, true, 0, 10, 6, 6, 8, 9, 6},
    };
    for (const Case& c : cases) {
        transform_record r;
        std::copy(c.m.begin(), c.m.end(), r.matrix);
        r.explicit_level = c.explicitLevel;
        r.filtering = c.filtering;
        r.level = int16_t(c.level);
        const source_size s = transform_source_size(r, c.a, c.b, c.c, c.d);
        EXPECT_EQ(s.log2_width, c.width) << c.name;
        EXPECT_EQ(s.log2_height, c.height) << c.name;
    }
}

using Pixel = std::array<float, 4>;

class TransformPass : public Tev::Test::GlEngineFixture {
protected:
    // rgba must hold 4 << (lw + lh) floats, since the region comes from the sizes and not the
    // vector. A null view is reported but still returned, so callers assert on it.
    texture_view* upload(const std::vector<float>& rgba, unsigned lw, unsigned lh)
    {
        texture_view* view = keep(texture_upload(*render, 0x42, rgba.data(), floatRegion(4, lw, lh), 15));
        EXPECT_NE(view, nullptr);
        return view;
    }

    // Runs the pass of a float RGBA node of log2 size (lw, lh).
    std::vector<float> run(transform_record& r, texture_view* input, unsigned lw, unsigned lh)
    {
        // These header fields are overwritten on each call, so callers set just the transform
        // fields. The size byte packs the log2 width into the high four bits and the height into
        // the low four: 4 and 4 make 0x44.
        r.header.kind = 5;
        r.header.size = uint8_t(lw << 4 | lh);
        r.header.depth = 3;
        scheduler_node node;
        // The node points at the caller's record, which must stay alive until run_node_pass
        // returns.
        node.params = reinterpret_cast<uint8_t*>(&r);
        node.inputs[0] = {input_slot_result, 0, input};
        node_result results[1];
        node_pass_state pass{context, nullptr, results};
        run_node_pass(pass, node, 0);
        texture_view* view = keep(results[0].view);
        std::vector<float> out(size_t(4) << (lw + lh));
        // ASSERT macros return no value and cannot be used in a function that returns a vector.
        // Zeros of the full size go back instead, which keeps the callers' indexing in range.
        if (!view) {
            ADD_FAILURE() << "no result";
            return out;
        }
        EXPECT_EQ(view->texture->desc.log2_width, lw);
        EXPECT_EQ(view->texture->desc.log2_height, lh);
        texture_read_back(*render, *view, out.data(), floatRegion(4, lw, lh), 15);
        return out;
    }

    // Where the centre of target pixel (x, y) lands in the source:
    // (u, v, 1) times the rows about the image centre.
    static std::array<double, 2> sourcePoint(const transform_record& r, int x, int y, int w, int h)
    {
        const double u = (x + 0.5) / w, v = (y + 0.5) / h;
        const double m00 = r.matrix[0], m01 = r.matrix[1], m10 = r.matrix[2], m11 = r.matrix[3];
        // Taking off half of each column's sum keeps the image centre fixed: u = v = 0.5 maps to
        // 0.5 plus the offset. Mirroring with m00 = -1 turns u into 1 - u, so pixel 0 of 16, at
        // 1/32, reads 31/32, texel 15.
        return {u * m00 + v * m10 + 0.5 - (m00 + m10) / 2 + r.offset[0],
                u * m01 + v * m11 + 0.5 - (m01 + m11) / 2 + r.offset[1]};
    }
};

TEST_F(TransformPass, ExactTransformsMoveTexelsWithoutChangingThem)
{
    const unsigned lw = 4, lh = 4;
    const int w = 16, h = 16;
    const std::vector<float> image = randomFloats(size_t(4) * w * h, 5);
    texture_view* input = upload(image, lw, lh);
    ASSERT_NE(input, nullptr);
    // Each case: the matrix and which input texel target (x, y) shows.
    struct Case {
        const char* name;
        std::array<float, 4> m;
        // The quarter turn {0, 1, -1, 0} maps (u, v) to (1 - v, u), hence column 15 - y and row x.
        // The 15 is w - 1 and is tied to the 16 x 16 image, as the lambdas capture nothing.
        int (*sx)(int, int);
        int (*sy)(int, int);
    } cases[] = {
        {"identity", {1, 0, 0, 1}, [](int x, int) { return x; }, [](int, int y) { return y; }},
        {"mirror in x", {-1, 0, 0, 1}, [](int x, int) { return 15 - x; }, [](int, int y) { return y; }},
        {"mirror in y", {1, 0, 0, -1}, [](int x, int) { return x; }, [](int, int y) { return 15 - y; }},
        {"quarter turn", {0, 1, -1, 0}, [](int, int y) { return 15 - y; }, [](int x, int) { return x; }},
        {"other quarter turn", {0, -1, 1, 0}, [](int, int y) { return y; }, [](int x, int) { return 15 - x; }},
        {"half turn", {-1, 0, 0, -1}, [](int x, int) { return 15 - x; }, [](int, int y) { return 15 - y; }},
    };
    for (const Case& c : cases) {
        // Input and node have the same size, so each pixel centre lands on a texel centre and
        // filtering puts its full weight on that texel. Both settings must therefore give equal
        // floats.
        for (uint8_t filtering : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << c.name << (filtering ? " filtered" : " nearest"));
            transform_record r;
            std::copy(c.m.begin(), c.m.end(), r.matrix);
            r.filtering = filtering;
            const std::vector<float> out = run(r, input, lw, lh);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int k = 0; k < 4; ++k)
                        ASSERT_EQ(out[size_t(y * w + x) * 4 + k], image[size_t(c.sy(x, y) * w + c.sx(x, y)) * 4 + k])
                            << "pixel " << x << "," << y << " channel " << k;
        }
    }
}

// Bilinear sampling of an RGBA image whose outside is the border colour.
Pixel bilinear(const std::vector<float>& image, int w, int h, double u, double v, const float* border)
{
    // Texel centres sit at half-integers, so the centre of texel 0 becomes x = 0. At u = 0 and w =
    // 32, x is -0.5, x0 is -1 and fx 0.5: border and texel 0 mix half and half. A cast without
    // floor would give x0 = 0 there.
    const double x = u * w - 0.5, y = v * h - 0.5;
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    Pixel out{};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const int tx = x0 + i, ty = y0 + j;
            const double weight = (i ? fx : 1 - fx) * (j ? fy : 1 - fy);
            const bool inside = tx >= 0 && ty >= 0 && tx < w && ty < h;
            for (int k = 0; k < 4; ++k)
                out[size_t(k)] += float(weight * (inside ? image[size_t(ty * w + tx) * 4 + k] : border[k]));
        }
    return out;
}

TEST_F(TransformPass, RotatedAndScaledTransformMatchesABilinearReferenceWithBorder)
{
    const unsigned lw = 5, lh = 5;
    const int w = 32, h = 32;
    const std::vector<float> image = randomFloats(size_t(4) * w * h, 6);
    texture_view* input = upload(image, lw, lh);
    ASSERT_NE(input, nullptr);
    transform_record r;
    // 35 degrees, scaled by 1.3 (a magnification of the source), shifted.
    const double angle = 35.0 * 3.14159265358979 / 180.0;
    // Dividing by 1.3 gives columns 0.77 long, squared 0.59, log2 about -0.76, and half of that
    // rounds to level 0. The pass then samples the input itself, which is what the reference does.
    r.matrix[0] = float(std::cos(angle) / 1.3);
    r.matrix[1] = float(std::sin(angle) / 1.3);
    r.matrix[2] = float(-std::sin(angle) / 1.3);
    r.matrix[3] = float(std::cos(angle) / 1.3);
    r.offset[0] = 0.1f;
    r.offset[1] = -0.05f;
    r.filtering = 1;
    const float background[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    std::copy(background, background + 4, r.background);
    const std::vector<float> out = run(r, input, lw, lh);
    int border = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::array<double, 2> p = sourcePoint(r, x, y, w, h);
            border += p[0] < 0 || p[1] < 0 || p[0] > 1 || p[1] > 1;
            const Pixel e = bilinear(image, w, h, p[0], p[1], background);
            for (int k = 0; k < 4; ++k)
                // The GPU's filter weights have 8 fractional bits.
                ASSERT_NEAR(out[size_t(y * w + x) * 4 + k], e[size_t(k)], 4e-3f)
                    << "pixel " << x << "," << y << " channel " << k;
        }
    EXPECT_GT(border, 20) << "the corners show the background";
}

TEST_F(TransformPass, UnfilteredMinificationSamplesAReductionOfTheInput)
{
    // Identity from 64 x 64 into 16 x 16 with filtering clear: level 2, so a
    // 16 x 16 reduction (means of 4 x 4 blocks) read texel for texel.
    const int w = 64, h = 64;
    const std::vector<float> image = randomFloats(size_t(4) * w * h, 7);
    texture_view* input = upload(image, 6, 6);
    ASSERT_NE(input, nullptr);
    transform_record r;
    // 6 - 2 = 4 is also the node's log2 size, so each pixel centre meets the centre of one reduced
    // texel and no blending is needed.
    const std::vector<float> out = run(r, input, 4, 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            for (int k = 0; k < 4; ++k) {
                double mean = 0;
                for (int j = 0; j < 4; ++j)
                    for (int i = 0; i < 4; ++i)
                        mean += image[size_t((4 * y + j) * w + 4 * x + i) * 4 + k];
                ASSERT_NEAR(out[size_t(y * 16 + x) * 4 + k], mean / 16, 2e-3f) << x << "," << y << " " << k;
            }
}

TEST_F(TransformPass, ExplicitLevelBeyondTheInputReducesItToOnePixel)
{
    const int w = 32, h = 32;
    const std::vector<float> image = randomFloats(size_t(4) * w * h, 8);
    texture_view* input = upload(image, 5, 5);
    ASSERT_NE(input, nullptr);
    transform_record r;
    // Without the flag the source would be one level above the output, 16 x 16 here. With it, 5 -
    // 20 stops at 0 and the pass samples one texel, which all 64 pixels must show, those at the
    // edges included.
    r.explicit_level = 1;
    r.level = 20;
    r.filtering = 1;
    Pixel mean{};
    for (size_t i = 0; i < image.size(); ++i)
        mean[i % 4] += image[i] / float(w * h);
    const std::vector<float> out = run(r, input, 3, 3);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i], mean[i % 4], 3e-3f) << "pixel " << i / 4 << " channel " << i % 4;
}

TEST_F(TransformPass, ReductionForAGreyNodeKeepsTheRedChannelOfAColourInput)
{
    // 32 x 32 colour into an 8 x 8 grey node, filtering clear: level 2, and
    // the grey node takes the red channel of each 4 x 4 mean.
    const int w = 32;
    const std::vector<float> image = randomFloats(size_t(4) * w * w, 10);
    texture_view* input = upload(image, 5, 5);
    ASSERT_NE(input, nullptr);
    transform_record r;
    // run makes a four-channel node, so this test fills in the header itself. 0x33 is log2 3 for
    // both sides, 8 x 8.
    r.header.kind = 4;
    r.header.size = 0x33;
    r.header.depth = 3;
    scheduler_node node;
    node.params = reinterpret_cast<uint8_t*>(&r);
    node.inputs[0] = {input_slot_result, 0, input};
    node_result results[1];
    node_pass_state pass{context, nullptr, results};
    run_node_pass(pass, node, 0);
    texture_view* view = keep(results[0].view);
    ASSERT_NE(view, nullptr);
    std::vector<float> out(64);
    texture_read_back(*render, *view, out.data(), floatRegion(1, 3, 3), 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            double mean = 0;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i)
                    mean += image[size_t((4 * y + j) * w + 4 * x + i) * 4];
            ASSERT_NEAR(out[size_t(y * 8 + x)], mean / 16, 2e-3f) << x << "," << y;
        }
}

TEST_F(TransformPass, GreyInputIntoAColourNodeFillsEveryChannel)
{
    const std::vector<float> grey = randomFloats(64, 9);
    texture_view* input = keep(texture_upload(*render, 0x42, grey.data(), floatRegion(1, 3, 3), 1));
    ASSERT_NE(input, nullptr);
    transform_record r;
    // The other entries keep their defaults and the transform stays exact, so the floats can be
    // compared for equality. Alpha takes the grey value too, not 1.
    r.matrix[0] = -1; // mirror in x
    const std::vector<float> out = run(r, input, 3, 3);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(out[size_t(y * 8 + x) * 4 + k], grey[size_t(y * 8 + 7 - x)]) << x << "," << y;
}

} // namespace
