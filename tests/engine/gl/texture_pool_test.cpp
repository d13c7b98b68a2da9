/*
 * Drives the texture pool on a real OpenGL context and compares what comes back with pixels kept
 * in ordinary memory. A caller holds a view, which names a texture and the mask of channels it may
 * use, so several views can share one texture. Acquiring and releasing move bytes between the
 * in-use and cached counters of the render context. The pixel tests make data and a matching
 * region with the helpers, upload it, draw it into another texture and read that back. The
 * counters are compared with absolute values, so each test relies on starting from zero.
 */
#include "GlEngineFixture.h"

#include "engine/gl/pass_blocks.h"
#include "engine/gl/texture_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace sorbex;

namespace {

using TexturePool = Tev::Test::GlEngineFixture;

// Describes a square, single-level texture; sizes are given as log2, so the default 3 means 8 x 8.
// Fields not set here keep the defaults of texture_desc, and tests that need another height,
// dimension or mip count change them afterwards.
texture_desc target(uint8_t format, uint8_t log2 = 3, uint8_t usage = 0x03)
{
    texture_desc d;
    d.log2_width = log2;
    d.log2_height = log2;
    d.format = format;
    d.usage = usage;
    d.mip_count = 1;
    return d;
}

TEST_F(TexturePool, OneChannelRequestsShareAnRgbaTexture)
{
    texture_pool& pool = *render->textures;
    const texture_desc desc = target(format_rgba8);
    texture_view* a = texture_pool_acquire(pool, desc, 1, nullptr, 0);
    texture_view* b = texture_pool_acquire(pool, desc, 1, nullptr, 0);
    texture_view* c = texture_pool_acquire(pool, desc, 1, nullptr, 0);
    texture_view* d = texture_pool_acquire(pool, desc, 1, nullptr, 0);
    // Three one-channel views fill bits 1, 2 and 4 of one texture. The fourth request opens a new
    // texture instead of taking the remaining channel.
    EXPECT_EQ(a->texture, b->texture);
    EXPECT_EQ(a->texture, c->texture);
    EXPECT_EQ(a->channel_mask, 1);
    EXPECT_EQ(b->channel_mask, 2);
    EXPECT_EQ(c->channel_mask, 4);
    EXPECT_NE(d->texture, a->texture);

    // A request that excludes a view of the shared texture gets another one.
    texture_view* excluded[] = {d};
    // The texture of d has room for another one-channel view, so without the exclusion list this
    // request could join it as b joined a.
    texture_view* e = texture_pool_acquire(pool, desc, 1, excluded, 1);
    EXPECT_NE(e->texture, d->texture);
    // An exclusive request never joins a texture that has views.
    texture_view* f = texture_pool_acquire(pool, desc, 1 | channel_request_exclusive, nullptr, 0);
    EXPECT_NE(f->texture, d->texture);
    EXPECT_NE(f->texture, e->texture);
    // Views that share a texture are still released one by one, each exactly once.
    for (texture_view* v : {a, b, c, d, e, f})
        texture_pool_release(pool, v);
}

TEST_F(TexturePool, ReleasedTexturesAreCachedReusedAndPurged)
{
    texture_pool& pool = *render->textures;
    const texture_desc desc = target(format_rgba16f, 4);
    // 16 x 16 texels of four 2-byte channels: 2048 bytes.
    const uint64_t bytes = 16 * 16 * 8;
    texture_view* a = texture_pool_acquire(pool, desc, 4, nullptr, 0);
    EXPECT_EQ(render->in_use_gpu_bytes, bytes);
    // The texture pointer is saved now because view a is given back on the next line and must not
    // be read after that.
    gpu_texture* texture = a->texture;
    texture_pool_release(pool, a);
    EXPECT_EQ(render->cached_gpu_bytes, bytes);
    EXPECT_EQ(render->in_use_gpu_bytes, 0u);

    // The same description and channel count find the cached texture again, and its bytes move
    // back from the cached counter to the in-use one.
    texture_view* b = texture_pool_acquire(pool, desc, 4, nullptr, 0);
    EXPECT_EQ(b->texture, texture);
    EXPECT_EQ(render->cached_gpu_bytes, 0u);
    texture_pool_release(pool, b);

    // With usage 0x08 the bytes are booked under the CPU counter instead: 16 x 16 texels of one
    // byte make 256.
    texture_desc cpu = target(format_r8, 4, 0x08);
    texture_pool_release(pool, texture_pool_acquire(pool, cpu, 1, nullptr, 0));
    EXPECT_EQ(render->cached_cpu_bytes, 256u);
    // Both textures have been released by now, so the purge has a GPU and a CPU entry to drop and
    // both counters must fall to zero.
    texture_pool_purge(pool);
    EXPECT_EQ(render->cached_gpu_bytes, 0u);
    EXPECT_EQ(render->cached_cpu_bytes, 0u);
}

// Random level-0 pixels of a format.
std::vector<uint8_t> randomPixels(uint8_t format, unsigned log2, unsigned seed)
{
    std::vector<uint8_t> bytes(level_bytes(format, log2, log2, 0));
    // The same seed gives the same pixels again, so tests that need different images must pass
    // different seeds.
    std::mt19937 random(seed);
    const unsigned component = component_of(format);
    // Floating-point formats get real numbers between -4 and 4, not random bits. Random bits could
    // form a NaN, which need not keep its bits through a shader and is unequal to itself when
    // compared as a float.
    if (component == component_float) {
        std::uniform_real_distribution<float> value(-4.0f, 4.0f);
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            const float f = value(random);
            std::memcpy(&bytes[i], &f, 4);
        }
    } else if (component == component_half) {
        std::uniform_real_distribution<float> value(-4.0f, 4.0f);
        for (size_t i = 0; i + 2 <= bytes.size(); i += 2) {
            // Rounding to half happens here, before anything is uploaded, so the stored bits are
            // already exact and later comparisons need no tolerance.
            const uint16_t h = float_to_half(value(random));
            std::memcpy(&bytes[i], &h, 2);
        }
    } else {
        // Integer components accept any bit pattern, so the low byte of each random number will
        // do.
        for (auto& b : bytes)
            b = uint8_t(random());
    }
    return bytes;
}

