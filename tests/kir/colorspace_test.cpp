// Colour-space codes and conversions: depth mapping, the order of the two
// steps, what survives a failure, and the conversions that do not exist.
#include "KirTestSupport.h"

#include "kir/CPUAlignedPlanes.h"
#include "kir/ColorSpace.h"
#include "kir/KIRException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace KirTests;

namespace {

using ColorSpaceTest = KirTest;

// Builds an image one pixel high with a sample per pixel. The range is passed apart from the type,
// since std::uint16_t serves both the 65535 and the 32768 range.
template <typename Sample>
PlanesUPtr luminanceRow(const std::vector<Sample>& samples, SampleRange range)
{
    auto planes = std::make_unique<CPUAlignedRecycledPlanes>();
    allocateInterleaved(*planes, std::uint32_t(samples.size()), 1, 1, sizeof(Sample), {}, {}, range);
    for (std::size_t x = 0; x < samples.size(); ++x)
        setSample<Sample>(planes->view, std::uint32_t(x), 0, 0, samples[x]);
    return planes;
}

// Reads back channel 0 of the top row, the counterpart of luminanceRow.
template <typename Sample>
std::vector<Sample> row(const View& view)
{
    std::vector<Sample> samples;
    for (std::uint32_t x = 0; x < view.width; ++x)
        samples.push_back(sampleAt<Sample>(view, x, 0, 0));
    return samples;
}

TEST_F(ColorSpaceTest, NamesOfTheCodes)
{
    // The codes are written as numbers so that a change to a constant is noticed. They are sums of
    // bit fields: 3208 is 3 << 10 for the channels, 1 << 7 for the model and 8 for the depth. The
    // ps codes add 16384 to the plain 16-bit ones. 0x2408 is the float luminance code 9248 with
    // depth 8 in place of 32, a mix that has no name.
    const std::pair<ColorSpace, const char*> names[] = {
        {1032, "CS_Luminance_8u"}, {1040, "CS_Luminance_16u"}, {17424, "CS_Luminance_16u_ps"},
        {9248, "CS_Luminance_32f"}, {3208, "CS_RGB_8u"},       {3216, "CS_RGB_16u"},
        {19600, "CS_RGB_16u_ps"},   {11424, "CS_RGB_32f"},     {4360, "CS_CMYK_8u"},
        {4368, "CS_CMYK_16u"},      {20752, "CS_CMYK_16u_ps"}, {12576, "CS_CMYK_32f"},
        {0, "Unknown"},             {0x2408, "Unknown"},       {-1, "Unknown"}};
    for (const auto& [code, name] : names)
        EXPECT_EQ(ColorSpaceName(code), name) << code;
}

TEST_F(ColorSpaceTest, EightBitSamplesWidenExactly)
{
    std::vector<std::uint8_t> all(256);
    for (int s = 0; s < 256; ++s)
        all[std::size_t(s)] = std::uint8_t(s);
    const PlanesUPtr source = luminanceRow(all, range8());
    const PlanesUPtr wide = ConvertToColorSpace(source->view, CS_Luminance_8u, CS_Luminance_16u);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->view.bytesPerSample, 2u);
    EXPECT_EQ(wide->view.range.maxValue, 65535u);
    const std::vector<std::uint16_t> samples = row<std::uint16_t>(wide->view);
    // The factor is a whole number, 65535 / 255 = 257, so no rounding is involved and 255 lands on
    // 65535.
    for (int s = 0; s < 256; ++s)
        ASSERT_EQ(samples[std::size_t(s)], 257 * s) << s;

    const PlanesUPtr ps = ConvertToColorSpace(source->view, CS_Luminance_8u, CS_Luminance_16u_ps);
    EXPECT_EQ(ps->view.range.maxValue, 32768u);
    const std::vector<std::uint16_t> psSamples = row<std::uint16_t>(ps->view);
    // The ps range has no whole factor, so results round to nearest: 32768 / 255 is 128.5019 and
    // gives 129, while 128 * 32768 / 255 is 16448.25 and gives 16448.
    EXPECT_EQ(psSamples[1], 129);
    EXPECT_EQ(psSamples[128], 16448);
    EXPECT_EQ(psSamples[255], 32768);
}

