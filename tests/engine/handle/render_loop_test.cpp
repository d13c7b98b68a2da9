// The command queue and the render loop with a scripted evaluation step: the
// OpenGL passes are not involved, only the ordering of commands, jobs and
// callbacks; every case runs without and with a graphics device.
#include "EngineFixture.h"

#include "engine/handle/command_queue.h"
#include "engine/handle/render_loop.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace Tev::Test;

namespace {

// What the callbacks and the scripted step saw; shared with the render
// thread, guarded by `lock`.
struct Recorder {
    std::mutex lock;
    // Notified when a job is done, when a step begins and when a test clears `blockSteps`, so
    // every waiter must test its own predicate after waking.
    std::condition_variable changed;
    std::vector<void*> jobsDone;
    std::vector<std::pair<uint32_t, uint32_t>> progress;
    std::vector<std::vector<uint32_t>> neededNodes;
    // Number of calls `scriptedStep` needs before it reports a job as finished.
    int stepsPerJob = 1;
    int stepsTaken = 0;
    bool blockSteps = false;
    bool inStep = false;

    // Returns false after ten seconds, so a loop that hangs fails the test instead of blocking it.
    // The wait releases `lock`, which lets `onJobDone` append from the render thread.
    bool waitForJobs(size_t count)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), [&] { return jobsDone.size() >= count; });
    }
};

// The callbacks and the step are plain functions, so they reach the current test's recorder
// through this pointer. It has to stay valid for as long as a render thread can run.
Recorder* g_recorder = nullptr;

void onJobDone(engine_handle*, void* userData)
{
    std::lock_guard<std::mutex> guard(g_recorder->lock);
    g_recorder->jobsDone.push_back(userData);
    g_recorder->changed.notify_all();
}

void onProgress(engine_handle*, uint32_t done, uint32_t total)
{
    std::lock_guard<std::mutex> guard(g_recorder->lock);
    g_recorder->progress.emplace_back(done, total);
}

// Stands in for the evaluation of one job slice and returns true once the job is finished. It
// holds the recorder's lock throughout, except while it waits for `blockSteps` to clear.
bool scriptedStep(engine_handle* handle, sorbex::render_job* job)
{
    std::unique_lock<std::mutex> guard(g_recorder->lock);
    g_recorder->inStep = true;
    // Must come before the wait: a test that set `blockSteps` sleeps until `inStep` is true and
    // releases the step only after that.
    g_recorder->changed.notify_all();
    g_recorder->changed.wait(guard, [] { return !g_recorder->blockSteps; });
    // Position 0 is the first step of a job, so a job adds one entry here however many steps it
    // takes.
    if (job->position == 0) {
        std::vector<uint32_t> needed;
        for (uint32_t i = 0; i < handle->binary.node_count; ++i)
            if (sorbex::test_bit(job->needed, i))
                needed.push_back(i);
        g_recorder->neededNodes.push_back(needed);
    }
    ++g_recorder->stepsTaken;
    ++job->current_node;
    // The increment comes first: with `stepsPerJob` 3 the position becomes 1, 2, 3 and the third
    // call returns true.
    return ++job->position >= uint32_t(g_recorder->stepsPerJob);
}

// Nodes: 0 and 1 sources, 2 reads 0, 3 reads 1 and 2; output 0 is node 2,
// output 1 node 3. Input 0 (slot 16) affects node 0, input 1 (slot 17) node 1.
BinaryBuilder chainGraph()
{
    BinaryBuilder b;
    b.initialValues = {0, 0};
    b.nodes.push_back({nodeRecord(12, 2, 2, 0, 0), {}, false});
    b.nodes.push_back({nodeRecord(12, 2, 2, 0, 0), {}, false});
    b.nodes.push_back({nodeRecord(6, 2, 2, 0, 0, {0}), {0}, false});
    b.nodes.push_back({nodeRecord(3, 2, 2, 0, 0, {0, 1, 2}), {1, 2}, false});
    b.outputs.push_back({1, 12, 1, false, 5, 2});
    b.outputs.push_back({2, 12, 1, false, 5, 3});
    BinaryInput a;
    a.type = 0;
    a.valueSlot = 16;
    a.uid = 10;
    a.affected = {0};
    // The copy keeps type 0; slot, uid and the affected node are replaced below.
    BinaryInput c = a;
    c.valueSlot = 17;
    c.uid = 11;
    c.affected = {1};
    b.inputs = {a, c};
    return b;
}