pixel_region regionOf(uint8_t format, unsigned log2)
{
    pixel_region r;
    r.log2_width = uint8_t(log2);
    r.log2_height = uint8_t(log2);
    r.format = format;
    // Rows are packed without padding: 8 x 8 RGBA8 has a pitch of 4 << 3 = 32 bytes. The byte
    // comparisons depend on this, since padding would put unspecified bytes between rows.
    r.row_pitch = bytes_per_unit(format) << log2;
    return r;
}

TEST_F(TexturePool, EveryUncompressedFormatSurvivesUploadCopyAndReadBack)
{
    for (uint8_t format : {format_r8, format_rgba8, format_r16, format_rgba16, format_r16f, format_rgba16f,
                           format_r32f, format_rgba32f}) {
        SCOPED_TRACE(int(format));
        const unsigned log2 = 3;
        // The format number doubles as the seed, so each format gets its own pixels.
        const std::vector<uint8_t> pixels = randomPixels(format, log2, format);
        const pixel_region region = regionOf(format, log2);
        // The mask has one bit per channel: 15 for four channels, 1 for a single one.
        const unsigned mask = channel_count(format) == 4 ? 15 : 1;
        texture_view* uploaded = keep(texture_upload(*render, 0x03, pixels.data(), region, mask));
        ASSERT_NE(uploaded, nullptr);
        EXPECT_EQ(uploaded->texture->desc.format, format);

        // Through the plain copy program into a fresh render target.
        texture_view* copy = keep(copy_to_new_target(*render, target(format, log2), *uploaded->texture,
                                                     uploaded->channel_mask));
        ASSERT_NE(copy, nullptr);
        // A separate texture proves that the pixels read below went through a draw and are not the
        // upload handed back.
        EXPECT_NE(copy->texture, uploaded->texture);

        // The buffer starts with a filler value, so bytes that the read-back leaves untouched show
        // up as differences.
        std::vector<uint8_t> back(pixels.size(), 0xCD);
        texture_read_back(*render, *copy, back.data(), region, mask);
        EXPECT_EQ(back, pixels);
    }
}

