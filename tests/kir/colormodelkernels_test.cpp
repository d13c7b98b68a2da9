// The colour-model kernels on the documented pixel examples, at every
// sample type, with offset ranges, special float values and empty images.
#include "KirTestSupport.h"

#include "kir/CPUAlignedPlanes.h"
#include "kir/ColorModelKernels.h"
#include "kir/ColorSpace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace KirTests;

namespace {

using ColorModelKernelsTest = KirTest;

// One row of 8-bit pixels, converted by the library's conversion.
std::vector<std::vector<int>> convertPixels(const std::vector<std::vector<int>>& pixels, ColorSpace sourceCode,
                                            ColorSpace targetCode)
{
    // The first pixel sets the channel count for the whole row, so the list must not be empty and
    // its pixels must be equally long.
    const std::size_t channels = pixels.front().size();
    CPUAlignedRecycledPlanes source;
    allocateInterleaved(source, std::uint32_t(pixels.size()), 1, channels);
    for (std::size_t x = 0; x < pixels.size(); ++x)
        for (std::size_t c = 0; c < channels; ++c)
            setSample<std::uint8_t>(source.view, std::uint32_t(x), 0, c, std::uint8_t(pixels[x][c]));
    const PlanesUPtr result = ConvertToColorSpace(source.view, sourceCode, targetCode);
    std::vector<std::vector<int>> out;
    // A null result means there was nothing to convert. The empty list then fails the caller's
    // comparison instead of a null pointer being dereferenced.
    if (!result)
        return out;
    for (std::uint32_t x = 0; x < result->view.width; ++x) {
        std::vector<int> pixel;
        // The channel count comes from the result, not from the expected pixels, so a target with
        // too many or too few channels shows up as a mismatch.
        for (std::size_t c = 0; c < result->view.samplesPerPixel; ++c)
            pixel.push_back(sampleAt<std::uint8_t>(result->view, x, 0, c));
        out.push_back(pixel);
    }
    return out;
}

// One conversion with its input row and the exact row it must give; pixels and expected run in
// parallel, and name labels a failure.
struct KernelCase {
    const char* name;
    ColorSpace source;
    ColorSpace target;
    std::vector<std::vector<int>> pixels;
    std::vector<std::vector<int>> expected;
};

TEST_F(ColorModelKernelsTest, EightBitExamples)
{
    // The luminance figures fit weights of 0.3, 0.59 and 0.11 with rounding to nearest: red gives
    // 76.5 and so 77, green 150.45 and so 150, blue 28.05 and so 28. For CMYK, K is 255 minus the
    // largest channel: (255, 128, 0) has K = 0 and M = 255 - 128 = 127. Black, whose largest
    // channel is 0, must give zero inks and full K. In the other direction full K gives black
    // whatever the inks are, as (200, 30, 90, 255) shows.
    const KernelCase cases[] = {
        {"luminance from RGB", CS_RGB_8u, CS_Luminance_8u,
         {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {128, 128, 128}},
         {{77}, {150}, {28}, {255}, {128}}},
        {"CMYK from RGB", CS_RGB_8u, CS_CMYK_8u,
         {{255, 0, 0}, {255, 128, 0}, {255, 255, 255}, {0, 0, 0}, {128, 128, 128}},
         {{0, 255, 255, 0}, {0, 127, 255, 0}, {0, 0, 0, 0}, {0, 0, 0, 255}, {0, 0, 0, 127}}},
        {"RGB from CMYK", CS_CMYK_8u, CS_RGB_8u,
         {{0, 255, 255, 0}, {255, 0, 0, 0}, {0, 0, 0, 255}, {0, 0, 0, 0}, {0, 0, 0, 127}},
         {{255, 0, 0}, {0, 255, 255}, {0, 0, 0}, {255, 255, 255}, {128, 128, 128}}},
        {"luminance from CMYK", CS_CMYK_8u, CS_Luminance_8u,
         {{0, 0, 0, 0}, {0, 0, 0, 255}, {255, 255, 255, 255}, {200, 30, 90, 255}, {255, 255, 255, 0}},
         {{255}, {0}, {0}, {0}, {0}}},
        {"CMYK from luminance", CS_Luminance_8u, CS_CMYK_8u, {{255}, {0}, {128}},
         {{0, 0, 0, 0}, {0, 0, 0, 255}, {0, 0, 0, 127}}},
        {"RGB from luminance", CS_Luminance_8u, CS_RGB_8u, {{0}, {1}, {254}, {255}},
         {{0, 0, 0}, {1, 1, 1}, {254, 254, 254}, {255, 255, 255}}},
    };
    for (const KernelCase& c : cases)
        EXPECT_EQ(convertPixels(c.pixels, c.source, c.target), c.expected) << c.name;
}

TEST_F(ColorModelKernelsTest, AnOffsetRangeKeepsClampedResultsInsideIt)
{
    // The range runs from 16 to 235. Only the minimum has to be changed, since forInteger sets the
    // upper end.
    SampleRange video = SampleRange::forInteger(235);
    video.minValue = 16;
    CPUAlignedRecycledPlanes rgb;
    allocateInterleaved(rgb, 3, 1, 3, 1, {}, {}, video);
    // The first two pixels are the range's black and white. The third lies outside the range on
    // both sides, with 0 below 16 and 255 above 235.
    const std::uint8_t pixels[3][3] = {{16, 16, 16}, {235, 235, 235}, {0, 255, 255}};
    for (std::uint32_t x = 0; x < 3; ++x)
        for (std::size_t c = 0; c < 3; ++c)
            setSample<std::uint8_t>(rgb.view, x, 0, c, pixels[x][c]);

    const PlanesUPtr luminance = ConvertToColorSpace(rgb.view, CS_RGB_8u, CS_Luminance_8u);
    EXPECT_EQ(luminance->view.range.minValue, 16u);
    EXPECT_EQ(sampleAt<std::uint8_t>(luminance->view, 0, 0, 0), 16);
    EXPECT_EQ(sampleAt<std::uint8_t>(luminance->view, 1, 0, 0), 235);

    const PlanesUPtr cmyk = ConvertToColorSpace(rgb.view, CS_RGB_8u, CS_CMYK_8u);
    // "No ink" is 16 here, not 0, and full K is 235. The third row is left zero-filled and is not
    // read, because the exact comparison stops after two pixels.
    const int expected[3][4] = {{16, 16, 16, 235}, {16, 16, 16, 16}};
    for (std::uint32_t x = 0; x < 2; ++x)
        for (std::size_t c = 0; c < 4; ++c)
            EXPECT_EQ(sampleAt<std::uint8_t>(cmyk->view, x, 0, c), expected[x][c]) << x << "," << c;
    // Samples beyond the range are clamped into it.
    for (std::size_t c = 0; c < 4; ++c) {
        // For the out-of-range pixel the bounds are checked rather than exact values.
        const int value = sampleAt<std::uint8_t>(cmyk->view, 2, 0, c);
        EXPECT_GE(value, 16);
        EXPECT_LE(value, 235);
    }
}

TEST_F(ColorModelKernelsTest, SixteenBitAndFloatKernelsMapBlackAndWhiteToTheRangeEnds)
{
    struct Case {
        const char* name;
        std::size_t bytes;
        SampleRange range;
        double black, white;
    };
    // The two 16-bit cases share a sample type and differ in where white lies, so a kernel that
    // took white from the type instead of the range would fail the second one.
    const Case cases[] = {{"16-bit", 2, SampleRange::forInteger(65535), 0, 65535},
                          {"16-bit ps", 2, SampleRange::forInteger(32768), 0, 32768},
                          {"float", 4, SampleRange::forFloat32(), 0.0, 1.0}};
    for (const Case& c : cases) {
        CPUAlignedRecycledPlanes rgb;
        allocateInterleaved(rgb, 2, 1, 3, c.bytes, {}, {}, c.range);
        for (std::size_t ch = 0; ch < 3; ++ch) {
            // The sample type is picked at run time from the byte count, as the case table mixes
            // 16-bit and float images.
            if (c.bytes == 2) {
                setSample<std::uint16_t>(rgb.view, 0, 0, ch, 0);
                setSample<std::uint16_t>(rgb.view, 1, 0, ch, std::uint16_t(c.white));
            } else {
                setSample<float>(rgb.view, 0, 0, ch, 0.0f);
                setSample<float>(rgb.view, 1, 0, ch, 1.0f);
            }
        }
        const ColorSpace code = rgb.view.colorSpace();
        // Clears the colour model and the channel count but keeps the depth and the variant bits.
        // The RGB code 3216 leaves 16; adding the CMYK model and four channels gives 4368, and one
        // channel alone gives 1040, the codes of CS_CMYK_16u and CS_Luminance_16u.
        const ColorSpace model = code & ~ColorSpaceModelMask & ~0x1C00;
        const PlanesUPtr cmyk = ConvertToColorSpace(rgb.view, code, model | (ColorModelCMYK << 7) | (4 << 10));
        const PlanesUPtr luminance = ConvertToColorSpace(rgb.view, code, model | (1 << 10));
        // Both results are dereferenced below, so a null one has to end the test here.
        ASSERT_TRUE(cmyk && luminance) << c.name;
        // Widening to double is exact for 16-bit integers and for floats, so one pair of expected
        // values can be compared with == for either type.
        const auto read = [&](const View& view, std::uint32_t x, std::size_t ch) {
            return c.bytes == 2 ? double(sampleAt<std::uint16_t>(view, x, 0, ch)) : double(sampleAt<float>(view, x, 0, ch));
        };
        EXPECT_EQ(read(luminance->view, 0, 0), c.black) << c.name;
        EXPECT_EQ(read(luminance->view, 1, 0), c.white) << c.name;
        EXPECT_EQ(read(cmyk->view, 0, 3), c.white) << c.name; // black is full K
        EXPECT_EQ(read(cmyk->view, 1, 3), c.black) << c.name;
        EXPECT_EQ(read(cmyk->view, 0, 0), c.black) << c.name;
    }
}

TEST_F(ColorModelKernelsTest, FloatCopiesKeepEveryBitAndNotANumberLuminanceIsTheMinimum)
{
    // Values outside 0 to 1, a NaN and an infinity: a copy that clamped or did arithmetic would
    // alter at least one of them.
    const float values[] = {-2.5f, 0.0f, 3.75f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()};
    CPUAlignedRecycledPlanes luminance;
    allocateInterleaved(luminance, 5, 1, 1, 4, {}, {}, SampleRange::forFloat32());
    for (std::uint32_t x = 0; x < 5; ++x)
        setSample<float>(luminance.view, x, 0, 0, values[x]);
    const PlanesUPtr rgb = ConvertToColorSpace(luminance.view, CS_Luminance_32f, CS_RGB_32f);
    // The samples are compared as 32-bit patterns because a NaN is unequal to itself as a float.
    // The three channels must each repeat the luminance sample.
    for (std::uint32_t x = 0; x < 5; ++x)
        for (std::size_t c = 0; c < 3; ++c)
            EXPECT_EQ(sampleAt<std::uint32_t>(rgb->view, x, 0, c), sampleAt<std::uint32_t>(luminance.view, x, 0, 0));

    // A NaN in one channel is enough to make the weighted sum NaN; the expected luminance is the
    // float range's minimum, 0.
    setSample<float>(rgb->view, 0, 0, 1, std::numeric_limits<float>::quiet_NaN());
    const PlanesUPtr back = ConvertToColorSpace(rgb->view, CS_RGB_32f, CS_Luminance_32f);
    EXPECT_EQ(sampleAt<float>(back->view, 0, 0, 0), 0.0f);
}

TEST_F(ColorModelKernelsTest, ParametersComeFromTheRange)
{
    const TransformParams<std::uint8_t> bytes = makeTransformParams<std::uint8_t>(SampleRange::forInteger(255));
    EXPECT_EQ(bytes.min, 0);
    EXPECT_EQ(bytes.span, 255);
    EXPECT_EQ(bytes.spanF, 255.0f);
    const TransformParams<std::uint16_t> ps = makeTransformParams<std::uint16_t>(SampleRange::forInteger(32768));
    EXPECT_EQ(ps.span, 32768);
    // The weights are handed through unchanged and in order, so the third one is found at index 2.
    const LuminanceTransformParams<float> floats =
        makeLuminanceTransformParams<float>(SampleRange::forFloat32(), 0.1f, 0.2f, 0.7f);
    EXPECT_EQ(floats.span, 1.0f);
    EXPECT_EQ(floats.spanF, 1.0f);
    EXPECT_EQ(floats.weights[2], 0.7f);
    // A floating range over integer samples is truncated toward zero.
    SampleRange floating = SampleRange::forInteger(0);
    floating.isFloat = true;
    floating.minValue = SampleRange::bitsOf(16.9f);
    floating.maxValue = SampleRange::bitsOf(235.6f);
    const TransformParams<std::uint8_t> truncated = makeTransformParams<std::uint8_t>(floating);
    EXPECT_EQ(truncated.min, 16);
    // The limits are truncated first and subtracted afterwards: 235 - 16 = 219. Truncating the
    // difference 218.7 would give 218.
    EXPECT_EQ(truncated.span, 219);
    EXPECT_NEAR(truncated.spanF, 218.7f, 1e-4f);
    // Double limits have to be converted to the kernel's float type, not reinterpreted as 32-bit
    // patterns.
    const TransformParams<float> wide = makeTransformParams<float>(SampleRange::forFloat64());
    EXPECT_EQ(wide.span, 1.0f);
    // With a sum of 1 the weighted luminance of a white pixel stays at the range's maximum. The
    // comparison allows for the rounding of the additions.
    float weights = 0.0f;
    for (float weight : CMYKLuminanceWeights)
        weights += weight;
    EXPECT_FLOAT_EQ(weights, 1.0f);
}

TEST_F(ColorModelKernelsTest, EmptyImagesWriteNothing)
{
    CPUAlignedRecycledPlanes rgb;
    CPUAlignedRecycledPlanes target;
    allocateInterleaved(rgb, 4, 4, 3);
    allocateInterleaved(target, 4, 4, 1);
    // A known byte everywhere in the target makes a stray write visible.
    target.view.fillBytes(0x5A);
    // The rectangle begins and ends at column 1, so the view has no width but still has four rows:
    // a loop over the rows runs and must touch nothing in them.
    const View emptySource = rgb.view.subView({1, 0, 1, 4});
    const View emptyTarget = target.view.subView({1, 0, 1, 4});
    // The kernel is called directly, so the empty width reaches its own loops.
    TransformRGBToLuminance<std::uint8_t>(emptySource, emptyTarget,
                                          makeLuminanceTransformParams<std::uint8_t>(rgb.view.range, 0.3f, 0.59f, 0.11f));
    const std::uint8_t sentinel = 0x5A;
    // The whole 4 x 4 target is checked, not the empty view, so writes beside column 1 are caught
    // too.
    EXPECT_TRUE(target.view.isUniform(&sentinel));
}

} // namespace
