/*
 * Tests the display conversion from its settings down to its pixel kernels. Most tests set up a
 * DisplayTransform, convert a small buffer in place and compare the stored values; a recording
 * transform shows what reaches the colour transform in between. Together they fix the order of the
 * steps: unpremultiply, scale with exposure, offset, clamp, colour transform, channel view,
 * premultiply. The last two tests compare ways of doing the same work, parallel against single and
 * float rows in place against clamped rows.
 */
#include "TestTransforms.h"

#include "colormanagement/BuiltInTransforms.h"
#include "colormanagement/DisplayTransform.h"
#include "colormanagement/ParallelApply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace Tev::ColorManagement;
using Tev::ColorManagement::Test::RecordingTransform;

namespace {

// Shared ownership lets a test hand the transform to a display and still read what it recorded.
std::shared_ptr<RecordingTransform> recording() { return std::make_shared<RecordingTransform>(); }

// Takes the bytes by value, so the caller's input stays intact and the changed copy is returned.
// All bytes form one row, which makes the buffer size the pitch.
std::vector<uint8_t> convert(const DisplayTransform& display, PixelFormat format, std::vector<uint8_t> pixels,
                             uint32_t width = 1)
{
    display.applyToPixels(width, 1, format, static_cast<int64_t>(pixels.size()), pixels.data());
    return pixels;
}

} // namespace

TEST(DisplayTransform, DefaultsAndNoOpTransformLeaveEveryValueUntouched)
{
    std::vector<uint16_t> values = {257, 1, 65535, 40000};
    const std::vector<uint16_t> before = values;
    DisplayTransform plain;
    DisplayTransform aroundNoOp(noOpTransform());
    // With both flags set the two steps cancel, so this still counts as doing nothing. One flag
    // alone doesn't, as the next test shows.
    DisplayTransform bothFlags(noOpTransform());
    bothFlags.setUnpremultiplyInput(1);
    bothFlags.setPremultiplyOutput(1);
    for (const DisplayTransform* display : {&plain, &aroundNoOp, &bothFlags}) {
        EXPECT_TRUE(display->isNoOp());
        display->applyToPixels(1, 1, 10, 8, reinterpret_cast<uint8_t*>(values.data()));
        EXPECT_EQ(values, before);
    }
}

TEST(DisplayTransform, AnyChangedSettingMakesItWork)
{
    // A NaN is unequal to every default, so it has to count as a changed setting and must not be
    // skipped.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float nanScale[4] = {1.0f, 1.0f, nan, 1.0f};
    const float nanOffset[4] = {0.0f, nan, 0.0f, 0.0f};
    std::vector<DisplayTransform> displays(6);
    displays[0].setChannelScale(nanScale);
    displays[1].setChannelOffset(nanOffset);
    displays[2].setExposure(nan);
    displays[3].setChannelView(DisplayTransform::Green);
    displays[4].setUnpremultiplyInput(1);
    displays[5].setTransform(linearsRGBTosRGBTransform());
    for (const DisplayTransform& display : displays)
        EXPECT_FALSE(display.isNoOp());
}

// Exposure is a power of two: +1 doubles the colour and -1 halves it. The second display works on
// the result of the first, so red goes from 0.25 to 0.5 and back.
TEST(DisplayTransform, ExposureScalesColourNotAlpha)
{
    DisplayTransform brighter;
    brighter.setExposure(1.0f);
    float pixel[4] = {0.25f, 0.5f, 0.125f, 0.5f};
    brighter.applyToPixels(1, 1, 18, 16, reinterpret_cast<uint8_t*>(pixel));
    EXPECT_FLOAT_EQ(pixel[0], 0.5f);
    EXPECT_FLOAT_EQ(pixel[1], 1.0f);
    EXPECT_FLOAT_EQ(pixel[2], 0.25f);
    EXPECT_FLOAT_EQ(pixel[3], 0.5f);

    DisplayTransform darker;
    darker.setExposure(-1.0f);
    darker.applyToPixels(1, 1, 18, 16, reinterpret_cast<uint8_t*>(pixel));
    EXPECT_FLOAT_EQ(pixel[0], 0.25f);
    EXPECT_FLOAT_EQ(pixel[3], 0.5f);
}

