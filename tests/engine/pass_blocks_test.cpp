/*
 * Runs the basic GL passes on small random textures and compares what is read back with references
 * computed on the processor. A typical test uploads floats, describes the source in a pass_input,
 * draws into a pooled target and reads it back through a region of the same size. Views go through
 * the fixture's keep, except one whose texture is handed over to the test. Tests of plain
 * arithmetic, such as channel vectors, blur offsets and buffer buckets, run without the fixture.
 * The last tests follow the byte counters of the render state as buffers and textures change
 * hands.
 */
#include "GlEngineFixture.h"

#include "engine/gl/box_blur.h"
#include "engine/gl/pass_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <tuple>
#include <vector>

using namespace sorbex;

namespace {

using PassBlocks = Tev::Test::GlEngineFixture;

// Sizes are given as log2, so (2, 3) describes 4 x 8 texels, with a single mip level.
texture_desc desc(uint8_t format, unsigned log2w, unsigned log2h, uint8_t usage = 0x03)
{
    texture_desc d;
    d.log2_width = uint8_t(log2w);
    d.log2_height = uint8_t(log2h);
    d.format = format;
    d.usage = usage;
    d.mip_count = 1;
    return d;
}

// Describes tightly packed floats in client memory. channels is 4 or 1, since the format is chosen
// between just these two.
pixel_region floatRegion(unsigned channels, unsigned log2w, unsigned log2h)
{
    pixel_region r;
    r.log2_width = uint8_t(log2w);
    r.log2_height = uint8_t(log2h);
    r.format = channels == 4 ? format_rgba32f : format_r32f;
    // The pitch is in bytes, and the product is taken before the shift: 4 channels at log2 width 2
    // give 16 << 2 = 64.
    r.row_pitch = size_t(channels) * 4 << log2w;
    return r;
}

// The fixed seed makes each run see the same values, all from 0 up to but not including 1.
std::vector<float> randomFloats(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::vector<float> v(count);
    for (auto& f : v)
        f = value(random);
    return v;
}

// The cases run in order on one texture with one cache, so each also checks the change from the
// state the previous case left.
TEST_F(PassBlocks, SamplerParametersFollowTheDescription)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    sampler_cache cache;
    // These are GL's own defaults for a new texture, so the cache agrees with the real state
    // before the first call.
    cache.min_filter = GL_NEAREST_MIPMAP_LINEAR;
    cache.mag_filter = GL_LINEAR;
    cache.wrap_s = cache.wrap_t = GL_REPEAT;
    cache.max_level = 1000;

    struct Case {
        sampler_desc sampler;
        GLint minFilter, magFilter, wrapS, wrapT, base, max;
    };
    // Reading the rows: in the second number the high digit sets the minifying and the low digit
    // the magnifying filter. A third number of 2 turns mipmaps off and pins the levels to 0, even
    // with a fourth number of 7. Otherwise the fourth picks a single level, as 3 does, and 255
    // leaves the range at 0 to 1000.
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
    // Read after the loop, because the last case is the one that uses a border and its colour is
    // still set on the texture.
    GLfloat border[4] = {};
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    EXPECT_FLOAT_EQ(border[0], 0.5f);
    EXPECT_FLOAT_EQ(border[3], 1.0f);
    glDeleteTextures(1, &name);
}

