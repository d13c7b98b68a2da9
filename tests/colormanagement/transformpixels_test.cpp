/*
 * Pins down how applyToPixels unpacks packed pixels to four floats, calls a transform row by row
 * and packs the result back. Most tests use a recording transform that keeps the floats it was
 * given and can replace them through a change function, so input and output conversion are checked
 * apart. Formats are plain codes from 0 to 18, and each call must pass a pitch in bytes that fits
 * the code. The exact rounding, clamping and NaN results are part of what is tested, so a change
 * in the kernels' arithmetic shows up here.
 */
#include "TestTransforms.h"

#include "colormanagement/BuiltInTransforms.h"
#include "colormanagement/LegacyColorManagementEngine.h"
#include "colormanagement/ParallelApply.h"
#include "colormanagement/PixelFormat.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

using namespace Tev::ColorManagement;
using Tev::ColorManagement::Test::RecordingTransform;

namespace {

// Indexed by format code, and used for both buffer sizes and pitches: code 10 has 8 bytes, so a
// row of 16 pixels takes 128. A new code needs an entry here.
const uint32_t BytesPerPixel[19] = {1, 2, 3, 3, 4, 4, 4, 2, 4, 6, 8, 2, 4, 6, 8, 4, 8, 12, 16};

std::vector<uint8_t> randomBytes(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

// Copies the bits instead of casting the pointer, which would break the aliasing rules. It lets a
// test build a NaN with its sign bit set.
float floatFromBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

} // namespace

// Random bytes include NaN patterns and colours that would not survive division by alpha, so
// equality holds only if the no-op skips unpacking and packing altogether.
TEST(TransformPixels, NoOpLeavesEveryFormatBitForBit)
{
    for (PixelFormat format = 0; format <= 18; ++format) {
        for (int premultiplied : {0, 1}) {
            std::vector<uint8_t> pixels = randomBytes(BytesPerPixel[format] * 16 * 3, format);
            const std::vector<uint8_t> before = pixels;
            noOpTransform()->applyToPixels(16, 3, format, premultiplied, BytesPerPixel[format] * 16, pixels.data());
            EXPECT_EQ(pixels, before) << format;
        }
    }
}

TEST(TransformPixels, EightBitValuesSurviveUnpackAndPack)
{
    RecordingTransform identity;
    std::vector<uint8_t> pixels(256);
    for (int i = 0; i < 256; ++i)
        pixels[i] = static_cast<uint8_t>(i);
    const std::vector<uint8_t> before = pixels;
    identity.applyToPixels(256, 1, 0, 0, 256, pixels.data());
    EXPECT_EQ(pixels, before);
    // The row of 256 pixels must reach the transform in a single call, not pixel by pixel.
    EXPECT_EQ(identity.calls(), 1);
}

TEST(TransformPixels, SixteenBitRoundTripLosesOneStepOn512Values)
{
    RecordingTransform identity;
    std::vector<uint16_t> pixels(65536);
    for (uint32_t i = 0; i < 65536; ++i)
        pixels[i] = static_cast<uint16_t>(i);
    identity.applyToPixels(65536, 1, 7, 0, 65536 * 2, reinterpret_cast<uint8_t*>(pixels.data()));
    int lowered = 0;
    uint32_t smallest = 65536;
    for (uint32_t i = 0; i < 65536; ++i) {
        if (pixels[i] == i)
            continue;
        // A value may drop by one step but never rise or drop further. The float product for such
        // a value ends just below the integer, and truncation then takes the next lower one.
        ASSERT_EQ(pixels[i], i - 1) << i;
        ++lowered;
        smallest = std::min(smallest, i);
    }
    // These two numbers describe the exact float operations of the kernels: 0 to 256 survive, 257
    // becomes 256. Reordering the arithmetic can move them even when the picture looks the same.
    EXPECT_EQ(lowered, 512);
    EXPECT_EQ(smallest, 257u);
}

TEST(TransformPixels, IntegerPackingClampsTruncatesAndSendsNaNToTheTop)
{
    const float results[] = {0.5f, 1.0f, 1.5f, -0.25f, std::numeric_limits<float>::quiet_NaN(), 0.2f};
    // Worked through for 0.5: 0.5 * 255 = 127.5 is cut to 127, and 0.5 * 65535 = 32767.5 to 32767.
    // 1.5 and NaN end at the maximum, -0.25 at 0.
    const uint8_t expected8[] = {127, 255, 255, 0, 255, 51};
    const uint16_t expected16[] = {32767, 65535, 65535, 0, 65535, 13107};
    RecordingTransform transform;
    transform.change = [&](float* p) {
        // The input red channel carries the index of the wanted result.
        const int index = static_cast<int>(std::lround(p[0] * 255.0f));
        p[0] = p[1] = p[2] = results[index];
    };
    std::vector<uint8_t> rgb8(6 * 3);
    for (int i = 0; i < 6; ++i)
        rgb8[i * 3] = static_cast<uint8_t>(i);
    transform.applyToPixels(6, 1, 2, 0, 18, rgb8.data());
    for (int i = 0; i < 6; ++i) {
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(rgb8[i * 3 + c], expected8[i]) << i;
    }

    std::vector<uint16_t> lum16(6);
    // i * 257 / 65535 equals i / 255, so the change function finds the same index from 16-bit
    // input as from 8-bit input.
    for (int i = 0; i < 6; ++i)
        lum16[i] = static_cast<uint16_t>(i * 257);
    transform.applyToPixels(6, 1, 7, 0, 12, reinterpret_cast<uint8_t*>(lum16.data()));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(lum16[i], expected16[i]) << i;
}

TEST(TransformPixels, ChannelOrderAndChannelCountFollowTheFormat)
{
    RecordingTransform transform;
    // The result ignores the input, so the stored bytes show channel order alone: 0.2, 0.4, 0.6
    // and 0.8 become 51, 102, 153 and 204.
    transform.change = [](float* p) { Tev::ColorManagement::Test::setPixel(p, 0.2f, 0.4f, 0.6f, 0.8f); };
    struct Case {
        PixelFormat format;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {0, {51}},                 // grey keeps the red result only
        {1, {51, 204}},
        {2, {51, 102, 153}},
        {3, {153, 102, 51}},       // blue first in memory
        {4, {51, 102, 153, 204}},
        {5, {153, 102, 51, 204}},
        {6, {153, 102, 51, 204}},  // processed as 5
    };
    for (const Case& c : cases) {
        // The size of the expected list is also the pixel size, so a kernel that wrote one channel
        // more would run past the buffer.
        std::vector<uint8_t> pixel(c.expected.size(), 255);
        transform.applyToPixels(1, 1, c.format, 0, 4, pixel.data());
        EXPECT_EQ(pixel, c.expected) << c.format;
    }

    std::vector<uint8_t> untouched = {1, 2, 3, 4};
    // Codes above 18 are ignored without an exception, and the pixels stay as they were.
    transform.applyToPixels(1, 1, 19, 0, 4, untouched.data());
    transform.applyToPixels(1, 1, 200, 1, 4, untouched.data());
    EXPECT_EQ(untouched, (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(TransformPixels, SurfaceFormatsMapToKernelCodes)
{
    // Surface formats 1 to 6 shift down by one and 7 to 18 keep their number, so 6 gives 5, 7
    // gives 7 and code 6 is never produced by the mapping.
    for (uint32_t surfaceFormat = 1; surfaceFormat <= 6; ++surfaceFormat)
        EXPECT_EQ(pixelFormatFromSurfaceFormat(surfaceFormat), surfaceFormat - 1);
    for (uint32_t surfaceFormat = 7; surfaceFormat <= 18; ++surfaceFormat)
        EXPECT_EQ(pixelFormatFromSurfaceFormat(surfaceFormat), surfaceFormat);
    // Unknown formats get a code the kernels ignore.
    EXPECT_GT(pixelFormatFromSurfaceFormat(0), 18u);
    EXPECT_GT(pixelFormatFromSurfaceFormat(19), 18u);
}

TEST(TransformPixels, BgraAndItsTwinGiveTheSameBytes)
{
    std::vector<uint8_t> five = randomBytes(4 * 64, 5);
    std::vector<uint8_t> six = five;
    linearsRGBTosRGBTransform()->applyToPixels(64, 1, 5, 1, 256, five.data());
    linearsRGBTosRGBTransform()->applyToPixels(64, 1, 6, 1, 256, six.data());
    EXPECT_EQ(five, six);
}

TEST(TransformPixels, OnlyStraightFourFloatPixelsReachTheTransformUnclamped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Straight four floats go to the transform as they are.
    {
        RecordingTransform transform;
        // Holds values outside the usual range in colour and alpha, so a clamp on this path would
        // change at least one of them.
        float pixels[8] = {-0.5f, 2.0f, 0.25f, 3.0f, nan, -1.0f, 0.0f, nan};
        transform.applyToPixels(2, 1, 18, 0, 32, reinterpret_cast<uint8_t*>(pixels));
        const std::vector<float> seen = transform.seen();
        ASSERT_EQ(seen.size(), 8u);
        EXPECT_EQ(seen[0], -0.5f);
        EXPECT_EQ(seen[1], 2.0f);
        EXPECT_EQ(seen[3], 3.0f);
        EXPECT_TRUE(std::isnan(seen[4]));
    }
    // Every other path clamps colour to [0, max] and alpha to [0, 1]; NaN goes to the top.
    {
        RecordingTransform transform;
        float pairs[4] = {-0.5f, 2.0f, nan, 3.0f};
        float rgb[3] = {-0.5f, 2.0f, nan};
        transform.applyToPixels(2, 1, 16, 0, 16, reinterpret_cast<uint8_t*>(pairs));
        transform.applyToPixels(1, 1, 17, 0, 12, reinterpret_cast<uint8_t*>(rgb));
        const std::vector<float> seen = transform.seen();
        // The recorder appends across calls: two pixels of code 16 fill entries 0 to 7, the one
        // pixel of code 17 fills 8 to 11.
        ASSERT_EQ(seen.size(), 12u);
        // Code 16: (L, A) pairs; each pixel's alpha is its own second float.
        EXPECT_EQ(seen[0], 0.0f);
        EXPECT_EQ(seen[3], 1.0f);  // alpha 2 clamped
        EXPECT_EQ(seen[4], FLT_MAX); // NaN colour
        EXPECT_EQ(seen[7], 1.0f);  // alpha 3 clamped
        // Code 17: (-0.5, 2, NaN) and alpha 1.
        EXPECT_EQ(seen[8], 0.0f);
        EXPECT_EQ(seen[9], 2.0f);
        EXPECT_EQ(seen[10], FLT_MAX);
        EXPECT_EQ(seen[11], 1.0f);
    }
}

TEST(TransformPixels, PremultipliedPixelsAreDividedAndMultipliedBack)
{
    RecordingTransform transform;
    // The first pixel has alpha 128, so red 64 is seen as 64 / 128 = 0.5. The second has alpha 0,
    // where a division is impossible.
    uint8_t pixels[8] = {64, 32, 16, 128, 100, 50, 25, 0};
    transform.applyToPixels(2, 1, 4, 1, 8, pixels);
    const std::vector<float> seen = transform.seen();
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_NEAR(seen[0], 64.0f / 128.0f, 1e-3f);
    EXPECT_NEAR(seen[1], 32.0f / 128.0f, 1e-3f);
    EXPECT_NEAR(seen[3], 128.0f / 255.0f, 1e-6f);
    // Alpha 0 keeps its colour on the way in and stores colour 0 on the way out.
    EXPECT_NEAR(seen[4], 100.0f / 255.0f, 1e-6f);
    EXPECT_NEAR(seen[6], 25.0f / 255.0f, 1e-6f);
    // One step of slack, because dividing, multiplying back and truncating can lose a step; alpha
    // itself is compared exactly.
    EXPECT_NEAR(pixels[0], 64, 1);
    EXPECT_NEAR(pixels[1], 32, 1);
    EXPECT_EQ(pixels[3], 128);
    EXPECT_EQ(pixels[4], 0);
    EXPECT_EQ(pixels[5], 0);
    EXPECT_EQ(pixels[6], 0);
    EXPECT_EQ(pixels[7], 0);
}

TEST(TransformPixels, FloatToHalfRoundsTiesToEvenAndSaturatesToInfinity)
{
    struct Case {
        float value;
        uint16_t half;
    };
    // 65504 is the largest finite half and 65520 lies midway to the next step, so it becomes
    // infinity while 65519 still rounds down. 1 + 2^-11 is a tie between 0x3C00 and 0x3C01 and
    // takes the even one; 1 + 3 * 2^-11 ties between 0x3C01 and 0x3C02 and goes up. A NaN keeps
    // its sign.
    const Case cases[] = {{1.0f, 0x3C00},
                          {65504.0f, 0x7BFF},
                          {65519.0f, 0x7BFF},
                          {65520.0f, 0x7C00},
                          {-0.0f, 0x8000},
                          {std::numeric_limits<float>::quiet_NaN(), 0x7E00},
                          {floatFromBits(0xFFC00000u), 0xFE00},
                          {1.0f + std::ldexp(1.0f, -11), 0x3C00},
                          {1.0f + 3 * std::ldexp(1.0f, -11), 0x3C02},
                          {std::numeric_limits<float>::infinity(), 0x7C00}};
    for (const Case& c : cases)
        EXPECT_EQ(floatToHalf(c.value), c.half) << c.value;
}

TEST(TransformPixels, HalfInfinityIsClampedForTheTransformAndStoredAsInfinity)
{
    RecordingTransform transform;
    uint16_t pixel[3] = {0x7C00, floatToHalf(0.5f), floatToHalf(-2.0f)};
    transform.applyToPixels(1, 1, 13, 0, 6, reinterpret_cast<uint8_t*>(pixel));
    const std::vector<float> seen = transform.seen();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], FLT_MAX);
    EXPECT_EQ(seen[1], 0.5f);
    EXPECT_EQ(seen[2], 0.0f);
    // The transform saw FLT_MAX, which is too large for a half, so packing turns it back into
    // infinity. The -2 was clamped before the transform and stays 0.
    EXPECT_EQ(pixel[0], 0x7C00);
    EXPECT_EQ(pixel[1], floatToHalf(0.5f));
    EXPECT_EQ(pixel[2], 0);
}

TEST(TransformPixels, RowsFollowThePitchAndAnExceptionStopsAtTheFailingRow)
{
    struct FailingOnSecondRow : RecordingTransform {
        mutable int rows = 0;
        void apply(uint32_t width, uint32_t, int64_t, float* p) const override
        {
            // The counter is 0 in the first call and 1 in the second, which throws before it
            // writes anything.
            if (rows++ == 1)
                throw std::runtime_error("processor failure");
            for (uint32_t x = 0; x < width; ++x)
                p[4 * x] = p[4 * x + 1] = p[4 * x + 2] = 1.0f;
        }
    } transform;
    // Three rows of two RGB8 pixels, pitch 8 (two padding bytes).
    std::vector<uint8_t> pixels(24, 10);
    EXPECT_THROW(transform.applyToPixels(2, 3, 2, 0, 8, pixels.data()), std::runtime_error);
    // The first row is already converted when the exception leaves, and it is not rolled back; its
    // two padding bytes and the later rows keep 10.
    const std::vector<uint8_t> expected = {255, 255, 255, 255, 255, 255, 10, 10,
                                           10, 10, 10, 10, 10, 10, 10, 10,
                                           10, 10, 10, 10, 10, 10, 10, 10};
    EXPECT_EQ(pixels, expected);
}

TEST(TransformPixels, LinearSixteenBitImageConvertsToSRGBInParallelLikeOneCall)
{
    QImage image(Tev::Test::dataPath(QStringLiteral("colormanagement/linear_gradient16.png")));
    ASSERT_FALSE(image.isNull());
    // Gives four 16-bit channels per pixel, the layout that code 10 expects.
    image = image.convertToFormat(QImage::Format_RGBA64);
    ASSERT_EQ(image.width(), 320);
    const QImage original = image.copy();

    LegacyColorManagementEngine engine;
    engine.initialize();
    const auto transform = engine.getColorSpaceTransform("Linear", engine.getDefaultColorSpaceName());
    // An idle transform would make the comparison of the two copies pass without testing anything.
    ASSERT_FALSE(transform->isNoOp());

    QImage single = image.copy();
    transform->applyToPixels(320, 240, 10, 0, single.bytesPerLine(), single.bits());
    QImage parallel = image.copy();
    applyToPixelsInParallel(*transform, 320, 240, 10, 0, parallel.bytesPerLine(), parallel.bits());
    ASSERT_EQ(std::memcmp(single.constBits(), parallel.constBits(), static_cast<size_t>(single.sizeInBytes())), 0);

    // Against the exact curve, written here independently.
    auto encode = [](double x) { return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055; };
    for (int y = 0; y < 240; y += 17) {
        const uint16_t* in = reinterpret_cast<const uint16_t*>(original.constScanLine(y));
        const uint16_t* out = reinterpret_cast<const uint16_t*>(single.constScanLine(y));
        for (int x = 0; x < 320; x += 13) {
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(out[x * 4 + c], encode(in[x * 4 + c] / 65535.0) * 65535.0, 20.0) << x << "," << y;
            EXPECT_EQ(out[x * 4 + 3], in[x * 4 + 3]);
        }
    }
}
