/*
 * Checks how vertex buffers are sized, pooled and announced to a memory budget. A request's byte
 * count selects a bucket; a pooled buffer from there is reused if it is large enough, otherwise a
 * new one is created after the before_allocation hook has been called. The first tests use the
 * pool directly, with a recording hook in one of them. The last runs a whole render step through a
 * handle and expects a cached texture to be evicted for the new buffer. That step reports through
 * a global pointer, which must be set before the handle starts.
 */
#include "EngineFixture.h"
#include "GlEngineFixture.h"

#include "engine/gl/texture_pool.h"
#include "engine/gl/vertex_buffers.h"
#include "engine/handle/command_queue.h"
#include "engine/handle/render_loop.h"
#include "engine/schedule/node_scheduler.h"

#include <gtest/gtest.h>

#include <vector>

using namespace sorbex;

namespace {

using VertexBuffers = Tev::Test::GlEngineFixture;

TEST(VertexBuckets, NearlyFullPowersOfTwoMoveUp)
{
    // A size goes to the power of two below it until it exceeds one and a half times that power,
    // then to the next. 1536 is exactly 1.5 x 1024 and stays in bucket 10, 1537 moves to 11;
    // likewise 3 stays in 1 and 7 moves to 3.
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
    // A size that moved up a bucket is allocated as the full power of two, while the 1500 bytes
    // below stay in bucket 10 and are allocated exactly.
    EXPECT_EQ(big->size, 2048u);
    GLint size = 0;
    glBindBuffer(GL_ARRAY_BUFFER, big->buffer);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    EXPECT_EQ(size, 2048);
    vertex_buffer* odd = vertex_buffer_acquire(pool, 125, 12); // 1500 bytes
    EXPECT_EQ(odd->size, 1500u);
    // 2048 + 1500: the counters follow allocated sizes, not the 1600 bytes asked for.
    EXPECT_EQ(render->in_use_gpu_bytes, 3548u);

    vertex_buffer_release(pool, big);
    vertex_buffer_release(pool, odd);
    EXPECT_EQ(render->cached_gpu_bytes, 3548u);
    // 1400 bytes fall in bucket 10 and fit the pooled 1500-byte buffer.
    vertex_buffer* again = vertex_buffer_acquire(pool, 100, 14);
    EXPECT_EQ(again, odd);
    // Reuse rewrites count and stride for the new request, though the buffer underneath is still
    // the 1500-byte one.
    EXPECT_EQ(again->count, 100u);
    EXPECT_EQ(again->stride, 14u);
    // 1510 bytes do not: a new buffer.
    vertex_buffer* bigger = vertex_buffer_acquire(pool, 151, 10);
    EXPECT_NE(bigger, odd);
    vertex_buffer_release(pool, again);
    vertex_buffer_release(pool, bigger);
    // The GL name is copied out first, because big must not be read once the pool has been
    // cleared.
    const GLuint name = big->buffer;
    vertex_buffer_pool_clear(pool);
    EXPECT_EQ(render->cached_gpu_bytes, 0u);
    EXPECT_FALSE(glIsBuffer(name));
}

struct Allocation {
    unsigned kind;
    uint64_t bytes;
    uint64_t inUseBefore;
};
struct AllocationLog {
    gl_render_context* render = nullptr;
    std::vector<Allocation> calls;
};

void recordAllocation(void* owner, unsigned kind, uint64_t bytes)
{
    auto* log = static_cast<AllocationLog*>(owner);
    // The in-use counter is sampled during the call, which is how the test can tell that the hook
    // runs before the new buffer is counted.
    log->calls.push_back({kind, bytes, log->render->in_use_gpu_bytes});
}

TEST_F(VertexBuffers, OnlyANewBufferIsAnnouncedToTheBudgetWithItsWholeSize)
{
    vertex_buffer_pool& pool = context->gl.vertex_buffers;
    AllocationLog log{render, {}};
    pool.before_allocation = &recordAllocation;
    pool.allocation_owner = &log;
    vertex_buffer* first = vertex_buffer_acquire(pool, 100, 16); // 1600 bytes in a 2048-byte buffer
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].kind, 1u);
    EXPECT_EQ(log.calls[0].bytes, 2048u);
    EXPECT_EQ(log.calls[0].inUseBefore, 0u) << "told before the buffer counts as in use";
    vertex_buffer_release(pool, first);
    vertex_buffer* again = vertex_buffer_acquire(pool, 100, 16);
    EXPECT_EQ(again, first);
    EXPECT_EQ(log.calls.size(), 1u) << "a pooled buffer is memory the budget already holds";
    vertex_buffer_release(pool, again);
    // The log is a local variable, so the hook and its owner are removed before it goes out of
    // scope.
    pool.before_allocation = nullptr;
    pool.allocation_owner = nullptr;
    vertex_buffer_pool_clear(pool);
}