// Channels are given as bit masks: 1 is the first channel, 4 the third and 15 all four. The
// comparison is exact, so the average has to come out as the same float as 1.0f / 3.0f.
TEST(PassChannels, RemapVectorsSelectOrAverage)
{
    struct Case {
        unsigned source, target;
        float expected[4];
    };
    const float third = 1.0f / 3.0f;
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
    // 4u << 5 is 128 floats, four for each of the 32 texels.
    const std::vector<float> rgba = randomFloats(4u << (lw + lh), 7);
    texture_view* source = keep(texture_upload(*render, 0x03, rgba.data(), floatRegion(4, lw, lh), 15));
    ASSERT_NE(source, nullptr);

    // The source mask 15 meets a one-channel target, so the three colours are averaged and alpha
    // is left out.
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
    // This input is used again for the weighted copy below, which changes just its channels and
    // keeps the view and the sampler.
    pass_input input;
    input.sampler = copy_sampler();
    input.view = source;
    ASSERT_TRUE(transformed_copy(*render, target, input, mirror));
    std::vector<float> mirrored(rgba.size());
    texture_read_back(*render, *target.view, mirrored.data(), floatRegion(4, lw, lh), 15);
    // Column x has to show source column w - 1 - x. With w = 4, the centre of column 0 is u =
    // 0.125 and is read at 0.875, the centre of column 3. Centres map onto centres, so no
    // neighbours mix in and the tolerance can stay tight.
    const unsigned w = 1u << lw;
    for (unsigned y = 0; y < (1u << lh); ++y)
        for (unsigned x = 0; x < w; ++x)
            for (unsigned c = 0; c < 4; ++c)
                EXPECT_NEAR(mirrored[(y * w + x) * 4 + c], rgba[(y * w + (w - 1 - x)) * 4 + c], 1e-6f);

    // Weighted copy: value x 2 + 0.25 of the red channel.
    pass_target weighted;
    ASSERT_TRUE(acquire_pass_target(weighted, *render, desc(format_r32f, lw, lh), nullptr, 0));
    keep(weighted.view);
    // Weight 1 on red and 0 on alpha, so that only the red channel enters the result.
    input.channels[0] = 1;
    input.channels[3] = 0;
    // Factor first, then offset: 0.5 becomes 1.25. Results above 1 survive because the target
    // holds floats.
    const float weights[2] = {2.0f, 0.25f};
    ASSERT_TRUE(weighted_copy(*render, weighted, input, weights, nullptr));
    texture_read_back(*render, *weighted.view, out.data(), floatRegion(1, lw, lh), 1);
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_NEAR(out[i], rgba[i * 4] * 2.0f + 0.25f, 1e-6f) << i;
}

// Box filter of fractional radius along rows, edges clamped: the centre and
// every neighbour within the radius weigh 1, the next one the fraction.
std::vector<float> referenceBlur(const std::vector<float>& in, unsigned w, unsigned h, float radius)
{
    // The neighbours are the rows above and below in the same column. Radius 0 skips the inner
    // loop and returns the input.
    std::vector<float> out(in.size());
    // Radius 1.5 reaches 2 rows: distance 1 gives 1.5, clamped to 1, and distance 2 gives 0.5. The
    // weights sum to 1 + 2 + 1 = 4, which is the divisor 2 * 1.5 + 1.
    const int reach = int(std::ceil(radius));
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            double sum = in[y * w + x];
            for (int d = 1; d <= reach; ++d) {
                const double weight = std::clamp(double(radius) - d + 1.0, 0.0, 1.0);
                const int up = std::max(int(y) - d, 0);
                const int down = std::min(int(y) + d, int(h) - 1);
                sum += weight * (in[size_t(up) * w + x] + in[size_t(down) * w + x]);
            }
            out[y * w + x] = float(sum / (2.0 * radius + 1.0));
        }
    return out;
}

TEST_F(PassBlocks, SmallBoxBlurMatchesACpuBoxFilter)
{
    const unsigned lw = 3, lh = 4; // 8 x 16
    const unsigned w = 1u << lw, h = 1u << lh;
    const std::vector<float> image = randomFloats(size_t(w) * h, 11);
    texture_view* source = keep(texture_upload(*render, 0x03, image.data(), floatRegion(1, lw, lh), 1));
    ASSERT_NE(source, nullptr);
    pass_input input;
    input.sampler = copy_sampler();
    input.view = source;
    input.channels[0] = 1;
    input.channels[3] = 0;
    // Up to radius 2 at most two neighbours on each side count; the half steps give the outer one
    // a partial weight.
    for (float radius : {0.0f, 0.5f, 1.0f, 1.5f, 2.0f}) {
        SCOPED_TRACE(radius);
        texture_view* blurred = keep(box_blur(*render, radius, desc(format_r32f, lw, lh), input, nullptr, 0));
        ASSERT_NE(blurred, nullptr);
        // Even radius 0 has to deliver a texture of its own, not the source again.
        EXPECT_NE(blurred->texture, source->texture);
        std::vector<float> out(image.size());
        texture_read_back(*render, *blurred, out.data(), floatRegion(1, lw, lh), 1);
        // One step of 8 fractional bits is 1/256, about 0.0039, and the tolerance is set just
        // above that.
        const std::vector<float> expected = referenceBlur(image, w, h, radius);
        // Linear filtering weights carry 8 fractional bits on llvmpipe.
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], expected[i], 4e-3f) << i;
    }
    // Negative and NaN radii count as 0: a copy.
    texture_view* copy = keep(box_blur(*render, std::nanf(""), desc(format_r32f, lw, lh), input, nullptr, 0));
    ASSERT_NE(copy, nullptr);
    std::vector<float> out(image.size());
    texture_read_back(*render, *copy, out.data(), floatRegion(1, lw, lh), 1);
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_NEAR(out[i], image[i], 1e-6f);
}