TEST_F(ColorSpaceTest, SixteenBitSamplesNarrowToTheNearestStep)
{
    // Every 16-bit value is tried, so an error at a single rounding boundary cannot slip through.
    std::vector<std::uint16_t> all(65536);
    for (std::size_t s = 0; s < all.size(); ++s)
        all[s] = std::uint16_t(s);
    const PlanesUPtr source = luminanceRow(all, SampleRange::forInteger(65535));
    const PlanesUPtr narrow = ConvertToColorSpace(source->view, CS_Luminance_16u, CS_Luminance_8u);
    const std::vector<std::uint8_t> samples = row<std::uint8_t>(narrow->view);
    // Dividing by 257 and adding a half before the floor rounds to nearest. For 32768 the quotient
    // is about 127.502, which becomes 128.
    for (std::size_t s = 0; s < all.size(); ++s)
        ASSERT_EQ(samples[s], std::uint8_t(std::floor(double(s) / 257.0 + 0.5))) << s;
    EXPECT_EQ(samples[32768], 128);

    // 16384 is exactly half the range: 127.5 rounds up to 128. The value 40000 fits the type but
    // lies above the range's maximum.
    const PlanesUPtr psSource = luminanceRow<std::uint16_t>({16384, 32768, 40000}, SampleRange::forInteger(32768));
    const PlanesUPtr psNarrow = ConvertToColorSpace(psSource->view, CS_Luminance_16u_ps, CS_Luminance_8u);
    // Above the ps range the sample lands on the destination's maximum.
    EXPECT_EQ(row<std::uint8_t>(psNarrow->view), (std::vector<std::uint8_t>{128, 255, 255}));
    const PlanesUPtr psFloat = ConvertToColorSpace(psSource->view, CS_Luminance_16u_ps, CS_Luminance_32f);
    EXPECT_EQ(row<float>(psFloat->view), (std::vector<float>{0.5f, 1.0f, 1.0f}));
}

TEST_F(ColorSpaceTest, FloatSamplesMapOntoIntegerRangesAndBack)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 0.5 is step 127.5 and rounds up; the float just below it rounds down.
    const float belowHalf = std::nextafter(0.5f, 0.0f);
    const PlanesUPtr floats = luminanceRow<float>({0.25f, 0.5f, 1.0f, -0.5f, 1.5f, nan, belowHalf, -0.0f, inf, -inf},
                                                  SampleRange::forFloat32());
    const PlanesUPtr bytes = ConvertToColorSpace(floats->view, CS_Luminance_32f, CS_Luminance_8u);
    // 0.25 * 255 is 63.75 and gives 64. Values below 0 and above 1, the infinities included, land
    // on the ends of the range, and NaN becomes 0.
    EXPECT_EQ(row<std::uint8_t>(bytes->view), (std::vector<std::uint8_t>{64, 128, 255, 0, 255, 0, 127, 0, 255, 0}));
    const PlanesUPtr words = ConvertToColorSpace(floats->view, CS_Luminance_32f, CS_Luminance_16u);
    // 0.5 * 65535 is 32767.5, a tie that rounds up as it does for 8 bits.
    EXPECT_EQ(row<std::uint16_t>(words->view)[1], 32768);
    const PlanesUPtr psWords = ConvertToColorSpace(floats->view, CS_Luminance_32f, CS_Luminance_16u_ps);
    EXPECT_EQ(row<std::uint16_t>(psWords->view)[2], 32768);

    const PlanesUPtr eight = luminanceRow<std::uint8_t>({51, 128}, range8());
    const PlanesUPtr fromEight = ConvertToColorSpace(eight->view, CS_Luminance_8u, CS_Luminance_32f);
    EXPECT_TRUE(fromEight->view.range.isFloat);
    // A float range stores its limits as bit patterns, so the maximum is compared with the bits of
    // 1.0f, not with the number 1.
    EXPECT_EQ(fromEight->view.range.maxValue, SampleRange::bitsOf(1.0f));
    // 51 / 255 is 0.2 and 128 / 255 is about 0.50196081; both must be the exact nearest floats.
    EXPECT_EQ(row<float>(fromEight->view), (std::vector<float>{0.2f, 0.50196081f}));
    const PlanesUPtr sixteen = luminanceRow<std::uint16_t>({32768}, SampleRange::forInteger(65535));
    // Full scale is 65535, so 32768 lies slightly above one half; in the ps range below, 16384 /
    // 32768 is exactly one half.
    EXPECT_EQ(row<float>(ConvertToColorSpace(sixteen->view, CS_Luminance_16u, CS_Luminance_32f)->view)[0],
              0.50000763f);
    const PlanesUPtr sixteenPs = luminanceRow<std::uint16_t>({16384}, SampleRange::forInteger(32768));
    EXPECT_EQ(row<float>(ConvertToColorSpace(sixteenPs->view, CS_Luminance_16u_ps, CS_Luminance_32f)->view)[0], 0.5f);
}

