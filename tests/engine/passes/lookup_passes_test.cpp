/*
 * Checks the lookup passes in two ways: their helper functions are called directly and compared
 * with values worked out by hand, and whole passes are run on a GL context and read back. For a
 * pass, a test uploads texels, fills a record and gives it to the fixture's run, which wraps it in
 * a scheduler node and returns the result as floats. The expected pixels are computed on the CPU
 * from the same input. Records hold raw pointers to keys or curve bytes, so those must live until
 * run returns.
 */
#include "GlEngineFixture.h"
#include "GlPixels.h"

#include "engine/passes/lookup_passes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace sorbex;
using Tev::Test::floatRegion;
using Tev::Test::randomFloats;

namespace {

// Curve data of `curves`, each either straight and falling (1 - x) or empty.
std::vector<uint8_t> curveData(const std::vector<bool>& falling)
{
    // Curves lie back to back, each a four-byte count followed by that many points. An empty curve
    // is four zero bytes, which the tests below expect to act as y = x.
    std::vector<uint8_t> bytes;
    for (bool f : falling) {
        const uint32_t count = f ? 2 : 0;
        const size_t at = bytes.size();
        bytes.resize(at + 4 + count * sizeof(curve_point));
        std::memcpy(bytes.data() + at, &count, 4);
        if (f) {
            // Taken as x, y pairs, the values sit on y = 1 - x at x = 0, 1/3, 2/3 and 1.
            const curve_point points[2] = {{0, 1, 0, 1, 1.0f / 3, 2.0f / 3}, {1, 0, 2.0f / 3, 1.0f / 3, 1, 0}};
            std::memcpy(bytes.data() + at + 4, points, sizeof points);
        }
    }
    return bytes;
}

TEST(LookupMembers, MappingsAndCurveTables)
{
    float m[2];
    // Scale and offset move 0..1 onto texel centres: 0 goes to 1/2048, the middle of the first of
    // 1024 texels, and 1 to 1 - 1/2048, the middle of the last.
    table_mapping(1024, m);
    EXPECT_FLOAT_EQ(m[0], 1.0f - 1.0f / 1024);
    EXPECT_FLOAT_EQ(m[1], 1.0f / 2048);

    float grm[4];
    // For a 16 x 8 image, axis 0 lets the input run along x, while y has scale 0 and stays at 0.5
    // * 7/8 + 1/16 = 0.5. Axis 1 swaps the roles.
    image_gradient_members(0, 0.5f, 4, 3, grm);
    EXPECT_FLOAT_EQ(grm[0], 1.0f - 1.0f / 16);
    EXPECT_FLOAT_EQ(grm[1], 0.0f);
    EXPECT_FLOAT_EQ(grm[2], 1.0f / 32);
    EXPECT_FLOAT_EQ(grm[3], (1.0f - 1.0f / 8) * 0.5f + 1.0f / 16);
    image_gradient_members(1, 0.25f, 4, 3, grm);
    EXPECT_FLOAT_EQ(grm[1], 1.0f - 1.0f / 8);
    EXPECT_FLOAT_EQ(grm[0], 0.0f);
    EXPECT_FLOAT_EQ(grm[3], 1.0f / 16);
    EXPECT_FLOAT_EQ(grm[2], (1.0f - 1.0f / 16) * 0.25f + 1.0f / 32);

    // Master falling, channels straight, alpha falling: colours fall, alpha
    // falls by its own curve only.
    const std::vector<uint8_t> data = curveData({true, false, false, false, true});
    // Four interleaved channels need four floats per entry. Had alpha gone through the falling
    // master as well, the two falls would cancel and give x instead of 1 - x.
    std::vector<float> table(4 * curve_table_size);
    build_curve_texture_data(data.data(), uint32_t(data.size()), true, table.data());
    for (unsigned i = 0; i < curve_table_size; i += 97) {
        const float x = float(i) / (curve_table_size - 1);
        for (unsigned c = 0; c < 4; ++c)
            EXPECT_NEAR(table[i * 4 + c], 1.0f - x, 2e-3f) << i << " " << c;
    }

    // Damaged data: every cut and a hostile count leave later curves
    // straight and never read past the data.
    for (size_t cut = 0; cut <= data.size(); ++cut) {
        // An exact-size copy, so a read past the cut also leaves the allocation. The last entry is
        // x = 1, where a falling alpha gives 0 and a straight one 1; anything else means a partly
        // read curve was used.
        std::vector<uint8_t> part(data.begin(), data.begin() + long(cut));
        build_curve_texture_data(part.data(), uint32_t(part.size()), true, table.data());
        const float alpha = table[(curve_table_size - 1) * 4 + 3];
        EXPECT_TRUE(alpha == 0.0f || alpha == 1.0f) << cut;
    }
    // The master's count now claims far more points than the bytes hold. The table has one channel
    // here, and a last entry of 1 shows that the straight curve took its place, as the falling one
    // would give 0.
    std::vector<uint8_t> hostile = data;
    const uint32_t huge = 0xFFFFFFFFu;
    std::memcpy(hostile.data(), &huge, 4);
    build_curve_texture_data(hostile.data(), uint32_t(hostile.size()), false, table.data());
    EXPECT_NEAR(table[curve_table_size - 1], 1.0f, 1e-6f);
}

class LookupPasses : public Tev::Test::GlEngineFixture {
protected:
    static constexpr unsigned lw = 4, lh = 3;
    static constexpr size_t pixelCount = size_t(1) << (lw + lh);