class RenderLoop : public EngineFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        // Set before the base class runs its SetUp, so that the choice of device is known by then.
        withGraphicsDevice = GetParam();
        EngineFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so the failure has
        // to be checked here before `context` is used.
        if (HasFatalFailure())
            return;
        g_recorder = &recorder;
        context->callbacks[0] = reinterpret_cast<sorbex_callback>(&onProgress);
        context->callbacks[4] = reinterpret_cast<sorbex_callback>(&onJobDone);
        context->evaluation_step = &scriptedStep;
        handle = load(chainGraph());
        ASSERT_NE(handle, nullptr);
    }
    void TearDown() override
    {
        // The thread is stopped and joined before `g_recorder` is cleared, since a running step or
        // callback would dereference it. Joining also matters because destroying a joinable
        // std::thread terminates the program. `handle` is null when SetUp ended early.
        if (handle) {
            sorbex::push_stop(*handle, 0);
            if (handle->thread.joinable())
                handle->thread.join();
        }
        if (context)
            EngineFixture::TearDown();
        g_recorder = nullptr;
    }

    uint32_t apiState()
    {
        uint32_t bits = 0;
        sorbex::get_state(*handle, nullptr, &bits);
        return bits;
    }

    // Reads the first four bytes of the slot as a float; memcpy avoids an aliasing cast.
    float pushedFloat(unsigned slot) const
    {
        float f;
        std::memcpy(&f, &handle->pushed_values[slot], 4);
        return f;
    }

    Recorder recorder;
    engine_handle* handle = nullptr;
};

// Distinct non-null tokens that are compared but not dereferenced, for example userData(2) is
// 0x1002.
void* userData(int i) { return reinterpret_cast<void*>(uintptr_t(0x1000 + i)); }

} // namespace

// With flags 0 the loop runs on the calling thread and returns when it has no work, so the
// recorder can be read straight afterwards.
TEST_P(RenderLoop, StartWithoutWorkReturnsAtOnce)
{
    EXPECT_EQ(sorbex::handle_start(*handle, 0), 0u);
    EXPECT_EQ(apiState() & SORBEX_STATE_RUNNING, 0u);
    EXPECT_TRUE(recorder.jobsDone.empty());
}

// Even i goes to input 0 and odd i to input 1. A job holds 16 changes, so i = 0 to 15 fill the
// first and i = 16 opens a second. The last even value is 16 and the last odd one 15, which the
// slots must hold at the end.
TEST_P(RenderLoop, SeventeenInputChangesMakeTwoJobsAppliedInOrder)
{
    for (int i = 0; i < 17; ++i) {
        const float value = float(i);
        ASSERT_EQ(sorbex::push_set_input(*handle, 0, unsigned(i % 2), 0, &value, userData(i)), 0u);
    }
    {
        // Turns the queued commands into jobs by hand, under the queue's lock, so that the job
        // list can be inspected before the loop consumes it.
        std::lock_guard<std::mutex> guard(handle->queue_lock);
        sorbex::process_commands_locked(*handle);
        ASSERT_NE(handle->jobs_head, nullptr);
        EXPECT_EQ(handle->jobs_head->change_count, 16u);
        ASSERT_NE(handle->jobs_head->next, nullptr);
        EXPECT_EQ(handle->jobs_head->next->change_count, 1u);
        EXPECT_EQ(handle->jobs_head->next->next, nullptr);
        // Input 0 invalidates node 0 and, through the consumers, 2 and 3.
        EXPECT_TRUE(sorbex::test_bit(handle->jobs_head->needed, 3));
    }
    EXPECT_EQ(sorbex::handle_start(*handle, 0), 0u);
    ASSERT_EQ(recorder.jobsDone.size(), 17u) << "one job-done call per change";
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(recorder.jobsDone[size_t(i)], userData(i));
    EXPECT_EQ(pushedFloat(16), 16.0f) << "the last change wins";
    EXPECT_EQ(pushedFloat(17), 15.0f);
    EXPECT_EQ(handle->input_user[0], userData(16));
}