TEST(DisplayTransform, AlphaOffsetIsClampedToOne)
{
    DisplayTransform display;
    // Opaque alpha becomes 1 + 0.25 = 1.25 and has to be stored as 255 again. The colour offsets
    // are 0, so the other bytes stay as they were.
    const float offset[4] = {0.0f, 0.0f, 0.0f, 0.25f};
    display.setChannelOffset(offset);
    EXPECT_EQ(convert(display, 4, {10, 20, 30, 255}), (std::vector<uint8_t>{10, 20, 30, 255}));
}

TEST(DisplayTransform, UnknownViewsConvertNothing)
{
    // Valid views run from 0 to 4. For others the pixels stay as they are, even with a transform
    // and an exposure set.
    for (int32_t view : {5, -1, 1000}) {
        DisplayTransform display(linearsRGBTosRGBTransform());
        display.setChannelView(view);
        display.setExposure(2.0f);
        EXPECT_EQ(convert(display, 4, {10, 20, 30, 40}), (std::vector<uint8_t>{10, 20, 30, 40})) << view;
    }
}

TEST(DisplayTransform, ForwardsWithoutATransformDoNothing)
{
    DisplayTransform display;
    // Three floats are fewer than a pixel of four or a table of edge 2 would need, so the calls
    // below fit only because they write nothing while no transform is set.
    float rgb[3] = {0.5f, 0.25f, 2.0f};
    display.applyRGB(rgb);
    display.apply(1, 1, 16, rgb);
    display.getGpuLut3D(ShaderDescription{"f", 2}, rgb);
    EXPECT_EQ(rgb[0], 0.5f);
    EXPECT_EQ(rgb[2], 2.0f);

    // Once a transform is set, the same call is forwarded to it, and 0.5 gives the exact sRGB
    // value.
    display.setTransform(linearsRGBTosRGBTransform());
    display.applyRGB(rgb);
    EXPECT_NEAR(rgb[0], 0.7353569f, 1e-6f);
}

TEST(DisplayKernels, ChannelViewsPickTheShownChannel)
{
    struct Case {
        int32_t view;
        PixelFormat format;
        std::vector<uint8_t> input;
        int32_t premultiplyOutput;
        std::vector<uint8_t> expected;
    };
    // Alpha counts as 1 in formats without it, hence 255 for format 2. With premultiplied output
    // the shown alpha is multiplied by itself: 128 / 255 = 0.502, squared 0.252, stored as 64.
    // One- and two-channel formats have a single colour value, so picking red or green leaves them
    // unchanged.
    const Case cases[] = {
        {DisplayTransform::Red, 2, {51, 128, 230}, 0, {51, 51, 51}},
        {DisplayTransform::Green, 2, {51, 128, 230}, 0, {128, 128, 128}},
        {DisplayTransform::Blue, 3, {230, 128, 51}, 0, {230, 230, 230}}, // BGR: blue is the first byte
        {DisplayTransform::Alpha, 4, {10, 20, 30, 128}, 0, {128, 128, 128, 128}},
        {DisplayTransform::Alpha, 4, {10, 20, 30, 128}, 1, {64, 64, 64, 128}},
        {DisplayTransform::Alpha, 2, {10, 20, 30}, 0, {255, 255, 255}},
        {DisplayTransform::Green, 1, {77, 200}, 0, {77, 200}},
        {DisplayTransform::Red, 0, {77}, 0, {77}},
    };
    for (const Case& c : cases) {
        DisplayTransform display;
        display.setChannelView(c.view);
        display.setPremultiplyOutput(c.premultiplyOutput);
        EXPECT_EQ(convert(display, c.format, c.input), c.expected) << c.view << " " << c.format;
    }
}

TEST(DisplayKernels, AlphaViewOfOpaqueFormatsIsScalePlusOffset)
{
    DisplayTransform display;
    display.setChannelView(DisplayTransform::Alpha);
    // Red and green both come to 0.5, which is 127.5 of 255 and is stored as 127. Blue comes to 2
    // and ends at 255.
    const float scale[4] = {0.5f, 0.25f, 2.0f, 1.0f};
    const float offset[4] = {0.0f, 0.25f, 0.0f, 0.0f};
    display.setChannelScale(scale);
    display.setChannelOffset(offset);
    // Every pixel alike, whatever it held: (0.5, 0.5, 1 clamped by packing) from alpha 1.
    EXPECT_EQ(convert(display, 2, {1, 2, 3, 200, 100, 0}, 2), (std::vector<uint8_t>{127, 127, 255, 127, 127, 255}));
}

