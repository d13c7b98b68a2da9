/*
 * Checks the built-in sRGB transforms on three sides: the fast image path (apply), the exact path
 * for a single colour (applyRGB) and the generated shader text. Two small helpers send one grey
 * value through either path, and most numeric tests are built on them. Known values pin each
 * curve, a sweep compares the fast path with the formula, and further tests cover alpha, row pitch
 * and the shared instances. The last test demands identical bits however many pixels a call
 * converts.
 */
#include "colormanagement/BuiltInTransforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace Tev::ColorManagement;

namespace {

// Pairs an input with the result of the fast path, which differs slightly from the exact curve.
struct CurveCase {
    float input;
    float fast;
};

// Sends one grey pixel through the image path, where 16 is the row pitch of four floats in bytes.
// The three colour channels must come out equal, so returning red speaks for all of them.
float applyFast(const ColorSpaceTransform& transform, float value)
{
    float pixel[4] = {value, value, value, 0.25f};
    transform.apply(1, 1, 16, pixel);
    EXPECT_EQ(pixel[0], pixel[1]);
    EXPECT_EQ(pixel[0], pixel[2]);
    return pixel[0];
}

// Uses the path for a single colour, which takes three floats and no alpha.
float applyExact(const ColorSpaceTransform& transform, float value)
{
    float rgb[3] = {value, value, value};
    transform.applyRGB(rgb);
    return rgb[0];
}

} // namespace

TEST(BuiltInTransforms, EncodingGivesKnownSRGBValuesAroundTheLinearToeAndBelowZero)
{
    const auto encode = linearsRGBTosRGBTransform();
    const CurveCase cases[] = {{0.0f, 0.0f}, {0.0031308f, 0.040449936f}, {0.5f, 0.73536056f},
                               {1.0f, 1.0000161f}, {-0.5f, -6.46f}};
    for (const CurveCase& c : cases)
        EXPECT_FLOAT_EQ(applyFast(*encode, c.input), c.fast) << c.input;
    EXPECT_NEAR(applyExact(*encode, 0.5f), 0.7353569f, 1e-6f);
    EXPECT_NEAR(applyExact(*encode, 1.0f), 0.99999994f, 1e-7f);
    // The linear part needs no power function, so both paths agree here to float precision.
    EXPECT_FLOAT_EQ(applyExact(*encode, -0.5f), -6.46f);
}

