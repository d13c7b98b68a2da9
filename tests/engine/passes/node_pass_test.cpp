/*
 * Checks the small functions that turn a node's header into a texture description, then runs node
 * passes on a real OpenGL context. The GPU tests build a parameter record in a byte vector, hang
 * it on a scheduler_node, run it through run_node_pass or a gpu_pass, and read the resulting
 * texture back as floats. Results land in an array indexed by node number. Some tests change state
 * that outlives them, such as the texture level limit or a fence of the uniform ring, and put the
 * old value back afterwards.
 */
#include "GlEngineFixture.h"
#include "GlPixels.h"

#include "engine/gl/programs.h"
#include "engine/passes/node_pass.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace sorbex;
using Tev::Test::floatRegion;
using Tev::Test::randomFloats;

namespace {

// A decoded record: the common header followed by `fields` floats.
std::vector<uint8_t> record(uint8_t kind, uint8_t size, uint8_t depth, std::vector<float> fields = {})
{
    // Bytes that are not set below stay zero, which leaves the region flag in byte 3 off. The size
    // byte packs log2 of the width in its high nibble and log2 of the height in its low one, so
    // 0x21 is a 4x2 target.
    std::vector<uint8_t> bytes(node_fields_offset + fields.size() * 4, 0);
    bytes[0] = kind;
    bytes[1] = size;
    bytes[2] = depth;
    // An empty vector may return a null data pointer, and memcpy must not be given null even for
    // zero bytes.
    if (!fields.empty())
        std::memcpy(bytes.data() + node_fields_offset, fields.data(), fields.size() * 4);
    return bytes;
}

float field(const std::vector<uint8_t>& bytes, unsigned i)
{
    float v;
    // Copied instead of read through a cast pointer, because the bytes are not float objects and
    // need not be aligned for one.
    std::memcpy(&v, bytes.data() + node_fields_offset + i * 4, 4);
    return v;
}

TEST(NodeTarget, SizeFormatAndUsageFollowTheHeader)
{
    // The two nibbles are limited separately: 0x3E with limit 12 keeps its 3 and turns 14 into 12,
    // giving 0x3C, while limit 15 can change nothing.
    EXPECT_EQ(clamp_size_byte(0xEE, 12), 0xCC);
    EXPECT_EQ(clamp_size_byte(0x3E, 12), 0x3C);
    EXPECT_EQ(clamp_size_byte(0x58, 15), 0x58);

    struct Case {
        uint8_t kind, depth, mips;
        uint8_t format, usage;
    };
    // In this table the format is 8 times the depth, plus 1 for even kinds and plus 4 for odd
    // ones: kind 31 at depth 3 gives 24 + 4 = 28. More than one mip level adds 0x04 to the usage.
    const Case cases[] = {
        {12, 0, 1, 1, 0x42},  {13, 0, 1, 4, 0x42},  {6, 1, 1, 9, 0x42},   {3, 1, 1, 12, 0x42},
        {12, 2, 1, 17, 0x42}, {13, 2, 1, 20, 0x42}, {30, 3, 1, 25, 0x42}, {31, 3, 9, 28, 0x46},
    };
    for (const Case& c : cases) {
        node_header header;
        header.kind = c.kind;
        // 0xA7 splits into 10 and 7, a 1024x128 target. Unequal nibbles would expose a swap of
        // width and height.
        header.size = 0xA7;
        header.depth = c.depth;
        const texture_desc d = node_target_desc(header, c.mips);
        EXPECT_EQ(d.log2_width, 10);
        EXPECT_EQ(d.log2_height, 7);
        EXPECT_EQ(d.dimension, 2);
        EXPECT_EQ(d.format, c.format) << int(c.kind) << " depth " << int(c.depth);
        EXPECT_EQ(d.usage, c.usage);
        EXPECT_EQ(d.mip_count, c.mips);
    }
}

TEST(NodeTarget, ChannelVectorsAndParameterClamping)
{
    struct Vector {
        unsigned mask;
        float expected[4];
    };
    // A mask with one bit picks that channel. The masks with several bits, 15 and 3, fall back to
    // alpha.
    const Vector vectors[] = {
        {1, {1, 0, 0, 0}}, {2, {0, 1, 0, 0}}, {4, {0, 0, 1, 0}}, {8, {0, 0, 0, 1}},
        {15, {0, 0, 0, 1}}, {3, {0, 0, 0, 1}},
    };
    for (const Vector& v : vectors) {
        float out[4];
        input_channel_vector(v.mask, out);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(out[i], v.expected[i]) << "mask " << v.mask;
    }

    struct Clamp {
        float value;
        uint8_t format;
        float expected;
    };
    // Format 4 is held to [0, 1], so -0.5 becomes 0 and 1.5 becomes 1. Formats 20 and 28 belong to
    // depths 2 and 3 and keep values outside that range.
    const Clamp clamps[] = {{-0.5f, 4, 0.0f}, {1.5f, 4, 1.0f}, {0.25f, 12, 0.25f},
                            {1.5f, 20, 1.5f}, {-2.0f, 28, -2.0f}};
    for (const Clamp& c : clamps)
        EXPECT_EQ(clamp_for_format(c.value, c.format), c.expected) << int(c.format);
}

TEST(NodeTarget, InputsAndForwardingFollowLinks)
{
    texture_view view;
    scheduler_node computed;
    computed.inputs[0] = {input_slot_result, 0, &view};
    scheduler_node middle;
    middle.inputs[0] = {input_slot_node, 0, &computed};
    scheduler_node consumer;
    // The lookup goes from slot 1 of the consumer through middle and computed until it meets a
    // slot that holds a result, and returns that view. Slot 0 was never filled and resolves to
    // null.
    consumer.inputs[1] = {input_slot_node, 1, &middle};
    EXPECT_EQ(resolve_input(consumer, 1), &view);
    EXPECT_EQ(resolve_input(consumer, 0), nullptr);

    scheduler_node target;
    scheduler_node forwarding;
    // The link alone does not forward: with the flag cleared below, the same node stands for
    // itself.
    forwarding.flags = node_forward;
    forwarding.inputs[0] = {input_slot_node, 0, &target};
    EXPECT_EQ(&forwarded_node(forwarding), &target);
    forwarding.flags = 0;
    EXPECT_EQ(&forwarded_node(forwarding), &forwarding);

    // A damaged graph whose links form a cycle ends instead of hanging.
    scheduler_node a, b;
    a.flags = b.flags = node_forward;
    a.inputs[0] = {input_slot_node, 0, &b};
    b.inputs[0] = {input_slot_node, 0, &a};
    // The returned node is not looked at, since in a cycle there is no right answer; the call only
    // has to come back.
    forwarded_node(a);
    EXPECT_EQ(resolve_input(a, 0), nullptr);
}

class NodePass : public Tev::Test::GlEngineFixture {
protected:
    // Reads every channel of a view as floats.
    std::vector<float> pixels(const texture_view& view, unsigned channels)
    {
        const texture_desc& d = view.texture->desc;
        // The shifts multiply by width and height: 4 channels at 8x8 make 4 << 3 << 3 = 256
        // floats.
        std::vector<float> out((size_t(channels) << d.log2_width) << d.log2_height);
        // The last argument is a channel mask: 15 reads red to alpha, 1 reads red alone. Callers
        // therefore pass 4 or 1 as the channel count.
        texture_read_back(*render, view, out.data(), floatRegion(channels, d.log2_width, d.log2_height),
                          channels == 4 ? 15 : 1);
        return out;
    }

