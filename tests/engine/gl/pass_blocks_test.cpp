/*
 * Drives the engine's sampler setup, texture upload, copy passes and output hand-over on a real
 * OpenGL context, and checks the results by querying GL state or reading texels back. The
 * rendering tests share one path: random floats are uploaded, a pass draws them into a target, and
 * the read-back texels are compared with values computed on the CPU. Sizes are passed as log2, so
 * lw = 2 means 4 texels. Channel sets are bit masks, 1 for red up to 15 for all four. The last
 * test measures live heap bytes to see whether a deleted texture's memory is really released.
 */
#include "GlEngineFixture.h"
#include "GlPixels.h"

#include "engine/gl/box_blur.h"
#include "engine/gl/pass_blocks.h"

#include "support/HeapBytes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <vector>

using namespace sorbex;
using Tev::Test::desc;
using Tev::Test::floatRegion;
using Tev::Test::randomFloats;

namespace {

using PassBlocks = Tev::Test::GlEngineFixture;

TEST_F(PassBlocks, SamplerParametersFollowTheDescription)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // The cache is seeded with the state a new GL texture object starts in, so cache and texture
    // agree before the first apply_sampler call.
    sampler_cache cache;
    cache.min_filter = GL_NEAREST_MIPMAP_LINEAR;
    cache.mag_filter = GL_LINEAR;
    cache.wrap_s = cache.wrap_t = GL_REPEAT;
    cache.max_level = 1000;

    struct Case {
        sampler_desc sampler;
        GLint minFilter, magFilter, wrapS, wrapT, base, max;
    };
    // The rows run in order on one texture and one cache, so each also tests the change from the
    // row before; S wrapping goes clamp, clamp, repeat, border. The second field holds the min
    // filter in its high digit and the mag filter in its low one: 0x10 is linear min, nearest mag.
    // The fourth field pins base and max level in the third row (3 gives 3 and 3), while 255 gives
    // the open range 0 to 1000.
    const Case cases[] = {
        {{0, 0x11, 2, 0, {}}, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, 0, 0},
        {{0, 0x00, 2, 7, {}}, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, 0, 0},
        {{1, 0x10, 1, 3, {}}, GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST, GL_REPEAT, GL_CLAMP_TO_EDGE, 3, 3},
        {{6, 0x01, 0, 255, {0.5f, 0, 0, 1}}, GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR, GL_CLAMP_TO_BORDER, GL_REPEAT, 0,
         1000},
    };
    for (const Case& c : cases) {
        apply_sampler(GL_TEXTURE_2D, c.sampler, cache);
        GLint v = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &v);
        EXPECT_EQ(v, c.minFilter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &v);
        EXPECT_EQ(v, c.magFilter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &v);
        EXPECT_EQ(v, c.wrapS);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &v);
        EXPECT_EQ(v, c.wrapT);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, &v);
        EXPECT_EQ(v, c.base);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &v);
        EXPECT_EQ(v, c.max);
    }
    // Read after the loop, so this sees the border colour of the last row, the one that wraps to
    // the border.
    GLfloat border[4] = {};
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    EXPECT_FLOAT_EQ(border[0], 0.5f);
    EXPECT_FLOAT_EQ(border[3], 1.0f);
    glDeleteTextures(1, &name);
}

TEST_F(PassBlocks, TheDefaultSamplerReadsTexturesWithoutAMipChain)
{
    // The pass default sampler filters between mip levels; a texture made
    // with its base level only must still be complete and read its texels.
    const unsigned lw = 2, lh = 2;
    // Four floats for each of 2^(lw + lh) texels: 4 << 4 is 64 floats for a 4 x 4 image.
    const std::vector<float> rgba = randomFloats(4u << (lw + lh), 11);
    texture_view* source = keep(texture_upload(*render, 0x03, rgba.data(), floatRegion(4, lw, lh), 15));
    ASSERT_NE(source, nullptr);
    // Guards the premise: with more than one level the test would no longer cover a texture
    // lacking its mip chain.
    ASSERT_EQ(source->texture->desc.levels(), 1u);
    pass_target target;
    ASSERT_TRUE(acquire_pass_target(target, *render, desc(format_rgba32f, lw, lh), nullptr, 0));
    keep(target.view);
    pass_input input;
    input.sampler = default_sampler();
    input.view = source;
    ASSERT_TRUE(transformed_copy(*render, target, input, nullptr));
    std::vector<float> out(rgba.size());
    texture_read_back(*render, *target.view, out.data(), floatRegion(4, lw, lh), 15);
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_NEAR(out[i], rgba[i], 1e-6f) << i;
}

