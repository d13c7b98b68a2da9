// The distance pass against brute-force nearest-seed distances computed
// here: shapes on a plain and on a tiling image, anisotropic scales, a wide
// node that floods in 32-bit floats, and the colour variant with its mask.
#include "GlEngineFixture.h"
#include "GlPixels.h"

#include "engine/passes/transform_passes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace sorbex;
using Tev::Test::floatRegion;
using Tev::Test::randomFloats;

namespace {

TEST(DistancePlan, FloodFormatAndStepsFollowTheLargerSide)
{
    struct Case {
        unsigned lw, lh;
        uint8_t format;
        unsigned draws;
        float finalStep;
    } cases[] = {
        {10, 9, format_rg16f, 8, 1.0f / 1024}, // last flood step 2^-9
        {11, 3, format_rg32f, 9, 1.0f / 2048},
        {6, 6, format_rg16f, 4, 1.0f / 64},
        {1, 0, format_rg16f, 0, 0.25f},
        {0, 0, format_rg16f, 0, 0.25f},
    };
    for (const Case& c : cases) {
        const distance_plan plan = distance_plan_for(c.lw, c.lh);
        EXPECT_EQ(plan.flood_format, c.format) << c.lw << "x" << c.lh;
        EXPECT_EQ(plan.flood_draws, c.draws) << c.lw << "x" << c.lh;
        EXPECT_FLOAT_EQ(plan.final_step, c.finalStep) << c.lw << "x" << c.lh;
    }
}

struct Seed {
    int x, y;
};

class DistancePass : public Tev::Test::GlEngineFixture {
protected:
    // A grey image whose seeds are 1 and the rest 0.
    std::vector<float> seedImage(int w, int h, const std::vector<Seed>& seeds)
    {
        std::vector<float> image(size_t(w) * h, 0.0f);
        for (const Seed& s : seeds)
            image[size_t(s.y * w + s.x)] = 1.0f;
        return image;
    }

    // Nearest and second-nearest seed distances in units of 1/256 of the
    // image divided by the scale; tiling axes measure the shorter way round.
    struct Nearest {
        double first = std::numeric_limits<double>::infinity();
        double second = std::numeric_limits<double>::infinity();
        Seed seed{0, 0};
    };
    static Nearest nearest(int x, int y, int w, int h, const std::vector<Seed>& seeds, const distance_record& r)
    {
        const double sx = 256.0 / (r.x_scale == 0 ? 0.0001 : r.x_scale);
        const double sy = 256.0 / (r.y_scale == 0 ? 0.0001 : r.y_scale);
        Nearest n;
        for (const Seed& s : seeds) {
            double du = double(s.x - x) / w, dv = double(s.y - y) / h;
            if (r.tiling & 1)
                du -= std::round(du);
            if (r.tiling & 2)
                dv -= std::round(dv);
            const double d = std::hypot(du * sx, dv * sy);
            if (d < n.first) {
                n.second = n.first;
                n.first = d;
                n.seed = s;
            } else if (d < n.second) {
                n.second = d;
            }
        }
        return n;
    }

    texture_view* run(distance_record& r, unsigned kind, unsigned lw, unsigned lh, texture_view* seeds,
                      texture_view* colours = nullptr)
    {
        r.header.kind = uint8_t(kind);
        r.header.size = uint8_t(lw << 4 | lh);
        r.header.depth = 3;
        scheduler_node node;
        node.params = reinterpret_cast<uint8_t*>(&r);
        node.inputs[0] = {input_slot_result, 0, seeds};
        if (colours)
            node.inputs[1] = {input_slot_result, 1, colours};
        node_result results[1];
        node_pass_state state{context, nullptr, results};
        run_node_pass(state, node, 0);
        texture_view* view = keep(results[0].view);
        EXPECT_NE(view, nullptr);
        return view;
    }

    void expectDistances(distance_record& r, unsigned lw, unsigned lh, const std::vector<Seed>& seeds)
    {
        const int w = 1 << lw, h = 1 << lh;
        const std::vector<float> image = seedImage(w, h, seeds);
        texture_view* input = keep(texture_upload(*render, 0x42, image.data(), floatRegion(1, lw, lh), 1));
        ASSERT_NE(input, nullptr);
        texture_view* view = run(r, 42, lw, lh, input);
        ASSERT_NE(view, nullptr);
        std::vector<float> out(size_t(w) * h);
        texture_read_back(*render, *view, out.data(), floatRegion(1, lw, lh), 1);
        // Jump flooding now and then settles on a seed slightly farther than
        // the nearest: every distance is within one pixel's length (along
        // the axis with the longer pixels) and nearly all are exact.
        const double pixel = std::max(256.0 / (r.x_scale == 0 ? 0.0001 : r.x_scale) / w,
                                      256.0 / (r.y_scale == 0 ? 0.0001 : r.y_scale) / h);
        int exact = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double d = nearest(x, y, w, h, seeds, r).first;
                const double value = out[size_t(y * w + x)];
                const double expected = 1.0 - d / r.max_distance;
                ASSERT_LE(value, expected + 2e-4) << "never nearer than the nearest seed, at " << x << "," << y;
                ASSERT_GE(value, expected - std::min(pixel, 0.05 * d) / r.max_distance - 2e-4)
                    << "pixel " << x << "," << y << " distance " << d;
                exact += value >= expected - 2e-4;
            }
        EXPECT_GE(exact, w * h * 98 / 100);
    }
};