    // Indexed by the node number given to run_node_pass, so node 2 leaves its view in results[2].
    node_result results[4];
};

TEST_F(NodePass, UniformColourIsClampedOnlyForIntegerResultsAndSizeLimited)
{
    const int32_t savedLevel = state->max_texture_level;
    // With the limit at 3, the size byte 0x5E (32 by 16384) must shrink to 0x33, an 8x8 target.
    // The limit is shared state, hence the saved value that is written back after the loop.
    state->max_texture_level = 3;
    struct Case {
        uint8_t depth;
        float expected[4];
        float tolerance;
    };
    // At depth 0 the values 1.5 and -0.25 clamp to 1 and 0, and the read-back may be off by one
    // step of 8 bits. Depth 3 keeps both values as given.
    const Case cases[] = {
        {0, {1.0f, 0.0f, 0.5f, 1.0f}, 1.0f / 255},
        {3, {1.5f, -0.25f, 0.5f, 1.0f}, 1e-6f},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> params = record(13, 0x5E, c.depth, {1.5f, -0.25f, 0.5f, 1.0f});
        scheduler_node node;
        node.params = params.data();
        node_pass_state pass{context, nullptr, results};
        EXPECT_EQ(run_node_pass(pass, node, 2), 0u);
        texture_view* view = keep(results[2].view);
        ASSERT_NE(view, nullptr);
        // The pass writes the limited size back into the node's own parameters, and the clamped
        // colour too, so later readers of the record see what was really drawn.
        EXPECT_EQ(params[1], 0x33);
        EXPECT_EQ(view->texture->desc.log2_width, 3);
        EXPECT_EQ(view->texture->desc.log2_height, 3);
        for (unsigned i = 0; i < 4; ++i)
            EXPECT_EQ(field(params, i), c.expected[i]);
        const std::vector<float> out = pixels(*view, 4);
        for (size_t p = 0; p < out.size(); ++p)
            ASSERT_NEAR(out[p], c.expected[p % 4], c.tolerance) << "depth " << int(c.depth) << " at " << p;
    }
    state->max_texture_level = savedLevel;
}

TEST_F(NodePass, ForwardedNodeUsesTheTargetsPassAtItsOwnSize)
{
    std::vector<uint8_t> colourParams = record(13, 0x44, 3, {0.75f, 0.5f, 0.25f, 1.0f});
    scheduler_node colour;
    colour.params = colourParams.data();

    std::vector<uint8_t> forwardParams = record(28, 0x21, 3);
    scheduler_node forwarding;
    forwarding.params = forwardParams.data();
    forwarding.inputs[0] = {input_slot_node, 0, &colour};
    node_pass_state pass{context, nullptr, results};

    // Without its forward flag a kind that has no pass yields nothing.
    results[0].view = reinterpret_cast<texture_view*>(&pass);
    // The slot was filled with a non-null marker first, so a null afterwards proves that the pass
    // cleared it and did not merely leave it alone. The marker is compared, never dereferenced.
    run_node_pass(pass, forwarding, 0);
    EXPECT_EQ(results[0].view, nullptr);
    std::vector<uint8_t> other = record(36, 0x22, 0);
    scheduler_node unknown;
    unknown.params = other.data();
    run_node_pass(pass, unknown, 0);
    EXPECT_EQ(results[0].view, nullptr);

    forwarding.flags = node_forward;
    // The colour comes from the linked node, but size and channels come from the forwarding one:
    // 0x21 and the even kind 28 give a 4x2 target with one channel instead of 16x16 with four.
    // That channel receives the red value, 0.75.
    run_node_pass(pass, forwarding, 1);
    texture_view* view = keep(results[1].view);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->texture->desc.log2_width, 2);
    EXPECT_EQ(view->texture->desc.log2_height, 1);
    EXPECT_EQ(view_channel_count(*view), 1u);
    for (float v : pixels(*view, 1))
        ASSERT_FLOAT_EQ(v, 0.75f);
}

