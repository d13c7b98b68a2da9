/*
 * Checks the blend pass by rendering a random foreground over a random background and comparing
 * each pixel with a processor version of the same formulas. Options describes a blend once: record
 * turns it into the pass's parameters, run wires the textures to the input slots and draws, and
 * expectMatches feeds the same options to blendReference. Separate tests cover the mode table,
 * masks and the agreement of the two drawing paths. The textures are shared by the whole fixture
 * and only read, so a test can run many blends on them.
 */
#include "GlEngineFixture.h"
#include "GlPixels.h"

#include "engine/passes/blend_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

using namespace sorbex;
using Tev::Test::floatRegion;
using Tev::Test::randomFloats;

namespace {

using Pixel = std::array<float, 4>;

// Reference blend of one channel: s foreground, b background.
float blendChannel(int mode, float s, float b)
{
    // Results may leave the range 0 to 1, as 2 * s + b - 1 does for small inputs. Clamping is left
    // to the comparison with 8-bit targets. Mode 7 has no case here because blendReference handles
    // it before calling.
    switch (mode) {
    case 0: return s;
    case 1: return s + b;
    case 2: return b - s;
    case 3: return s * b;
    case 4: return 2 * s + b - 1;
    case 5: return std::max(s, b);
    case 6: return std::min(s, b);
    // The choice depends on the background, not the foreground: b = 0.25 and s = 0.5 give 0.25.
    case 8: return b <= 0.5f ? 2 * s * b : 1 - 2 * (1 - s) * (1 - b);
    case 9: {
        // Both halves give b at s = 0.5, so the curve has no jump there.
        if (s <= 0.5f)
            return b - (1 - 2 * s) * b * (1 - b);
        // The polynomial meets the root at b = 0.25: ((4 - 12) * 0.25 + 4) * 0.25 = 0.5.
        const float d = b <= 0.25f ? ((16 * b - 12) * b + 4) * b : std::sqrt(b);
        return b + (2 * s - 1) * (d - b);
    }
    case 10: return s + b - s * b;
    case 11: return std::fabs(s - b);
    // A zero foreground gives 0 instead of an infinity or NaN.
    case 12: return s == 0 ? 0 : b / s;
    default: return 0;
    }
}

// One blend as a test asks for it. alphaMode 0 keeps the background's alpha, 1 blends alpha like a
// colour, 2 merges the blended colour by alpha, and 3 does that directly for mode 0. colour false
// means one-channel images.
struct Options {
    int mode = 0;
    float opacity = 1;
    unsigned alphaMode = 1;
    bool alphaSwitch = false;
    bool colour = true;
};

// Reference of the whole pass for one pixel; mask 1 when none is used.
Pixel blendReference(const Options& o, const Pixel& s, const Pixel& b, float mask)
{
    // Opacity is limited before the mask is applied, so 1.7 with mask 0.5 gives 0.5 and not 0.85.
    const float k = std::min(std::max(o.opacity, 0.0f), 1.0f) * mask;
    Pixel out{};
    // One-channel images and mode 7 do not merge, whatever the alpha mode says.
    const bool merge = o.colour && o.mode != 7 && o.alphaMode == 2;
    const bool over = merge || (o.mode == 0 && o.alphaMode == 3);
    // A plain mix towards the foreground in all four channels, ignoring the alpha switch: b = 0.2,
    // s = 0.8 and k = 0.7 give 0.62.
    if (o.mode == 7 && !over) {
        for (int c = 0; c < 4; ++c)
            out[c] = b[c] + (s[c] - b[c]) * k;
        return out;
    }
    Pixel blended{};
    // When merging, opacity and mask enter later through a. Using k here as well would apply them
    // twice, turning 0.6 into 0.36.
    const float kMain = merge ? 1.0f : k;
    const float w = (o.colour && o.alphaSwitch) ? kMain * s[3] : kMain;
    for (int c = 0; c < 4; ++c)
        blended[c] = b[c] + (blendChannel(o.mode, s[c], b[c]) - b[c]) * w;
    if (o.colour && o.alphaMode == 0)
        blended[3] = b[3];
    if (!over)
        return blended;
    const float a = k * s[3];
    // With mode 3, s = 0.5, b = 0.8, foreground alpha 0.5, k = 0.6 and the switch off, the product
    // is 0.4 and a is 0.3, so the result is 0.8 - 0.4 * 0.3 = 0.68. Mode 0 takes s itself, which
    // keeps the alpha switch from weighing it a second time.
    for (int c = 0; c < 3; ++c)
        out[c] = b[c] + ((o.mode == 0 ? s[c] : blended[c]) - b[c]) * a;
    // Coverage of both layers: 0.5 over 0.5 gives 0.75.
    out[3] = a + b[3] * (1 - a);
    return out;
}

// The alpha mode can change the program of a mode, as 0 with 1 and 0 with 3 show. Modes outside
// the table, here 13 and -1, get program 0.
TEST(BlendMembers, ModeTableAndMaskRectangle)
{
    EXPECT_EQ(blend_mode_of(0, 1).program, 7u);
    const blend_mode_entry over = blend_mode_of(0, 3);
    EXPECT_EQ(over.program, 6u);
    EXPECT_EQ(over.coefficients[0], 1.0f);
    EXPECT_EQ(blend_mode_of(7, 3).program, 6u);
    EXPECT_EQ(blend_mode_of(7, 3).coefficients[0], 0.0f);
    EXPECT_EQ(blend_mode_of(6, 0).coefficients[0], -1.0f);
    EXPECT_EQ(blend_mode_of(12, 0).program, 8u);
    EXPECT_EQ(blend_mode_of(12, 0).coefficients[0], 0.0f);
    EXPECT_EQ(blend_mode_of(13, 0).program, 0u);
    EXPECT_EQ(blend_mode_of(-1, 0).program, 0u);

    // Rectangle edges are fractions of 32768 and the sizes are log2, so the target is 256 x 16:
    // 8192 is a quarter and gives 64, 24576 gives 192. The scissor holds edges, not a width and
    // height.
    const uint32_t rect[4] = {8192, 0, 24576, 32768};
    int32_t scissor[4];
    blend_mask_scissor(rect, 8, 4, scissor);
    EXPECT_EQ(scissor[0], 64);
    EXPECT_EQ(scissor[2], 192);
    EXPECT_EQ(scissor[1], 0);
    EXPECT_EQ(scissor[3], 16);
}

// The images are 16 x 8, with different log2 sizes so that swapped axes would show.
class BlendPass : public Tev::Test::GlEngineFixture {
protected:
    static constexpr unsigned lw = 4, lh = 3;
    static constexpr size_t pixelCount = size_t(1) << (lw + lh);