// The same box with rows beyond the edges either repeating the edge row or
// wrapping around.
std::vector<float> referenceLargeBlur(const std::vector<float>& in, unsigned w, unsigned h, float radius, bool wrap)
{
    // The radius is capped at the height before the weights and the divisor are derived, so they
    // stay consistent: 40 on 32 rows counts as 32.
    const double r = std::min(double(radius), double(h));
    const int reach = int(std::ceil(r));
    std::vector<float> out(in.size());
    auto row = [&](int y) {
        // % keeps the sign of its left side, hence the second addition: row -1 of 32 gives -1,
        // then 31. Row 35 gives 3.
        if (wrap)
            return ((y % int(h)) + int(h)) % int(h);
        return std::clamp(y, 0, int(h) - 1);
    };
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            double sum = in[y * w + x];
            for (int d = 1; d <= reach; ++d) {
                const double weight = std::clamp(r - d + 1.0, 0.0, 1.0);
                sum += weight * (in[size_t(row(int(y) - d)) * w + x] + in[size_t(row(int(y) + d)) * w + x]);
            }
            out[y * w + x] = float(sum / (2.0 * r + 1.0));
        }
    return out;
}

TEST_F(PassBlocks, LargeBoxBlurFromTheRowPyramidMatchesACpuBoxFilter)
{
    const unsigned lw = 2, lh = 5; // 4 x 32
    const unsigned w = 1u << lw, h = 1u << lh;
    const std::vector<float> image = randomFloats(size_t(w) * h, 23);
    texture_view* source = keep(texture_upload(*render, 0x03, image.data(), floatRegion(1, lw, lh), 1));
    ASSERT_NE(source, nullptr);
    pass_input input;
    input.sampler = sampler_desc{0, 0x00, 2, 0, {}}; // nearest: the pyramid must average by itself
    input.view = source;
    input.channels[0] = 1;
    input.channels[3] = 0;
    // The clamped round has to come first: the wrap value set in the loop is not reset afterwards.
    for (bool wrap : {false, true}) {
        // The radii continue above those of the small blur. 5.25 leaves a quarter weight at the
        // rim and 40 exceeds the 32 rows.
        for (float radius : {2.5f, 3.0f, 5.25f, 7.0f, 12.0f, 40.0f}) {
            SCOPED_TRACE(::testing::Message() << "radius " << radius << (wrap ? " wrapped" : " clamped"));
            // The sampler and the flag are switched together, so both describe the same behaviour
            // beyond the edges.
            if (wrap)
                input.sampler.wrap = 3;
            texture_view* blurred = keep(box_blur(*render, radius, desc(format_r32f, lw, lh), input, nullptr,
                                                  wrap ? box_blur_wrap_rows : 0u));
            ASSERT_NE(blurred, nullptr);
            std::vector<float> out(image.size());
            texture_read_back(*render, *blurred, out.data(), floatRegion(1, lw, lh), 1);
            const std::vector<float> expected = referenceLargeBlur(image, w, h, radius, wrap);
            for (size_t i = 0; i < out.size(); ++i)
                EXPECT_NEAR(out[i], expected[i], 1e-4f) << i;
        }
    }
}

TEST(PassOffsets, PyramidLevelsFollowTheRadius)
{
    // The values follow floor(log2(radius)) + 1, limited by the second argument: 9 gives 3 + 1 =
    // 4, while 100 would give 7 and stops at 5.
    const std::tuple<float, unsigned, unsigned> cases[] = {
        {2.5f, 8, 2}, {3.0f, 8, 2}, {4.5f, 8, 3}, {9.0f, 8, 4}, {100.0f, 5, 5}, {40.0f, 3, 3}};
    for (auto [radius, log2, levels] : cases)
        EXPECT_EQ(box_blur_levels(radius, log2), levels) << radius;
}