TEST(DisplayKernels, AlphaViewNeverCallsTheTransformAndOthersCallItOncePerRow)
{
    for (int32_t view = 0; view <= 4; ++view) {
        const auto transform = recording();
        DisplayTransform display(transform);
        display.setChannelView(view);
        // Three rows of two four-byte pixels. With this byte format the transform is called once
        // per row, hence 3 calls; the alpha view shows no colour, so it needs none.
        std::vector<uint8_t> pixels(4 * 2 * 3, 100);
        display.applyToPixels(2, 3, 4, 8, pixels.data());
        EXPECT_EQ(transform->calls(), view == DisplayTransform::Alpha ? 0 : 3) << view;
    }
}

TEST(DisplayKernels, ScaleOffsetAndClampComeBeforeTheTransform)
{
    // The recorder changes nothing by itself, so seen() holds exactly the values that the earlier
    // steps produced. Exposure multiplies the scaled colour but not the offset, which is why blue
    // arrives as 0.5 and not 1.
    const auto transform = recording();
    DisplayTransform display(transform);
    const float scale[4] = {2.0f, -1.0f, 1.0f, 4.0f};
    const float offset[4] = {0.0f, 0.0f, 0.5f, 0.0f};
    display.setChannelScale(scale);
    display.setChannelOffset(offset);
    display.setExposure(1.0f);
    float pixel[4] = {0.25f, 0.5f, 0.0f, 0.5f};
    display.applyToPixels(1, 1, 18, 16, reinterpret_cast<uint8_t*>(pixel));
    const std::vector<float> seen = transform->seen();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_FLOAT_EQ(seen[0], 1.0f);  // 0.25 x 2 x 2^1
    EXPECT_FLOAT_EQ(seen[1], 0.0f);  // negative clamped
    EXPECT_FLOAT_EQ(seen[2], 0.5f);  // offset not exposed
    EXPECT_FLOAT_EQ(seen[3], 1.0f);  // alpha clamped, exposure ignored
}

TEST(DisplayKernels, FlagsMayDiffer)
{
    // Unpremultiply only: colour divided by alpha and stored straight.
    DisplayTransform unpremultiply;
    unpremultiply.setUnpremultiplyInput(1);
    // Colour 64 over alpha 128 is 0.5, about 127 when stored, and 32 over 128 is 0.25, about 63.
    // Alpha keeps its 128.
    const std::vector<uint8_t> straight = convert(unpremultiply, 4, {64, 32, 0, 128});
    EXPECT_NEAR(straight[0], 127, 1);
    EXPECT_NEAR(straight[1], 63, 1);
    EXPECT_EQ(straight[3], 128);

    // Alpha 0 keeps its colour through unpremultiplying and stores colour 0 premultiplied.
    const auto transform = recording();
    DisplayTransform both(transform);
    both.setUnpremultiplyInput(1);
    both.setPremultiplyOutput(1);
    EXPECT_EQ(convert(both, 4, {90, 60, 30, 0}), (std::vector<uint8_t>{0, 0, 0, 0}));
    // The transform saw red undivided, since dividing by alpha 0 would give infinity; only the
    // final multiplication by alpha turns the colour to 0.
    EXPECT_NEAR(transform->seen()[0], 90.0f / 255.0f, 1e-6f);
}

TEST(DisplayKernels, TwoChannelFloatTakesEachPixelsOwnAlpha)
{
    for (int32_t view = 0; view <= 4; ++view) {
        DisplayTransform display;
        display.setChannelView(view);
        display.setPremultiplyOutput(1);
        float pixels[6] = {0.5f, 0.25f, 0.5f, 0.75f, 0.5f, 1.0f};
        display.applyToPixels(3, 1, 16, 24, reinterpret_cast<uint8_t*>(pixels));
        // Colour is multiplied by the pixel's own alpha: 0.5 x 0.25 = 0.125. In the alpha view the
        // colour is alpha itself, so 0.25 x 0.25 = 0.0625. Three different alphas reveal a kernel
        // that uses one for several pixels.
        const float expectedColour[3] = {view == 4 ? 0.0625f : 0.125f, view == 4 ? 0.5625f : 0.375f,
                                         view == 4 ? 1.0f : 0.5f};
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(pixels[2 * i], expectedColour[i]) << view << " pixel " << i;
            EXPECT_FLOAT_EQ(pixels[2 * i + 1], i == 0 ? 0.25f : (i == 1 ? 0.75f : 1.0f));
        }
    }
}