    // Overwrites the record's size, so callers set kind and depth. A missing result is a non-fatal
    // failure and yields zeros of full length, which keeps the caller's indexing in range.
    template <typename Record>
    std::vector<float> run(Record& record, std::initializer_list<texture_view*> inputs, unsigned channels)
    {
        record.header.size = uint8_t(lw << 4 | lh);
        scheduler_node node;
        node.params = reinterpret_cast<uint8_t*>(&record);
        unsigned i = 0;
        for (texture_view* v : inputs)
            node.inputs[i++] = {input_slot_result, 0, v};
        node_result results[1];
        node_pass_state state{context, nullptr, results};
        run_node_pass(state, node, 0);
        texture_view* view = keep(results[0].view);
        std::vector<float> out(channels * pixelCount);
        if (view)
            texture_read_back(*render, *view, out.data(), floatRegion(channels, lw, lh), channels == 4 ? 15 : 1);
        else
            ADD_FAILURE() << "no result for kind " << int(record.header.kind);
        return out;
    }
};

TEST_F(LookupPasses, GradientMapFollowsItsKeysInEveryResultFormat)
{
    const std::vector<float> values = randomFloats(pixelCount, 41);
    texture_view* grey = keep(texture_upload(*render, 0x42, values.data(), floatRegion(1, lw, lh), 1));
    gradient_key keys[2];
    // With keys at 0 and 1 the reference is a plain linear blend: an input of 0.5 gives (0.5, 0.4,
    // 0.5, 0.75).
    const float from[4] = {0.0f, 0.2f, 1.0f, 1.0f}, to[4] = {1.0f, 0.6f, 0.0f, 0.5f};
    keys[0].position = 0;
    keys[1].position = 1;
    std::memcpy(keys[0].colour, from, sizeof from);
    std::memcpy(keys[1].colour, to, sizeof to);
    keys[0].interpolation = keys[1].interpolation = 256;

    struct Case {
        uint8_t kind, depth;
        float tolerance;
    };
    // Depth 0 may be off by one eight-bit step, 1/255. Kind 0 gives one channel, checked against
    // the keys' first components, 0 and 1, so its expected output equals the input.
    for (const Case& c : {Case{1, 0, 1.0f / 255 + 1e-4f}, Case{1, 1, 1e-3f}, Case{1, 3, 1e-3f}, Case{0, 2, 1e-3f},
                          Case{0, 0, 1.0f / 255 + 1e-4f}}) {
        gradient_map_record record{};
        record.header.kind = c.kind;
        record.header.depth = c.depth;
        record.key_count = 2;
        record.keys = keys;
        const unsigned channels = c.kind == 1 ? 4 : 1;
        const std::vector<float> out = run(record, {grey}, channels);
        for (size_t p = 0; p < pixelCount; ++p)
            for (unsigned ch = 0; ch < channels; ++ch)
                ASSERT_NEAR(out[p * channels + ch], from[ch] + (to[ch] - from[ch]) * values[p], c.tolerance)
                    << "kind " << int(c.kind) << " depth " << int(c.depth) << " pixel " << p;
    }
}

TEST_F(LookupPasses, ImageGradientReadsTheRowOrColumnAtItsPosition)
{
    const std::vector<float> image = randomFloats(4 * pixelCount, 42);
    texture_view* gradient = keep(texture_upload(*render, 0x42, image.data(), floatRegion(4, lw, lh), 15));
    std::mt19937 random(43);
    struct Case {
        uint32_t axis;
        unsigned steps;   // texels along the gradient's axis
        unsigned across;  // the fixed row or column
        unsigned acrossSize;
    };
    for (const Case& c : {Case{0, 16, 3, 8}, Case{1, 8, 11, 16}}) {
        std::vector<float> values(pixelCount);
        std::vector<unsigned> picks(pixelCount);
        for (size_t p = 0; p < pixelCount; ++p) {
            // Inputs are whole texel indices over steps - 1, so each lookup hits a texel centre
            // and blends in no neighbour: pick 5 of 16 gives 5/15 * 15/16 + 1/32 = 5.5/16.
            picks[p] = unsigned(random() % c.steps);
            values[p] = float(picks[p]) / float(c.steps - 1);
        }
        texture_view* grey = keep(texture_upload(*render, 0x42, values.data(), floatRegion(1, lw, lh), 1));
        dynamic_gradient_record record{};
        record.header.kind = 39;
        record.header.depth = 3;
        record.axis = c.axis;
        // The fixed coordinate hits a centre too: row 3 of 8 gives 3/7 * 7/8 + 1/16 = 3.5/8.
        record.position = float(c.across) / float(c.acrossSize - 1);
        const std::vector<float> out = run(record, {grey, gradient}, 4);
        for (size_t p = 0; p < pixelCount; ++p) {
            const size_t x = c.axis == 0 ? picks[p] : c.across;
            const size_t y = c.axis == 0 ? c.across : picks[p];
            for (unsigned ch = 0; ch < 4; ++ch)
                ASSERT_NEAR(out[p * 4 + ch], image[(y * 16 + x) * 4 + ch], 1e-3f) << "axis " << c.axis;
        }
    }
}

TEST_F(LookupPasses, CurvesMapEveryChannel)
{
    const std::vector<float> rgba = randomFloats(4 * pixelCount, 44);
    texture_view* source = keep(texture_upload(*render, 0x42, rgba.data(), floatRegion(4, lw, lh), 15));

    const std::vector<uint8_t> single = curveData({true});
    curve_record grey{};
    grey.header.kind = 44;
    grey.header.depth = 3;
    grey.curve_data = single.data();
    grey.curve_bytes = uint32_t(single.size());
    std::vector<float> out = run(grey, {source}, 1);
    // A one-channel result of a four-channel input maps its red channel.
    for (size_t p = 0; p < pixelCount; ++p)
        ASSERT_NEAR(out[p], 1.0f - rgba[p * 4], 1e-3f);

    // Falling master and straight channels; alpha keeps its own straight
    // curve.
    const std::vector<uint8_t> five = curveData({true, false, false, false, false});
    curve_record colour{};
    colour.header.kind = 45;
    colour.header.depth = 3;
    colour.curve_data = five.data();
    colour.curve_bytes = uint32_t(five.size());
    // Together with the table test, where alpha's own curve falls, this shows that the master
    // curve reaches the three colours but not alpha.
    out = run(colour, {source}, 4);
    for (size_t p = 0; p < pixelCount; ++p)
        for (unsigned ch = 0; ch < 4; ++ch)
            ASSERT_NEAR(out[p * 4 + ch], ch < 3 ? 1.0f - rgba[p * 4 + ch] : rgba[p * 4 + 3], 1e-3f) << p;
}

} // namespace