TEST(PassChannels, RemapVectorsSelectOrAverage)
{
    struct Case {
        unsigned source, target;
        float expected[4];
    };
    // The weights are compared with exact equality below, so the code under test has to produce
    // this very float.
    const float third = 1.0f / 3.0f;
    // A single source channel gets weight 1 in its own slot, whatever the target mask: 4 (blue)
    // into 1 gives (0, 0, 1, 0). All four channels into one average the colour and leave alpha
    // out.
    const Case cases[] = {
        {1, 2, {1, 0, 0, 0}},
        {4, 1, {0, 0, 1, 0}},
        {15, 15, {0, 0, 0, 1}},
        {15, 1, {third, third, third, 0}},
    };
    for (const Case& c : cases) {
        float v[4];
        remap_channel_vector(c.source, c.target, v);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(v[i], c.expected[i]) << c.source << "->" << c.target << " [" << i << "]";
    }
}

TEST_F(PassBlocks, RgbaIntoOneChannelAveragesColourAndTransformsMoveTexels)
{
    const unsigned lw = 2, lh = 3; // 4 x 8
    const std::vector<float> rgba = randomFloats(4u << (lw + lh), 7);
    texture_view* source = keep(texture_upload(*render, 0x03, rgba.data(), floatRegion(4, lw, lh), 15));
    ASSERT_NE(source, nullptr);

    texture_view* grey = keep(copy_to_new_target(*render, desc(format_r32f, lw, lh), *source->texture, 15));
    ASSERT_NE(grey, nullptr);
    std::vector<float> out(size_t(1) << (lw + lh));
    texture_read_back(*render, *grey, out.data(), floatRegion(1, lw, lh), 1);
    for (size_t i = 0; i < out.size(); ++i) {
        const float expected = (rgba[i * 4] + rgba[i * 4 + 1] + rgba[i * 4 + 2]) / 3.0f;
        EXPECT_NEAR(out[i], expected, 1e-6f) << i;
    }

    // Mirror in u: u' = 1 - u, v' = v; the mirrored red channel lands in an
    // exclusive one-channel target.
    const float mirror[9] = {-1, 0, 1, 0, 1, 0, 0, 0, 1};
    pass_target target;
    ASSERT_TRUE(acquire_pass_target(target, *render, desc(format_rgba32f, lw, lh), nullptr, 0));
    keep(target.view);
    pass_input input;
    input.sampler = copy_sampler();
    input.view = source;
    ASSERT_TRUE(transformed_copy(*render, target, input, mirror));
    std::vector<float> mirrored(rgba.size());
    texture_read_back(*render, *target.view, mirrored.data(), floatRegion(4, lw, lh), 15);
    const unsigned w = 1u << lw;
    // Texel centres map onto texel centres, so filtering cannot blur the result: x = 0 samples at
    // u = 0.125, mirrored to 0.875, which is the centre of x = 3, that is w - 1 - x.
    for (unsigned y = 0; y < (1u << lh); ++y)
        for (unsigned x = 0; x < w; ++x)
            for (unsigned c = 0; c < 4; ++c)
                EXPECT_NEAR(mirrored[(y * w + x) * 4 + c], rgba[(y * w + (w - 1 - x)) * 4 + c], 1e-6f);

    // Weighted copy of the red channel: a shear of -0.5 re-anchored by +1
    // or -1 moves the point by a quarter (one texel) along u, left or right,
    // whatever the sign of the shear; edge texels repeat.
    input.channels[0] = 1;
    input.channels[3] = 0;
    for (float side : {1.0f, -1.0f})
        for (float shear : {-0.5f, 0.5f}) {
            SCOPED_TRACE(::testing::Message() << "side " << side << " shear " << shear);
            pass_target weighted;
            ASSERT_TRUE(acquire_pass_target(weighted, *render, desc(format_r32f, lw, lh), nullptr, 0));
            keep(weighted.view);
            const float weights[2] = {shear, side};
            ASSERT_TRUE(weighted_copy(*render, weighted, input, weights, nullptr));
            texture_read_back(*render, *weighted.view, out.data(), floatRegion(1, lw, lh), 1);
            for (unsigned y = 0; y < (1u << lh); ++y)
                for (unsigned x = 0; x < w; ++x) {
                    // With side 1, x = 3 reads texel 2 and x = 0 would read -1, clamped to 0. With
                    // side -1, x = 3 would read 4, clamped to 3. The shear's sign plays no part in
                    // the expectation.
                    const unsigned from = unsigned(std::clamp(int(x) - int(side), 0, int(w) - 1));
                    EXPECT_NEAR(out[y * w + x], rgba[(y * w + from) * 4], 1e-6f) << x << "," << y;
                }
        }
}

