// Two handles of one context started on their own threads at the same time:
// their evaluation steps never overlap, since the context's GL state, texture
// pool and caches are shared.
#include "EngineFixture.h"
#include "engine/handle/command_queue.h"
#include "engine/handle/render_loop.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace Tev::Test;

namespace {

std::atomic<int> g_inside{0};
std::atomic<int> g_overlaps{0};
std::atomic<int> g_steps{0};

bool slowStep(engine_handle*, sorbex::render_job*)
{
    if (g_inside.fetch_add(1) != 0)
        ++g_overlaps;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    g_inside.fetch_sub(1);
    return ++g_steps % 4 == 0;
}

class RenderSerialise : public EngineFixture {};

} // namespace

TEST_F(RenderSerialise, HandlesOfOneContextRenderOneAtATime)
{
    g_steps = 0;
    g_overlaps = 0;
    context->evaluation_step = &slowStep;
    BinaryBuilder b;
    b.nodes.push_back({nodeRecord(13, 2, 2, 0x01, 0, {0, 0, 0, 0}), {}, false});
    b.outputs.push_back({1, 64, 1, false, SORBEX_TYPE_IMAGE, 0});
    engine_handle* first = load(b);
    engine_handle* second = load(b);
    ASSERT_TRUE(first && second);
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(sorbex::push_outputs(*first, 0, nullptr, 0, nullptr), 0u);
        ASSERT_EQ(sorbex::push_outputs(*second, 0, nullptr, 0, nullptr), 0u);
    }
    ASSERT_EQ(sorbex::handle_start(*first, SORBEX_START_OWN_THREAD), 0u);
    ASSERT_EQ(sorbex::handle_start(*second, SORBEX_START_OWN_THREAD), 0u);
    first->thread.join();
    second->thread.join();
    EXPECT_EQ(g_steps.load(), 64);
    EXPECT_EQ(g_overlaps.load(), 0);
}