    void SetUp() override
    {
        // The base has to be set up first, since the uploads below need its render state.
        GlEngineFixture::SetUp();
        fg = randomFloats(4 * pixelCount, 21);
        bg = randomFloats(4 * pixelCount, 22);
        maskPixels = randomFloats(pixelCount, 23);
        fgView = keep(texture_upload(*render, 0x42, fg.data(), floatRegion(4, lw, lh), 15));
        bgView = keep(texture_upload(*render, 0x42, bg.data(), floatRegion(4, lw, lh), 15));
        maskView = keep(texture_upload(*render, 0x42, maskPixels.data(), floatRegion(1, lw, lh), 1));
        ASSERT_TRUE(fgView && bgView && maskView);
    }

    // Builds zeroed parameters and fills in what the options name. The size byte packs both log2
    // values, 4 << 4 | 3 = 67, and the alpha mode sits from bit 5 upwards, so mode 2 adds 64.
    // Masks are added by the tests themselves.
    blend_record record(const Options& o, uint8_t depth) const
    {
        blend_record r{};
        r.header.kind = o.colour ? 3 : 2;
        r.header.size = uint8_t(lw << 4 | lh);
        r.header.depth = depth;
        r.mode = o.mode;
        r.opacity = o.opacity;
        r.flags = uint8_t((o.alphaMode << 5) | (o.alphaSwitch ? blend_alpha_switch : 0));
        return r;
    }