TEST_F(NodePass, GpuPassBindsInputsAndRegionAndNeverWritesItsInput)
{
    const unsigned lw = 4, lh = 3;
    const std::vector<float> rgba = randomFloats(size_t(4) << (lw + lh), 7);
    texture_view* source = keep(texture_upload(*render, 0x42, rgba.data(), floatRegion(4, lw, lh), 15));
    ASSERT_NE(source, nullptr);

    std::vector<uint8_t> params = record(31, uint8_t(lw << 4 | lh), 3);
    // Byte 3 of the header is the region flag; 16 makes the pass use the four integers at offset
    // 4. They are left, top, right and bottom, the last two exclusive, so 2, 1, 10, 7 covers 8 by
    // 6 pixels.
    params[3] = 16;
    const int32_t region[4] = {2, 1, 10, 7};
    std::memcpy(params.data() + 4, region, sizeof region);
    scheduler_node node;
    node.params = params.data();
    node.inputs[0] = {input_slot_result, 0, source};
    node_header header;
    std::memcpy(&header, params.data(), sizeof header);

    gpu_pass pass;
    ASSERT_TRUE(pass.begin(*render, 1, node, node_target_desc(header, 1), 1));
    EXPECT_EQ(pass.input(0), source);
    EXPECT_EQ(state->scissor_enabled, 1u);
    EXPECT_EQ(state->scissor[0], 2);
    EXPECT_EQ(state->scissor[3], 7);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // With an identity transform, each output pixel samples the input texel at the same place,
    // which is what lets the loop below compare index by index.
    pass.set_matrix("in0tr", identity);
    texture_view* result = keep(pass.draw());
    ASSERT_NE(result, nullptr);
    // Sampling a texture while drawing into it is undefined in OpenGL, so the result must live in
    // another texture.
    EXPECT_NE(result->texture, source->texture);

    const std::vector<float> out = pixels(*result, 4);
    const unsigned width = 1u << lw;
    // The comparison stops at the region, because pixels outside the scissor are not written by
    // this draw.
    for (unsigned y = unsigned(region[1]); y < unsigned(region[3]); ++y)
        for (unsigned x = unsigned(region[0]); x < unsigned(region[2]); ++x)
            for (unsigned c = 0; c < 4; ++c) {
                const size_t at = (size_t(y) * width + x) * 4 + c;
                ASSERT_NEAR(out[at], rgba[at], 1e-3f) << x << "," << y;
            }
    // The source stays as uploaded.
    const std::vector<float> again = pixels(*source, 4);
    for (size_t i = 0; i < again.size(); ++i)
        ASSERT_NEAR(again[i], rgba[i], 1e-6f);

    // A missing input refuses the pass.
    scheduler_node empty;
    // The record is the same as before and only the link is absent, so the refusal can come from
    // nothing else.
    empty.params = params.data();
    gpu_pass refused;
    EXPECT_FALSE(refused.begin(*render, 1, empty, node_target_desc(header, 1), 1));
}