// A render step that takes a vertex buffer beyond the handle's graphics
// budget: the pooled texture goes to make room.
struct StepSeen {
    // Starts at a value no real counter would show, so a zero later proves that the step ran and
    // stored it.
    uint64_t cachedAfterAcquire = ~0ull;
    bool acquired = false;
};
// The step is a plain function whose arguments carry no test data, so it finds its result record
// through this pointer.
StepSeen* g_step = nullptr;

bool stepDrawingGeometry(engine_handle* h, render_job*)
{
    vertex_buffer_pool& pool = h->context->gl.vertex_buffers;
    vertex_buffer* buffer = vertex_buffer_acquire(pool, 2048, 16); // 32 KiB
    g_step->acquired = buffer != nullptr;
    // Sampled before the release below, which would add the buffer's own 32768 bytes to the cached
    // counter.
    g_step->cachedAfterAcquire = h->context->gl.render.cached_gpu_bytes;
    vertex_buffer_release(pool, buffer);
    return true;
}

class VertexBufferBudget : public Tev::Test::EngineFixture {
protected:
    void SetUp() override
    {
        // Set before the base SetUp so that the flag is in place while the context is being made.
        withGraphicsDevice = true;
        EngineFixture::SetUp();
    }
};

TEST_F(VertexBufferBudget, ANewBufferInARenderStepMakesRoomInTheHandlesGraphicsBudget)
{
    Tev::Test::BinaryBuilder graph;
    graph.nodes.push_back({Tev::Test::nodeRecord(12, 2, 2, 0, 0), {}, false});
    graph.outputs.push_back({1, 12, 1, false, 5, 0});
    engine_handle* h = load(graph);
    ASSERT_NE(h, nullptr);
    gl_render_context& render = context->gl.render;
    // A released 64 x 64 RGBA8 texture stays pooled: 16 KiB of cached graphics memory.
    texture_desc desc;
    desc.log2_width = 6;
    desc.log2_height = 6;
    desc.format = format_rgba8;
    desc.usage = 0x03;
    desc.mip_count = 1;
    texture_view* view = texture_pool_acquire(*render.textures, desc, 4, nullptr, 0);
    ASSERT_NE(view, nullptr);
    const GLuint pooledName = view->texture->name;
    texture_pool_release(*render.textures, view);
    ASSERT_EQ(render.cached_gpu_bytes, 16384u);
    // The pooled texture fits in the budget; the new buffer does not fit beside it.
    h->budgets[1] = 24576;
    ASSERT_NE(scheduler_of(*h), nullptr);

    StepSeen seen;
    g_step = &seen;
    context->evaluation_step = &stepDrawingGeometry;
    ASSERT_EQ(push_outputs(*h, 0, nullptr, 0, nullptr), 0u);
    // Start flags of 0 run the step on this thread, so seen is filled in when the call returns and
    // the pointer can be cleared.
    EXPECT_EQ(handle_start(*h, 0), 0u);
    g_step = nullptr;
    ASSERT_TRUE(seen.acquired);
    EXPECT_EQ(seen.cachedAfterAcquire, 0u);
    EXPECT_FALSE(glIsTexture(pooledName));
    EXPECT_EQ(render.cached_gpu_bytes, 32768u) << "the released buffer is pooled";
    EXPECT_EQ(context->gl.vertex_buffers.before_allocation, nullptr) << "the budget is told only during a step";
}

} // namespace