// The line x / 12.92 holds up to 0.04045 and for negative input: -0.5 / 12.92 = -0.0387.
TEST(BuiltInTransforms, DecodingGivesKnownLinearValuesAroundTheLinearToeAndBelowZero)
{
    const auto decode = sRGBToLinearsRGBTransform();
    const CurveCase cases[] = {{0.04045f, 0.003130805f}, {0.5f, 0.21399307f}, {1.0f, 1.0000076f},
                               {-0.5f, -0.03869969f}};
    for (const CurveCase& c : cases)
        EXPECT_FLOAT_EQ(applyFast(*decode, c.input), c.fast) << c.input;
    EXPECT_NEAR(applyExact(*decode, 0.5f), 0.2140411f, 1e-6f);
    EXPECT_NEAR(applyExact(*decode, 1.0f), 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(applyExact(*decode, -0.5f), -0.03869969f);
}

TEST(BuiltInTransforms, FastCurvesStayCloseToTheExactOnesAcrossTheRange)
{
    const auto encode = linearsRGBTosRGBTransform();
    const auto decode = sRGBToLinearsRGBTransform();
    // Steps of 0.001 reach both branches of both curves: encoding is linear for i up to 3,
    // decoding for i up to 40.
    for (int i = 0; i <= 1000; ++i) {
        const float x = static_cast<float>(i) / 1000.0f;
        // The power is taken in double, so the reference adds next to no error of its own to the
        // comparison.
        const float referenceEncoded =
            x <= 0.0031308f ? 12.92f * x : static_cast<float>(1.055 * std::pow(double(x), 1.0 / 2.4) - 0.055);
        const float referenceDecoded =
            x <= 0.04045f ? x / 12.92f : static_cast<float>(std::pow((double(x) + 0.055) / 1.055, 2.4));
        // The approximations are good to a few parts in ten thousand.
        EXPECT_NEAR(applyFast(*encode, x), referenceEncoded, referenceEncoded * 4e-4f + 1e-7f) << x;
        // The tolerance is relative, which makes it 0 at x = 0; the added 1e-7 leaves some room
        // there.
        EXPECT_NEAR(applyFast(*decode, x), referenceDecoded, referenceDecoded * 4e-4f + 1e-7f) << x;
    }
}

TEST(BuiltInTransforms, ImageApplyLeavesAlphaBitForBitAndStepsByRowPitch)
{
    // Values that clamping or arithmetic could alter. The NaN is also why alpha is compared with
    // memcmp below, as it would never equal itself.
    const float alphas[] = {0.5f, -3.0f, std::numeric_limits<float>::quiet_NaN(), 1e30f};
    // Two rows of two pixels with a gap of one pixel between rows.
    std::vector<float> image(2 * 12, 7.0f);
    for (int row = 0; row < 2; ++row) {
        for (int x = 0; x < 2; ++x) {
            float* p = &image[row * 12 + x * 4];
            p[0] = p[1] = p[2] = 0.5f;
            p[3] = alphas[row * 2 + x];
        }
    }
    for (const auto& transform : {linearsRGBTosRGBTransform(), sRGBToLinearsRGBTransform()}) {
        std::vector<float> copy = image;
        // The pitch is 48 bytes although the two pixels of a row fill only 32.
        transform->apply(2, 2, 12 * sizeof(float), copy.data());
        for (int row = 0; row < 2; ++row) {
            for (int x = 0; x < 2; ++x) {
                const float* p = &copy[row * 12 + x * 4];
                // Neither curve maps 0.5 to itself (about 0.735 and 0.214), so an unchanged value
                // means the pixel was missed, for instance because the second row was looked for
                // in the wrong place.
                EXPECT_NE(p[0], 0.5f);
                EXPECT_EQ(std::memcmp(&p[3], &image[row * 12 + x * 4 + 3], sizeof(float)), 0);
            }
            // Floats 8 to 11 of each row are the gap and must keep their filler of 7.
            for (int gap = 8; gap < 12; ++gap)
                EXPECT_EQ(copy[row * 12 + gap], 7.0f);
        }
    }
}

TEST(BuiltInTransforms, NoOpTouchesNothingAndReportsItself)
{
    const auto noOp = noOpTransform();
    EXPECT_TRUE(noOp->isNoOp());
    EXPECT_FALSE(linearsRGBTosRGBTransform()->isNoOp());
    EXPECT_FALSE(sRGBToLinearsRGBTransform()->isNoOp());
    // The comparison is by bytes, so even the NaN has to keep its exact pattern.
    float pixel[4] = {std::numeric_limits<float>::quiet_NaN(), -1.0f, 2.0f, 0.5f};
    float before[4];
    std::memcpy(before, pixel, sizeof pixel);
    noOp->apply(1, 1, 16, pixel);
    noOp->applyRGB(pixel);
    EXPECT_EQ(std::memcmp(pixel, before, sizeof pixel), 0);
}

TEST(BuiltInTransforms, SharedInstancesAreProcessWideAndNeverDeleted)
{
    auto first = noOpTransform();
    auto second = noOpTransform();
    EXPECT_EQ(first.get(), second.get());
    // Two handles to one object are alive here, yet the count is 1: each call returns a pointer
    // with a count of its own. That works only because releasing a handle doesn't delete the
    // object.
    EXPECT_EQ(first.use_count(), 1);
    const ColorSpaceTransform* instance = first.get();
    first.reset();
    second.reset();
    EXPECT_EQ(noOpTransform().get(), instance);
    // Both earlier handles are gone by now, so this call through the raw pointer relies on the
    // instance living on.
    EXPECT_TRUE(instance->isNoOp());
}

// The function in the shader takes its name from the description. The decoding transform also
// yields the pass-through text, so it changes colours on the processor but not through this
// shader.
TEST(BuiltInTransforms, ShaderTextsArePassThroughOrThePerChannelSRGBEncoding)
{
    ShaderDescription description{"toDisplay", 32};
    const std::string passThrough = "vec4 toDisplay(in vec4 inPixel, const sampler3D lut3d)\n"
                                    "{\n"
                                    "    return inPixel;\n"
                                    "}\n";
    EXPECT_EQ(noOpTransform()->getGpuShaderText(description), passThrough);
    EXPECT_EQ(sRGBToLinearsRGBTransform()->shaderText(description), passThrough);

    const std::string encoding = linearsRGBTosRGBTransform()->shaderText(description);
    // Searching backwards from position 0 can match only at the very start, so this checks a
    // prefix.
    EXPECT_EQ(encoding.rfind("float linear_srgb_to_srgb(float x)\n{\n\treturn ", 0), 0u);
    EXPECT_NE(encoding.find("12.92 * x"), std::string::npos);
    EXPECT_NE(encoding.find("1.055 * pow(x, 1.0 / 2.4) - 0.055"), std::string::npos);
    EXPECT_NE(encoding.find("}\n\nvec4 toDisplay(in vec4 inPixel, const sampler3D lut3d)\n{\n"
                            "    vec4 outPixel = vec4(\n"
                            "        linear_srgb_to_srgb(inPixel.r),\n"
                            "        linear_srgb_to_srgb(inPixel.g),\n"
                            "        linear_srgb_to_srgb(inPixel.b),\n"
                            "        inPixel.a);\n"
                            "    return outPixel;\n"
                            "}\n"),
              std::string::npos);
}

// A row is converted two pixels at a time where the processor allows and a
// lone pixel four lanes at a time: both must give the same bits.
TEST(BuiltInTransforms, PixelsInARowConvertAsTheyDoAlone)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-0.5f, 2.0f);
    // Contains both curve thresholds, the two zeros, a subnormal, a huge value, infinity and NaN,
    // where different code paths are most likely to disagree.
    const float specials[] = {0.0f, -0.0f, 0.0031308f, 0.04045f, 1.0f, 1e-40f, 1e30f,
                              std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    // An odd width leaves one pixel over after the pairs, so the end of the row is tested as well.
    const uint32_t width = 1001;
    std::vector<float> row(4 * width);
    // As 7 and 4 share no factor, the special values wander through all channels: indices 0, 7, 14
    // and 21 are red, alpha, blue and green.
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = i % 7 == 0 ? specials[random() % 9] : value(random);
    for (const auto& transform : {linearsRGBTosRGBTransform(), sRGBToLinearsRGBTransform()}) {
        std::vector<float> together = row;
        transform->apply(width, 1, static_cast<int64_t>(together.size() * sizeof(float)), together.data());
        for (uint32_t x = 0; x < width; ++x) {
            float alone[4];
            std::memcpy(alone, &row[4 * x], sizeof alone);
            transform->apply(1, 1, sizeof alone, alone);
            // Comparing bytes tells -0 from 0 and lets equal NaN patterns match, neither of which
            // a float comparison would do.
            ASSERT_EQ(std::memcmp(alone, &together[4 * x], sizeof alone), 0) << "pixel " << x;
        }
    }
}
