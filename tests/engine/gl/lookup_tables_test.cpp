/*
 * Checks the tables the engine builds from curves and colour gradients, and the decoding of packed
 * gradient keys. The helpers build a table from points or keys into a buffer pre-filled with a
 * value the builder should overwrite, and each test compares the entries with a formula worked out
 * independently. Curve tables have curve_table_size entries spread over x from 0 to 1, while
 * gradient tables have 2^log2 texels and an encoding number that selects the storage. No GL
 * context is needed.
 */
#include "engine/gl/lookup_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace sorbex;

namespace {

std::vector<float> curve(const std::vector<curve_point>& points)
{
    // The -99 filler lies far outside the expected results, so an entry the builder skips fails
    // its comparison.
    std::vector<float> table(curve_table_size, -99.0f);
    build_curve_table(points.data(), unsigned(points.size()), table.data());
    return table;
}

// Independent reference: y of a cubic Bezier segment at x, t found by
// bisection in double precision (x is monotonic in t for these curves).
double bezierAt(const curve_point& p, const curve_point& q, double x)
{
    // This is the cubic Bernstein form, used once on the x coordinates to find t and once on the y
    // coordinates to evaluate there.
    auto b = [](double a, double b1, double c, double d, double t) {
        const double s = 1 - t;
        return s * s * s * a + 3 * s * s * t * b1 + 3 * s * t * t * c + t * t * t * d;
    };
    // Sixty halvings shrink the interval to about 1e-18, so the error of t is negligible beside
    // the tolerance of the test.
    double lo = 0, hi = 1;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (b(p.x, p.out_x, q.in_x, q.x, mid) < x ? lo : hi) = mid;
    }
    return b(p.y, p.out_y, q.in_y, q.y, lo);
}

TEST(CurveTable, EmptyCurveIsTheIdentityRamp)
{
    const std::vector<float> table = curve({});
    for (unsigned j = 0; j < curve_table_size; ++j)
        EXPECT_FLOAT_EQ(table[j], float(j) * 0.0009775171f) << j;
    // The per-entry check allows a few units of rounding, but the end of the ramp must be exactly
    // 1.
    EXPECT_EQ(table[1023], 1.0f);
}

TEST(CurveTable, OnePointHoldsItsValueEverywhere)
{
    const std::vector<float> table = curve({{0.3f, 0.7f, 0.2f, 0.7f, 0.4f, 0.7f}});
    for (unsigned j = 0; j < curve_table_size; ++j)
        EXPECT_NEAR(table[j], 0.7f, 1e-6f) << j;
}

TEST(CurveTable, HandlesOnTheirPointsGiveStraightSegments)
{
    // With the handles on the end points, x and y follow the same function of t, so y is linear in
    // x. The segments rise from 0 to 1 with slope 2, then fall from 1 to 0.2 over half the range,
    // a slope of -1.6.
    const std::vector<float> table = curve({{0, 0, 0, 0, 0, 0}, {0.5f, 1, 0.5f, 1, 0.5f, 1}, {1, 0.2f, 1, 0.2f, 1, 0.2f}});
    for (unsigned j = 0; j < curve_table_size; ++j) {
        const double x = j / 1023.0;
        const double expected = x <= 0.5 ? 2 * x : 1 - (x - 0.5) * 1.6;
        EXPECT_NEAR(table[j], expected, 2e-3) << j;
    }
}

TEST(CurveTable, CubicSegmentsFollowTheBezier)
{
    // Each row holds the point, its incoming handle and its outgoing handle. A segment uses the
    // outgoing handle of its left point and the incoming handle of its right point.
    const std::vector<curve_point> points = {
        {0, 0, 0, 0, 0.3f, 0.6f},
        {0.6f, 0.5f, 0.45f, 0.9f, 0.75f, 0.1f},
        {1, 1, 0.9f, 0.8f, 1, 1},
    };
    const std::vector<float> table = curve(points);
    for (unsigned j = 0; j < curve_table_size; ++j) {
        const double x = j / 1023.0;
        const double expected = x <= 0.6 ? bezierAt(points[0], points[1], x) : bezierAt(points[1], points[2], x);
        // Newton stops within half a table step of x.
        EXPECT_NEAR(table[j], expected, 4e-3) << j;
    }
}