// A texture handed to the host is deleted in another context of the share
// group once the host is done with it, and llvmpipe frees it only when no
// context holds it, in its bindings or in the driver's own state of its last
// draw: the engine's context, idle from then on, keeps none of it.
TEST_F(PassBlocks, AHandedOverOutputIsHeldByNothingOfTheContextOnceParked)
{
    // 4096 x 4096 texels of 4 bytes make 64 MiB for the base level alone, large enough to stand
    // out from other heap traffic.
    const unsigned side = 12;
    const size_t bytes = size_t(4) << (2 * side);
    texture_view* source = keep(copy_to_new_target(*render, desc(format_rgba8, 4, 4), *keep(
        texture_upload(*render, 0x03, randomFloats(4u << 8, 3).data(), floatRegion(4, 4, 4), 15))->texture, 15));
    ASSERT_NE(source, nullptr);
    // An output with its mip chain, as the scheduler finishes one.
    texture_view* output = copy_to_new_target(*render, desc(format_rgba8, side, side, 199), *source->texture, 15);
    ASSERT_NE(output, nullptr);
    // Binds the output by hand, so that the hand-over has at least one texture binding to undo.
    glBindTexture(GL_TEXTURE_2D, output->texture->name);
    const uint32_t name = texture_hand_over(*render->textures, output);

    GLint attached = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                          &attached);
    EXPECT_NE(GLuint(attached), name) << "still the framebuffer's attachment";
    // These bindings must be checked before the texture is deleted, because glDeleteTextures
    // itself unbinds a texture from the current context and would hide a leftover one.
    for (uint32_t unit = 0; unit <= state->highest_texture_unit; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_NE(GLuint(bound), name) << "still bound on unit " << unit;
    }
    // The loop moved the active unit behind the engine's back; this puts back the one its state
    // records, or unit 0 if none is recorded.
    glActiveTexture(state->active_texture_unit ? state->active_texture_unit : GL_TEXTURE0);

    // Pending draws may still hold memory, so the queue is drained before each of the two
    // measurements.
    glFinish();
    const size_t held = Tev::Test::liveHeapBytes();
    GLuint deleted = name;
    glDeleteTextures(1, &deleted);
    park_context(*render);
    glFinish();
    const size_t left = Tev::Test::liveHeapBytes();
    // At least 48 MiB, three quarters of the base level, must have gone. Adding to the smaller
    // side rather than subtracting avoids unsigned wrap-around if the heap grew.
    EXPECT_LT(left + bytes * 3 / 4, held) << "held " << (held >> 20) << " MiB with the output, " << (left >> 20)
                                          << " MiB once it was deleted";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
