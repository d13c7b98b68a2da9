/*
 * Checks pixel format conversion, from single half-float values up to whole images. Fixed tables
 * give exact bytes for single pixels, a landscape goes through each pair of formats within a
 * tolerance, and the scalar and vector kernels are run on the same input and compared. The dither
 * tests use the third argument of convertTo, a mask with one bit per channel, where 0 means the
 * plain rule. Dithered results are judged by their distance from the input in steps of the target
 * format and by the average over an area, because single pixels may land on either neighbouring
 * level.
 */
#include "image/core/ConversionKernels.h"
#include "image/core/CpuFeatures.h"
#include "image/core/Half.h"
#include "image/core/Surface.h"

#include "ImageTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace Tev::Surfaces;

namespace {

// The caller has to give exactly the bytes of one pixel of that format, as the copy takes its
// length from the vector and does not compare it with the surface.
Surface onePixel(uint32_t format, std::vector<uint8_t> bytes)
{
    Surface surface;
    surface.allocate(SurfaceDescription(1, 1, format));
    std::memcpy(surface.data(), bytes.data(), bytes.size());
    return surface;
}

// Puts the low byte first, so 0x1234 becomes 34 12, the order in which a little-endian machine
// stores a 16-bit component.
std::vector<uint8_t> le16(std::initializer_list<uint16_t> values)
{
    std::vector<uint8_t> bytes;
    for (uint16_t v : values) {
        bytes.push_back(static_cast<uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    return bytes;
}

// Copies the floats in the machine's own byte order, with their exact bits, NaN included.
std::vector<uint8_t> f32(std::initializer_list<float> values)
{
    std::vector<uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

// Covers the first row without its padding, which is the whole image for the one-pixel surfaces
// used here.
std::vector<uint8_t> pixelBytes(const Surface& surface)
{
    return std::vector<uint8_t>(surface.data(), surface.data() + surface.rowBytes());
}

TEST(HalfRules, DecodeAndEncodeAtTheEdgesOfTheRange)
{
    EXPECT_EQ(halfToFloat(0x3C00), 1.0f);
    EXPECT_EQ(halfToFloat(0xC000), -2.0f);
    // The smallest subnormal half is one unit of 2^-24, and 0x7BFF is the largest finite one: (2 -
    // 2^-10) x 2^15 = 65504.
    EXPECT_EQ(halfToFloat(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(halfToFloat(0x7BFF), 65504.0f);
    EXPECT_TRUE(std::isinf(halfToFloat(0x7C00)));
    EXPECT_TRUE(std::isnan(halfToFloat(0x7E00)));

    EXPECT_EQ(floatToHalf(1.0f), 0x3C00);
    EXPECT_EQ(floatToHalf(-2.0f), 0xC000);
    EXPECT_EQ(floatToHalf(65504.0f), 0x7BFF);
    // 65520 lies midway between 65504 and 65536, the next step if the range went on. The tie goes
    // to the even side, which is infinity, while 65519 further down still gives 65504.
    EXPECT_EQ(floatToHalf(65520.0f), 0x7C00);
    EXPECT_EQ(floatToHalf(std::numeric_limits<float>::infinity()), 0x7C00);
    EXPECT_EQ(floatToHalf(std::numeric_limits<float>::quiet_NaN()), 0x7E00);
    // Half-way cases go to the even neighbour, in the normal range and below it.
    EXPECT_EQ(floatToHalf(1.0f + std::ldexp(1.0f, -11)), 0x3C00);
    // This is midway between 0x3C01 (1 + 2^-10) and 0x3C02 (1 + 2^-9), so the even 0x3C02 wins. In
    // the line above, the even neighbour is the lower one.
    EXPECT_EQ(floatToHalf(1.0f + 3 * std::ldexp(1.0f, -11)), 0x3C02);
    EXPECT_EQ(floatToHalf(-(1.0f + 3 * std::ldexp(1.0f, -11))), 0xBC02);
    EXPECT_EQ(floatToHalf(std::ldexp(1.0f, -24)), 0x0001);
    // Half of the smallest subnormal ties between 0 and 1 unit and goes to 0. One and a half units
    // go to 2, and anything slightly above half a unit goes to 1.
    EXPECT_EQ(floatToHalf(std::ldexp(1.0f, -25)), 0x0000);
    EXPECT_EQ(floatToHalf(std::ldexp(3.0f, -25)), 0x0002);
    EXPECT_EQ(floatToHalf(std::ldexp(1.0f, -25) * 1.0001f), 0x0001);
    // A tie between the largest subnormal 0x03FF and the smallest normal 0x0400. Rounding up has
    // to carry from the mantissa into the exponent.
    EXPECT_EQ(floatToHalf(std::ldexp(1023.5f, -24)), 0x0400);
    EXPECT_EQ(floatToHalf(65519.0f), 0x7BFF);

    EXPECT_EQ(truncatingHalf(0.5f), 0x3800);
    // Midway between 0x3BFF and 0x3C00. Truncation keeps 0x3BFF, where rounding to even would give
    // 1.0.
    EXPECT_EQ(truncatingHalf(1.0f - std::ldexp(1.0f, -12)), 0x3BFF);
    EXPECT_EQ(halfToUInt8(0x3800), 128);
    EXPECT_EQ(halfToUInt16(0x3800), 32768);
    // 0x3BFF is 1 - 2^-11. Times 65536 that is exactly 65504, the expected value, while times
    // 65535 it would come to about 65503.
    EXPECT_EQ(halfToUInt16(0x3BFF), 65504);
    // A half NaN becomes 255 here, whereas the table below expects 0 for a float NaN turned into 8
    // bits.
    EXPECT_EQ(halfToUInt8(0x7E00), 255);
}

TEST(Conversion, PerPixelValuesOfTheRules)
{
    // One pixel as raw bytes before and after. The bytes are compared exactly, so each row fixes
    // the rounding as well as the channel order.
    struct Case {
        const char* what;
        uint32_t from;
        std::vector<uint8_t> in;
        uint32_t to;
        std::vector<uint8_t> out;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Widening 8 to 16 bits multiplies by 257: 200 gives 51400. Narrowing gives the high byte:
    // 0x9ABC becomes 0x9A. Grey is the mean of the three colours, cut down for integers: (1 + 1 +
    // 2) / 3 gives 1. An alpha the source lacks is filled in as opaque. A 16-bit 1, which is below
    // the smallest normal half, is expected as half 0. The float grey row spells out the order of
    // additions and the factor, because another order could change the last bit.
    const Case cases[] = {
        {"lum8 to rgba16", PF_LUM8, {200}, PF_RGBA16, le16({51400, 51400, 51400, 65535})},
        {"rgb8 to lum8", PF_RGB8, {255, 0, 0}, PF_LUM8, {85}},
        {"rgb16 to lum16", PF_RGB16, le16({1, 1, 2}), PF_LUM16, le16({1})},
        {"16-bit 1 to half", PF_LUM16, le16({1}), PF_LUM16F, le16({0})},
        {"16-bit max to half", PF_LUM16, le16({65535}), PF_LUM16F, le16({0x3C00})},
        {"half 0.5 to 8-bit", PF_LUM16F, le16({0x3800}), PF_LUM8, {128}},
        {"half 0.5 to 16-bit", PF_LUM16F, le16({0x3800}), PF_LUM16, le16({32768})},
        {"half 1 to 8-bit", PF_LUM16F, le16({0x3C00}), PF_LUM8, {255}},
        {"negative half to 8-bit", PF_LUM16F, le16({0xB800}), PF_LUM8, {0}},
        {"float 0.5 to 8-bit", PF_LUM32F, f32({0.5f}), PF_LUM8, {128}},
        {"float 1.5 to 8-bit", PF_LUM32F, f32({1.5f}), PF_LUM8, {255}},
        {"float NaN to 8-bit", PF_LUM32F, f32({nan}), PF_LUM8, {0}},
        {"float overflow to half", PF_LUM32F, f32({65520.0f}), PF_LUM16F, le16({0x7C00})},
        {"float NaN to half", PF_LUM32F, f32({nan}), PF_LUM16F, le16({0x7E00})},
        {"rgba8 to bgra8 keeps alpha", PF_RGBA8, {1, 2, 3, 4}, PF_BGRA8, {3, 2, 1, 4}},
        {"bgra8 to bgr8 drops alpha", PF_BGRA8, {1, 2, 3, 4}, PF_BGR8, {1, 2, 3}},
        {"rgba8 to bgr8", PF_RGBA8, {1, 2, 3, 4}, PF_BGR8, {3, 2, 1}},
        {"bgr8 to rgba16", PF_BGR8, {1, 2, 3}, PF_RGBA16, le16({3 * 257, 2 * 257, 257, 65535})},
        {"rgba16 to bgr8", PF_RGBA16, le16({0x1234, 0x5678, 0x9ABC, 0}), PF_BGR8, {0x9A, 0x56, 0x12}},
        {"lumalpha8 to rgba8", PF_LUMALPHA8, {7, 9}, PF_RGBA8, {7, 7, 7, 9}},
        {"rgba32f to lumalpha32f", PF_RGBA32F, f32({0.25f, 0.5f, 0.75f, 0.125f}), PF_LUMALPHA32F,
         f32({((0.5f + 0.25f) + 0.75f) * 0.33333334f, 0.125f})},
        {"lum16f to rgb16f", PF_LUM16F, le16({0x3555}), PF_RGB16F, le16({0x3555, 0x3555, 0x3555})},
        {"8-bit to half", PF_LUM8, {128}, PF_LUM16F, le16({truncatingHalf(128 * 0.003921569f)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Surface source = onePixel(c.from, c.in);
        // Starts out empty: convertTo has to give it both its size and its format.
        Surface destination;
        source.convertTo(destination, c.to);
        ASSERT_TRUE(destination.hasPixels());
        EXPECT_EQ(destination.pixelFormat(), c.to);
        EXPECT_EQ(pixelBytes(destination), c.out);
    }
}

TEST(Conversion, LandscapeGoesThroughEveryPairOfFormats)
{
    const Surface photo = Tev::Test::landscapeRgba8();
    ASSERT_TRUE(photo.hasPixels());
    // Two and a half 8-bit steps, because a value can be rounded twice, once on the way to the
    // source format and once on the way to the destination.
    const float tolerance = 2.5f / 255.0f;
    // Both loops count through the format constants, so they rely on these being consecutive from
    // PF_LUM8 to PF_RGBA32F.
    for (uint32_t from = PF_LUM8; from <= PF_RGBA32F; ++from) {
        Surface source;
        photo.convertTo(source, from);
        ASSERT_EQ(source.pixelFormat(), from);
        for (uint32_t to = PF_LUM8; to <= PF_RGBA32F; ++to) {
            SCOPED_TRACE(std::string(pixelFormatName(from)) + " to " + pixelFormatName(to));
            Surface destination;
            source.convertTo(destination, to);
            ASSERT_TRUE(destination.hasPixels());
            ASSERT_EQ(destination.width(), photo.width());
            // One grey format on either side is enough to lose the colours, so the mean of the
            // photo's red, green and blue is then expected in all three channels.
            const bool grey = channelCount(from) <= 2 || channelCount(to) <= 2;
            // Alpha survives only if both formats store it. Otherwise the result has to read as
            // opaque, 1.0.
            const bool keepsAlpha = hasAlpha(from) && hasAlpha(to);
            int failures = 0;
            // The count starts anew for each pair, and the scan stops once it reaches three, so a
            // broken pair does not report each of its pixels.
            for (uint32_t y = 0; y < photo.height() && failures < 3; ++y) {
                for (uint32_t x = 0; x < photo.width() && failures < 3; ++x) {
                    const auto original = Tev::Test::referencePixel(photo, x, y);
                    const auto converted = Tev::Test::referencePixel(destination, x, y);
                    const float luminance = (original[0] + original[1] + original[2]) / 3.0f;
                    for (int c = 0; c < 3; ++c) {
                        const float expected = grey ? luminance : original[c];
                        if (std::fabs(converted[c] - expected) > tolerance) {
                            ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << converted[c]
                                          << " instead of " << expected;
                            ++failures;
                        }
                    }
                    const float alpha = keepsAlpha ? original[3] : 1.0f;
                    if (std::fabs(converted[3] - alpha) > tolerance) {
                        ADD_FAILURE() << "pixel " << x << "," << y << " alpha " << converted[3];
                        ++failures;
                    }
                }
            }
        }
    }
}

TEST(Conversion, ScalarAndVectorKernelsAgree)
{
    // The feature is the processor bit that the vector kernel of this pair depends on.
    struct Pair {
        uint32_t from;
        uint32_t to;
        uint32_t feature;
    };
    const Pair pairs[] = {
        {CT_U16, CT_U8, CpuSSE2},   {CT_U8, CT_U16, CpuSSE2},    {CT_U8, CT_FLOAT, CpuSSE2},
        {CT_U16, CT_FLOAT, CpuSSE2}, {CT_FLOAT, CT_U8, CpuSSE2}, {CT_FLOAT, CT_U16, CpuSSE41},
        {CT_FLOAT, CT_HALF, CpuF16C}, {CT_HALF, CT_FLOAT, CpuF16C},
    };
    // The fixed seed gives the same input on each run, so a failure can be repeated.
    std::mt19937 random(11);
    const size_t count = 1003; // not a multiple of any vector width: tails are covered
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(std::to_string(pair.from) + " to " + std::to_string(pair.to));
        const auto scalar = Detail::scalarComponentKernel(pair.from, pair.to);
        const auto vector = Detail::vectorComponentKernel(pair.from, pair.to);
        ASSERT_NE(scalar, nullptr);
        // A vector kernel has to be offered exactly when the processor has the feature. Without it
        // there is nothing to compare, and the pair is skipped.
        ASSERT_EQ(vector != nullptr, (cpuFeatures() & pair.feature) != 0);
        if (!vector)
            continue;
        // Four bytes per value is the size of the widest component, float, so the buffer fits each
        // pair.
        std::vector<uint8_t> input(count * 4);
        const uint32_t inputSize = bytesPerComponent(pair.from);
        for (size_t i = 0; i < count; ++i) {
            uint8_t* p = input.data() + i * inputSize;
            if (pair.from == CT_FLOAT) {
                // The first eight inputs are edge cases: a negative value, one above the range,
                // NaN, half an 8-bit step, a half-float tie and the value that overflows to
                // infinity. The random rest reaches a little beyond 0 to 1 on both sides, so
                // clamping is exercised too.
                const float specials[] = {0.0f, 1.0f, -0.25f, 2.0f, std::numeric_limits<float>::quiet_NaN(),
                                          0.5f / 255.0f, 1.0f + std::ldexp(1.0f, -11), 65520.0f};
                const float v = i < 8 ? specials[i] : std::uniform_real_distribution<float>(-0.1f, 1.1f)(random);
                std::memcpy(p, &v, 4);
            } else if (pair.from == CT_HALF) {
                // 0x7C00 is infinity and the three values after it are NaNs. The rest are random
                // bit patterns, which may also be subnormal or negative.
                const uint16_t h = static_cast<uint16_t>(i < 4 ? (0x7C00 + i) : random());
                std::memcpy(p, &h, 2);
            } else {
                const uint32_t v = random();
                std::memcpy(p, &v, inputSize);
            }
        }
        const uint32_t outputSize = bytesPerComponent(pair.to);
        std::vector<uint8_t> a(count * outputSize), b(count * outputSize);
        scalar(input.data(), a.data(), count);
        vector(input.data(), b.data(), count);
        for (size_t i = 0; i < count; ++i) {
            if (pair.to == CT_FLOAT) {
                float x, y;
                std::memcpy(&x, a.data() + 4 * i, 4);
                std::memcpy(&y, b.data() + 4 * i, 4);
                // Taking equal values out first also settles infinities, whose difference would be
                // NaN, and treats +0 and -0 as the same.
                if (x == y)
                    continue;
                // Both have to be NaN, but their bits may differ.
                if (std::isnan(x) || std::isnan(y)) {
                    EXPECT_TRUE(std::isnan(x) && std::isnan(y)) << i;
                    continue;
                }
                // v x (1/255) against v / 255: at most one unit in the last place.
                EXPECT_LE(std::fabs(x - y), std::fabs(x) * 1.2e-7f) << i;
            } else {
                // Integer and half results leave no tolerance: both kernels have to give the same
                // bytes.
                EXPECT_EQ(0, std::memcmp(a.data() + i * outputSize, b.data() + i * outputSize, outputSize)) << i;
            }
        }
    }
}

// The processor's converter rounds ties to even; the plain rule must give the
// same bits for every value, so a saved image does not depend on the machine.
TEST(Conversion, FloatToHalfGivesTheSameBitsOnEveryPath)
{
    std::vector<float> values;
    // Walks through all 31744 non-negative finite halves, from 0 to 0x7BFF.
    for (uint32_t h = 0; h < 0x7C00; ++h) {
        // A normal half keeps 10 of the float's 23 mantissa bits, so the tie is the highest of the
        // 13 dropped bits, 0x1000: for 0x3C00 it is 0x3F801000, or 1 + 2^-11. Subnormal halves are
        // 2^-24 apart whatever their size, so their tie is found by adding 2^-25.
        const uint32_t bits = floatBits(halfToFloat(static_cast<uint16_t>(h)));
        // The value itself, the tie above it, one float step either side of
        // the tie, and the same with a sign.
        const uint32_t tie = h < 0x400 ? floatBits(halfToFloat(static_cast<uint16_t>(h)) + std::ldexp(1.0f, -25))
                                       : (bits | 0x1000u);
        for (uint32_t b : {bits, tie - 1, tie, tie + 1}) {
            values.push_back(bitsToFloat(b));
            values.push_back(-bitsToFloat(b));
        }
    }
    // Adds values around and far above the overflow limit, and a float subnormal much too small
    // for a half.
    for (float f : {65519.99f, 65520.0f, 1e30f, std::numeric_limits<float>::infinity(), 1e-40f})
        values.push_back(f);

    const auto scalar = Detail::scalarComponentKernel(CT_FLOAT, CT_HALF);
    ASSERT_NE(scalar, nullptr);
    std::vector<uint16_t> expected(values.size());
    scalar(reinterpret_cast<const uint8_t*>(values.data()), reinterpret_cast<uint8_t*>(expected.data()), values.size());
    size_t mismatches = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        // The counter moves only on a difference, because && stops before it otherwise. All
        // mismatches are counted, but at most five are printed, a limit shared with the vector
        // loop below.
        if (expected[i] != floatToHalf(values[i]) && mismatches++ < 5)
            ADD_FAILURE() << "scalar kernel, float " << values[i];
    }
    // The ties of the first halves in each direction, by hand.
    EXPECT_EQ(floatToHalf(halfToFloat(0x3C01) + std::ldexp(1.0f, -11)), 0x3C02);
    EXPECT_EQ(floatToHalf(halfToFloat(0x0001) + std::ldexp(1.0f, -25)), 0x0002);
    // On a processor without this kernel only the scalar path is checked.
    if (const auto vector = Detail::vectorComponentKernel(CT_FLOAT, CT_HALF)) {
        std::vector<uint16_t> got(values.size());
        vector(reinterpret_cast<const uint8_t*>(values.data()), reinterpret_cast<uint8_t*>(got.data()), values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            if (got[i] != expected[i] && mismatches++ < 5)
                ADD_FAILURE() << "vector kernel, float " << values[i] << " gave 0x" << std::hex << got[i] << " not 0x"
                              << expected[i];
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

// Every pixel converts, and nothing beyond the destination view is touched,
// whichever path the pitches select.
TEST(Conversion, PaddedDestinationViewsConvertEveryPixelOnEveryPath)
{
    // The source pitch decides which path runs, and the flag says whether that should be the
    // vector one.
    struct Case {
        int64_t sourcePitch;
        bool vector;
    };
    // 37 RGBA8 pixels take 148 bytes. With 12 more the pitch is 160, a multiple of 16, and the
    // vector kernel is expected. The tight 148 is not such a multiple and has to take the other
    // path.
    const Case cases[] = {{37 * 4 + 12, true}, {37 * 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sourcePitch);
        SurfaceDescription sourceDescription(37, 5, PF_RGBA8);
        sourceDescription.pitch = c.sourcePitch;
        Surface source;
        source.allocate(sourceDescription);
        // Fills only the pixel bytes and varies them by column and row, so a shifted or skipped
        // pixel shows up.
        for (uint32_t y = 0; y < 5; ++y)
            for (uint32_t i = 0; i < source.rowBytes(); ++i)
                source.row(y)[i] = static_cast<uint8_t>(i * 7 + y);
        Surface wide;
        wide.allocate(SurfaceDescription(40, 5, PF_RGBA32F));
        // 8-bit input converts to values from 0 to 1, so a -7 can only be a component that was
        // never written.
        wide.fill(-7, -7, -7, -7);
        // The view writes into the memory of the wide surface and leaves three of its 40 columns
        // outside, which is why the results are read from the wide one.
        Surface view = wide.region(0, 0, 37, 5);
        EXPECT_EQ(Detail::vectorKernelApplies(CT_U8, CT_FLOAT, source.pitch(), view.pitch()), c.vector);
        source.convertInto(view);
        for (uint32_t y = 0; y < 5; ++y) {
            for (uint32_t x = 0; x < 40; ++x) {
                const auto pixel = Tev::Test::referencePixel(wide, x, y);
                for (int k = 0; k < 4; ++k) {
                    // Columns 37 to 39 must still hold the -7, which shows that the last vector
                    // step of a row did not run past its end.
                    const float expected = x < 37 ? source.row(y)[x * 4 + static_cast<uint32_t>(k)] / 255.0f : -7.0f;
                    EXPECT_NEAR(pixel[static_cast<size_t>(k)], expected, 1e-6f) << x << "," << y;
                }
            }
        }
    }
}

// Makes an RGB image with equal channels. fill() is given values on the scale from 0 to 1, so the
// 16-bit value is divided by 65535 first.
Surface constantLum16(uint16_t value, uint32_t size)
{
    Surface surface;
    surface.allocate(SurfaceDescription(size, size, PF_RGB16));
    surface.fill(value / 65535.0f, value / 65535.0f, value / 65535.0f, 0);
    return surface;
}

TEST(Dither, MaskZeroIsThePlainRuleAndMaskSelectsChannels)
{
    const Surface photo = Tev::Test::landscapeRgba8();
    Surface wide;
    photo.convertTo(wide, PF_RGB32F);
    // Bit 3 names a channel an rgb image does not have.
    for (uint32_t to : {PF_RGB8, PF_RGB16, PF_RGB16F}) {
        Surface plain, masked;
        wide.convertTo(plain, to, 0);
        // Mask 8 sets bit 3 alone. None of the three channels is selected, so the result has to
        // equal the plain one byte for byte.
        wide.convertTo(masked, to, 8);
        EXPECT_EQ(0, std::memcmp(plain.data(), masked.data(), plain.byteSize())) << pixelFormatName(to);
    }

    // 128.498 in 8-bit steps (0x8100): the plain rule always gives 129.
    const Surface source = constantLum16(128 * 257 + 128, 64);
    Surface plain, redOnly;
    source.convertTo(plain, PF_RGB8, 0);
    // Mask 1 selects the first channel only, so the other two have to stay at the plain 129.
    source.convertTo(redOnly, PF_RGB8, 1);
    double sum = 0;
    int low = 0;
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            const uint8_t* p = redOnly.row(y) + 3 * x;
            EXPECT_EQ(plain.row(y)[3 * x], 129);
            EXPECT_EQ(p[1], 129);
            EXPECT_EQ(p[2], 129);
            EXPECT_TRUE(p[0] == 128 || p[0] == 129);
            sum += p[0];
            // Adds 1 for each pixel on the lower level. A mean of 128.498 needs about half of the
            // 4096 pixels there, and the check at the end asks for more than 1024.
            low += p[0] == 128;
        }
    }
    // Error diffusion keeps the mean of the source, which the plain rule misses.
    EXPECT_NEAR(sum / (64 * 64), (128 * 257 + 128) / 257.0, 0.05);
    EXPECT_GT(low, 64 * 64 / 4);
}

// The quantisation step of the target's component type around `value`.
double stepOf(uint32_t format, double value)
{
    switch (componentType(format)) {
    case CT_U8:
        return 1.0 / 255.0;
    case CT_U16:
        return 1.0 / 65535.0;
    default: {
        // Half floats: the spacing of the ten-bit mantissa at this exponent.
        int exponent = 0;
        // frexp gives a mantissa from 0.5 up to 1, so a half's spacing is 2^(exponent - 11): for
        // 0.5 the exponent is 0 and the step 2^-11. Below 2^-14, the smallest normal half, the
        // spacing stops shrinking, so the value is held there and the step stays 2^-24.
        std::frexp(std::max(std::fabs(value), 6.103515625e-05), &exponent);
        return std::ldexp(1.0, exponent - 11);
    }
    }
}

// Each dithered output lies next to its input: a step and a half at most (the
// noise adds half a step to the error carried in from the neighbours), on a
// ramp crossing many steps; and the dither really moves samples away from
// the plain rule's result.
TEST(Dither, EveryDitheredOutputStaysWithinAStepAndAHalfOfItsInput)
{
    struct Case {
        uint32_t from;
        uint32_t to;
    };
    const Case cases[] = {{PF_RGB16, PF_RGB8}, {PF_RGB16F, PF_RGB8}, {PF_RGB32F, PF_RGB8},
                          {PF_RGB16, PF_RGB16F}, {PF_RGB32F, PF_RGB16F}, {PF_RGB32F, PF_RGB16}};
    constexpr uint32_t Size = 64;
    Surface ramp;
    // The ramp runs from 0.05 to about 0.90, which keeps it away from the clamped ends. The
    // offsets per row and channel make neighbouring samples fall at different places between two
    // steps.
    ramp.allocate(SurfaceDescription(Size, Size, PF_RGB32F));
    for (uint32_t y = 0; y < Size; ++y) {
        auto* row = reinterpret_cast<float*>(ramp.row(y));
        for (uint32_t x = 0; x < Size; ++x)
            for (uint32_t k = 0; k < 3; ++k)
                row[x * 3 + k] = 0.05f + 0.9f * (x + y * 0.37f + k * 3) / (Size + Size * 0.37f + 10);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(pixelFormatName(c.from)) + " to " + pixelFormatName(c.to));
        Surface source;
        // Later checks compare with this converted source and not with the ramp, so the loss of
        // the first conversion is not blamed on the dither.
        ramp.convertTo(source, c.from);
        Surface dithered, again;
        source.convertTo(dithered, c.to, 7);
        // The same conversion again with mask 7, all three channels: the noise has to repeat
        // exactly for the same input.
        source.convertTo(again, c.to, 7);
        ASSERT_TRUE(dithered.hasPixels());
        EXPECT_EQ(0, std::memcmp(dithered.data(), again.data(), dithered.byteSize())) << "not reproducible";

        // The 16-bit to half pair adds noise of eight 16-bit steps, wider than
        // a half step in the darks.
        const double noiseReach = c.from == PF_RGB16 && c.to == PF_RGB16F ? 8.0 / 65535.0 : 0.0;
        int changedByDither = 0;
        Surface plain;
        source.convertTo(plain, c.to, 0);
        for (uint32_t y = 0; y < Size; ++y)
            for (uint32_t x = 0; x < Size; ++x) {
                const auto in = Tev::Test::referencePixel(source, x, y);
                const auto out = Tev::Test::referencePixel(dithered, x, y);
                const auto rounded = Tev::Test::referencePixel(plain, x, y);
                for (size_t k = 0; k < 3; ++k) {
                    ASSERT_LE(std::fabs(double(out[k]) - in[k]), 1.5 * stepOf(c.to, in[k]) + noiseReach)
                        << x << "," << y << " channel " << k;
                    // Counts single channel samples, 12288 in all, and more than 1024 of them have
                    // to differ from the plain result.
                    changedByDither += out[k] != rounded[k];
                }
            }
        EXPECT_GT(changedByDither, int(Size * Size / 4)) << "the dither hardly differs from plain rounding";

    }
}

// On flat areas between two levels, rounding gives one level everywhere and
// misses the input by up to half a step; the dither mixes both levels so that
// the area's average lands near the input, much nearer than rounding does.
TEST(Dither, FlatAreasBetweenTwoLevelsAverageToTheirInput)
{
    struct Case {
        uint32_t from;
        uint32_t to;
    };
    const Case cases[] = {{PF_RGB16, PF_RGB8}, {PF_RGB16F, PF_RGB8}, {PF_RGB32F, PF_RGB8},
                          {PF_RGB16, PF_RGB16F}, {PF_RGB32F, PF_RGB16F}, {PF_RGB32F, PF_RGB16}};
    constexpr uint32_t Patch = 32;
    constexpr int Levels = 12;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(pixelFormatName(c.from)) + " to " + pixelFormatName(c.to));
        double ditheredDrift = 0, roundedDrift = 0, worst = 0;
        for (int level = 0; level < Levels; ++level) {
            // Levels spread over the range, each a different fraction between two steps.
            const double base = 0.1 + 0.07 * level;
            // The offset added to the base grows from 0.1 of a step at level 0 to 0.9 at level 11.
            // For an 8-bit target, level 0 is 0.1 + 0.1 / 255, about 0.1004.
            const double value = base + stepOf(c.to, base) * (0.1 + 0.8 * level / (Levels - 1));
            Surface wide, source;
            wide.allocate(SurfaceDescription(Patch, Patch, PF_RGB32F));
            wide.fill(float(value), float(value), float(value), 1.0f);
            wide.convertTo(source, c.from);
            Surface dithered, plain;
            source.convertTo(dithered, c.to, 7);
            source.convertTo(plain, c.to, 0);
            // Read back after the conversion to the source format, so that its rounding is not
            // counted as drift. One pixel is enough because the patch is flat.
            const double in = Tev::Test::referencePixel(source, 0, 0)[0];
            double out = 0, rounded = 0;
            for (uint32_t y = 0; y < Patch; ++y)
                for (uint32_t x = 0; x < Patch; ++x) {
                    out += Tev::Test::referencePixel(dithered, x, y)[0];
                    rounded += Tev::Test::referencePixel(plain, x, y)[0];
                }
            out /= Patch * Patch;
            rounded /= Patch * Patch;
            // Dividing by the step puts all targets on one scale, so the same limits serve 8-bit,
            // 16-bit and half outputs.
            const double step = stepOf(c.to, in);
            // worst keeps the largest miss of a single patch, while the two drifts add up the
            // misses of all twelve.
            worst = std::max(worst, std::fabs(out - in) / step);
            ditheredDrift += std::fabs(out - in) / step;
            roundedDrift += std::fabs(rounded - in) / step;
        }
        // The error carried is measured against the unperturbed input, so a
        // residue of the noise stays in the average: well under half a step.
        EXPECT_LE(worst, 0.4);
        // Compares the sums, because plain rounding can come close by chance on a single patch
        // whose value lies near a level.
        EXPECT_LT(ditheredDrift, 0.6 * roundedDrift);
    }
}

} // namespace