// The uniform ring cannot hand out a slot at the pass's start (a fence of a
// lost context). The pass is refused, not drawn with the values bound for an
// earlier draw.
TEST_F(NodePass, GpuPassWithoutAUniformSlotDrawsNothing)
{
    const std::vector<float> rgba = randomFloats(size_t(4) << 4, 3);
    texture_view* source = keep(texture_upload(*render, 0x42, rgba.data(), floatRegion(4, 2, 2), 15));
    ASSERT_NE(source, nullptr);
    std::vector<uint8_t> params = record(31, 0x22, 3);
    scheduler_node node;
    node.params = params.data();
    node.inputs[0] = {input_slot_result, 0, source};
    node_header header;
    std::memcpy(&header, params.data(), sizeof header);

    // The program's slot from its link lies in a chunk the ring has left; the
    // next chunk waits on a fence that fails.
    ASSERT_NE(get_program(*render->programs, 0, 1), nullptr);
    uniform_ring_state& ring = uniform_ring();
    // Allocates once before the loop: if the ring already stands on a chunk boundary, the loop
    // alone would do nothing.
    ASSERT_NE(uniform_ring_alloc(), nullptr);
    while (ring.next_slot % uniform_fence_count != 0)
        ASSERT_NE(uniform_ring_alloc(), nullptr);
    // This allocation steps over the boundary into the next chunk, and the loop after it fills
    // that one too. The allocation that follows must then wait on the fence at wait_index.
    ASSERT_NE(uniform_ring_alloc(), nullptr);
    while (ring.next_slot % uniform_fence_count != 0)
        ASSERT_NE(uniform_ring_alloc(), nullptr);
    void* real = ring.fences[ring.wait_index];
    int lost = 0;
    // The address of a local integer is not a sync object, so OpenGL fails the wait on it. The
    // real fence is kept and put back below.
    ring.fences[ring.wait_index] = &lost;
    {
        // The inner scope ends the refused pass before the fence is restored and the second pass
        // begins.
        gpu_pass pass;
        // The refusal may show in begin returning false or in draw returning null; both leave this
        // pointer null.
        texture_view* drawn = nullptr;
        if (pass.begin(*render, 1, node, node_target_desc(header, 1), 1)) {
            const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            pass.set_matrix("in0tr", identity);
            drawn = keep(pass.draw());
        }
        EXPECT_EQ(drawn, nullptr);
    }
    // OpenGL may hold several error flags, and glGetError clears one per call, so it is read until
    // none is left. Otherwise the provoked errors would surface in a later check.
    while (glGetError() != GL_NO_ERROR) {
    }
    ring.fences[ring.wait_index] = real;

    // With the ring back the same pass draws.
    gpu_pass pass;
    ASSERT_TRUE(pass.begin(*render, 1, node, node_target_desc(header, 1), 1));
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    pass.set_matrix("in0tr", identity);
    EXPECT_NE(keep(pass.draw()), nullptr);
}