TEST_F(ColorSpaceTest, EveryEightBitRgbSampleGoesToFloatAndBackUnchanged)
{
    // Rows of 783 samples end off the vector width, and 37 rows are split
    // over the workers; every value 0 ... 255 lands in every column phase.
    constexpr std::uint32_t Width = 261;
    constexpr std::uint32_t Height = 37;
    CPUAlignedRecycledPlanes rgb;
    allocateInterleaved(rgb, Width, Height, 3);
    // Returning std::uint8_t makes setSample deduce a one-byte sample. 3 * x + c is the sample's
    // index in its row, and the sum wraps at 256; 11 * y shifts the sequence from row to row.
    const auto valueAt = [](std::uint32_t x, std::uint32_t y, std::size_t c) {
        return std::uint8_t(3 * x + c + 11 * y);
    };
    for (std::uint32_t y = 0; y < Height; ++y)
        for (std::uint32_t x = 0; x < Width; ++x)
            for (std::size_t c = 0; c < 3; ++c)
                setSample(rgb.view, x, y, c, valueAt(x, y, c));

    const PlanesUPtr wide = ConvertToColorSpace(rgb.view, CS_RGB_8u, CS_RGB_32f);
    ASSERT_TRUE(wide);
    const PlanesUPtr narrow = ConvertToColorSpace(wide->view, CS_RGB_32f, CS_RGB_8u);
    ASSERT_TRUE(narrow);
    for (std::uint32_t y = 0; y < Height; ++y)
        for (std::uint32_t x = 0; x < Width; ++x)
            for (std::size_t c = 0; c < 3; ++c) {
                const std::uint8_t value = valueAt(x, y, c);
                // Exact equality with the division is required; a kernel whose result is off by
                // one float step fails here.
                ASSERT_EQ(sampleAt<float>(wide->view, x, y, c), float(value) / 255.0f) << x << ", " << y;
                ASSERT_EQ(sampleAt<std::uint8_t>(narrow->view, x, y, c), value) << x << ", " << y;
            }
    // 3 * 85 = 255, so this pixel's first channel holds the largest value and must reach exactly
    // 1.
    EXPECT_EQ(sampleAt<float>(wide->view, 85, 0, 0), 1.0f); // 255
    EXPECT_EQ(sampleAt<float>(wide->view, 0, 0, 0), 0.0f);
}

TEST_F(ColorSpaceTest, NothingToDoGivesNoPlaneSetAndKeepsTheCallersOne)
{
    const PlanesUPtr source = luminanceRow<std::uint16_t>({1, 2}, SampleRange::forInteger(65535));
    // Null means that the source can be used as it is; it does not signal an error, so callers
    // have to test the result before using it.
    EXPECT_FALSE(ConvertToColorSpace(source->view, CS_Luminance_16u, CS_Luminance_16u));
    // The ps variant has the same depth: nothing is rescaled.
    EXPECT_FALSE(ConvertToColorSpace(source->view, CS_Luminance_16u, CS_Luminance_16u_ps));
    PlanesUPtr owned = luminanceRow<std::uint8_t>({7}, range8());
    // The address is kept to show that the caller still owns the same object, not an equal copy.
    CPUAlignedRecycledPlanes* const before = owned.get();
    ConvertToColorSpaceInPlace(owned, CS_Luminance_8u, CS_Luminance_8u);
    EXPECT_EQ(owned.get(), before);
}