TEST_P(RenderLoop, OutputJobsStepUntilFinished)
{
    recorder.stepsPerJob = 3;
    // Output 1 is node 3, which reads 1 and 2, and 2 reads 0, so the whole graph is needed.
    const uint32_t second = 1;
    ASSERT_EQ(sorbex::push_outputs(*handle, 0, &second, 1, userData(1)), 0u);
    ASSERT_EQ(sorbex::push_outputs(*handle, 0, nullptr, 0, userData(2)), 0u);
    void* current = nullptr;
    sorbex::get_state(*handle, &current, nullptr);
    EXPECT_EQ(current, nullptr) << "the commands are not yet taken";
    EXPECT_EQ(sorbex::handle_start(*handle, 0), 0u);
    ASSERT_EQ(recorder.jobsDone.size(), 2u);
    EXPECT_EQ(recorder.jobsDone[0], userData(1));
    EXPECT_EQ(recorder.jobsDone[1], userData(2));
    // Two jobs of three steps each.
    EXPECT_EQ(recorder.stepsTaken, 6);
    ASSERT_EQ(recorder.progress.size(), 6u);
    // Progress is reported before the step that advances `current_node`: the first report has 0
    // nodes done and the third has 2.
    EXPECT_EQ(recorder.progress[0], std::make_pair(0u, 4u)) << "nodes 0 to 3 are needed";
    EXPECT_EQ(recorder.progress[2], std::make_pair(2u, 4u));
    ASSERT_EQ(recorder.neededNodes.size(), 2u);
    EXPECT_EQ(recorder.neededNodes[0], (std::vector<uint32_t>{0, 1, 2, 3}));
}

TEST_P(RenderLoop, HintJobsComputeNothingAndFlushDropsJobs)
{
    const uint32_t first = 0;
    ASSERT_EQ(sorbex::push_outputs(*handle, SORBEX_HINT, &first, 1, userData(1)), 0u);
    EXPECT_EQ(sorbex::handle_start(*handle, 0), 0u);
    ASSERT_EQ(recorder.jobsDone.size(), 1u);
    EXPECT_EQ(recorder.stepsTaken, 0);

    const float value = 5.0f;
    ASSERT_EQ(sorbex::push_set_input(*handle, 0, 0, 0, &value, userData(2)), 0u);
    ASSERT_EQ(sorbex::push_outputs(*handle, 0, nullptr, 0, userData(3)), 0u);
    ASSERT_EQ(sorbex::push_flush(*handle), 0u);
    // Queued after the flush, so it survives and its value shows that the loop got past the flush.
    ASSERT_EQ(sorbex::push_label(*handle, 77), 0u);
    EXPECT_EQ(sorbex::handle_start(*handle, 0), 0u);
    EXPECT_EQ(recorder.jobsDone.size(), 1u) << "flushed jobs get no callback";
    EXPECT_EQ(pushedFloat(16), 0.0f) << "the flushed change was never applied";
    EXPECT_EQ(handle->sync_label, 77u);
}

TEST_P(RenderLoop, PausedSettingsStopACallersLoopUntilResumed)
{
    resource_settings paused = {};
    paused.paused = 1;
    ASSERT_EQ(sorbex::push_switch(*handle, 1, &paused, nullptr, 0), 0u);
    ASSERT_EQ(sorbex::push_outputs(*handle, 0, nullptr, 0, userData(1)), 0u);
    // A loop on the caller's thread does not wait out a pause: it returns success and leaves the
    // job pending for the next start.
    EXPECT_EQ(sorbex::handle_start(*handle, 0), 0u);
    EXPECT_TRUE(recorder.jobsDone.empty()) << "paused before the first step";
    EXPECT_EQ(apiState() & SORBEX_STATE_NO_PENDING_JOB, 0u);

    ASSERT_EQ(sorbex::push_switch(*handle, 1, nullptr, nullptr, 0), 0u); // back to the initial settings
    EXPECT_EQ(sorbex::handle_start(*handle, 0), 0u);
    EXPECT_EQ(recorder.jobsDone.size(), 1u);
}

TEST_P(RenderLoop, OwnThreadStaysAliveUntilStopped)
{
    ASSERT_EQ(sorbex::handle_start(*handle, SORBEX_START_OWN_THREAD | SORBEX_START_STAY_ALIVE), 0u);
    // One loop per handle: a second start is refused while the first runs, even an idle one.
    EXPECT_EQ(sorbex::handle_start(*handle, 0), uint32_t(SORBEX_HANDLE_RUNNING));
    ASSERT_EQ(sorbex::push_outputs(*handle, 0, nullptr, 0, userData(1)), 0u);
    ASSERT_TRUE(recorder.waitForJobs(1));

    // A switch that brings no work leaves the idle thread alive.
    ASSERT_EQ(sorbex::push_switch(*handle, 0, nullptr, nullptr, 0), 0u);
    // A second job that completes proves the thread outlived the switch.
    ASSERT_EQ(sorbex::push_outputs(*handle, 0, nullptr, 0, userData(2)), 0u);
    ASSERT_TRUE(recorder.waitForJobs(2));
    const uint32_t bits = apiState();
    EXPECT_EQ(bits & (SORBEX_STATE_RUNNING | SORBEX_STATE_OWN_THREAD | SORBEX_STATE_STAY_ALIVE),
              uint32_t(SORBEX_STATE_RUNNING | SORBEX_STATE_OWN_THREAD | SORBEX_STATE_STAY_ALIVE));

    EXPECT_EQ(sorbex::push_stop(*handle, 0), 0u);
    EXPECT_EQ(apiState() & SORBEX_STATE_RUNNING, 0u) << "the stop has run when the call returns";
}