    // Draws a single node without a scheduler, its inputs preset as finished results: foreground,
    // background, then the mask. withMask only fills the slot; the record needs blend_mask_input
    // too. The node points at r, so r has to live through the call. The result is null when the
    // pass draws nothing.
    texture_view* run(blend_record& r, bool withMask, texture_view* foreground = nullptr)
    {
        scheduler_node node;
        node.params = reinterpret_cast<uint8_t*>(&r);
        node.inputs[0] = {input_slot_result, 0, foreground ? foreground : fgView};
        node.inputs[1] = {input_slot_result, 1, bgView};
        if (withMask)
            node.inputs[2] = {input_slot_result, 2, maskView};
        node_result results[1];
        node_pass_state state{context, nullptr, results};
        run_node_pass(state, node, 0);
        return keep(results[0].view);
    }

    std::vector<float> read(const texture_view& view, unsigned channels)
    {
        std::vector<float> out(channels * pixelCount);
        texture_read_back(*render, view, out.data(), floatRegion(channels, lw, lh), channels == 4 ? 15 : 1);
        return out;
    }

    Pixel at(const std::vector<float>& v, size_t p) const { return {v[p * 4], v[p * 4 + 1], v[p * 4 + 2], v[p * 4 + 3]}; }

    // Compares a result with the reference, the mask given per pixel.
    template <typename MaskOf>
    void expectMatches(const Options& o, const texture_view& view, uint8_t depth, MaskOf maskOf)
    {
        // Depth 0 is compared to within one 8-bit step, other depths to within 1e-3. maskOf
        // receives the pixel index, counted row by row.
        const unsigned channels = o.colour ? 4 : 1;
        const std::vector<float> out = read(view, channels);
        const float tolerance = depth == 0 ? 1.0f / 255 + 1e-4f : 1e-3f;
        for (size_t p = 0; p < pixelCount; ++p) {
            Pixel s = at(fg, p), b = at(bg, p);
            // A one-channel image counts as its value in all four components, so the reference
            // works unchanged and only the first is compared.
            if (!o.colour)
                s = {s[0], s[0], s[0], s[0]}, b = {b[0], b[0], b[0], b[0]};
            const Pixel expected = blendReference(o, s, b, maskOf(p));
            for (unsigned c = 0; c < channels; ++c) {
                float e = expected[c];
                // An 8-bit target cannot hold values outside 0 to 1, whereas float results are
                // compared unclamped.
                if (depth == 0)
                    e = std::min(std::max(e, 0.0f), 1.0f);
                ASSERT_NEAR(out[p * channels + c], e, tolerance)
                    << "mode " << o.mode << " alpha mode " << o.alphaMode << " switch " << o.alphaSwitch
                    << " pixel " << p << " channel " << c;
            }
        }
    }