TEST_F(TexturePool, BlockFormatsDecodeThroughTheCopyProgram)
{
    // One 4x4 block each, chosen so that every texel decodes exactly: BC1
    // with pure red and pure blue end points, BC4 with 255 and 0.
    const uint8_t bc1[8] = {0x00, 0xF8, 0x1F, 0x00, 0x50, 0x50, 0x50, 0x50}; // rows: 0,0,1,1 indices
    const uint8_t bc4[8] = {255, 0, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00};     // texel 2 uses end point 1
    struct Case {
        uint8_t format;
        const uint8_t* block;
    };
    for (const Case& c : {Case{format_bc1, bc1}, Case{format_bc4, bc4}}) {
        SCOPED_TRACE(int(c.format));
        // The block texture is only a source here. The copy below draws it into an uncompressed
        // target, and that target is what gets read back.
        texture_desc desc = target(c.format, 2, 0x02);
        texture_view* view = keep(texture_pool_acquire(*render->textures, desc, channel_count(c.format) > 1 ? 4 : 1,
                                                       nullptr, 0));
        pixel_region region = regionOf(c.format, 2);
        // The pitch from regionOf counts one unit per texel across, which does not fit a level
        // made of a single 4 x 4 block, so it is replaced by zero.
        region.row_pitch = 0;
        texture_upload_level(*view->texture, c.block, region, 0);

        // This flag must pick format, channel mask and buffer size together: BC1 is read as 16
        // texels of 4 bytes, BC4 as 16 texels of 1 byte.
        const bool colour = c.format == format_bc1;
        texture_view* copy =
            keep(copy_to_new_target(*render, target(colour ? format_rgba8 : format_r8, 2), *view->texture,
                                    colour ? 15u : 1u));
        std::vector<uint8_t> back(colour ? 64 : 16);
        texture_read_back(*render, *copy, back.data(), regionOf(colour ? format_rgba8 : format_r8, 2),
                          colour ? 15u : 1u);
        for (unsigned i = 0; i < 16; ++i) {
            const unsigned x = i % 4;
            if (colour) {
                // Index 0 (red) in columns 0 and 2... 0x50 = 01 01 00 00: x0 0, x1 0, x2 1, x3 1.
                const bool blue = x >= 2;
                // The region keeps its default channel order, so blue comes first: a red texel
                // reads 0, 0, 255, 255 and a blue one 255, 0, 0, 255.
                const uint8_t expected[4] = {uint8_t(blue ? 255 : 0), 0, uint8_t(blue ? 0 : 255), 255}; // B G R A
                EXPECT_EQ(std::memcmp(&back[i * 4], expected, 4), 0) << i;
            } else {
                // Only the third texel of the first row takes the zero end point; the other
                // fifteen must be 255.
                EXPECT_EQ(back[i], i == 2 ? 0 : 255) << i;
            }
        }
    }
}

TEST_F(TexturePool, SharedChannelsAndChannelOrderReachTheRightPlaces)
{
    // An RGBA-ordered 8-bit region lands in the texture with red first.
    const uint8_t rgba[4 * 4] = {10, 20, 30, 40, 11, 21, 31, 41, 12, 22, 32, 42, 13, 23, 33, 43};
    pixel_region region = regionOf(format_rgba8, 1);
    region.channel_order = channel_order_identity;
    texture_view* view = keep(texture_upload(*render, 0x03, rgba, region, 15));
    ASSERT_NE(view, nullptr);
    uint8_t back[16] = {};
    // Going back to the default order makes the read-back return the stored order, so the swap
    // made by the upload becomes visible.
    region.channel_order = 0;
    texture_read_back(*render, *view, back, region, 15);
    for (int i = 0; i < 4; ++i) {
        // The first texel was sent as 10, 20, 30, 40 and comes back with 30 first, 10 third and 40
        // last.
        EXPECT_EQ(back[i * 4 + 0], rgba[i * 4 + 2]); // stored B, G, R, A
        EXPECT_EQ(back[i * 4 + 2], rgba[i * 4 + 0]);
        EXPECT_EQ(back[i * 4 + 3], rgba[i * 4 + 3]);
    }

    // Three grey-scale images in one RGBA texture read back separately.
    std::vector<std::vector<uint8_t>> images;
    std::vector<texture_view*> shared;
    for (unsigned n = 0; n < 3; ++n) {
        images.push_back(randomPixels(format_r16f, 2, 100 + n));
        texture_view* source = keep(texture_upload(*render, 0x03, images[n].data(), regionOf(format_r16f, 2), 1));
        ASSERT_NE(source, nullptr);
        // Each pass asks for one channel without the exclusive flag, so the three requests land in
        // the same RGBA texture with masks 1, 2 and 4.
        texture_view* view = keep(texture_pool_acquire(*render->textures, target(format_rgba16f, 2), 1, nullptr, 0));
        shared.push_back(view);
        pass_target t;
        t.render = render;
        t.view = view;
        t.texture = view->texture;
        // The colour mask confines the draw to this view's channel. Without it, the second and
        // third copies would overwrite the images drawn before them.
        t.colour_mask = view->channel_mask;
        ASSERT_TRUE(draw_copy_pass(*render, t, *source->texture, source->channel_mask, nullptr, nullptr));
    }
    EXPECT_EQ(shared[0]->texture, shared[2]->texture);
    EXPECT_EQ(shared[2]->channel_mask, 4);
    // Reading starts only after all three draws, so a pass that spilled into a neighbour's channel
    // would be caught. The requested mask is 1 each time; the view itself selects the channel in
    // the shared texture.
    for (unsigned n = 0; n < 3; ++n) {
        std::vector<uint8_t> out(images[n].size());
        texture_read_back(*render, *shared[n], out.data(), regionOf(format_r16f, 2), 1);
        EXPECT_EQ(out, images[n]) << n;
    }
}