// Asks OpenGL itself and not the renderer's cached key, so a value that was cached but never sent
// is noticed.
GLint blendParameter(GLenum name)
{
    GLint v = 0;
    glGetIntegerv(name, &v);
    return v;
}

TEST_F(NodePass, BlendKeysReachOpenGlAndOnlyTheirDifferenceIsSent)
{
    // Colour add, alpha max; factors src alpha, one minus src alpha, one,
    // one minus dst alpha.
    const uint32_t separate = 1u | 4u << 4 | 4u << 8 | 5u << 12 | 0u << 16 | 9u << 20;
    // The key holds six nibbles from the lowest up: colour equation, alpha equation, source and
    // destination colour factors, source and destination alpha factors. This one is 0x905441.
    blend_state_apply(*render, separate);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(render->blend_key, separate);
    EXPECT_EQ(blendParameter(GL_BLEND_EQUATION_RGB), GL_FUNC_ADD);
    EXPECT_EQ(blendParameter(GL_BLEND_EQUATION_ALPHA), GL_MAX);
    EXPECT_EQ(blendParameter(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
    EXPECT_EQ(blendParameter(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(blendParameter(GL_BLEND_SRC_ALPHA), GL_ONE);
    EXPECT_EQ(blendParameter(GL_BLEND_DST_ALPHA), GL_ONE_MINUS_DST_ALPHA);

    // Changed behind the cache: a key differing only in its destination
    // alpha factor must not resend the equations.
    glBlendEquation(GL_MIN);
    // Only the nibble at bit 20 changes, from 9 to 1, which makes 0x105441. GL_MIN, set directly a
    // line earlier, must survive the call; a resent equation would overwrite it.
    const uint32_t dstAlphaOnly = (separate & ~(15u << 20)) | 1u << 20;
    blend_state_apply(*render, dstAlphaOnly);
    EXPECT_EQ(blendParameter(GL_BLEND_EQUATION_RGB), GL_MIN);
    EXPECT_EQ(blendParameter(GL_BLEND_DST_ALPHA), GL_ZERO);
    EXPECT_EQ(blendParameter(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);

    // Colour equation only: one equation and one pair of factors for both.
    const uint32_t colourOnly = 2u | 6u << 8 | 1u << 12;
    // This key is 0x1602. Its alpha equation nibble is 0, so equation 2 and the factors 6 and 1
    // serve colour and alpha alike, which is why the alpha destination factor reads GL_ZERO.
    blend_state_apply(*render, colourOnly);
    EXPECT_EQ(blendParameter(GL_BLEND_EQUATION_RGB), GL_FUNC_REVERSE_SUBTRACT);
    EXPECT_EQ(blendParameter(GL_BLEND_EQUATION_ALPHA), GL_FUNC_REVERSE_SUBTRACT);
    EXPECT_EQ(blendParameter(GL_BLEND_SRC_RGB), GL_DST_COLOR);
    EXPECT_EQ(blendParameter(GL_BLEND_DST_ALPHA), GL_ZERO);

    // No equation: blending off, the cached factors kept.
    blend_state_apply(*render, 0);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    // Only the equation nibble is cleared: 0x1602 becomes 0x1600. The factors stay because OpenGL
    // still holds them, and a later key can be compared against them.
    EXPECT_EQ(render->blend_key, colourOnly & 0xFFFFF0u);
    EXPECT_EQ(state->blending_enabled, 0u);
}

} // namespace
