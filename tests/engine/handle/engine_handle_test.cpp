/*
 * Checks engine handles from inside, by writing and reading their fields directly instead of
 * rendering. The handle tests load the same two-output graph and look at taking outputs, counting
 * usable workers and the frames made for each worker. A separate test needs no handle and checks
 * the floating-point mode of engine threads.
 */
#include "EngineFixture.h"

#include "engine/threads/cpu_features.h"

#include <xmmintrin.h>

#include <cstring>

using namespace Tev::Test;

namespace {

// An image output (node 0) and a float4 output (node 1).
BinaryBuilder twoOutputs()
{
    BinaryBuilder b;
    // These values turn up again from index 16 of each worker's value area: 11 at 16 and 33 at 18.
    b.initialValues = {11, 22, 33};
    b.nodes.push_back({nodeRecord(13, 3, 3, 0, 0), {}, false});
    b.nodes.push_back({nodeRecord(31, 0, 0, 0, 0, {0}), {0}, false});
    b.outputs.push_back({5, 0, 1, false, 5, 0});
    b.outputs.push_back({6, 0, 0, false, 3, 1});
    return b;
}

using EngineHandle = EngineFixture;

} // namespace

TEST_F(EngineHandle, AComputedImageOutputIsTakenOnce)
{
    engine_handle* h = load(twoOutputs());
    ASSERT_NE(h, nullptr);
    // State and texture are set by hand to look like a finished render. The 77 is only a number to
    // pass through; no such texture is created. Taking it moves the state from 1 to 2, so a second
    // take fails.
    h->outputs[0].state = 1;
    h->outputs[0].texture = 77;
    uint32_t name = 0;
    EXPECT_EQ(sorbex::handle_get_outputs(*h, 0, 0, 1, &name), 0u);
    EXPECT_EQ(name, 77u);
    EXPECT_EQ(h->outputs[0].state, 2);
    EXPECT_EQ(sorbex::handle_get_outputs(*h, 0, 0, 1, &name), uint32_t(SORBEX_OUTPUT_NOT_AVAILABLE));
    // The numeric read copies as many words as the output's type has.
    const uint32_t values[4] = {1, 2, 3, 4};
    std::memcpy(h->outputs[1].values, values, sizeof values);
    // The fifth word is a guard: a read of more than four words would overwrite the 99.
    uint32_t read[5] = {0, 0, 0, 0, 99};
    // With the by-UID flag, 6 is the output's identifier from the graph, not its index, which is
    // 1.
    EXPECT_EQ(sorbex::handle_get_outputs(*h, SORBEX_READ_NUMERIC | SORBEX_OUTPUTS_BY_UID, 6, 0, read), 0u);
    EXPECT_EQ(std::memcmp(read, values, sizeof values), 0);
    EXPECT_EQ(read[4], 99u);
}

TEST_F(EngineHandle, UsableWorkersFollowTheSettings)
{
    engine_handle* h = load(twoOutputs());
    ASSERT_NE(h, nullptr);
    const unsigned members = context->pool.size();
    ASSERT_GE(members, 1u);
    EXPECT_EQ(sorbex::usable_worker_count(*h), members);
    for (unsigned i = 0; i < 32; ++i)
        h->current_settings.workerExcluded[i] = 1;
    // The settings cover 32 workers, so later ones cannot be excluded: a pool of 40 leaves 8,
    // while a pool of 8 would leave none and is raised to 1.
    EXPECT_EQ(sorbex::usable_worker_count(*h), members > 32 ? members - 32 : 1u) << "at least one";
    h->current_settings.workerExcluded[0] = 2; // only 1 excludes
    EXPECT_EQ(sorbex::usable_worker_count(*h), members > 32 ? members - 31 : 1u);
}

TEST_F(EngineHandle, WorkerFramesCopyTheRenderValues)
{
    engine_handle* h = load(twoOutputs());
    ASSERT_NE(h, nullptr);
    sorbex::evaluation_frame* frames = sorbex::handle_worker_frames(*h);
    ASSERT_NE(frames, nullptr);
    EXPECT_EQ(sorbex::handle_worker_frames(*h), frames) << "made once";
    ASSERT_EQ(h->worker_frame_count, context->pool.size());
    for (unsigned i = 0; i < h->worker_frame_count; ++i) {
        EXPECT_NE(frames[i].value_area, h->render_values) << "each worker has its own copy";
        EXPECT_EQ(frames[i].value_area[16], 11u);
        EXPECT_EQ(frames[i].value_area[18], 33u);
        EXPECT_EQ(frames[i].constant_data, h->constant_data);
        EXPECT_GE(frames[i].register_capacity, 1u);
    }
}

TEST(CpuFeatures, EngineThreadsFlushDenormals)
{
    const uint32_t features = sorbex::cpu_feature_bits();
    EXPECT_TRUE(features & sorbex::cpu_always);
    EXPECT_TRUE(features & sorbex::cpu_sse2) << "every x86-64 processor has SSE2";
    // In the SSE control register, 0x8000 is flush to zero and 0x1F80 masks the six floating-point
    // exceptions; together they make 0x9F80.
    EXPECT_EQ(sorbex::engine_fp_mode() & 0x9F80u, 0x9F80u);
    const unsigned before = _mm_getcsr();
    {
        sorbex::scoped_fp_mode mode;
        EXPECT_EQ(_mm_getcsr() & 0x8000u, 0x8000u) << "flush to zero";
        // Volatile keeps the compiler from working out the product itself. The result, 1e-45, is
        // below the smallest normal float of about 1.2e-38, so it becomes zero only if the mode is
        // active.
        volatile float tiny = 1e-30f;
        volatile float product = tiny * 1e-15f;
        EXPECT_EQ(product, 0.0f);
    }
    EXPECT_EQ(_mm_getcsr(), before) << "restored";
}
