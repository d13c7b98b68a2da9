#include "GlEngineFixture.h"

#include "engine/gl/vertex_buffers.h"

#include <gtest/gtest.h>

using namespace sorbex;

namespace {

using VertexBuffers = Tev::Test::GlEngineFixture;

TEST(VertexBuckets, NearlyFullPowersOfTwoMoveUp)
{
    const std::pair<uint64_t, unsigned> cases[] = {{1600, 11}, {1500, 10}, {1024, 10}, {2047, 11}, {1536, 10},
                                                   {1537, 11}, {1, 0},     {3, 1}, {7, 3}};
    for (auto [bytes, bucket] : cases)
        EXPECT_EQ(vertex_bucket_of(bytes), bucket) << bytes;
}

TEST_F(VertexBuffers, VertexBuffersAreSizedByBucketAndReused)
{
    vertex_buffer_pool& pool = context->gl.vertex_buffers;
    vertex_buffer* big = vertex_buffer_acquire(pool, 100, 16); // 1600 bytes
    ASSERT_NE(big, nullptr);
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
    const GLuint name = big->buffer;
    vertex_buffer_pool_clear(pool);
    EXPECT_EQ(render->cached_gpu_bytes, 0u);
    EXPECT_FALSE(glIsBuffer(name));
}

} // namespace