std::vector<float> gradient4(const std::vector<gradient_key>& keys, unsigned log2)
{
    std::vector<float> out(4u << log2, -1.0f);
    // Encoding 28 writes four floats per texel, which is why the buffer holds 4 << log2 values.
    build_gradient_table(keys.data(), unsigned(keys.size()), out.data(), log2, 28);
    return out;
}

// The default interpolation of 256 makes the segment that starts at this key linear, and 0 makes
// it a smoothstep.
gradient_key key(float position, float r, float g, float b, float a, float interpolation = 256)
{
    gradient_key k;
    k.position = position;
    k.colour[0] = r;
    k.colour[1] = g;
    k.colour[2] = b;
    k.colour[3] = a;
    k.interpolation = interpolation;
    return k;
}

TEST(GradientTable, OneKeyFillsEveryTexel)
{
    const std::vector<float> t = gradient4({key(0.4f, 0.1f, 0.2f, 0.3f, 0.4f)}, 5);
    for (unsigned k = 0; k < 32; ++k)
        for (unsigned c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(t[k * 4 + c], 0.1f * float(c + 1)) << k;
}

TEST(GradientTable, LinearAndSmoothRampsBetweenKeys)
{
    const unsigned log2 = 8, c = 255;
    const std::vector<float> linear = gradient4({key(0, 0, 0, 0, 1), key(1, 1, 0.5f, 0, 1)}, log2);
    for (unsigned k = 0; k <= c; ++k) {
        EXPECT_NEAR(linear[k * 4], k / 255.0, 1e-5) << k;
        // Green runs from 0 to 0.5, hence k / 255 x 0.5 = k / 510.
        EXPECT_NEAR(linear[k * 4 + 1], k / 510.0, 1e-5) << k;
    }
    // Interpolation 0: smoothstep of the position.
    const std::vector<float> smooth = gradient4({key(0, 0, 0, 0, 1, 0), key(1, 1, 1, 1, 1)}, log2);
    for (unsigned k = 0; k <= c; ++k) {
        // Texel k sits at k / 255, so both ends fall on a key. At k = 51, s is 0.2 and the
        // smoothstep gives 2.6 x 0.04 = 0.104.
        const double s = k / 255.0;
        EXPECT_NEAR(smooth[k * 4], (3 - 2 * s) * s * s, 1e-5) << k;
    }
}

TEST(GradientTable, LaterKeyAtTheSamePositionIsIgnored)
{
    const std::vector<float> t =
        gradient4({key(0, 0, 0, 0, 0), key(0.5f, 1, 1, 1, 1), key(0.5f, 0, 1, 0, 1), key(1, 1, 1, 1, 1)}, 4);
    // Texel 7 (position 7/15, just before 0.5) ramps towards the first key at
    // 0.5; nothing ever heads for the ignored green key.
    EXPECT_NEAR(t[7 * 4], (7.0f / 15.0f) / 0.5f, 1e-5f);
    // Texel 8 is at 8/15, just past the duplicate position. Starting from the green key would pull
    // red down towards 0 here, but it stays at 1.
    for (unsigned k = 8; k < 16; ++k)
        EXPECT_FLOAT_EQ(t[k * 4], 1.0f) << k;
}

TEST(GradientTable, OutputEncodings)
{
    const gradient_key red = key(0.5f, 1, 0, 0, 1);
    uint8_t bgra[4 * 4] = {};
    build_gradient_table(&red, 1, bgra, 2, 4);
    EXPECT_EQ(bgra[0], 0);
    EXPECT_EQ(bgra[1], 0);
    // This layout stores blue first, so the red key shows up in the third byte of the texel.
    EXPECT_EQ(bgra[2], 255);
    EXPECT_EQ(bgra[3], 255);

    const gradient_key half = key(0.5f, 0.5f, 0.25f, 0, 1);
    uint16_t rgba16[4 * 2] = {};
    build_gradient_table(&half, 1, rgba16, 1, 12);
    EXPECT_EQ(rgba16[0], 32768); // 0.5 x 65535 + 0.5
    EXPECT_EQ(rgba16[1], 16384);
    uint16_t grey16[2] = {};
    build_gradient_table(&half, 1, grey16, 1, 9);
    // One-channel encodings take the first colour component: 0.5 gives 32768, and the green 0.25
    // plays no part.
    EXPECT_EQ(grey16[1], 32768);
    uint8_t grey8[2] = {};
    build_gradient_table(&half, 1, grey8, 1, 1);
    EXPECT_EQ(grey8[0], 128);
}

// Values outside [0, 1] keep the integer part of their scaled value modulo
// the storage's range (1.2 x 255 + 0.5 = 306 stores 50); a value no 64-bit
// integer holds saturates and NaN stores 0, in every integer encoding (an
// infinite key's texels are inf + (inf - inf) x s, NaN).
TEST(GradientTable, IntegerEncodingsOfValuesOutsideTheRange)
{
    struct Case {
        float value;
        uint8_t byte;
        uint16_t word;
    };
    // Saturating upwards leaves all low bits set, hence 255 and 65535, and saturating downwards
    // leaves them clear, hence 0. For 1.2 the word is 78642 - 65536 = 13106.
    const Case cases[] = {
        {1.2f, 50, uint16_t(78642)},
        {1e30f, 255, 65535},
        {HUGE_VALF, 0, 0},
        {-1e30f, 0, 0},
        {-HUGE_VALF, 0, 0},
        {std::nanf(""), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const gradient_key k = key(0.5f, c.value, c.value, c.value, c.value);
        uint8_t bgra[4 * 2] = {};
        build_gradient_table(&k, 1, bgra, 1, 4);
        uint16_t rgba16[4 * 2] = {};
        build_gradient_table(&k, 1, rgba16, 1, 12);
        uint16_t grey16[2] = {};
        build_gradient_table(&k, 1, grey16, 1, 9);
        uint8_t grey8[2] = {};
        build_gradient_table(&k, 1, grey8, 1, 1);
        for (unsigned t = 0; t < 2; ++t) {
            EXPECT_EQ(bgra[4 * t + 2], c.byte);
            EXPECT_EQ(rgba16[4 * t], c.word);
            EXPECT_EQ(grey16[t], c.word);
            EXPECT_EQ(grey8[t], c.byte);
        }
    }
}

TEST(GradientKeys, PackedEncodingsDecode)
{
    // K = 1, four channels: position 65535, colour bytes, interpolation.
    const uint8_t linear[] = {0xFF, 0xFF, 255, 0, 51, 255, 0x00, 0x80};
    // Byte 51 decodes to 51 / 255 = 0.2, and the last two bytes, 0x8000 in little-endian order,
    // mark the key as linear, reported as 256.
    gradient_key k = decode_gradient_key(linear, 1, 4);
    EXPECT_FLOAT_EQ(k.position, 1.0f);
    EXPECT_NEAR(k.colour[0], 1.0f, 1e-6f);
    EXPECT_NEAR(k.colour[2], 0.2f, 1e-6f);
    EXPECT_EQ(k.interpolation, 256.0f);
    // The three little-endian words are position 32768, colour 32767 and interpolation 32767,
    // which decodes to about 1.
    const uint8_t smooth[] = {0x00, 0x80, 0xFF, 0x7F, 0xFF, 0x7F};
    k = decode_gradient_key(smooth, 1, 1);
    EXPECT_NEAR(k.position, 32768.0f / 65535.0f, 1e-7f);
    EXPECT_NEAR(k.colour[0], 32767.0f / 65535.0f, 1e-7f);
    EXPECT_NEAR(k.interpolation, 1.0f, 1e-4f);

    // K = 3, one channel: floats, a negative interpolation means linear.
    float floats[3] = {0.25f, 0.75f, -1.0f};
    uint8_t bytes[12];
    std::memcpy(bytes, floats, 12);
    k = decode_gradient_key(bytes, 3, 1);
    EXPECT_EQ(k.position, 0.25f);
    EXPECT_EQ(k.colour[0], 0.75f);
    EXPECT_EQ(k.interpolation, 256.0f);

    const std::pair<unsigned, unsigned> sizes[] = {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {0, 1}, {3, 1}, {4, 1}};
    // With four channels, K = 1 takes 2 + 4 + 2 = 8 bytes and K = 3 takes six floats, 24 bytes. K
    // = 4 is not a known encoding and gives 0.
    const size_t expected[] = {6, 8, 20, 24, 4, 12, 0};
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(gradient_key_bytes(sizes[i].first, sizes[i].second), expected[i]) << i;
}

} // namespace