TEST(DisplayKernels, BgraTwinAndOutOfRangeCodes)
{
    DisplayTransform display(linearsRGBTosRGBTransform());
    display.setChannelView(DisplayTransform::Blue);
    display.setUnpremultiplyInput(1);
    std::mt19937 random(7);
    std::vector<uint8_t> five(4 * 32);
    for (uint8_t& b : five)
        b = static_cast<uint8_t>(random());
    // Formats 5 and 6 get the same bytes and must give the same result, here with the blue view
    // and unpremultiplying, where a wrong channel order would show.
    std::vector<uint8_t> six = five;
    display.applyToPixels(32, 1, 5, 128, five.data());
    display.applyToPixels(32, 1, 6, 128, six.data());
    EXPECT_EQ(five, six);
    std::vector<uint8_t> untouched = six;
    // Code 19 names no known format, so the buffer has to stay as it was.
    display.applyToPixels(32, 1, 19, 128, untouched.data());
    EXPECT_EQ(untouched, six);
}

TEST(DisplayKernels, ParallelConversionEqualsOneCall)
{
    DisplayTransform display(linearsRGBTosRGBTransform());
    display.setExposure(0.5f);
    display.setUnpremultiplyInput(1);
    display.setPremultiplyOutput(1);
    const uint32_t width = 97;
    const uint32_t height = 301;
    // A row has 97 x 8 = 776 bytes of pixels and 16 bytes of gap. The gap is random too, and as
    // whole buffers are compared, both ways must treat it alike.
    const int64_t pitch = width * 8 + 16;
    std::vector<uint8_t> image(static_cast<size_t>(pitch) * height);
    std::mt19937 random(11);
    for (uint8_t& b : image)
        b = static_cast<uint8_t>(random());
    std::vector<uint8_t> single = image;
    display.applyToPixels(width, height, 14, pitch, single.data());
    std::vector<uint8_t> parallel = image;
    applyToPixelsInParallel(display, width, height, 14, pitch, parallel.data());
    EXPECT_EQ(single, parallel);
    // Guards against a false pass in which neither call converted anything.
    EXPECT_NE(single, image);
}

// Float rows within the clamp reach the transform where they lie, many rows in
// one call; a row with anything out of range (a negative zero included) is
// clamped first, exactly as before.
TEST(DisplayKernels, CleanFloatRowsConvertInPlaceAndOthersAreClamped)
{
    const uint32_t width = 16;
    const uint32_t height = 24;
    std::vector<float> image(static_cast<size_t>(width) * height * 4);
    std::mt19937 random(5);
    for (float& value : image)
        value = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
    const float specials[] = {-0.0f, -0.5f, std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(), 1.5f};
    // Puts one value out of range into rows 3, 7, 11, 15 and 19, at pixel i. The first four go
    // into green. The last, 1.5, goes into alpha, because a colour of 1.5 is within its range and
    // would leave the row as it is.
    for (int i = 0; i < 5; ++i)
        image[(4 * i + 3) * width * 4 + 4 * static_cast<size_t>(i) + (i == 4 ? 3 : 1)] = specials[i];

    const auto transform = recording();
    DisplayTransform display(transform);
    std::vector<float> pixels = image;
    display.applyToPixels(width, height, 18, width * 16, reinterpret_cast<uint8_t*>(pixels.data()));
    // The 5 altered rows split the other 19 into 6 runs. One call for each run and each altered
    // row makes 11, while a call per row would make 24.
    EXPECT_LT(transform->calls(), 12);
    std::vector<float> clamped = image;
    for (size_t i = 0; i < clamped.size(); ++i) {
        // Works out the expected clamp: alpha ends at 1, colour at the largest float. NaN becomes
        // that upper limit, infinity is cut to it, and -0 fails v > 0 and so becomes +0.
        const float upper = i % 4 == 3 ? 1.0f : FLT_MAX;
        const float v = clamped[i];
        clamped[i] = std::isnan(v) ? upper : (v > 0.0f ? std::min(v, upper) : 0.0f);
    }
    const std::vector<float> seen = transform->seen();
    ASSERT_EQ(seen.size(), clamped.size());
    // Signs are compared separately, because -0 == 0 holds and the vector comparison below would
    // miss a negative zero that wasn't clamped.
    for (size_t i = 0; i < seen.size(); ++i)
        ASSERT_EQ(std::signbit(seen[i]), std::signbit(clamped[i])) << i;
    EXPECT_EQ(std::vector<float>(seen.begin(), seen.end()), clamped);
    // The recorder leaves values alone, so the stored pixels must be the clamped input itself.
    EXPECT_EQ(pixels, clamped);
}