TEST_F(TexturePool, OutputsAreDeliveredAsEightSixteenOrThirtyTwoBits)
{
    struct Case {
        uint8_t format;
        unsigned mask;
        uint8_t delivered;
    };
    // Integer formats keep their width and half floats widen to 32 bits. The mask decides the
    // channel count: RGBA16F with mask 1 is delivered as one-channel R32F.
    const Case cases[] = {
        {format_rgba8, 15, format_rgba8}, {format_r16, 1, format_r16},       {format_rgba16f, 15, format_rgba32f},
        {format_r16f, 1, format_r32f},    {format_rgba16f, 1, format_r32f}, {format_rgba32f, 15, format_rgba32f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(output_delivery_format(c.format, c.mask), c.delivered) << int(c.format) << "/" << c.mask;

    // A half-float RGBA result read out as float, and as one grey channel
    // (the mean of red, green and blue).
    const std::vector<uint8_t> halves = randomPixels(format_rgba16f, 2, 5);
    texture_view* view = keep(texture_upload(*render, 0x03, halves.data(), regionOf(format_rgba16f, 2), 15));
    ASSERT_NE(view, nullptr);
    for (unsigned mask : {15u, 1u}) {
        cpu_image_output output;
        ASSERT_TRUE(output_read_back(*render, *view, mask, output));
        // 16 texels at 16 bytes each make 256 bytes for four channels, and at 4 bytes each 64 for
        // one.
        EXPECT_EQ(output.bytes, (mask == 15 ? 16u : 4u) * 16u);
        const auto* floats = static_cast<const float*>(output.memory);
        for (unsigned i = 0; i < 16; ++i) {
            float channel[4];
            for (unsigned c = 0; c < 4; ++c) {
                uint16_t h;
                // Channel c of texel i starts at byte (i * 4 + c) * 2, so blue of texel 1 is at
                // byte 12.
                std::memcpy(&h, &halves[(i * 4 + c) * 2], 2);
                channel[c] = half_to_float(h);
            }
            if (mask == 15) {
                for (unsigned c = 0; c < 4; ++c)
                    EXPECT_EQ(floats[i * 4 + c], channel[c]) << i;
            } else {
                // The mean is rounded separately on the GPU and here, so it gets a tolerance. The
                // four-channel case above only widens halves to floats, which is exact. Alpha
                // takes no part in the mean.
                EXPECT_NEAR(floats[i], (channel[0] + channel[1] + channel[2]) / 3.0f, 1e-5f) << i;
            }
        }
        // The output memory is the caller's to give back through the context. The pointer floats
        // aims into it, so this has to follow the last comparison.
        engine_release(*context, output.memory);
    }
}

TEST_F(TexturePool, UploadWithGpuMipsBuildsTheChain)
{
    // 4 x 4 float image; level 1 holds the 2 x 2 box averages.
    std::vector<float> pixels(16);
    for (unsigned i = 0; i < 16; ++i)
        pixels[i] = float(i);
    pixel_region region = regionOf(format_r32f, 2);
    texture_view* view = keep(texture_upload(*render, 0x06, pixels.data(), region, 1));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->texture->desc.usage & usage_gpu_mips);
    // Reading with plain OpenGL calls lets the test pick a mip level and check what the texture
    // itself holds.
    glBindTexture(GL_TEXTURE_2D, view->texture->name);
    float level1[4] = {};
    glGetTexImage(GL_TEXTURE_2D, 1, GL_RED, GL_FLOAT, level1);
    // Each value averages a 2 x 2 square: the first is (0 + 1 + 4 + 5) / 4 = 2.5, the last (10 +
    // 11 + 14 + 15) / 4 = 12.5.
    const float expected[4] = {2.5f, 4.5f, 10.5f, 12.5f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(level1[i], expected[i]) << i;
    float level2 = 0;
    glGetTexImage(GL_TEXTURE_2D, 2, GL_RED, GL_FLOAT, &level2);
    // The last level is the mean of all sixteen pixels: 120 / 16 = 7.5.
    EXPECT_FLOAT_EQ(level2, 7.5f);
}

TEST_F(TexturePool, HandedOverTexturesLeaveThePool)
{
    texture_view* view = texture_pool_acquire(*render->textures, target(format_rgba8, 3), 4, nullptr, 0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(render->in_use_gpu_bytes, 256u);
    // Handing over ends the pool's ownership. The 8 x 8 x 4 = 256 bytes leave the in-use counter,
    // and the view must not be released afterwards.
    const uint32_t name = texture_hand_over(*render->textures, view);
    EXPECT_EQ(render->in_use_gpu_bytes, 0u);
    // The pool forgets it: purging and destroying leave the texture alone.
    texture_pool_purge(*render->textures);
    EXPECT_TRUE(glIsTexture(name));
    texture_view* next = keep(texture_pool_acquire(*render->textures, target(format_rgba8, 3), 4, nullptr, 0));
    // The old texture is still alive, so a repeated name would mean that the pool had given it out
    // a second time.
    EXPECT_NE(next->texture->name, name);
    GLuint owned = name;
    // The name now belongs to the test, which has to delete it.
    glDeleteTextures(1, &owned);
}


TEST_F(TexturePool, CpuTexturesCopyToTheGpuWithEveryLevel)
{
    // A 2-D image with its CPU mip chain, and a 1-D curve table.
    struct Case {
        uint8_t dimension, format, log2w, log2h, mipCount;
    };
    // The first case is 8 x 4 with a mip count of 0, which levels() turns into the full chain of 8
    // x 4, 4 x 2, 2 x 1 and 1 x 1. The second is 1024 x 1 with a single level.
    for (const Case& c : {Case{2, format_rgba8, 3, 2, 0}, Case{1, format_r32f, 10, 0, 1}}) {
        SCOPED_TRACE(int(c.format));
        texture_desc cpu = target(c.format, c.log2w, 0x10);
        cpu.log2_height = c.log2h;
        cpu.dimension = c.dimension;
        cpu.mip_count = c.mipCount;
        // The exclusive flag keeps other views out of this texture, whose whole memory the test
        // overwrites.
        texture_view* source =
            keep(texture_pool_acquire(*render->textures, cpu, channel_count(c.format) | channel_request_exclusive,
                                      nullptr, 0));
        ASSERT_NE(source->texture->memory, nullptr);
        const std::vector<uint8_t> level0 = randomPixels(c.format, c.log2w, 31);
        // randomPixels makes a square image, larger than needed: for the 8 x 4 case it yields 256
        // bytes, of which level 0 takes the first 128.
        std::memcpy(source->texture->memory, level0.data(), level_bytes(c.format, c.log2w, c.log2h, 0));
        // The smaller levels must be in memory before the copy, because they are what the GPU
        // levels are compared with.
        ASSERT_TRUE(build_cpu_mips(source->texture->memory, source->texture->desc, 15));

        texture_view* gpu = keep(texture_copy_to_gpu(*render, 0x42, *source));
        ASSERT_NE(gpu, nullptr);
        EXPECT_EQ(gpu->texture->desc.usage & 0x18, 0);
        EXPECT_EQ(gpu->texture->memory, nullptr);
        const GLenum glTarget = c.dimension == 1 ? GL_TEXTURE_1D : GL_TEXTURE_2D;
        glBindTexture(glTarget, gpu->texture->name);
        const unsigned levels = cpu.levels();
        EXPECT_EQ(levels, c.dimension == 1 ? 1u : 4u);
        for (unsigned n = 0; n < levels; ++n) {
            // For the 8 x 4 RGBA8 case the four levels take 128, 32, 8 and 4 bytes.
            const size_t bytes = level_bytes(c.format, c.log2w, c.log2h, n);
            std::vector<uint8_t> back(bytes);
            const gl_format f = gl_format_of(c.format);
            glGetTexImage(glTarget, GLint(n), f.layout, f.type, back.data());
            // All levels lie in one block of memory, and level_offset gives the start of level n
            // within it.
            const uint8_t* expected =
                source->texture->memory + level_offset(c.format, c.log2w, c.log2h, n);
            EXPECT_EQ(std::memcmp(back.data(), expected, bytes), 0) << "level " << n;
        }
    }
}

} // namespace