// A handle has room for one parked waiting call. While a switch waits for the loop, a stop that
// would also wait returns SORBEX_WAIT_PENDING at once.
TEST_P(RenderLoop, ASecondWaitingCallIsRefused)
{
    {
        std::lock_guard<std::mutex> guard(recorder.lock);
        recorder.blockSteps = true;
    }
    ASSERT_EQ(sorbex::push_outputs(*handle, 0, nullptr, 0, userData(1)), 0u);
    ASSERT_EQ(sorbex::handle_start(*handle, SORBEX_START_OWN_THREAD), 0u);
    {
        // The loop is held inside its first step, so the switch below cannot
        // run before the stop is tried.
        std::unique_lock<std::mutex> guard(recorder.lock);
        ASSERT_TRUE(recorder.changed.wait_for(guard, std::chrono::seconds(10), [&] { return recorder.inStep; }));
    }
    // 99 is neither the success value 0 nor left in place once the call returns, so the final
    // check sees a real result.
    std::atomic<uint32_t> switchResult{99};
    std::thread waiter([&] { switchResult = sorbex::push_switch(*handle, 0, nullptr, nullptr, 0); });
    // Wait until the switch call is parked.
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(handle->queue_lock);
            if (handle->pending_wait == sorbex::wait_switch)
                break;
        }
        // Parking signals nothing the test could wait on, so it polls, and sleeps with
        // `queue_lock` released so the other thread can get in.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(sorbex::push_stop(*handle, 0), uint32_t(SORBEX_WAIT_PENDING));
    {
        std::lock_guard<std::mutex> guard(recorder.lock);
        recorder.blockSteps = false;
    }
    // Wakes the step held in `scriptedStep`; the loop can then reach the queue and answer the
    // parked switch, which lets `waiter` end.
    recorder.changed.notify_all();
    waiter.join();
    EXPECT_EQ(switchResult.load(), 0u);
    handle->thread.join();
    EXPECT_EQ(apiState() & SORBEX_STATE_RUNNING, 0u) << "the queued stop ended the loop";
}

// The delay is in microseconds. With no job left the loop installs the later settings immediately
// instead of sitting out the minute, so this start returns quickly.
TEST_P(RenderLoop, DelayedSwitchIsInstalledWhenTheLoopRunsOutOfWork)
{
    resource_settings later = {};
    later.mainMemoryBudget = 4096;
    ASSERT_EQ(sorbex::push_switch(*handle, 1, nullptr, &later, 60000000u), 0u); // a minute
    EXPECT_EQ(sorbex::handle_start(*handle, 0), 0u);
    EXPECT_EQ(handle->current_settings.mainMemoryBudget, 4096u);
    EXPECT_EQ(handle->budgets[0], 4096u);
    EXPECT_EQ(handle->budgets[1], ~0ull) << "zero budget means unlimited";
}

TEST_P(RenderLoop, APausedThreadResumesWithTheNextSwitch)
{
    resource_settings paused = {};
    paused.paused = 1;
    ASSERT_EQ(sorbex::push_switch(*handle, 1, &paused, nullptr, 0), 0u);
    ASSERT_EQ(sorbex::push_outputs(*handle, 0, nullptr, 0, userData(1)), 0u);
    ASSERT_EQ(sorbex::handle_start(*handle, SORBEX_START_OWN_THREAD), 0u);
    // Polls because the pause happens on the render thread without a callback; 5000 sleeps of 1 ms
    // bound the wait to some seconds.
    for (int i = 0; i < 5000 && !(apiState() & SORBEX_STATE_PAUSED); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(apiState() & SORBEX_STATE_PAUSED);
    EXPECT_TRUE(recorder.jobsDone.empty());
    // The host's switch does not wait (flags 1), yet it wakes the loop.
    ASSERT_EQ(sorbex::push_switch(*handle, 1, nullptr, nullptr, 0), 0u);
    ASSERT_TRUE(recorder.waitForJobs(1));
    // Started without STAY_ALIVE, the thread ends by itself after its last job, so the join needs
    // no stop.
    handle->thread.join();
    EXPECT_EQ(apiState() & SORBEX_STATE_RUNNING, 0u);
}

// The suffix names the variant, as in Device/RenderLoop.OutputJobsStepUntilFinished/Gl.
INSTANTIATE_TEST_SUITE_P(Device, RenderLoop, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Gl" : "NoDevice"; });
