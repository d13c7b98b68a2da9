/*
 * Checks the OpenGL context layer in two stages. The first tests are pure functions on hand-made
 * values: version strings, texture size limits, and capability bytes that finish_format_caps
 * reduces before pick_supported_format chooses from them. The fixture tests then need a live
 * context and compare three things: the engine's cached state, the shared render data, and what
 * glGet reports. The cache is trusted until gl_device_restore sets both sides again, so a test
 * that alters GL directly also decides whether the two agree.
 */
#include "GlEngineFixture.h"

#include "engine/gl/gl_context.h"

#include <gtest/gtest.h>

using namespace sorbex;

namespace {

// The extension flag decides for major version 3, as the first two rows show. Major version 4
// passes without it, and versions below 3 fail even with it. A null or empty string is refused.
TEST(GlVersionCheck, MajorVersionAndExtensionsDecide)
{
    struct Case {
        const char* version;
        bool extensions;
        bool accepted;
    };
    const Case cases[] = {
        {"3.3 (Core Profile) Mesa 22.3.6", true, true},
        {"3.3 (Core Profile) Mesa 22.3.6", false, false},
        {"4.1 Metal", false, true},
        {"4.5 (Core Profile) Mesa 22.3.6", false, true},
        {"2.1 Mesa", true, false},
        {"1.5", true, false},
        {"10.0 next", false, true}, // second character not '.'
        {"", true, false},
        {nullptr, true, false},
    };
    // Streaming a null const char* is not allowed, so the message substitutes the word null for
    // that row.
    for (const Case& c : cases)
        EXPECT_EQ(version_supported(c.version, c.extensions), c.accepted) << (c.version ? c.version : "null");
}

// The level is the exponent of the largest power of two that fits: 12000 lies between 8192 and
// 16384 and gives 13. A size of 32768 would give 15 but is capped at 14, and size 0, which has no
// logarithm, gives 0.
TEST(GlVersionCheck, MaxTextureLevelIsFloorLog2CappedAt14)
{
    const std::pair<int, int> cases[] = {{32768, 14}, {16384, 14}, {8192, 13}, {12000, 13}, {1, 0}, {0, 0}};
    for (auto [size, level] : cases)
        EXPECT_EQ(max_texture_level_for(size), level) << size;
}

format_caps allCaps(uint8_t byte)
{
    format_caps caps;
    // Every fourth slot (3, 7, 11, 15) stays empty, so a format class that maps there has no
    // support even when the other slots have all bits set.
    for (int i = 0; i < 16; ++i)
        caps.bytes[i] = (i % 4 == 3) ? 0 : byte;
    return caps;
}

// Builds a 16x16 request in which format and usage are the fields that vary between cases.
texture_desc request(uint8_t format, uint8_t usage)
{
    texture_desc d;
    d.log2_width = d.log2_height = 4;
    d.format = format;
    d.usage = usage;
    return d;
}

TEST(FormatPick, FallsBackByChannelsThenComponentType)
{
    format_caps caps = allCaps(0xFF);
    // This edits the capability bytes in place and has to run before picking, because the rules
    // checked below are applied to the bytes here.
    finish_format_caps(caps, 0);
    // Two-channel GPU formats beyond 8-bit are never offered.
    EXPECT_EQ(caps.bytes[5], 0);
    EXPECT_EQ(caps.bytes[9], 0);
    EXPECT_EQ(caps.bytes[13], 0);

    struct Case {
        uint8_t format;
        uint8_t usage;
        uint8_t expected;
    };
    // Usage 0x03 differs from 0x02 by the rendering bit. That one bit makes BC1 fall back to a
    // four-channel half float and BC4 to a one-channel one.
    const Case cases[] = {
        {format_rgba8, 0x23, format_rgba8},
        {format_rg16f, 0x03, format_rgba16f},  // two channels doubled to four
        {format_rg16f, 0x83, 0},                // ... but not when the count must stay
        {format_rg32f, 0x83, 0},                // float falls to half, which also lacks it
        {format_bc1, 0x02, format_bc1},         // block formats are sampled
        {format_bc1, 0x03, format_rgba16f},     // ... but never rendered into
        {format_bc4, 0x03, format_r16f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pick_supported_format(caps, request(c.format, c.usage)), c.expected) << int(c.format);
}

TEST(FormatPick, SixteenBitBlendingFollowsTheFourChannelFormat)
{
    format_caps caps = allCaps(0xFF);
    // Bit 0x20 is blending. It is removed from the four-channel 16-bit slot before finishing, and
    // the one-channel slot 4 must lose it too, so a blended R16 request moves on to R32F.
    caps.bytes[6] &= uint8_t(~0x20);
    finish_format_caps(caps, 0);
    EXPECT_EQ(caps.bytes[4] & 0x20, 0);
    EXPECT_EQ(pick_supported_format(caps, request(format_r16, 0x21)), format_r32f);
}

TEST(FormatPick, VendorRuleSendsSixteenBitRgbaToFloat)
{
    format_caps caps = allCaps(0xFF);
    caps.bytes[14] &= uint8_t(~0x20); // float RGBA not blendable
    // The copy is taken before finishing, so both sets start from equal bytes and differ
    // afterwards by the vendor id alone.
    format_caps other = caps;
    finish_format_caps(caps, 0x10DE);
    finish_format_caps(other, 0x8086);
    EXPECT_EQ(caps.bytes[6], 0);
    EXPECT_EQ(pick_supported_format(caps, request(format_rgba16, 0x03)), format_rgba32f);
    EXPECT_EQ(pick_supported_format(other, request(format_rgba16, 0x03)), format_rgba16);
    // Half float is what remains when float cannot blend either.
    EXPECT_EQ(pick_supported_format(caps, request(format_rgba16, 0x23)), format_rgba16f);
}

using GlContextSetup = Tev::Test::GlEngineFixture;

TEST_F(GlContextSetup, FirstSetUpBindsItsObjectsPacksRowsTightlyAndProbesFormats)
{
    EXPECT_FALSE(context->no_graphics_device);
    GLint value = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &value);
    EXPECT_EQ(GLuint(value), state->framebuffer);
    EXPECT_NE(state->framebuffer, no_gl_name);
    EXPECT_NE(state->vertex_array, no_gl_name);
    glGetIntegerv(GL_PACK_ALIGNMENT, &value);
    EXPECT_EQ(value, 1);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &value);
    EXPECT_EQ(value, 1);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    EXPECT_EQ(state->max_texture_level, max_texture_level_for(value));
    // No real viewport has width -1, so the first request after setup differs from the cache.
    EXPECT_EQ(state->viewport_width, -1);
    EXPECT_EQ(state->current_program, no_gl_name);
    EXPECT_EQ(state->render, render);