TEST_F(DistancePass, DistanceToAFewShapesMatchesTheNearestSeed)
{
    std::vector<Seed> seeds;
    for (int i = 0; i < 12; ++i)
        seeds.push_back({10 + i, 12}); // a bar
    for (int y = 36; y < 44; ++y)      // a disc
        for (int x = 40; x < 48; ++x)
            if ((x - 43.5) * (x - 43.5) + (y - 39.5) * (y - 39.5) < 14)
                seeds.push_back({x, y});
    seeds.push_back({5, 58});
    seeds.push_back({58, 6});
    seeds.push_back({30, 30});
    distance_record r;
    r.max_distance = 80.0f;
    expectDistances(r, 6, 6, seeds);
}

TEST_F(DistancePass, TilingMeasuresAcrossTheEdgesAndScalesStretchTheAxes)
{
    // Every pixel lies within reach of the flood (just under half the image
    // along each axis) of its nearest seed.
    const std::vector<Seed> seeds = {{5, 3},   {28, 8},  {50, 2},  {12, 27}, {35, 30},
                                     {58, 25}, {3, 50},  {25, 55}, {47, 45}, {61, 62}};
    struct Case {
        int tiling;
        float xScale, yScale;
    } cases[] = {{3, 1.0f, 1.0f}, {1, 1.0f, 0.5f}, {2, 2.0f, 1.0f}, {0, 0.7f, 1.3f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "tiling " << c.tiling << " scales " << c.xScale << ", " << c.yScale);
        distance_record r;
        r.tiling = c.tiling;
        r.x_scale = c.xScale;
        r.y_scale = c.yScale;
        r.max_distance = 60.0f;
        expectDistances(r, 6, 6, seeds);
    }
}

TEST_F(DistancePass, ZeroXScaleMeasuresWithinColumnsOnly)
{
    // Two seeds in every column, at varying rows: with the x scale taken as
    // 0.0001 each pixel's nearest seed is one in its own column.
    std::vector<Seed> seeds;
    for (int x = 0; x < 32; ++x) {
        seeds.push_back({x, 4 + (x * 7) % 6});
        seeds.push_back({x, 20 + (x * 5) % 7});
    }
    distance_record r;
    r.x_scale = 0.0f;
    r.max_distance = 300.0f;
    expectDistances(r, 5, 5, seeds);
}

TEST_F(DistancePass, WideNodeFloodsInFloatsAndStaysExact)
{
    // 2048 x 8: positions need more precision than half floats hold.
    const std::vector<Seed> seeds = {{3, 1}, {700, 6}, {701, 6}, {1500, 0}, {2047, 7}, {1024, 4}};
    distance_record r;
    r.max_distance = 200.0f;
    r.tiling = 1;
    expectDistances(r, 11, 3, seeds);
}

TEST_F(DistancePass, ColourVariantTakesTheNearestSeedsColourAndMasksWithTheFalloff)
{
    const unsigned lw = 6, lh = 6;
    const int w = 64, h = 64;
    std::mt19937 random(17);
    std::vector<Seed> seeds;
    for (int i = 0; i < 14; ++i)
        seeds.push_back({int(random() % w), int(random() % h)});
    const std::vector<float> image = seedImage(w, h, seeds);
    const std::vector<float> colours = randomFloats(size_t(4) * w * h, 18);
    texture_view* input = keep(texture_upload(*render, 0x42, image.data(), floatRegion(1, lw, lh), 1));
    texture_view* colourView = keep(texture_upload(*render, 0x42, colours.data(), floatRegion(4, lw, lh), 15));
    ASSERT_TRUE(input && colourView);
    for (int mask : {0, 1}) {
        SCOPED_TRACE(mask ? "masked" : "unmasked");
        distance_record r;
        r.colour = 1;
        r.mask = mask;
        r.max_distance = 50.0f;
        r.y_scale = 0.8f;
        texture_view* view = run(r, 43, lw, lh, input, colourView);
        ASSERT_NE(view, nullptr);
        std::vector<float> out(size_t(4) * w * h);
        texture_read_back(*render, *view, out.data(), floatRegion(4, lw, lh), 15);
        int compared = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Nearest n = nearest(x, y, w, h, seeds, r);
                if (n.second - n.first < 0.5)
                    continue; // two seeds about as near: either colour is right
                ++compared;
                const float* c = &colours[size_t(n.seed.y * w + n.seed.x) * 4];
                const double falloff = std::clamp(1.0 - n.first / r.max_distance, 0.0, 1.0);
                for (int k = 0; k < 4; ++k) {
                    const double expected = (mask && k == 3) ? c[k] * falloff : c[k];
                    ASSERT_NEAR(out[size_t(y * w + x) * 4 + size_t(k)], expected, 1e-4)
                        << "pixel " << x << "," << y << " channel " << k;
                }
            }
        EXPECT_GT(compared, w * h * 9 / 10);
    }
}

} // namespace
