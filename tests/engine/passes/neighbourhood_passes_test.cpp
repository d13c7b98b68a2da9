/*
 * Tests passes that read around each pixel, first through the amounts computed from a record, then
 * through whole passes run on a GL context. The fixture uploads a random colour image and a
 * coarsely stepped height map and keeps CPU copies of both. Each pass test fills a record, run
 * executes it, and expectPixels compares the texels read back with a lambda that recomputes the
 * effect from those copies. The intensities in the pass tests are tied to the 16 x 8 size, so
 * changing one means reworking the other.
 */
#include "GlEngineFixture.h"
#include "GlPixels.h"

#include "engine/passes/neighbourhood_passes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

using namespace sorbex;
using Tev::Test::floatRegion;
using Tev::Test::randomFloats;

namespace {

TEST(NeighbourhoodMembers, AmountsFollowKindSizeAndAngle)
{
    emboss_record emboss{};
    emboss.header.kind = 17;
    emboss.shared = {2.0f, 3.0f, 0};
    emboss.intensity = 4.0f;
    emboss.angle = 0.25f;
    const float shadow[4] = {0.25f, 0.5f, 1.0f, 0.7f};
    std::copy(shadow, shadow + 4, emboss.shadow);
    neighbourhood_uniforms u = neighbourhood_members(reinterpret_cast<const uint8_t*>(&emboss), 9, 7);
    // The angle counts in turns, so 0.25 points along y. The x amount is a cosine that is zero up
    // to rounding, hence the tolerance; the y amount is 4 * 3 * 128 / 256 = 6.
    EXPECT_NEAR(u.a[0], 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(u.a[1], 4.0f * 3.0f * 128.0f / 256.0f);
    EXPECT_FLOAT_EQ(u.d[0], 1.0f / 512);
    EXPECT_FLOAT_EQ(u.d[1], 1.0f / 128);
    // The shadow is kept as 1 - colour, the form the emboss reference below multiplies by. Its
    // alpha of 0.7 is dropped and reads 0.
    EXPECT_FLOAT_EQ(u.shadow[0], 0.75f);
    EXPECT_FLOAT_EQ(u.shadow[2], 0.0f);
    EXPECT_FLOAT_EQ(u.shadow[3], 0.0f);

    struct Case {
        uint8_t kind;
        float angle;
        float a0, a1, s0, s1;
        float input2alpha;
    };
    // Intensity 2, scales (1, 0.5), input 512 x 256.
    const Case cases[] = {
        {14, 0.0f, 4.0f, 1.0f, 0, 0, 0},
        {19, 0.5f, 4.0f, 1.0f, -1.0f, 0.0f, 0},
        {24, 0.0f, 2.0f / 256, 0.0f, 0, 0, 0},
        {27, 0.0f, 2.0f, 1.0f, 0, 0, 0},
        {37, 0.0f, 4.0f, -1.0f, 0, 0, 1},
    };
    // Kinds 14, 19 and 37 scale with the input size: 2 * 1 * 512 / 256 = 4 and 2 * 0.5 * 256 / 256
    // = 1, the second negated for 37 with both switches set. Kind 24 divides by 256 without using
    // the size, and 27 takes intensity times scale as it is. For 19, s is the cosine and sine of
    // the angle, so half a turn gives (-1, 0).
    for (const Case& c : cases) {
        one_to_color_record r{};
        r.header.kind = c.kind;
        r.shared = {1.0f, 0.5f, 0};
        r.intensity = 2.0f;
        if (c.kind == 37) {
            r.switches[0] = r.switches[1] = 1;
            r.alpha_mode = 1;
        } else {
            float angle = c.angle;
            // The record is passed as bytes and read according to its kind, so the angle goes
            // where angled_amount_record has it. one_to_color_record must be large enough to
            // contain that place.
            std::memcpy(reinterpret_cast<uint8_t*>(&r) + offsetof(angled_amount_record, angle), &angle, 4);
        }
        u = neighbourhood_members(reinterpret_cast<const uint8_t*>(&r), 9, 8);
        EXPECT_NEAR(u.a[0], c.a0, 1e-5f) << int(c.kind);
        EXPECT_NEAR(u.a[1], c.a1, 1e-5f) << int(c.kind);
        EXPECT_NEAR(u.s[0], c.s0, 1e-5f) << int(c.kind);
        EXPECT_NEAR(u.s[1], c.s1, 1e-5f) << int(c.kind);
        EXPECT_EQ(u.input2alpha, c.input2alpha);
    }
    // 5 passes through while 7 becomes 3, so the wrap value is not simply masked to its low bits.
    EXPECT_EQ(neighbourhood_sampler(7).wrap, 3);
    EXPECT_EQ(neighbourhood_sampler(5).wrap, 5);
    EXPECT_EQ(neighbourhood_sampler(0).filter, 0x11);
    EXPECT_EQ(neighbourhood_sampler(0).mip_mode, 2);
}

using Pixel = std::array<float, 4>;

class NeighbourhoodPasses : public Tev::Test::GlEngineFixture {
protected:
    static constexpr int W = 16, H = 8;

    void SetUp() override
    {
        // The base goes first, since the uploads below use its render.
        GlEngineFixture::SetUp();
        colour = randomFloats(4 * W * H, 31);
        std::mt19937 random(32);
        heights.resize(W * H);
        // Heights are multiples of 1/4, which makes every slope a multiple of 1/8. The warp tests
        // depend on this to get whole-texel offsets.
        for (float& h : heights)
            h = float(random() % 5) / 4.0f;
        colourView = keep(texture_upload(*render, 0x42, colour.data(), floatRegion(4, 4, 3), 15));
        heightView = keep(texture_upload(*render, 0x42, heights.data(), floatRegion(1, 4, 3), 1));
        ASSERT_TRUE(colourView && heightView);
    }

    // The remainder keeps the sign of v, so n is added before the second one: -1 of 16 gives 15
    // when repeating, and 0 when clamped.
    static int wrap(int v, int n, bool repeat) { return repeat ? ((v % n) + n) % n : std::min(std::max(v, 0), n - 1); }
    Pixel colourAt(int x, int y, bool repeat) const
    {
        const size_t i = (size_t(wrap(y, H, repeat)) * W + size_t(wrap(x, W, repeat))) * 4;
        return {colour[i], colour[i + 1], colour[i + 2], colour[i + 3]};
    }
    float heightAt(int x, int y, bool repeat) const
    {
        return heights[size_t(wrap(y, H, repeat)) * W + size_t(wrap(x, W, repeat))];
    }
    // Central difference of the heights, halved.
    std::array<float, 2> slope(int x, int y, bool repeat) const
    {
        return {(heightAt(x + 1, y, repeat) - heightAt(x - 1, y, repeat)) * 0.5f,
                (heightAt(x, y + 1, repeat) - heightAt(x, y - 1, repeat)) * 0.5f};
    }

    // Sets size and depth itself, so callers choose kind and amounts. The height map becomes the
    // second input when twoInputs is true. Without a result the test is marked failed and zeros of
    // full length come back.
    template <typename Record>
    std::vector<float> run(Record& record, bool twoInputs, texture_view* first)
    {
        record.header.size = 0x43;
        record.header.depth = 3;
        scheduler_node node;
        node.params = reinterpret_cast<uint8_t*>(&record);
        node.inputs[0] = {input_slot_result, 0, first};
        if (twoInputs)
            node.inputs[1] = {input_slot_result, 1, heightView};
        node_result results[1];
        node_pass_state state{context, nullptr, results};
        run_node_pass(state, node, 0);
        texture_view* view = keep(results[0].view);
        std::vector<float> out(4 * W * H);
        if (view)
            texture_read_back(*render, *view, out.data(), floatRegion(4, 4, 3), 15);
        else
            ADD_FAILURE() << "no result for kind " << int(record.header.kind);
        return out;
    }

    // A failed ASSERT leaves just this function: the first wrong channel ends one comparison, and
    // the test goes on to its next pass.
    void expectPixels(const std::vector<float>& out, const std::function<Pixel(int, int)>& reference,
                      const char* what)
    {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const Pixel e = reference(x, y);
                for (int c = 0; c < 4; ++c)
                    ASSERT_NEAR(out[(size_t(y) * W + x) * 4 + c], e[c], 1e-3f)
                        << what << " at " << x << "," << y << " channel " << c;
            }
    }

    std::vector<float> colour, heights;
    texture_view* colourView = nullptr;
    texture_view* heightView = nullptr;
};

TEST_F(NeighbourhoodPasses, WarpsReadTheFirstInputWhereTheHeightsSendThem)
{
    // Intensities chosen so that every offset is a whole number of texels.
    amount_record slopeWarp{};
    // 128 * 1 * 16 / 256 and 128 * 2 * 8 / 256 both give 8 texels per unit of slope. Heights of 1
    // and 0.25 on either side make a slope of 0.375 and so an offset of 3.
    slopeWarp.header.kind = 15;
    slopeWarp.shared = {1.0f, 2.0f, 3};
    slopeWarp.intensity = 128.0f;
    expectPixels(run(slopeWarp, true, colourView),
                 [&](int x, int y) {
                     const auto g = slope(x, y, true);
                     return colourAt(x + int(std::lround(g[0] * 8)), y + int(std::lround(g[1] * 8)), true);
                 },
                 "slope warp");

    angled_amount_record turned{};
    turned.header.kind = 19;
    turned.shared = {1.0f, 2.0f, 3};
    turned.intensity = 128.0f;
    // A quarter turn sends the slope (gx, gy) to (-gy, gx).
    turned.angle = 0.25f;
    expectPixels(run(turned, true, colourView),
                 [&](int x, int y) {
                     const auto g = slope(x, y, true);
                     return colourAt(x - int(std::lround(g[1] * 8)), y + int(std::lround(g[0] * 8)), true);
                 },
                 "turned slope warp");

    angled_amount_record offset{};
    offset.header.kind = 25;
    offset.shared = {1.0f, 1.0f, 3};
    // Here the height itself, not its slope, moves the read along x: 64 * 16 / 256 = 4 texels at
    // height 1, so 0.75 reads 3 to the right. The angle stays 0 from the initialiser.
    offset.intensity = 64.0f;
    expectPixels(run(offset, true, colourView),
                 [&](int x, int y) { return colourAt(x + int(std::lround(heightAt(x, y, true) * 4)), y, true); },
                 "height offset");
}

TEST_F(NeighbourhoodPasses, SharpenNormalMapAndEmbossMatchTheReference)
{
    // The two modes differ at the border texels alone, where a neighbour lies outside the image.
    for (uint8_t wrapByte : {uint8_t(0), uint8_t(3)}) {
        const bool repeat = wrapByte == 3;
        amount_record sharpen{};
        sharpen.header.kind = 27;
        sharpen.shared = {1.0f, 2.0f, wrapByte};
        sharpen.intensity = 0.5f;
        expectPixels(run(sharpen, false, colourView),
                     [&](int x, int y) {
                         Pixel p = colourAt(x, y, repeat), out{};
                         const Pixel l = colourAt(x - 1, y, repeat), r = colourAt(x + 1, y, repeat);
                         const Pixel u = colourAt(x, y - 1, repeat), b = colourAt(x, y + 1, repeat);
                         // Intensity 0.5 times the scales 1 and 2 gives the weights 0.5 across and
                         // 1 down. Nothing is clipped: a 1 among zeros becomes 1 + 0.5 + 1 = 2.5.
                         for (int c = 0; c < 4; ++c)
                             out[c] = p[c] + 0.5f * (p[c] - (l[c] + r[c]) / 2) + 1.0f * (p[c] - (u[c] + b[c]) / 2);
                         return out;
                     },
                     repeat ? "sharpen repeating" : "sharpen clamped");
    }

    one_to_color_record normals{};
    normals.header.kind = 37;
    normals.shared = {1.0f, 1.0f, 3};
    normals.intensity = 8.0f;
    normals.switches[0] = normals.switches[1] = 1;
    normals.alpha_mode = 1;
    // These come to 0.5 and -0.25; the minus matches kind 37 with both switches set in the members
    // test.
    const float ax = 8.0f * 16 / 256, ay = -8.0f * 8 / 256;
    expectPixels(run(normals, false, heightView),
                 [&](int x, int y) {
                     const auto g = slope(x, y, true);
                     // The normal (nx, ny, 1) is brought to unit length and packed from -1..1 into
                     // 0..1, so level ground gives (0.5, 0.5, 1). Alpha carries the height.
                     const float nx = -g[0] * ax, ny = -g[1] * ay;
                     const float length = std::sqrt(nx * nx + ny * ny + 1);
                     return Pixel{nx / length * 0.5f + 0.5f, ny / length * 0.5f + 0.5f, 0.5f / length + 0.5f,
                                  heightAt(x, y, true)};
                 },
                 "normal map");

    emboss_record emboss{};
    emboss.header.kind = 17;
    emboss.shared = {1.0f, 1.0f, 3};
    emboss.intensity = 12.0f;
    emboss.angle = 0.125f;
    const float highlight[4] = {1.0f, 0.9f, 0.5f, 0.8f}, shadow[4] = {0.2f, 0.1f, 0.4f, 1.0f};
    std::copy(highlight, highlight + 4, emboss.highlight);
    std::copy(shadow, shadow + 4, emboss.shadow);
    // An eighth of a turn multiplies 0.75 and 0.375 by about 0.707, giving 0.530 and 0.265.
    const float ex = std::cos(6.2831853f * 0.125f) * 12.0f * 16 / 256;
    const float ey = std::sin(6.2831853f * 0.125f) * 12.0f * 8 / 256;
    expectPixels(run(emboss, true, colourView),
                 [&](int x, int y) {
                     const auto g = slope(x, y, true);
                     const float e = g[0] * ex + g[1] * ey;
                     // The sign of e picks shadow or highlight, so at most one of dark and lit is
                     // above zero.
                     const float dark = std::min(std::max(-e, 0.0f), 1.0f);
                     const float lit = std::min(std::max(e, 0.0f), 1.0f);
                     Pixel p = colourAt(x, y, true);
                     for (int c = 0; c < 3; ++c) {
                         // The shadow multiplies and the highlight screens. A red of 0.5 becomes
                         // 0.5 * (1 - 0.8 * 0.25) = 0.4 at e = -0.25, and 1 - 0.5 * 0.8 = 0.6 at e
                         // = 0.2.
                         const float shaded = p[c] * (1 - (1 - shadow[c]) * dark);
                         p[c] = 1 - (1 - shaded) * (1 - highlight[c] * lit); // the highlight's alpha plays no part
                     }
                     return p;
                 },
                 "emboss");
}

} // namespace