    std::vector<float> fg, bg, maskPixels;
    texture_view* fgView = nullptr;
    texture_view* bgView = nullptr;
    texture_view* maskView = nullptr;
};

TEST_F(BlendPass, EveryModeMatchesTheReference)
{
    // Includes mode 7, where the switch must make no difference.
    for (int mode = 0; mode < 13; ++mode)
        for (bool alphaSwitch : {false, true}) {
            Options o;
            o.mode = mode;
            o.opacity = 0.7f;
            o.alphaSwitch = alphaSwitch;
            blend_record r = record(o, 3);
            texture_view* view = run(r, false);
            ASSERT_NE(view, nullptr) << mode;
            expectMatches(o, *view, 3, [](size_t) { return 1.0f; });
        }
}

TEST_F(BlendPass, AlphaModesOpacityClampingAndEightBitResults)
{
    struct Case {
        Options options;
        uint8_t depth;
    };
    auto make = [](int mode, float opacity, unsigned alphaMode, bool alphaSwitch, bool colour) {
        Options o;
        o.mode = mode;
        o.opacity = opacity;
        o.alphaMode = alphaMode;
        o.alphaSwitch = alphaSwitch;
        o.colour = colour;
        return o;
    };
    // Depth 3 cases would show values beyond 1 unclamped. In the 8-bit case of mode 1, s = 0.9 and
    // b = 0.8 give 0.8 + 0.9 * 0.9 = 1.61, which is stored as 1.
    const Case cases[] = {
        {make(3, 0.6f, 0, false, true), 3},  // background alpha kept
        {make(3, 0.6f, 2, true, true), 3},   // multiply, then merged by alpha
        {make(0, 0.8f, 2, false, true), 3},  // normal merge: the foreground over the background
        {make(0, 0.8f, 3, false, true), 3},  // the same in one draw
        {make(10, 0.5f, 2, false, false), 3}, // one channel: no merge
        {make(1, 1.7f, 1, false, true), 3},  // opacity limited to 1 also for float results
        {make(3, -0.2f, 1, false, true), 3}, // and to 0
        {make(1, 0.9f, 1, false, true), 0},  // 8-bit result saturates
        {make(8, 0.5f, 2, true, true), 0},
    };
    for (const Case& c : cases) {
        blend_record r = record(c.options, c.depth);
        texture_view* view = run(r, false);
        ASSERT_NE(view, nullptr);
        expectMatches(c.options, *view, c.depth, [](size_t) { return 1.0f; });
    }
}

TEST_F(BlendPass, MasksFromAnInputAndARectangle)
{
    Options o;
    o.mode = 3;
    o.opacity = 0.9f;

    blend_record withInput = record(o, 3);
    // The flag and the filled slot belong together, so run is called with the mask here.
    withInput.flags |= blend_mask_input;
    texture_view* view = run(withInput, true);
    ASSERT_NE(view, nullptr);
    expectMatches(o, *view, 3, [this](size_t p) { return maskPixels[p]; });

    // Columns 4 to 11 of 16 and rows 2 to 5 of 8.
    const uint32_t rect[4] = {8192, 8192, 24576, 24576};
    // The upper bounds are exclusive. Pixel 36 is column 4 of row 2 and inside; pixel 44 is column
    // 12 and outside.
    const auto inside = [](size_t p) {
        const size_t x = p % (size_t(1) << lw), y = p >> lw;
        return x >= 4 && x < 12 && y >= 2 && y < 6;
    };
    blend_record rectangle = record(o, 3);
    // The mask kind starts at bit 2: 1 is a rectangle and 2 a shape list. It is separate from
    // blend_mask_input, so both can be set.
    rectangle.flags |= 1 << 2;
    std::copy(rect, rect + 4, rectangle.mask_rect);
    view = run(rectangle, false);
    ASSERT_NE(view, nullptr);
    expectMatches(o, *view, 3, [&](size_t p) { return inside(p) ? 1.0f : 0.0f; });

    // The copy keeps the rectangle and adds the texture. The masks multiply, so outside the
    // rectangle the background stays as it was.
    blend_record both = rectangle;
    both.flags |= blend_mask_input;
    view = run(both, true);
    ASSERT_NE(view, nullptr);
    expectMatches(o, *view, 3, [&](size_t p) { return inside(p) ? maskPixels[p] : 0.0f; });

    // A shape-list mask is bounded by the binary of the handle that renders
    // it; without a handle, or without a list, there is no mask to draw.
    const uint8_t list[4] = {0, 0, 0, 0};
    blend_record shapes = record(o, 3);
    shapes.flags |= 2 << 2;
    shapes.mask_shapes = list;
    EXPECT_EQ(run(shapes, false), nullptr);
    shapes.mask_shapes = nullptr;
    EXPECT_EQ(run(shapes, false), nullptr);
}

// Where the driver rasterises on the processor, the linear modes without a
// mask in their draw fetch the texels of inputs of the target's size (normal
// blending of four-channel inputs without the foreground's alpha in the
// weight in a program of its own), other inputs of that size are sampled at
// their texels and the rest filtered as elsewhere: either way the pass gives
// what the filtered draw gives, to the bit. The foreground of half the size
// is magnified, where reading texels instead would show; the one-channel
// foreground is read as its channel in all four components.
TEST_F(BlendPass, SoftwareRasteriserGivesTheFilteredDraw)
{
    // A reference into the render state, so assigning to it switches the path of the next draw.
    // The driver's own value is saved to be put back.
    bool& onCpu = render->cpu_rasteriser;
    const bool software = onCpu;
    // A quarter of the pixels, 8 x 4, matching the log2 sizes each lowered by one below.
    const std::vector<float> small = randomFloats(4 * pixelCount / 4, 24);
    texture_view* smallView = keep(texture_upload(*render, 0x42, small.data(), floatRegion(4, lw - 1, lh - 1), 15));
    ASSERT_NE(smallView, nullptr);
    // The values index the foregrounds array in the loop, so both have to keep the same order.
    enum Foreground { sameSize, halfSize, oneChannel };
    struct Case {
        int mode;
        float opacity;
        unsigned alphaMode;
        bool alphaSwitch;
        bool mask;
        Foreground foreground;
        bool colour;
        bool region;
    };
    const Case cases[] = {
        {0, 0.5f, 1, false, false, sameSize, true, false},  {0, 1.0f, 1, true, false, sameSize, true, false},
        {1, 0.7f, 0, false, false, sameSize, true, false},  {2, 0.3f, 1, true, false, sameSize, true, false},
        {3, 0.6f, 2, true, false, sameSize, true, false},   {4, 0.9f, 0, true, false, sameSize, true, false},
        {10, 0.4f, 1, false, false, sameSize, true, false}, {0, 0.5f, 1, false, false, oneChannel, true, false},
        {1, 0.6f, 1, false, false, sameSize, false, false}, {0, 0.5f, 1, false, false, sameSize, true, true},
        {9, 0.9f, 1, false, false, sameSize, true, false},  {0, 0.8f, 3, false, true, sameSize, true, false},
        {12, 0.4f, 0, false, true, sameSize, true, false},  {0, 0.5f, 1, false, false, halfSize, true, false},
        {3, 0.8f, 2, false, true, halfSize, true, false},   {2, 0.7f, 1, false, true, sameSize, true, false},
        {0, 0.7f, 0, false, false, sameSize, true, false},  {0, 0.6f, 1, false, false, sameSize, false, false},
    };
    for (const Case& c : cases) {
        Options o;
        o.mode = c.mode;
        o.opacity = c.opacity;
        o.alphaMode = c.alphaMode;
        o.alphaSwitch = c.alphaSwitch;
        o.colour = c.colour;
        blend_record r = record(o, 3);
        if (c.mask)
            r.flags |= blend_mask_input;
        if (c.region) {
            // Columns 2 to 9 and rows 1 to 6; the rest reads as nothing.
            r.header.region_flag = 16;
            // Left, top, right and bottom, with the last two exclusive.
            const int32_t region[4] = {2, 1, 10, 7};
            std::copy(region, region + 4, r.header.region);
        }
        texture_view* const foregrounds[] = {fgView, smallView, maskView};
        texture_view* foreground = foregrounds[c.foreground];
        // The two runs share record and inputs and differ only in this flag. It is restored before
        // the assertion, so a failure that leaves the test does not leave the flag changed.
        onCpu = false;
        texture_view* filtered = run(r, c.mask, foreground);
        onCpu = true;
        texture_view* sampled = run(r, c.mask, foreground);
        onCpu = software;
        ASSERT_TRUE(filtered && sampled) << "mode " << c.mode;
        const unsigned channels = c.colour ? 4 : 1;
        const std::vector<float> expected = read(*filtered, channels);
        const std::vector<float> got = read(*sampled, channels);
        // Compared for equality without a tolerance, so even a rounding difference in the last bit
        // between the paths fails.
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], expected[i]) << "mode " << c.mode << " foreground " << c.foreground << " value " << i;
    }
}

} // namespace