TEST_F(ColorSpaceTest, AColourModelChangeKeepsTheSourceRange)
{
    CPUAlignedRecycledPlanes rgb;
    allocateInterleaved(rgb, 2, 2, 3, 2, {}, {}, SampleRange::forInteger(65535));
    const std::uint16_t white[3] = {65535, 65535, 65535};
    rgb.view.fillPixels(white);
    // The target names the ps variant, but its depth equals the source's, so just the colour model
    // step runs. The samples stay on the 65535 scale and the range says so.
    const PlanesUPtr psLuminance = ConvertToColorSpace(rgb.view, CS_RGB_16u, CS_Luminance_16u_ps);
    EXPECT_EQ(psLuminance->view.range.maxValue, 65535u);
    EXPECT_EQ(sampleAt<std::uint16_t>(psLuminance->view, 1, 1, 0), 65535);

    // No depth bits: the colour model changes at the source's depth.
    const PlanesUPtr cmyk = ConvertToColorSpace(rgb.view, CS_RGB_16u, CS_CMYK_16u & ~ColorSpaceDepthMask);
    EXPECT_EQ(cmyk->view.bytesPerSample, 2u);
    EXPECT_EQ(cmyk->view.samplesPerPixel, 4u);
}

TEST_F(ColorSpaceTest, DepthThenColourModelInOneCall)
{
    CPUAlignedRecycledPlanes rgb;
    allocateInterleaved(rgb, 3, 2, 3);
    const std::uint8_t grey[3] = {51, 51, 51};
    rgb.view.fillPixels(grey);
    // The samples are first scaled to floats, 51 / 255 = 0.2, and then weighted. Grey has equal
    // channels, so the luminance is 0.2 again, up to the rounding of the weighted sum.
    const PlanesUPtr luminance = ConvertToColorSpace(rgb.view, CS_RGB_8u, CS_Luminance_32f);
    EXPECT_EQ(luminance->view.bytesPerSample, 4u);
    EXPECT_EQ(luminance->view.samplesPerPixel, 1u);
    EXPECT_EQ(luminance->view.pixelStride, 4u);
    EXPECT_TRUE(luminance->view.range.isFloat);
    EXPECT_NEAR(sampleAt<float>(luminance->view, 2, 1, 0), 0.2f, 1e-6f);
    EXPECT_EQ(luminance->view.colorSpace(), CS_Luminance_32f);
    EXPECT_EQ(luminance->alignment, 32u);
    EXPECT_FALSE(luminance->isLocked());

    PlanesUPtr owned = std::make_unique<CPUAlignedRecycledPlanes>();
    owned->createFrom(rgb.view, false);
    ConvertToColorSpaceInPlace(owned, CS_RGB_8u, CS_CMYK_16u);
    EXPECT_EQ(owned->view.colorSpace(), CS_CMYK_16u);
    // 51 widens to 51 * 257 = 13107, and K is what the largest channel leaves of the full range:
    // 65535 - 13107 = 52428.
    EXPECT_EQ(sampleAt<std::uint16_t>(owned->view, 0, 0, 3), 65535 - 51 * 257);
}