TEST(PassOffsets, SmallBlurSideTapsSitBetweenTheFirstAndSecondNeighbour)
{
    EXPECT_FLOAT_EQ(small_blur_offset(0.5f, 4), 1.0f / 16.0f);
    EXPECT_FLOAT_EQ(small_blur_offset(2.0f, 4), 1.5f / 16.0f);
    EXPECT_FLOAT_EQ(small_blur_offset(1.5f, 3), (1.0f / 3.0f + 1.0f) / 8.0f);
}

} // namespace

#include "engine/gl/vertex_buffers.h"

namespace {

TEST(VertexBuckets, NearlyFullPowersOfTwoMoveUp)
{
    // The bucket is the log2 rounded down, plus one when the size exceeds one and a half times
    // that power: 1536 stays in 10, 1537 moves to 11, and 7 is above 6 and moves from 2 to 3.
    const std::pair<uint64_t, unsigned> cases[] = {{1600, 11}, {1500, 10}, {1024, 10}, {2047, 11}, {1536, 10},
                                                   {1537, 11}, {1, 0},     {3, 1}, {7, 3}};
    for (auto [bytes, bucket] : cases)
        EXPECT_EQ(vertex_bucket_of(bytes), bucket) << bytes;
}

TEST_F(PassBlocks, VertexBuffersAreSizedByBucketAndReused)
{
    vertex_buffer_pool& pool = context->gl.vertex_buffers;
    vertex_buffer* big = vertex_buffer_acquire(pool, 100, 16); // 1600 bytes
    ASSERT_NE(big, nullptr);
    // A size moved up to bucket 11 is allocated as the full 2048 bytes, whereas 1500 stays in
    // bucket 10 and keeps its exact size.
    EXPECT_EQ(big->size, 2048u);
    GLint size = 0;
    glBindBuffer(GL_ARRAY_BUFFER, big->buffer);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    EXPECT_EQ(size, 2048);
    vertex_buffer* odd = vertex_buffer_acquire(pool, 125, 12); // 1500 bytes
    EXPECT_EQ(odd->size, 1500u);
    EXPECT_EQ(render->in_use_gpu_bytes, 3548u);

    vertex_buffer_release(pool, big);
    vertex_buffer_release(pool, odd);
    // Releasing moves the bytes from in use to cached; the GL buffers stay alive for the next
    // request.
    EXPECT_EQ(render->cached_gpu_bytes, 3548u);
    // 1400 bytes fall in bucket 10 and fit the pooled 1500-byte buffer.
    vertex_buffer* again = vertex_buffer_acquire(pool, 100, 14);
    EXPECT_EQ(again, odd);
    EXPECT_EQ(again->count, 100u);
    EXPECT_EQ(again->stride, 14u);
    // 1510 bytes do not: a new buffer.
    vertex_buffer* bigger = vertex_buffer_acquire(pool, 151, 10);
    EXPECT_NE(bigger, odd);
    vertex_buffer_release(pool, again);
    vertex_buffer_release(pool, bigger);
    // The name is saved first, because clearing the pool ends the life of what big points to.
    const GLuint name = big->buffer;
    vertex_buffer_pool_clear(pool);
    EXPECT_EQ(render->cached_gpu_bytes, 0u);
    EXPECT_FALSE(glIsBuffer(name));
}

TEST_F(PassBlocks, HandedOverTexturesLeaveThePool)
{
    texture_view* view = texture_pool_acquire(*render->textures, desc(format_rgba8, 3, 3), 4, nullptr, 0);
    ASSERT_NE(view, nullptr);
    // 8 x 8 texels of 4 bytes each.
    EXPECT_EQ(render->in_use_gpu_bytes, 256u);
    // From here on the test owns the texture, which is why the view is not given to keep and the
    // name is deleted at the end.
    const uint32_t name = texture_hand_over(*render->textures, view);
    EXPECT_EQ(render->in_use_gpu_bytes, 0u);
    // The pool forgets it: purging and destroying leave the texture alone.
    texture_pool_purge(*render->textures);
    EXPECT_TRUE(glIsTexture(name));
    // The same description is asked for again, so a pool that still held the texture could return
    // it.
    texture_view* next = keep(texture_pool_acquire(*render->textures, desc(format_rgba8, 3, 3), 4, nullptr, 0));
    EXPECT_NE(next->texture->name, name);
    GLuint owned = name;
    glDeleteTextures(1, &owned);
}

} // namespace
