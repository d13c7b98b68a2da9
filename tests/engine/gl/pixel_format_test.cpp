/*
 * Checks the CPU side of pixel handling, with no OpenGL context: half-float and normalized-integer
 * conversions, level sizes and format tables, region conversion and mip building. Scalar
 * conversions are run over whole value ranges against slow reference functions written in double
 * arithmetic. The region converter is then compared with those same scalar functions, so a fault
 * in a scalar conversion is best looked for in the HalfFloat tests first. Regions are given as
 * log2 width, log2 height and format, with an optional row pitch in bytes.
 */
#include "engine/gl/pixel_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace sorbex;

namespace {

// Exposes the bit pattern, which lets NaNs be compared; memcpy does this without breaking the
// aliasing rules.
uint32_t bitsOf(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Reference decoding of a binary16 pattern, written from the IEEE layout.
double halfValue(uint16_t h)
{
    // A normal pattern is (1024 + m) x 2^(e - 25): 0x3E00 has e = 15 and m = 512, so 1536 / 1024 =
    // 1.5. With e = 0 there is no implicit bit and the step is 2^-24, which meets the smallest
    // normal, 2^-14, without a gap. Double holds every result exactly.
    const int e = (h >> 10) & 31;
    const int m = h & 1023;
    double v;
    if (e == 31)
        v = m ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
    else if (e == 0)
        v = std::ldexp(double(m), -24);
    else
        v = std::ldexp(double(1024 + m), e - 25);
    return (h & 0x8000) ? -v : v;
}

// Reference encoding: nearest, ties away from zero; 65520 and up overflow.
uint16_t referenceHalf(float x)
{
    const uint16_t sign = std::signbit(x) ? 0x8000 : 0;
    if (std::isnan(x))
        return uint16_t(sign | 0x7E00);
    const double a = std::fabs(double(x));
    if (a >= 65520.0)
        return uint16_t(sign | 0x7C00);
    // Below 2^-14 the result is a count of 2^-24 steps. Rounding up to 1024 is fine, since 0x0400
    // is the pattern of the smallest normal half.
    if (a < std::ldexp(1.0, -14))
        return uint16_t(sign | uint16_t(std::floor(std::ldexp(a, 24) + 0.5)));
    // frexp returns a fraction in [0.5, 1), so one is taken off its exponent to get a significand
    // in [1, 2).
    int k = 0;
    std::frexp(a, &k);
    const int e = k - 1;
    const double q = (std::ldexp(a, -e) - 1.0) * 1024.0;
    // The rounded mantissa is added, not or-ed, so that 1024 carries into the exponent. For 1 +
    // 1/2048, q is 0.5, which rounds to 1 and gives 0x3C01.
    return uint16_t(sign | (((e + 15) << 10) + int(std::floor(q + 0.5))));
}

// The largest positive half not above f (rounding toward zero).
uint16_t halfTowardZero(double f)
{
    // Binary search that relies on positive halves having the same order as their bit patterns. f
    // must not be negative; anything above 65504 yields 0x7BFF, the largest finite half.
    uint16_t lo = 0, hi = 0x7BFF;
    while (lo < hi) {
        // Rounding the middle up keeps the loop moving: with hi = lo + 1, a middle rounded down
        // would equal lo and never end.
        const uint16_t mid = uint16_t((lo + hi + 1) / 2);
        if (halfValue(mid) <= f)
            lo = mid;
        else
            hi = uint16_t(mid - 1);
    }
    return lo;
}

} // namespace

TEST(HalfFloat, EveryPatternDecodes)
{
    for (uint32_t h = 0; h < 0x10000; ++h) {
        const float f = half_to_float(uint16_t(h));
        const double expected = halfValue(uint16_t(h));
        // A NaN is unequal even to itself, so these patterns are compared as bits.
        if (std::isnan(expected)) {
            // NaNs keep their payload and sign.
            EXPECT_EQ(bitsOf(f), ((h & 0x8000) << 16) | 0x7F800000u | ((h & 0x3FF) << 13)) << std::hex << h;
        } else {
            ASSERT_EQ(double(f), expected) << std::hex << h;
            // Negative zero equals positive zero, so the comparison above would let 0x8000 lose
            // its sign.
            ASSERT_EQ(std::signbit(f), (h & 0x8000) != 0) << std::hex << h;
        }
    }
}

TEST(HalfFloat, EncodingRoundsToNearestWithTiesAwayFromZero)
{
    // Covers the finite positive halves; the negative ones follow by setting the sign bit,
    // including -0 for h = 0.
    for (uint32_t h = 0; h < 0x7C00; ++h) {
        const float v = float(halfValue(uint16_t(h)));
        ASSERT_EQ(float_to_half(v), h) << std::hex << h;
        ASSERT_EQ(float_to_half(-v), h | 0x8000) << std::hex << h;
        // Midpoint to the next half rounds away from zero; just below it, down.
        const float next = h + 1 < 0x7C00 ? float(halfValue(uint16_t(h + 1))) : 65536.0f;
        // The midpoint needs just one bit more than a half holds, so it is exact in float. After
        // 0x7BFF the next value is taken as 65536, which puts the midpoint at 65520, and h + 1 is
        // then 0x7C00, infinity.
        const float mid = float((double(v) + double(next)) / 2.0);
        ASSERT_EQ(float_to_half(mid), h + 1) << std::hex << h;
        ASSERT_EQ(float_to_half(std::nextafter(mid, 0.0f)), h) << std::hex << h;
    }
    std::mt19937 rng(11);
    for (int i = 0; i < 200000; ++i) {
        uint32_t bits = rng();
        // Keeps the random sign and mantissa but forces a biased exponent of 100 to 149, so
        // magnitudes run from 2^-27 to just under 2^23. That reaches values that vanish to zero,
        // subnormals, normals and overflow.
        bits = (bits & 0x807FFFFFu) | ((100 + rng() % 50) << 23); // around the half range
        float f;
        std::memcpy(&f, &bits, 4);
        ASSERT_EQ(float_to_half(f), referenceHalf(f)) << f;
    }
    struct Case {
        float value;
        uint16_t expected;
    };
    for (const Case c : {Case{65519.0f, 0x7BFF}, Case{65520.0f, 0x7C00}, Case{1.0f + 1.0f / 2048.0f, 0x3C01},
                         Case{-0.0f, 0x8000}, Case{std::numeric_limits<float>::infinity(), 0x7C00},
                         Case{-std::numeric_limits<float>::infinity(), 0xFC00}, Case{1e30f, 0x7C00}})
        EXPECT_EQ(float_to_half(c.value), c.expected) << c.value;
    EXPECT_EQ(float_to_half(std::numeric_limits<float>::quiet_NaN()) & 0x7FFF, 0x7E00);
    EXPECT_EQ(float_to_half(-std::numeric_limits<float>::quiet_NaN()), 0xFE00);
}

TEST(HalfFloat, NormalizedIntegersFromHalves)
{
    for (uint32_t h = 0; h < 0x10000; ++h) {
        const int e = (h >> 10) & 31;
        const int m = h & 1023;
        uint32_t expected16, expected8;
        // Zero and everything with the sign bit, -0 and negative NaNs included, map to 0.
        if (h == 0 || (h & 0x8000)) {
            expected16 = expected8 = 0;
        } else if (h > 0x3BFF) {
            // From 1.0 (0x3C00) upwards the result saturates, for infinity and positive NaNs as
            // well.
            expected16 = 65535;
            expected8 = 255;
        } else {
            // floor(h x 65536) and floor(h x 256), the exponent-0 patterns read
            // with their implicit bit set.
            expected16 = uint32_t(std::floor(std::ldexp(double(1024 + m), e - 9)));
            expected8 = uint32_t(std::floor(std::ldexp(double(1024 + m), e - 17)));
            // The plain formula holds only for normal halves. For h = 1 the implicit bit gives
            // 1025 / 512, floored to 2, while the true value times 65536 floors to 0.
            if (e > 0) {
                EXPECT_EQ(expected16, uint32_t(std::floor(halfValue(uint16_t(h)) * 65536.0)));
                EXPECT_EQ(expected8, uint32_t(std::floor(halfValue(uint16_t(h)) * 256.0)));
            }
        }
        ASSERT_EQ(half_to_unorm16(uint16_t(h)), expected16) << std::hex << h;
        ASSERT_EQ(half_to_unorm8(uint16_t(h)), expected8) << std::hex << h;
    }
    EXPECT_EQ(half_to_unorm16(0x3BFF), 0xFFE0);
    EXPECT_EQ(half_to_unorm16(0x3C00), 0xFFFF);
    EXPECT_EQ(half_to_unorm16(0x8001), 0);
}

TEST(HalfFloat, NormalizedIntegersFromFloatsRoundTrip)
{
    // Each integer must survive the trip through float, so the conversion has to round: a quotient
    // that lands just under its step would otherwise come back one too low.
    for (uint32_t x = 0; x < 65536; ++x)
        ASSERT_EQ(float_to_unorm16(float(double(x) / 65535.0)), x);
    for (uint32_t x = 0; x < 256; ++x)
        ASSERT_EQ(float_to_unorm8(float(double(x) / 255.0)), x);
    EXPECT_EQ(float_to_unorm16(2.0f), 65535);
    EXPECT_EQ(float_to_unorm16(-1.0f), 0);
    // NaN fails every ordered comparison, so a clamp has to be written with care to send it to 0.
    EXPECT_EQ(float_to_unorm16(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(float_to_unorm8(1.5f), 255);
    EXPECT_EQ(float_to_unorm8(-0.1f), 0);
}

TEST(HalfFloat, FastIntegerToHalfTruncates)
{
    EXPECT_EQ(unorm8_to_half_fast(0), 0);
    // The product is formed in float before widening, because the expected half is the truncation
    // of that rounded product, not of the exact x / 255.
    for (uint32_t x = 1; x < 256; ++x)
        ASSERT_EQ(unorm8_to_half_fast(uint8_t(x)), halfTowardZero(double(float(x) * 0.003921569f))) << x;
    EXPECT_EQ(unorm16_to_half_fast(0), 0);
    EXPECT_EQ(unorm16_to_half_fast(1), 0);
    for (uint32_t x = 4; x < 65536; ++x) {
        // Multiplying by 65537 repeats the 16 bits in both halves of a 32-bit word, 0x8000
        // becoming 0x80008000; the largest, 65535 x 65537, is 2^32 - 1 and still fits. That one
        // rounds to 2^32 in float, so 65535 gives exactly 1.0.
        const double value = double(float(uint32_t(x * 65537u))) * std::ldexp(1.0, -32);
        ASSERT_EQ(unorm16_to_half_fast(uint16_t(x)), halfTowardZero(value)) << x;
    }
    EXPECT_EQ(unorm16_to_float(65535), 1.0f);
    for (uint32_t x = 0; x < 65536; ++x)
        ASSERT_NEAR(unorm16_to_float(uint16_t(x)), double(x) / 65535.0, 1e-7);
    EXPECT_NEAR(unorm8_to_float(255), 1.0f, 1e-6);
    EXPECT_EQ(half_average2(0x3C00, 0x4000), 0x3E00); // (1 + 2) / 2 = 1.5
    EXPECT_EQ(half_average4(0x3C00, 0x3C00, 0x4000, 0x4000), 0x3E00);
}

TEST(PixelFormat, SizesOfLevels)
{
    struct Case {
        uint8_t format;
        size_t unitBytes;
        unsigned bits;
    };
    // For block formats the unit is a 4 x 4 block, so 8 bytes are 64 bits over 16 pixels, or 4
    // bits each. Codes that name no format give 0 for both sizes.
    for (const Case c : {Case{format_r8, 1, 8}, Case{format_rg8, 2, 16}, Case{format_rgba8, 4, 32},
                         Case{format_r16, 2, 16}, Case{format_rgba16, 8, 64}, Case{format_rg16f, 4, 32},
                         Case{format_rgba16f, 8, 64}, Case{format_r32f, 4, 32}, Case{format_rgba32f, 16, 128},
                         Case{format_bc1, 8, 4}, Case{format_bc3, 16, 8}, Case{format_bc4, 8, 4},
                         Case{format_bc5, 16, 8}, Case{format_block3, 8, 4}, Case{3, 0, 0}, Case{0x25, 0, 0}}) {
        EXPECT_EQ(bytes_per_unit(c.format), c.unitBytes) << int(c.format);
        EXPECT_EQ(bits_per_pixel(c.format), c.bits) << int(c.format);
    }
    EXPECT_EQ(level_row_pitch(format_r8, 0, 0), 4u) << "a 1x1 level has pitch 4";
    EXPECT_EQ(level_bytes(format_bc1, 1, 1, 0), 8u) << "2x2 BC1: one block";
    // Level 1 of a 2 x 2 image is 1 x 1, which still occupies a whole block.
    EXPECT_EQ(level_bytes(format_bc1, 1, 1, 1), 8u);
    // 8 x 4 RGBA8: levels of 128, 32 (4 x 2 x 4), 8 (2 x 1 x 4), 4 (1 x 1, pitch 4).
    EXPECT_EQ(levels_used(3, 2, 0), 4u);
    EXPECT_EQ(levels_used(3, 2, 2), 2u);
    // The offset of the level after the last is the size of the whole chain, 172 bytes, the same
    // figure cpu_bytes must return below.
    EXPECT_EQ(level_offset(format_rgba8, 3, 2, 4), 128u + 32u + 8u + 4u);
    texture_desc desc;
    desc.log2_width = 3;
    desc.log2_height = 2;
    desc.format = format_rgba8;
    EXPECT_EQ(desc.cpu_bytes(), 172u);
    texture_desc other = desc;
    other.pool_key = 1;
    // Two descriptions that differ in nothing but pool_key must not share a key.
    EXPECT_NE(desc.key(), other.key());
    EXPECT_EQ(desc.key() & 0xFF, 3u);
}

TEST(PixelFormat, ApiCodesAndOpenGlEquivalents)
{
    const std::pair<uint8_t, uint8_t> api[] = {{4, 0},   {1, 12},  {12, 16}, {9, 28},
                                               {20, 80}, {17, 92}, {28, 64}, {25, 76}};
    for (const auto& [internal, code] : api)
        EXPECT_EQ(api_format_from_internal(internal), code) << int(internal);
    // The GL enums are written as numbers, which keeps this test free of any GL header.
    EXPECT_EQ(gl_format_of(format_rgba8).internal_format_srgb, 0x8C43u); // GL_SRGB8_ALPHA8
    EXPECT_EQ(gl_format_of(format_rgba8).layout, 0x80E1u);               // GL_BGRA
    EXPECT_EQ(gl_format_of(format_rgba16f).type, 0x140Bu);               // GL_HALF_FLOAT
    EXPECT_EQ(gl_format_of(format_bc1).internal_format, 0x83F0u);
    EXPECT_EQ(gl_format_of(format_rg8).internal_format, 0u) << "CPU only";
    EXPECT_EQ(default_channel_order(format_rgba8), channel_order_bgra);
    EXPECT_EQ(default_channel_order(format_rgba32f), channel_order_identity);
    EXPECT_EQ(default_channel_order(format_r8), 0);
}

TEST(PixelConverter, EveryValueConversionOfTheTable)
{
    // Sources hold every 8-bit and every 16-bit value, one channel wide.
    std::vector<uint8_t> all8(256);
    for (int i = 0; i < 256; ++i)
        all8[size_t(i)] = uint8_t(i);
    std::vector<uint16_t> all16(65536), allHalf(65536);
    for (uint32_t i = 0; i < 65536; ++i) {
        all16[i] = uint16_t(i);
        allHalf[i] = uint16_t(i);
    }
    // 4 + 4 gives 16 x 16 = 256 pixels, one for each 8-bit value, and 8 + 8 gives 256 x 256 =
    // 65536, one for each 16-bit value.
    pixel_region r8{4, 4, format_r8}, r16{8, 8, format_r16}, rHalf{8, 8, format_r16f};
    pixel_region r16small{4, 4, format_r16}, rHalfSmall{4, 4, format_r16f}, rFloatSmall{4, 4, format_r32f};
    pixel_region r8big{8, 8, format_r8}, rFloatBig{8, 8, format_r32f};

    std::vector<uint16_t> out16(256);
    ASSERT_TRUE(convert_pixels(out16.data(), r16small, 1, all8.data(), r8, 1));
    // Multiplying by 257 repeats the byte, so 255 becomes 65535 and full scale is kept.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(out16[size_t(i)], i * 257);
    std::vector<uint16_t> outHalf(256);
    ASSERT_TRUE(convert_pixels(outHalf.data(), rHalfSmall, 1, all8.data(), r8, 1));
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(outHalf[size_t(i)], unorm8_to_half_fast(uint8_t(i)));
    std::vector<float> outFloat(256);
    ASSERT_TRUE(convert_pixels(outFloat.data(), rFloatSmall, 1, all8.data(), r8, 1));
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(outFloat[size_t(i)], float(i) * 0.003921569f);

    std::vector<uint8_t> out8(65536);
    ASSERT_TRUE(convert_pixels(out8.data(), r8big, 1, all16.data(), r16, 1));
    // Narrowing keeps the high byte and does not round: 0x00FF gives 0.
    for (uint32_t i = 0; i < 65536; ++i)
        ASSERT_EQ(out8[i], i >> 8);
    ASSERT_TRUE(convert_pixels(out8.data(), r8big, 1, allHalf.data(), rHalf, 1));
    for (uint32_t i = 0; i < 65536; ++i)
        ASSERT_EQ(out8[i], half_to_unorm8(uint16_t(i)));
    std::vector<uint16_t> out16big(65536);
    ASSERT_TRUE(convert_pixels(out16big.data(), r16, 1, allHalf.data(), rHalf, 1));
    for (uint32_t i = 0; i < 65536; ++i)
        ASSERT_EQ(out16big[i], half_to_unorm16(uint16_t(i)));
    std::vector<float> outFloatBig(65536);
    ASSERT_TRUE(convert_pixels(outFloatBig.data(), rFloatBig, 1, allHalf.data(), rHalf, 1));
    for (uint32_t i = 0; i < 65536; ++i) {
        const float expected = half_to_float(uint16_t(i));
        // NaNs are skipped because they cannot be compared for equality.
        if (!std::isnan(expected)) {
            ASSERT_EQ(outFloatBig[i], expected);
        }
    }
    // And back from float: to half, to 16-bit, to 8-bit.
    std::vector<uint16_t> back(65536);
    // Every non-NaN half is exact in float, so the way back must restore its pattern bit for bit,
    // signed zeros and infinities included.
    ASSERT_TRUE(convert_pixels(back.data(), rHalf, 1, outFloatBig.data(), rFloatBig, 1));
    for (uint32_t i = 0; i < 65536; ++i) {
        if (!std::isnan(outFloatBig[i])) {
            ASSERT_EQ(back[i], i);
        }
    }
    ASSERT_TRUE(convert_pixels(back.data(), r16, 1, outFloatBig.data(), rFloatBig, 1));
    ASSERT_TRUE(convert_pixels(out8.data(), r8big, 1, outFloatBig.data(), rFloatBig, 1));
    for (uint32_t i = 0; i < 65536; ++i) {
        // No NaN test is needed here: the results are integers, and the inputs, which still
        // include NaNs, negatives and infinities, go through the scalar function too.
        ASSERT_EQ(back[i], float_to_unorm16(outFloatBig[i]));
        ASSERT_EQ(out8[i], float_to_unorm8(outFloatBig[i]));
    }
}

TEST(PixelConverter, ChannelOrdersAndMasks)
{
    // One 8-bit pixel in memory order B, G, R, A (the default of code 4).
    const uint8_t bgra[4] = {10, 20, 30, 40};
    const pixel_region one8{0, 0, format_rgba8};
    const pixel_region oneHalf{0, 0, format_rgba16f};
    uint16_t half[4] = {};
    ASSERT_TRUE(convert_pixels(half, oneHalf, 15, bgra, one8, 15));
    // The converter maps by channel and not by byte position: red is byte 2 of the source but
    // element 0 of the half pixel.
    EXPECT_EQ(half[0], unorm8_to_half_fast(30)) << "red first";
    EXPECT_EQ(half[1], unorm8_to_half_fast(20));
    EXPECT_EQ(half[2], unorm8_to_half_fast(10));
    EXPECT_EQ(half[3], unorm8_to_half_fast(40));

    const float rgba[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    const pixel_region oneFloat{0, 0, format_rgba32f};
    uint8_t out[4] = {};
    ASSERT_TRUE(convert_pixels(out, one8, 15, rgba, oneFloat, 15));
    EXPECT_EQ(out[0], 0) << "blue written first";
    // 0.5 x 255 is 127.5, which rounds up.
    EXPECT_EQ(out[1], 128);
    EXPECT_EQ(out[2], 255);
    EXPECT_EQ(out[3], 255);

    // One channel: blue of the 8-bit pixel into a grey 16-bit pixel, then
    // into the green channel of an identity-ordered 8-bit pixel.
    uint16_t grey = 0;
    // The source mask 4 selects blue, stored in byte 0 of this order, so 10 is widened to 10 x 257
    // = 2570.
    ASSERT_TRUE(convert_pixels(&grey, pixel_region{0, 0, format_r16}, 1, bgra, one8, 4));
    EXPECT_EQ(grey, 10 * 257);
    uint8_t identity[4] = {1, 2, 3, 4};
    pixel_region identityRegion{0, 0, format_rgba8};
    identityRegion.channel_order = channel_order_identity;
    // The target mask 2 selects green, which is byte 1 in identity order; 2570 >> 8 is 10 again.
    ASSERT_TRUE(convert_pixels(identity, identityRegion, 2, &grey, pixel_region{0, 0, format_r16}, 1));
    EXPECT_EQ(identity[0], 1);
    EXPECT_EQ(identity[1], 10) << "only the selected channel is written";
    EXPECT_EQ(identity[2], 3);
    // Block formats are refused.
    EXPECT_FALSE(convert_pixels(out, pixel_region{2, 2, format_bc1}, 15, bgra, one8, 15));
}

TEST(PixelConverter, StraightCopyHonoursPitches)
{
    // 4 x 2 grey pixels with a 6-byte source pitch into a tight destination.
    const uint8_t source[12] = {1, 2, 3, 4, 99, 99, 5, 6, 7, 8, 99, 99};
    pixel_region from{2, 1, format_r8};
    // Each source row has 4 pixels and 2 bytes of padding. The 99s are there to show up in the
    // output if the pitch were ignored and the rows copied as one run.
    from.row_pitch = 6;
    uint8_t destination[8] = {};
    ASSERT_TRUE(convert_pixels(destination, pixel_region{2, 1, format_r8}, 1, source, from, 1));
    const uint8_t expected[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(destination, expected, 8), 0);
}

TEST(MipDownsampler, BoxFiltersEachComponentType)
{
    // 8-bit 2 x 2 -> 1 x 1 rounds: (1 + 2 + 3 + 5 + 1) >> 2 = 3.
    const uint8_t grey[2][4] = {{1, 2, 0, 0}, {3, 5, 0, 0}}; // pitch 4
    pixel_region src{1, 1, format_r8};
    src.row_pitch = 4;
    pixel_region dst{0, 0, format_r8};
    dst.row_pitch = 4;
    uint8_t out[4] = {};
    ASSERT_TRUE(downsample_level(out, dst, grey, src, 15));
    EXPECT_EQ(out[0], 3);
    // 2 x 1 along x: (1 + 2) >> 1.
    const uint8_t row[4] = {1, 2, 0, 0};
    pixel_region wide{1, 0, format_r8};
    wide.row_pitch = 4;
    ASSERT_TRUE(downsample_level(out, dst, row, wide, 15));
    // Two samples are averaged without a rounding term, so 3 >> 1 is 1; the four-sample case above
    // adds 1 before its shift.
    EXPECT_EQ(out[0], 1);
    // 16-bit 1 x 2 along y.
    const uint16_t column[4] = {65535, 0, 1, 0}; // pitch 4 bytes: two pixels per row slot
    // With a pitch of 4 bytes the second row starts at element 2, so the samples are 65535 and 1,
    // and the 0 between them must not be read.
    pixel_region tall{0, 1, format_r16};
    tall.row_pitch = 4;
    uint16_t out16[2] = {};
    pixel_region one16{0, 0, format_r16};
    one16.row_pitch = 4;
    ASSERT_TRUE(downsample_level(out16, one16, column, tall, 15));
    // The sum is 65536, one more than 16 bits hold, so it has to be formed in a wider type to give
    // 32768.
    EXPECT_EQ(out16[0], (65535 + 1) >> 1);
    // Half and float average in floating point.
    const uint16_t halves[4] = {0x3C00, 0x4000, 0x4200, 0x4400}; // 1, 2, 3, 4
    uint16_t outHalf[2] = {};
    ASSERT_TRUE(downsample_level(outHalf, pixel_region{0, 0, format_r16f}, halves, pixel_region{1, 1, format_r16f}, 15));
    // (1 + 2 + 3 + 4) / 4 = 2.5. Averaging the bit patterns instead would go wrong, as the four
    // values span several exponents.
    EXPECT_EQ(outHalf[0], float_to_half(2.5f));
    const float floats[4] = {1, 2, 3, 6};
    float outF = 0;
    ASSERT_TRUE(downsample_level(&outF, pixel_region{0, 0, format_r32f}, floats, pixel_region{1, 1, format_r32f}, 15));
    EXPECT_EQ(outF, 3.0f);
    // A single channel of a four-channel image: only that channel changes.
    const uint8_t quad[16] = {10, 0, 0, 0, 20, 0, 0, 0, 30, 0, 0, 0, 40, 0, 0, 0}; // blue in byte 0
    uint8_t pixel[4] = {7, 7, 7, 7};
    pixel_region q{1, 1, format_rgba8};
    // Mask 4 is blue, which lies in byte 0 in the default order: 101 >> 2 is 25, and green must
    // keep its 7.
    ASSERT_TRUE(downsample_level(pixel, pixel_region{0, 0, format_rgba8}, quad, q, 4));
    EXPECT_EQ(pixel[0], (10 + 20 + 30 + 40 + 1) >> 2);
    EXPECT_EQ(pixel[1], 7);
}

TEST(MipDownsampler, BuildsEveryLevelOfATexture)
{
    texture_desc desc;
    desc.log2_width = 2;
    desc.log2_height = 1; // 4 x 2 grey 8-bit
    desc.format = format_r8;
    std::vector<uint8_t> memory(desc.cpu_bytes(), 0);
    // The levels are 4 x 2, 2 x 1 and 1 x 1. The last two rows hold 2 and 1 bytes but are padded
    // to the pitch of 4, so the levels start at bytes 0, 8 and 12.
    ASSERT_EQ(memory.size(), 8u + 4u + 4u); // pitches 4, 4, 4
    const uint8_t level0[8] = {0, 4, 8, 12, 4, 8, 12, 16};
    std::memcpy(memory.data(), level0, 8);
    // Works in place: level 0 must be filled in beforehand, and the smaller levels are written
    // behind it in the same buffer.
    ASSERT_TRUE(build_cpu_mips(memory.data(), desc, 15));
    // Averages columns 0 and 1 of both rows: 17 >> 2 is 4. The next pixel takes columns 2 and 3,
    // 49 >> 2 = 12.
    EXPECT_EQ(memory[8], (0 + 4 + 4 + 8 + 1) >> 2);
    EXPECT_EQ(memory[9], (8 + 12 + 12 + 16 + 1) >> 2);
    // Each level is built from the one before it, not from level 0, so rounding carries over: (4 +
    // 12) >> 1 = 8.
    EXPECT_EQ(memory[12], (memory[8] + memory[9]) >> 1) << "the last level is 2 x 1 -> 1 x 1";
}