TEST_F(ColorSpaceTest, AFailingColourModelStepLeavesTheDepthResultInPlace)
{
    // Declared outside the inner block so that it outlives the plane sets, which give their memory
    // back to it.
    LimitedAlignedByteMemoryAllocator pool;
    setCurrentAllocator(&pool);
    {
        PlanesUPtr owned = std::make_unique<CPUAlignedRecycledPlanes>();
        allocateInterleaved(*owned, 40, 20, 3);
        fillPattern(owned->view);
        // The size of the depth step's result: three float samples make a pixel stride of 12.
        const std::size_t depthBytes =
            owned->bytesNeeded(PlaneLayout::Interleaved, {40, 20}, 12, 4, 3, {}, {}, 63, true);
        // The limit leaves room for exactly that result beside the source, so the first step
        // succeeds and the colour model step is refused. Even with the source's block given back,
        // its 40 * 20 * 3 = 2400 pixel bytes would not hold the 3200 of the float luminance; keep
        // this in mind when changing the sizes.
        pool.setLimit(pool.used() + depthBytes, "refused");

        EXPECT_THROW(ConvertToColorSpace(owned->view, CS_RGB_8u, CS_Luminance_32f), LimitedByteAllocatorException);
        EXPECT_EQ(pool.used(), owned->capacityBytes()); // the finished depth result is gone too

        // The in-place form hands over each finished step, so after the exception the caller owns
        // the float RGB image and no longer the 8-bit one. Its colour space has to be read from
        // the view, as neither code passed in need describe it.
        EXPECT_THROW(ConvertToColorSpaceInPlace(owned, CS_RGB_8u, CS_Luminance_32f), LimitedByteAllocatorException);
        ASSERT_TRUE(owned);
        EXPECT_EQ(owned->view.colorSpace(), CS_RGB_32f);
        // One block is left in the pool, so the 8-bit source has been released.
        EXPECT_EQ(pool.used(), owned->capacityBytes());
    }
    EXPECT_EQ(pool.used(), 0u);
    // The pool is a local variable, so it must stop being the current allocator before the test
    // returns.
    setCurrentAllocator(nullptr);
}

TEST_F(ColorSpaceTest, ConversionsThatDoNotExistAreRefusedBeforeAllocating)
{
    CPUAlignedRecycledPlanes rgb;
    allocateInterleaved(rgb, 4, 4, 3);
    CPUAlignedRecycledPlanes planar;
    allocatePlanar(planar, 4, 4, 3);
    CPUAlignedRecycledPlanes twoChannels;
    allocateInterleaved(twoChannels, 4, 4, 2);
    // Taken after the three images are allocated, so a later difference comes from the conversions
    // alone.
    const std::uint64_t used = defaultAllocator().used();
    struct Case {
        const char* name;
        // A reference, so the plane sets above must outlive the table.
        const View& view;
        ColorSpace source, target;
    };
    // The cases cover depths with no conversion, a planar layout, a code without a name, and views
    // whose channel count contradicts the source code: the last one calls a three-channel image
    // luminance.
    const Case cases[] = {
        {"64-bit target", rgb.view, CS_RGB_8u, (CS_RGB_32f & ~ColorSpaceDepthMask) | 64},
        {"12-bit target", rgb.view, CS_RGB_8u, (CS_RGB_16u & ~ColorSpaceDepthMask) | 12},
        {"planar source", planar.view, CS_RGB_8u, CS_RGB_16u},
        {"two channels", twoChannels.view, CS_Luminance_8u, CS_RGB_8u},
        {"unnamed target", rgb.view, CS_RGB_8u, 0x2408},
        {"RGB from RGB channels", rgb.view, CS_Luminance_8u, CS_RGB_8u},
    };
    for (const Case& c : cases) {
        // A try block is used instead of EXPECT_THROW because the message is examined as well. A
        // conversion that goes through records a failure and the loop carries on with the next
        // case.
        try {
            ConvertToColorSpace(c.view, c.source, c.target);
            ADD_FAILURE() << c.name << " was converted";
        } catch (const UnsupportedColorSpaceConversionError& error) {
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix.
            EXPECT_EQ(std::string(error.message()).rfind("KIR: ", 0), 0u) << c.name;
        }
        EXPECT_EQ(defaultAllocator().used(), used) << c.name;
    }
    PlanesUPtr owned = std::make_unique<CPUAlignedRecycledPlanes>();
    allocatePlanar(*owned, 2, 2, 3);
    CPUAlignedRecycledPlanes* const before = owned.get();
    // The refusal comes before the first step, so unlike a failure between the steps it leaves the
    // caller's original object in place.
    EXPECT_THROW(ConvertToColorSpaceInPlace(owned, CS_RGB_8u, CS_RGB_32f), UnsupportedColorSpaceConversionError);
    EXPECT_EQ(owned.get(), before);
}

} // namespace