    // Mesa renders, filters and blends 8-bit RGBA; the classes that are
    // never used on the GPU stay empty.
    EXPECT_EQ(render->caps.bytes[2] & 0xE7, 0xE7);
    // The mask 0x87 leaves out the blend bit 0x20, so a driver that cannot blend float RGBA still
    // passes.
    EXPECT_EQ(render->caps.bytes[14] & 0x87, 0x87);
    for (int index : {1, 3, 5, 7, 9, 11, 13, 15})
        EXPECT_EQ(render->caps.bytes[index], 0) << index;
}

TEST_F(GlContextSetup, RestoreUndoesHostChangesAndKeepsNames)
{
    const uint32_t framebuffer = state->framebuffer;
    const uint32_t vertexArray = state->vertex_array;
    // These cached values are made stale on purpose, so the checks after the restore show that the
    // cache was reset as well as GL.
    render->blend_key = 0x1234;
    state->blending_enabled = 1;

    // The host touches state behind the engine's back.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glEnable(GL_BLEND);
    glEnable(GL_SCISSOR_TEST);
    glColorMask(GL_FALSE, GL_TRUE, GL_FALSE, GL_TRUE);

    ASSERT_EQ(gl_device_restore(context->gl), 0u);
    EXPECT_EQ(state->framebuffer, framebuffer);
    EXPECT_EQ(state->vertex_array, vertexArray);
    EXPECT_EQ(render->blend_key, blend_key_none);
    EXPECT_EQ(state->blending_enabled, 0u);
    GLint value = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &value);
    EXPECT_EQ(GLuint(value), framebuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &value);
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_TRUE(mask[0] && mask[1] && mask[2] && mask[3]);
}

TEST_F(GlContextSetup, CacheSendsOnlyChanges)
{
    state_viewport(*state, 8, 4);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 8);
    EXPECT_EQ(viewport[3], 4);

    // A change behind the cache's back is not corrected by an equal request:
    // the cache is what the engine believes, and only restore re-syncs it.
    glViewport(0, 0, 16, 16);
    state_viewport(*state, 8, 4);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 16);

    // The request gives two corners while GL stores an origin and a size, so (1, 2)-(5, 6) is read
    // back as 1, 2, 4, 4.
    state_scissor(*state, 1, 2, 5, 6);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[0], 1);
    EXPECT_EQ(box[1], 2);
    EXPECT_EQ(box[2], 4);
    EXPECT_EQ(box[3], 4);
    // y1 == 0 turns the test off whatever the other corners are.
    state_scissor(*state, 3, 3, 7, 0);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    // Switching the test off leaves the cached corners from the previous request in place: 1, not
    // 3.
    EXPECT_EQ(state->scissor[0], 1);

    // Bit 0 is red and bit 3 is alpha, so 0x5 writes red and blue.
    state_colour_mask(*state, 0x5);
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_TRUE(mask[0] && !mask[1] && mask[2] && !mask[3]);

    // Cache and GL are both set to blending on, so that turning it off is a real change for the
    // cache to send.
    state->blending_enabled = 1;
    render->blend_key = 7;
    glEnable(GL_BLEND);
    state_blend_off(*state);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(render->blend_key, blend_key_none);
}

} // namespace
