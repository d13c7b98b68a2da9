/*
 * Tests the conversion of rows between 16-bit and 32-bit floats, and the pixel paths that work on
 * halves. The first two tests run each listed row variant over exhaustive or probing inputs and
 * compare bits with the scalar halfToFloat and floatToHalf. The later ones process an image as
 * halves and again as floats, and expect the half result to equal the narrowed float result.
 * IdentityHalfTransform records the values and calls it receives, which shows whether a row took
 * the half way or the float way.
 */
#include "TestTransforms.h"

#include "colormanagement/BuiltInTransforms.h"
#include "colormanagement/DisplayTransform.h"
#include "colormanagement/HalfRows.h"
#include "colormanagement/PixelFormat.h"
#include "colormanagement/RowKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace Tev::ColorManagement;

namespace {

// Copies the representation, so 1.0f gives 0x3F800000. Comparing bits tells +0 from -0 and lets
// identical NaNs match, neither of which == on floats does.
uint32_t bitsOf(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// The inverse of bitsOf; it can build any pattern, NaNs and subnormals included.
float floatOf(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

struct NamedDecode {
    const char* name;
    HalfToFloatRow row;
};

std::vector<NamedDecode> decodeVariants()
{
    std::vector<NamedDecode> variants = {{"sse2", HalfRowVariants::halfToFloatSSE2()},
                                         {"chosen", &halfRowToFloat}};
    // A null pointer means the F16C variant is not available, and it is then left out of the list
    // instead of failing the test.
    if (HalfToFloatRow f16c = HalfRowVariants::halfToFloatF16C())
        variants.push_back({"f16c", f16c});
    return variants;
}

struct NamedEncode {
    const char* name;
    FloatToHalfRow row;
};

std::vector<NamedEncode> encodeVariants()
{
    // "chosen" is the function the other code calls; listing it beside the explicit variant puts
    // both under the same checks.
    return {{"sse2", HalfRowVariants::floatToHalfSSE2()}, {"chosen", &floatRowToHalf}};
}

// Every half once, stored one byte into the buffer so that no load is aligned.
std::vector<uint8_t> everyHalfAtOddAddress()
{
    std::vector<uint8_t> bytes(1 + 2 * 65536);
    for (uint32_t h = 0; h < 65536; ++h) {
        const uint16_t value = static_cast<uint16_t>(h);
        // The target address is odd, so the value is copied bytewise; storing through a uint16_t
        // pointer would be a misaligned access.
        std::memcpy(&bytes[1 + 2 * h], &value, sizeof value);
    }
    return bytes;
}

// Values on and around every half: exact ones, the ties between neighbours
// (which the encode rounds to even), one float step either side of
// the ties, and values beyond the half range.
std::vector<float> encodeProbes()
{
    std::vector<float> values;
    for (uint32_t h = 0; h < 65536; ++h) {
        const float exact = halfToFloat(static_cast<uint16_t>(h));
        values.push_back(exact);
        const uint32_t bits = bitsOf(exact);
        // Zeros, infinities and NaNs go in as exact values alone. Setting lower mantissa bits on
        // an infinity would make a NaN, not a neighbouring number.
        if (std::isfinite(exact) && (bits & 0x7FFFFFFFu) != 0) {
            // Below 2^-14 the unit is 2^-24 whatever the float exponent.
            const bool subnormal = (h & 0x7C00u) == 0;
            // A normal half keeps 10 of the float's 23 mantissa bits, so 13 are dropped and 0x1000
            // is half a unit. For 1.0 the tie is 0x3F801000, which goes to the even 0x3C00, while
            // one step more gives 0x3C01. For subnormals half a unit is 2^-25; copysign moves away
            // from zero for negative values too. From 2^-24 that gives 1.5 * 2^-24, which rounds
            // to the even pattern 2.
            const uint32_t tie = subnormal ? bitsOf(exact + std::copysign(std::ldexp(1.0f, -25), exact))
                                           : (bits & 0xFFFFE000u) | 0x1000u;
            // Adding or subtracting 1 on the bits is one float step in magnitude for either sign.
            // The last probe, for normal halves, is the final float before the next half:
            // 0x3F801FFF must round up to 0x3C01.
            for (uint32_t b : {tie - 1, tie, tie + 1, bits | 0x1FFFu})
                values.push_back(floatOf(b));
        }
    }
    // The fixed seed gives the same probes in every run, so a failure can be repeated. Raw 32-bit
    // patterns spread over all exponents, unlike a uniform range of values.
    std::mt19937 random(5);
    for (int i = 0; i < 200000; ++i)
        values.push_back(floatOf(static_cast<uint32_t>(random())));
    // 65520 lies halfway between 65504, the largest finite half, and 65536, so it rounds to
    // infinity while 65519.99 still gives 65504. 1e-10 is too small for a half, and 1e-40 is
    // already subnormal as a float.
    for (float f : {1e-10f, -1e-10f, 1e-40f, 65519.99f, 65520.0f, 1e30f, -1e30f, 3.4e38f})
        values.push_back(f);
    return values;
}

} // namespace

TEST(HalfRows, EveryHalfDecodesToTheScalarBitsInEveryVariant)
{
    const std::vector<uint8_t> halves = everyHalfAtOddAddress();
    for (const NamedDecode& variant : decodeVariants()) {
        // 65533 values leave a tail shorter than any vector step.
        for (size_t count : {size_t(65536), size_t(65533)}) {
            std::vector<float> out(count, -1.0f);
            variant.row(halves.data() + 1, out.data(), count);
            size_t mismatches = 0;
            for (uint32_t h = 0; h < count; ++h) {
                // The increment runs only when the bits differ, so all mismatches are counted but
                // no more than five are printed per run. Without the limit a broken variant could
                // print 65536 lines.
                if (bitsOf(out[h]) != bitsOf(halfToFloat(static_cast<uint16_t>(h))) && mismatches++ < 5)
                    ADD_FAILURE() << variant.name << " half 0x" << std::hex << h << " gave 0x" << bitsOf(out[h]);
            }
            EXPECT_EQ(mismatches, 0u) << variant.name;
        }
    }
}

TEST(HalfRows, EncodeGivesTheScalarBitsInEveryVariant)
{
    const std::vector<float> values = encodeProbes();
    for (const NamedEncode& variant : encodeVariants()) {
        // Output starts at byte 1, which makes every store unaligned. Byte 0 keeps its 0xAB unless
        // a variant writes in front of its row.
        std::vector<uint8_t> out(1 + 2 * values.size(), 0xAB);
        variant.row(values.data(), out.data() + 1, values.size());
        EXPECT_EQ(out[0], 0xAB) << variant.name;
        size_t mismatches = 0;
        for (size_t i = 0; i < values.size(); ++i) {
            uint16_t got;
            std::memcpy(&got, &out[1 + 2 * i], sizeof got);
            if (got != floatToHalf(values[i]) && mismatches++ < 5)
                ADD_FAILURE() << variant.name << " float 0x" << std::hex << bitsOf(values[i]) << " gave 0x" << got
                              << " not 0x" << floatToHalf(values[i]);
        }
        EXPECT_EQ(mismatches, 0u) << variant.name;
    }
}

// Half pixels must come out exactly as if each value had been widened to a
// float, run through the float kernel of the same layout and narrowed back.
TEST(HalfRows, HalfPixelsConvertLikeTheirFloatTwins)
{
    // All widths are odd, so a step of two or more pixels leaves a remainder; width 1 has nothing
    // but the remainder.
    const int widths[] = {1, 7, 37};
    std::mt19937 random(11);
    // Both infinities, two NaNs, the smallest subnormals of either sign, the largest subnormal,
    // one, and both zeros. The modulus used below has to equal the length of this array.
    const uint16_t specials[] = {0x7C00, 0xFC00, 0x7E00, 0x7C01, 0x0001, 0x8001, 0x03FF, 0x3C00, 0x0000, 0x8000};
    for (PixelFormat halfFormat = 11; halfFormat <= 14; ++halfFormat) {
        // Formats 11 to 14 hold one to four half channels, and adding 4 to the format gives the
        // float layout with the same number of channels.
        const uint32_t channels = halfFormat - 10;
        for (const auto& transform : {linearsRGBTosRGBTransform(), sRGBToLinearsRGBTransform()}) {
            for (int premultiplied : {0, 1}) {
                for (int width : widths) {
                    const uint32_t rows = 3;
                    const size_t count = static_cast<size_t>(width) * channels * rows;
                    std::vector<uint16_t> halves(count);
                    // Every fifth component is special. Five shares no factor with the channel
                    // counts 1 to 4, so the specials wander through all channels. The remaining
                    // values run from below 0 to above 1 and so cover both ends of a clamp.
                    for (size_t i = 0; i < count; ++i)
                        halves[i] = i % 5 == 0 ? specials[random() % 10]
                                               : floatToHalf(std::uniform_real_distribution<float>(-0.2f, 1.5f)(random));
                    // Widened before the first conversion, because both calls work in place and
                    // the half call overwrites its input.
                    std::vector<float> floats(count);
                    for (size_t i = 0; i < count; ++i)
                        floats[i] = halfToFloat(halves[i]);

                    const float scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
                    const float offset[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                    const TransformRowContext context{transform.get(), static_cast<uint32_t>(width), 0};
                    // Unit scale and zero offset leave the values alone, so the transform and the
                    // premultiplied handling are what is compared. The pitch counts bytes: two per
                    // component here and four in the float call.
                    applyTransformToRows(context, width, rows, halfFormat, premultiplied, premultiplied, scale, offset,
                                         static_cast<int64_t>(width) * channels * 2,
                                         reinterpret_cast<uint8_t*>(halves.data()));
                    applyTransformToRows(context, width, rows, halfFormat + 4, premultiplied, premultiplied, scale,
                                         offset, static_cast<int64_t>(width) * channels * 4,
                                         reinterpret_cast<uint8_t*>(floats.data()));
                    // Results are compared as half bits, since the float result carries more
                    // precision than a half can store. ASSERT ends the test at the first
                    // difference, which would otherwise repeat through many combinations.
                    for (size_t i = 0; i < count; ++i)
                        ASSERT_EQ(halves[i], floatToHalf(floats[i]))
                            << "format " << halfFormat << " premultiplied " << premultiplied << " width " << width
                            << " component " << i;
                }
            }
        }
    }
}

namespace {

// 256 rows of 256 pixels: every half pattern once in every channel, so that
// some rows are already within the clamp, some need it and some hold an
// infinite or NaN colour. Pixel p of the image is (p, p ^ 0x8000, p * 7, p).
std::vector<uint16_t> everyPatternImage(uint32_t channels)
{
    std::vector<uint16_t> halves(65536 * channels);
    for (uint32_t p = 0; p < 65536; ++p) {
        // Each lane is a permutation of the 65536 patterns: flipping the sign bit is reversible,
        // and so is multiplying by the odd number 7 modulo 65536. Pixel 10000 has 70000 - 65536 =
        // 4464 in its third lane.
        const uint16_t lanes[4] = {static_cast<uint16_t>(p), static_cast<uint16_t>(p ^ 0x8000),
                                   static_cast<uint16_t>(p * 7), static_cast<uint16_t>(p)};
        // A two-channel pixel takes its second value from lane 3 instead of lane 1, so it is
        // stored as (p, p).
        if (channels == 2) {
            halves[2 * p] = lanes[0];
            halves[2 * p + 1] = lanes[3];
        } else {
            for (uint32_t c = 0; c < channels; ++c)
                halves[channels * p + c] = lanes[c];
        }
    }
    return halves;
}

} // namespace

// A transform with a half way sees what the float way would have seen, and
// the stored halves are the float way's, for every pattern, layout and view.
TEST(HalfRows, TheHalfWayClampsAndStoresLikeTheFloatWay)
{
    using Tev::ColorManagement::Test::IdentityHalfTransform;
    for (PixelFormat halfFormat = 11; halfFormat <= 14; ++halfFormat) {
        const uint32_t channels = halfFormat - 10;
        for (int32_t view = DisplayTransform::RGBA; view <= DisplayTransform::Blue; ++view) {
            // A new transform for each combination, as its records build up over calls and would
            // otherwise mix formats and views.
            const auto transform = std::make_shared<IdentityHalfTransform>();
            DisplayTransform display(transform);
            std::vector<uint16_t> halves = everyPatternImage(channels);
            std::vector<float> floats(halves.size());
            for (size_t i = 0; i < halves.size(); ++i)
                floats[i] = halfToFloat(halves[i]);

            const DisplayRowContext context{&display, 256, 0};
            const float scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            const float offset[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            // The view is a template argument and has to be a constant, so the switch turns the
            // loop variable into one of four instantiations.
            auto run = [&](PixelFormat format, int64_t pitch, uint8_t* data) {
                switch (view) {
                case 0: applyDisplayToRows<0>(context, 256, 256, format, 0, 0, scale, offset, pitch, data); break;
                case 1: applyDisplayToRows<1>(context, 256, 256, format, 0, 0, scale, offset, pitch, data); break;
                case 2: applyDisplayToRows<2>(context, 256, 256, format, 0, 0, scale, offset, pitch, data); break;
                default: applyDisplayToRows<3>(context, 256, 256, format, 0, 0, scale, offset, pitch, data); break;
                }
            };
            run(halfFormat, 256 * channels * 2, reinterpret_cast<uint8_t*>(halves.data()));
            // These two checks make sure that both ways were really taken; without them the
            // comparison below could pass with every row going through float.
            EXPECT_GT(transform->halfRows(), 0);
            EXPECT_GT(transform->calls(), 0);
            // Has to be copied before the second run, which appends to the same record. Its size
            // then marks where the values of the float run begin.
            const std::vector<float> throughFloat = transform->seen();
            run(halfFormat + 4, 256 * channels * 4, reinterpret_cast<uint8_t*>(floats.data()));

            size_t mismatches = 0;
            for (size_t i = 0; i < halves.size(); ++i) {
                if (halves[i] != floatToHalf(floats[i]) && mismatches++ < 5)
                    ADD_FAILURE() << "format " << halfFormat << " view " << view << " component " << i << " gave 0x"
                                  << std::hex << halves[i] << " not 0x" << floatToHalf(floats[i]);
            }
            EXPECT_EQ(mismatches, 0u) << "format " << halfFormat << " view " << view;

            // The half way saw, row by row, the halves of what the float way
            // saw; it saw every row but those holding FLT_MAX, which went through float.
            const std::vector<float> allSeen = transform->seen();
            // The transform is handed four floats per pixel whatever the stored channel count, so
            // the float run adds 65536 * 4 values even for one-channel images.
            ASSERT_EQ(allSeen.size(), throughFloat.size() + 65536u * 4);
            std::vector<uint16_t> expected;
            for (size_t row = 0; row < 256; ++row) {
                const auto first = allSeen.begin() + static_cast<ptrdiff_t>(throughFloat.size() + row * 256 * 4);
                // FLT_MAX is what the clamp leaves of an infinity. The largest finite half is
                // 65504, so no finite pixel can produce it, and finding it in a row of 1024 values
                // marks a row that bypassed the half way.
                if (std::find(first, first + 256 * 4, FLT_MAX) != first + 256 * 4)
                    continue;
                for (auto value = first; value != first + 256 * 4; ++value)
                    expected.push_back(floatToHalf(*value));
            }
            EXPECT_EQ(transform->halfSeen(), expected) << "format " << halfFormat << " view " << view;
            // halfSeen holds 1024 values per row, so the row count has to agree with the amount
            // recorded.
            EXPECT_EQ(static_cast<size_t>(transform->halfRows()), expected.size() / (256 * 4));
        }
    }
}

// Rows within the clamp convert where they lie, many in one call; premultiplied
// pixels and scaled or offset channels keep the float way.
TEST(HalfRows, CleanRowsGoInBlocksAndOtherStepsKeepTheFloatWay)
{
    using Tev::ColorManagement::Test::IdentityHalfTransform;
    const uint32_t width = 64;
    const uint32_t height = 40;
    std::vector<uint16_t> image(static_cast<size_t>(width) * height * 4, floatToHalf(0.5f));
    // 4 * width * row is the first component of a row, so this index, 1793, is the second channel
    // of the first pixel in row 7.
    image[4 * width * 7 + 1] = floatToHalf(-0.25f); // row 7 needs the clamp
    image[4 * width * 9 + 3] = floatToHalf(1.5f);   // row 9 as well, in its alpha
    image[4 * width * 11 + 2] = 0x7C00;             // row 11 goes through float
    {
        IdentityHalfTransform transform;
        std::vector<uint16_t> pixels = image;
        transform.applyToPixels(width, height, 14, 0, width * 8, reinterpret_cast<uint8_t*>(pixels.data()));
        // Of the 40 rows, 39 go the half way and row 11 makes the single float call.
        EXPECT_EQ(transform.halfRows(), static_cast<int>(height) - 1);
        EXPECT_EQ(transform.calls(), 1);
        // Row by row this would be 39 calls. Breaking the run at rows 7, 9 and 11 gives six
        // stretches, so a bound of 8 demands grouping without fixing the exact split.
        EXPECT_LT(transform.halfCalls(), 8);
        EXPECT_EQ(pixels[4 * width * 7 + 1], 0);
        EXPECT_EQ(pixels[4 * width * 9 + 3], 0x3C00);
        // The transform sees FLT_MAX in place of the infinity, and narrowing that value overflows
        // to infinity again. As row 11 is the only row sent through float, its third component
        // sits at index 2 of the record.
        EXPECT_EQ(pixels[4 * width * 11 + 2], 0x7C00);
        EXPECT_EQ(transform.seen()[2], FLT_MAX);
    }
    {
        IdentityHalfTransform transform;
        std::vector<uint16_t> pixels = image;
        // The fourth argument marks the pixels as premultiplied. Now no row goes the half way, not
        // even those already within the clamp, and the transform is called once per row.
        transform.applyToPixels(width, height, 14, 1, width * 8, reinterpret_cast<uint8_t*>(pixels.data()));
        EXPECT_EQ(transform.halfCalls(), 0);
        EXPECT_EQ(transform.calls(), static_cast<int>(height));
    }
    {
        const auto transform = std::make_shared<IdentityHalfTransform>();
        DisplayTransform display(transform);
        // An exposure of 1 doubles the colour, 0.5 becoming 1.0, so the scale is no longer 1 and
        // the half way is ruled out.
        display.setExposure(1.0f);
        std::vector<uint16_t> pixels = image;
        display.applyToPixels(width, height, 14, width * 8, reinterpret_cast<uint8_t*>(pixels.data()));
        EXPECT_EQ(transform->halfCalls(), 0);
        EXPECT_EQ(pixels[0], floatToHalf(1.0f));
    }
}
