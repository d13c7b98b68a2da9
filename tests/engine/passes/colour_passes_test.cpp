/*
 * Checks the colour nodes in two stages: first the numbers worked out from a record before
 * anything is drawn, then the pixels that the drawn nodes produce. The drawing tests upload 16 x 8
 * float RGBA images, pass a filled record to run, which goes through run_node_pass, and compare
 * the texture read back with values worked out on the processor. A record needs its header before
 * it reaches run, since kind, size and depth are read from there. One test feeds the result of a
 * node into a second node.
 */
#include "GlEngineFixture.h"
#include "GlPixels.h"

#include "engine/passes/colour_passes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace sorbex;
using Tev::Test::floatRegion;
using Tev::Test::randomFloats;

namespace {

// Log2 width and height share one byte, width in the upper half: 16 x 8 (4 and 3) gives 0x43. In
// the tests below depth 0 stands for 8-bit targets and depth 3 for float.
node_header header(uint8_t kind, unsigned lw, unsigned lh, uint8_t depth)
{
    node_header h;
    h.kind = kind;
    h.size = uint8_t(lw << 4 | lh);
    h.depth = depth;
    return h;
}

// The four channels get the same numbers, so checking one of them is enough for the member test.
// The header stays zero and has to be filled before the record is drawn with.
levels_record levelsRecord(float il, float ih, float mid, float ol, float oh, int32_t clampSwitch)
{
    levels_record r{};
    for (int c = 0; c < 4; ++c) {
        r.input_low[c] = il;
        r.input_high[c] = ih;
        r.mid[c] = mid;
        r.output_low[c] = ol;
        r.output_high[c] = oh;
    }
    r.clamp = clampSwitch;
    return r;
}

TEST(ColourPassMembers, LevelsMidExponentRangeAndClamping)
{
    struct Case {
        float il, ih, mid;
        uint8_t format;
        float low, exponent, scale;
    };
    // For mid 0.25 the slope is (0.25 - 0.5) * 16 = -4 and the exponent 1 / (1 + 4) = 1/5; the
    // input range 0.25 to 0.75 gives the scale 1 / 0.5 = 2. Equal ends give 10000 instead of a
    // division by zero. Format 4 limits the ends -0.5 and 1.5 to 0 and 1, while format 20 keeps
    // them and gets the scale 1 / 2.
    const Case cases[] = {
        {0.0f, 1.0f, 0.5f, 4, 0.0f, 1.0f, 1.0f},
        {0.0f, 1.0f, 0.0f, 4, 0.0f, 1.0f / 9.0f, 1.0f},
        {0.0f, 1.0f, 1.0f, 4, 0.0f, 9.0f, 1.0f},
        {0.0f, 1.0f, 1.7f, 28, 0.0f, 9.0f, 1.0f}, // mid is limited whatever the format
        {0.25f, 0.75f, 0.25f, 4, 0.25f, 1.0f / 5.0f, 2.0f},
        {0.3f, 0.3f, 0.5f, 4, 0.3f, 1.0f, 10000.0f},
        {-0.5f, 1.5f, 0.5f, 20, -0.5f, 1.0f, 0.5f},
        {-0.5f, 1.5f, 0.5f, 4, 0.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        const levels_uniforms u = levels_members(levelsRecord(c.il, c.ih, c.mid, 0, 1, 0), c.format);
        EXPECT_FLOAT_EQ(u.input_low[2], c.low);
        EXPECT_FLOAT_EQ(u.mid_exponent[2], c.exponent) << "mid " << c.mid;
        EXPECT_FLOAT_EQ(u.input_scale[2], c.scale);
        // With the clamp switch off the range runs from minus to plus infinity, so clamping to it
        // changes nothing.
        EXPECT_TRUE(std::isinf(u.range[0]) && u.range[0] < 0 && std::isinf(u.range[1]));
    }
    const levels_uniforms clamped = levels_members(levelsRecord(0, 1, 0.5f, 0, 1, 1), 28);
    EXPECT_EQ(clamped.range[0], 0.0f);
    EXPECT_EQ(clamped.range[1], 1.0f);

    // A slider at 0.5 is neutral and becomes 0. Saturation 1 and lightness 0.25 become 1 and -0.5,
    // which is 2 * v - 1.
    hsl_record hsl{};
    hsl.hue = 0.5f;
    hsl.saturation = 1.0f;
    hsl.lightness = 0.25f;
    float hsls[3];
    hsl_members(hsl, hsls);
    EXPECT_FLOAT_EQ(hsls[0], 0.0f);
    EXPECT_FLOAT_EQ(hsls[1], 1.0f);
    EXPECT_FLOAT_EQ(hsls[2], -0.5f);
}

// Independent reference of the levels mapping of one channel.
float levelsReference(float v, float il, float ih, float mid, float ol, float oh, bool clampRange)
{
    // There is no guard for equal ends here, so il and ih must differ.
    float x = (v - il) / (ih - il);
    if (clampRange)
        x = std::min(std::max(x, 0.0f), 1.0f);
    // For mid 0.35, g is -2.4 and the exponent 1 / 3.4, about 0.294. With the input range 0.1 to
    // 0.8, v = 0.45 gives x = 0.5, which is raised to about 0.816 and lands at about 0.771 in the
    // output range 0.2 to 0.9.
    const float g = (mid - 0.5f) * 16.0f;
    const float exponent = mid < 0.5f ? 1.0f / (1.0f - g) : 1.0f + g;
    // std::pow gives NaN for a negative base with a fractional exponent, so the sign is taken off
    // first and put back afterwards. Without clamping, values below il come this way.
    x = x < 0 ? -std::pow(-x, exponent) : std::pow(x, exponent);
    return ol + (oh - ol) * x;
}

class ColourPasses : public Tev::Test::GlEngineFixture {
protected:
    static constexpr unsigned lw = 4, lh = 3;
    static constexpr size_t pixelCount = size_t(1) << (lw + lh);

    texture_view* upload(const std::vector<float>& rgba)
    {
        return keep(texture_upload(*render, 0x42, rgba.data(), floatRegion(4, lw, lh), 15));
    }

    std::vector<float> read(const texture_view& view, unsigned channels)
    {
        std::vector<float> out(channels * pixelCount);
        texture_read_back(*render, view, out.data(), floatRegion(channels, lw, lh), channels == 4 ? 15 : 1);
        return out;
    }

    // Runs a node through the dispatcher with its inputs as computed views.
    template <typename Record>
    texture_view* run(Record& record, std::initializer_list<texture_view*> inputs)
    {
        // The node holds the address of the caller's record, and the inputs fill its slots in the
        // order given: the channel mix counts on the first view being slot 0 and the second slot
        // 1.
        scheduler_node node;
        node.params = reinterpret_cast<uint8_t*>(&record);
        unsigned i = 0;
        for (texture_view* input : inputs)
            node.inputs[i++] = {input_slot_result, 0, input};
        node_result results[1];
        node_pass_state state{context, nullptr, results};
        run_node_pass(state, node, 0);
        return keep(results[0].view);
    }
};

TEST_F(ColourPasses, LevelsThenGreyScaleMatchTheReferenceInEightBitAndFloat)
{
    const std::vector<float> rgba = randomFloats(4 * pixelCount, 11);
    texture_view* source = upload(rgba);
    ASSERT_NE(source, nullptr);

    struct Case {
        uint8_t depth;
        float tolerance;
        int32_t clampSwitch;
    };
    // Eight-bit results may be off by one and a half steps of 1/255. The float round leaves the
    // clamp off and so covers the unclamped mapping too.
    for (const Case& c : {Case{0, 1.5f / 255, 1}, Case{3, 1e-3f, 0}}) {
        levels_record levels = levelsRecord(0.1f, 0.8f, 0.35f, 0.2f, 0.9f, c.clampSwitch);
        levels.header = header(31, lw, lh, c.depth);
        texture_view* levelled = run(levels, {source});
        ASSERT_NE(levelled, nullptr);

        grayscale_record grey{};
        grey.header = header(6, lw, lh, c.depth);
        grey.use_value = 1;
        // The weights add up to 1, so an error within the tolerance in the levelled pixels grows
        // no larger in the weighted sum.
        const float weights[4] = {0.25f, 0.5f, 0.125f, 0.125f};
        std::memcpy(grey.weights, weights, sizeof weights);
        grey.value = 0.75f;
        texture_view* greyed = run(grey, {levelled});
        ASSERT_NE(greyed, nullptr);
        EXPECT_EQ(view_channel_count(*greyed), 1u);

        const std::vector<float> levelledPixels = read(*levelled, 4);
        const std::vector<float> out = read(*greyed, 1);
        for (size_t p = 0; p < pixelCount; ++p) {
            float sum = 0;
            for (unsigned ch = 0; ch < 4; ++ch) {
                const float expected =
                    levelsReference(rgba[p * 4 + ch], 0.1f, 0.8f, 0.35f, 0.2f, 0.9f, c.clampSwitch != 0);
                ASSERT_NEAR(levelledPixels[p * 4 + ch], expected, c.tolerance) << "depth " << int(c.depth);
                // The sum is built from the reference and not from the pixels read back, so the
                // error of both passes counts; hence the extra 1/255 in the check below.
                sum += expected * weights[ch];
            }
            ASSERT_NEAR(out[p], sum * 0.75f, c.tolerance + 1.0f / 255) << "depth " << int(c.depth);
        }
    }

    // With the switch off the value does not scale the sum.
    grayscale_record plain{};
    // use_value stays 0 from the initialisation. Were the value applied all the same, the result
    // would be a tenth of the red channel.
    plain.header = header(6, lw, lh, 3);
    plain.weights[0] = 1.0f;
    plain.value = 0.1f;
    texture_view* red = run(plain, {source});
    ASSERT_NE(red, nullptr);
    const std::vector<float> out = read(*red, 1);
    for (size_t p = 0; p < pixelCount; ++p)
        ASSERT_NEAR(out[p], rgba[p * 4], 1e-5f);
}

TEST_F(ColourPasses, HslShiftsHueAndMovesSaturationAndLightness)
{
    // Pure primaries and a mid grey with varied alpha.
    std::vector<float> rgba(4 * pixelCount);
    const float colours[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 0.5f}, {0, 0, 1, 0.25f}, {0.6f, 0.2f, 0.4f, 1}};
    for (size_t p = 0; p < pixelCount; ++p)
        std::memcpy(&rgba[p * 4], colours[p % 4], sizeof colours[0]);
    texture_view* source = upload(rgba);

    struct Case {
        float hue, saturation, lightness;
        float expected[4][4];
    };
    // A hue of 8/12 lies 1/6 above neutral, which doubles to a third of a turn and takes (0.6,
    // 0.2, 0.4) to (0.4, 0.6, 0.2). Lightness 1 turns any of these colours white and 0 turns it
    // black; alpha passes through untouched in all five cases.
    const Case cases[] = {
        {0.5f, 0.5f, 0.5f, {{1, 0, 0, 1}, {0, 1, 0, 0.5f}, {0, 0, 1, 0.25f}, {0.6f, 0.2f, 0.4f, 1}}},
        // A third of a turn: red becomes green, green blue, blue red.
        {8.0f / 12.0f, 0.5f, 0.5f, {{0, 1, 0, 1}, {0, 0, 1, 0.5f}, {1, 0, 0, 0.25f}, {0.4f, 0.6f, 0.2f, 1}}},
        // No saturation: the lightness (max + min) / 2 in every channel.
        {0.5f, 0.0f, 0.5f, {{0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.25f},
                            {0.4f, 0.4f, 0.4f, 1}}},
        {0.5f, 0.5f, 1.0f, {{1, 1, 1, 1}, {1, 1, 1, 0.5f}, {1, 1, 1, 0.25f}, {1, 1, 1, 1}}},
        {0.5f, 0.5f, 0.0f, {{0, 0, 0, 1}, {0, 0, 0, 0.5f}, {0, 0, 0, 0.25f}, {0, 0, 0, 1}}},
    };
    for (const Case& c : cases) {
        hsl_record record{};
        record.header = header(29, lw, lh, 3);
        record.hue = c.hue;
        record.saturation = c.saturation;
        record.lightness = c.lightness;
        texture_view* view = run(record, {source});
        ASSERT_NE(view, nullptr);
        const std::vector<float> out = read(*view, 4);
        for (size_t p = 0; p < pixelCount; ++p)
            for (unsigned ch = 0; ch < 4; ++ch)
                ASSERT_NEAR(out[p * 4 + ch], c.expected[p % 4][ch], 1e-3f)
                    << "hue " << c.hue << " sat " << c.saturation << " light " << c.lightness << " pixel " << p;
    }
}

TEST_F(ColourPasses, ChannelMixTakesEachChannelFromTheNamedInput)
{
    const std::vector<float> a = randomFloats(4 * pixelCount, 3);
    const std::vector<float> b = randomFloats(4 * pixelCount, 4);
    texture_view* first = upload(a);
    texture_view* second = upload(b);

    struct Case {
        uint8_t sources[4];
    };
    // Numbers 0 to 3 pick a channel of the first input and 4 to 7 of the second: 5 is channel 1 of
    // the second. The last case names channel 7 twice, so a source may serve several outputs.
    for (const Case& c : {Case{{4, 5, 6, 3}}, Case{{3, 2, 1, 0}}, Case{{7, 0, 7, 4}}}) {
        channel_mix_record record{};
        record.header = header(7, lw, lh, 3);
        std::memcpy(record.sources, c.sources, 4);
        texture_view* view = run(record, {first, second});
        ASSERT_NE(view, nullptr);
        const std::vector<float> out = read(*view, 4);
        for (size_t p = 0; p < pixelCount; ++p)
            for (unsigned ch = 0; ch < 4; ++ch) {
                const unsigned s = c.sources[ch];
                const float expected = s < 4 ? a[p * 4 + s] : b[p * 4 + s - 4];
                ASSERT_NEAR(out[p * 4 + ch], expected, 1e-5f);
            }
    }
}

} // namespace
