// A handle started on its own thread renders with the host's real OpenGL
// context, which the host hands over through callback slot 7: the thread
// makes it current when its loop starts and releases it when the loop ends.
// Its results must match the same render on the host's thread.
#include "ImageInputRecord.h"
#include "BinaryBuilder.h"
#include "DeviceContext.h"
#include "EngineLibrary.h"
#include "GlPixels.h"
#include "GlTestContext.h"

#include "engine/api/SorbexEngine.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Tev::Test;

namespace {

constexpr int size = 16; // log2 4 both ways
constexpr uint32_t outputCount = 4;

// What the callbacks saw, in order, and on which thread.
struct ThreadLog {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> events;
    std::vector<std::thread::id> eventThreads;
    std::vector<std::string> failures;
    int left = 0;
    int jobsDone = 0;
    SorbexImageInput lent{};

    void note(const std::string& event)
    {
        std::lock_guard<std::mutex> guard(lock);
        events.push_back(event);
        eventThreads.push_back(std::this_thread::get_id());
        if (event == "leave")
            ++left;
        if (event == "done")
            ++jobsDone;
        changed.notify_all();
    }
    template <typename Predicate>
    bool waitFor(Predicate predicate)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(20), [&] { return predicate(*this); });
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        events.clear();
        eventThreads.clear();
        left = 0;
        jobsDone = 0;
    }
};
ThreadLog* g_log = nullptr;

// The host's side of the hand-over. Leaving lingers a little before the
// context is released, so that anyone who takes the context back before
// the thread has really let go of it finds it still bound there.
void onThreadBracket(engine_handle*, uint32_t entering)
{
    if (entering) {
        const std::string error = GlTestContext::makeCurrent();
        if (!error.empty()) {
            std::lock_guard<std::mutex> guard(g_log->lock);
            g_log->failures.push_back("handle thread: " + error);
        }
        g_log->note("enter");
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    glFinish();
    GlTestContext::releaseCurrent();
    g_log->note("leave");
}

void onJobDone(engine_handle*, void*) { g_log->note("done"); }

// A host that stops (and switches) from its job-done callback, which runs on
// the handle's own thread: the waiting forms would wait for that thread.
uint32_t g_waitingStop = 99, g_waitingSwitch = 99, g_queuedStop = 99;
void onJobDoneStop(engine_handle* h, void*)
{
    auto& lib = EngineLibrary::instance();
    g_waitingStop = lib.sorbexHandleStop(h, 0);
    g_waitingSwitch = lib.sorbexHandleSwitchHard(h, 0, nullptr, nullptr, 0);
    g_queuedStop = lib.sorbexHandleStop(h, 1);
    g_log->note("done");
}

void onLock(engine_handle*, void*, uint32_t, const void** value, uint32_t*)
{
    if (!*value)
        *value = &g_log->lent;
}

// The host image turned, blurred, blended and made a distance field of: a
// chain of real passes, each output read back.
BinaryBuilder passChain()
{
    BinaryBuilder b = passChainNodes();
    for (uint32_t node = 1; node <= outputCount; ++node)
        b.outputs.push_back({node, 64, 1, false, SORBEX_TYPE_IMAGE, node});
    return b;
}

class OwnThreadRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_log = &log;
        ASSERT_TRUE(openDeviceContext(context));
        pixels = randomFloats(size_t(4) * size * size, 57);
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, size, size, 0, GL_RGBA, GL_FLOAT, pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        log.lent = Tev::Test::textureRecord(name);
        lib().sorbexContextSetCallback(context, 4, reinterpret_cast<sorbex_callback>(onJobDone));
        lib().sorbexContextSetCallback(context, 7, reinterpret_cast<sorbex_callback>(onThreadBracket));
        lib().sorbexContextSetCallback(context, 9, reinterpret_cast<sorbex_callback>(onLock));
        bytes = std::make_unique<AlignedBytes>(passChain().build());
    }
    void TearDown() override
    {
        // Whatever happened on other threads, the host takes its context back.
        ASSERT_TRUE(GlTestContext::makeCurrent().empty());
        for (engine_handle* h : handles)
            EXPECT_EQ(lib().sorbexHandleRelease(h), 0u);
        if (log.lent.textureName) {
            GLuint name = log.lent.textureName;
            glDeleteTextures(1, &name);
        }
        EXPECT_EQ(lib().sorbexContextRelease(context), 0u);
        g_log = nullptr;
    }
    static EngineLibrary& lib() { return EngineLibrary::instance(); }

    engine_handle* load()
    {
        engine_handle* h = nullptr;
        EXPECT_EQ(lib().sorbexHandleInit(&h, context, bytes->data(), bytes->size(), nullptr), 0u);
        if (h)
            handles.push_back(h);
        return h;
    }

    // Every output's pixels, read on the calling thread.
    std::vector<std::vector<float>> results(engine_handle* h)
    {
        std::vector<std::vector<float>> out;
        std::vector<uint32_t> names(outputCount, 0);
        EXPECT_EQ(lib().sorbexHandleGetOutputs(h, 0, 0, outputCount, names.data()), 0u);
        for (uint32_t n : names) {
            EXPECT_NE(n, 0u);
            out.push_back(n ? readRgbaFloat(n, size_t(size) * size) : std::vector<float>());
            GLuint name = n;
            if (name)
                glDeleteTextures(1, &name);
        }
        return out;
    }

    // The reference: everything rendered on the host's thread.
    std::vector<std::vector<float>> renderOnHostThread()
    {
        engine_handle* h = load();
        if (!h)
            return {};
        EXPECT_EQ(lib().sorbexHandlePushOutputs(h, 0, nullptr, 0, nullptr), 0u);
        EXPECT_EQ(lib().sorbexHandleStart(h, 0), 0u);
        std::vector<std::vector<float>> out = results(h);
        // A loop on the caller's thread uses the context already there.
        EXPECT_EQ(log.events, std::vector<std::string>({"done"}));
        log.clear();
        return out;
    }

    static bool running(engine_handle* h)
    {
        uint32_t state = 0;
        EXPECT_EQ(lib().sorbexHandleGetState(h, nullptr, &state), 0u);
        return (state & SORBEX_STATE_RUNNING) != 0;
    }

    // The events after the host's own: one bracket around the given number
    // of jobs, all on one thread that is not the host's.
    void expectOneBracket(int jobs)
    {
        std::vector<std::string> wanted = {"enter"};
        wanted.insert(wanted.end(), size_t(jobs), "done");
        wanted.push_back("leave");
        EXPECT_EQ(log.events, wanted);
        for (const std::thread::id& id : log.eventThreads) {
            EXPECT_EQ(id, log.eventThreads.front());
            EXPECT_NE(id, std::this_thread::get_id());
        }
        EXPECT_EQ(log.failures, std::vector<std::string>());
    }

    ThreadLog log;
    engine_context* context = nullptr;
    std::vector<float> pixels;
    std::unique_ptr<AlignedBytes> bytes;
    std::vector<engine_handle*> handles;
};

} // namespace

TEST_F(OwnThreadRender, AThreadThatRunsOutOfWorkRendersWhatTheHostThreadRenders)
{
    const std::vector<std::vector<float>> reference = renderOnHostThread();
    ASSERT_EQ(reference.size(), size_t(outputCount));
    // The first output is the host image turned a quarter: real drawing.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(reference[0][size_t(y * size + x) * 4 + size_t(c)],
                          pixels[size_t(x * size + 15 - y) * 4 + size_t(c)]);

    engine_handle* h = load();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(lib().sorbexHandlePushOutputs(h, 0, nullptr, 0, nullptr), 0u);
    GlTestContext::releaseCurrent();
    ASSERT_EQ(lib().sorbexHandleStart(h, SORBEX_START_OWN_THREAD), 0u);
    ASSERT_TRUE(log.waitFor([](const ThreadLog& l) { return l.left == 1; }));
    ASSERT_TRUE(GlTestContext::makeCurrent().empty());
    expectOneBracket(1);
    EXPECT_EQ(results(h), reference);

    // Started again as soon as the last thread has run out of work (it
    // still lingers in its leave call): the new thread enters only after the
    // old one has let the context go.
    log.clear();
    GlTestContext::releaseCurrent();
    const uint32_t outputs[2] = {0, 3};
    ASSERT_EQ(lib().sorbexHandlePushOutputs(h, 0, outputs, 2, nullptr), 0u);
    ASSERT_EQ(lib().sorbexHandleStart(h, SORBEX_START_OWN_THREAD), 0u);
    ASSERT_TRUE(log.waitFor([](const ThreadLog& l) { return l.jobsDone == 1; }));
    while (running(h))
        std::this_thread::yield();
    ASSERT_EQ(lib().sorbexHandlePushOutputs(h, 0, nullptr, 0, nullptr), 0u);
    ASSERT_EQ(lib().sorbexHandleStart(h, SORBEX_START_OWN_THREAD), 0u);
    ASSERT_TRUE(log.waitFor([](const ThreadLog& l) { return l.left == 2; }));
    ASSERT_TRUE(GlTestContext::makeCurrent().empty());
    EXPECT_EQ(log.events, std::vector<std::string>({"enter", "done", "leave", "enter", "done", "leave"}));
    EXPECT_EQ(log.failures, std::vector<std::string>());
    EXPECT_EQ(results(h), reference);
}

TEST_F(OwnThreadRender, AWaitingStopReturnsOnceTheThreadHasLetTheContextGo)
{
    const std::vector<std::vector<float>> reference = renderOnHostThread();
    ASSERT_EQ(reference.size(), size_t(outputCount));

    engine_handle* h = load();
    ASSERT_NE(h, nullptr);
    GlTestContext::releaseCurrent();
    ASSERT_EQ(lib().sorbexHandleStart(h, SORBEX_START_OWN_THREAD | SORBEX_START_STAY_ALIVE), 0u);
    // The idle thread wakes for each job and keeps the context between them.
    for (uint32_t output = 0; output < outputCount; ++output) {
        ASSERT_EQ(lib().sorbexHandlePushOutputs(h, 0, &output, 1, nullptr), 0u);
        ASSERT_TRUE(log.waitFor([&](const ThreadLog& l) { return l.jobsDone == int(output + 1); }));
    }
    uint32_t state = 0;
    ASSERT_EQ(lib().sorbexHandleGetState(h, nullptr, &state), 0u);
    EXPECT_TRUE(state & SORBEX_STATE_RUNNING);
    EXPECT_TRUE(state & SORBEX_STATE_OWN_THREAD);

    ASSERT_EQ(lib().sorbexHandleStop(h, 0), 0u);
    // No waiting for the leave callback: the stop's return is the signal.
    ASSERT_EQ(GlTestContext::makeCurrent(), "");
    expectOneBracket(int(outputCount));
    EXPECT_EQ(results(h), reference);
}

TEST_F(OwnThreadRender, AStopPushedWhileTheNextThreadIsStartingWaitsForThatThread)
{
    engine_handle* h = load();
    ASSERT_NE(h, nullptr);
    GlTestContext::releaseCurrent();
    ASSERT_EQ(lib().sorbexHandlePushOutputs(h, 0, nullptr, 0, nullptr), 0u);
    ASSERT_EQ(lib().sorbexHandleStart(h, SORBEX_START_OWN_THREAD), 0u);
    ASSERT_TRUE(log.waitFor([](const ThreadLog& l) { return l.jobsDone == 1; }));
    while (running(h))
        std::this_thread::yield();
    // The first thread now lingers in its leave call; the next start waits
    // for it, and a stop pushed meanwhile belongs to the next thread.
    std::thread starter([&] { EXPECT_EQ(lib().sorbexHandleStart(h, SORBEX_START_OWN_THREAD), 0u); });
    while (!running(h))
        std::this_thread::yield();
    EXPECT_EQ(lib().sorbexHandleStop(h, 0), 0u);
    EXPECT_FALSE(running(h)) << "the stop returned before the thread that ran it";
    starter.join();
    ASSERT_TRUE(log.waitFor([](const ThreadLog& l) { return l.left == 2; }));
    EXPECT_EQ(log.events, std::vector<std::string>({"enter", "done", "leave", "enter", "leave"}));
    EXPECT_EQ(log.failures, std::vector<std::string>());
}

TEST_F(OwnThreadRender, WaitingCallsFromTheHandlesOwnThreadAreRefused)
{
    engine_handle* h = load();
    ASSERT_NE(h, nullptr);
    lib().sorbexContextSetCallback(context, 4, reinterpret_cast<sorbex_callback>(onJobDoneStop));
    GlTestContext::releaseCurrent();
    ASSERT_EQ(lib().sorbexHandleStart(h, SORBEX_START_OWN_THREAD | SORBEX_START_STAY_ALIVE), 0u);
    const uint32_t first = 0;
    ASSERT_EQ(lib().sorbexHandlePushOutputs(h, 0, &first, 1, nullptr), 0u);
    // The stay-alive thread ends only through the stop queued without waiting.
    ASSERT_TRUE(log.waitFor([](const ThreadLog& l) { return l.left == 1; }));
    ASSERT_TRUE(GlTestContext::makeCurrent().empty());
    EXPECT_EQ(g_waitingStop, 21u);
    EXPECT_EQ(g_waitingSwitch, 21u);
    EXPECT_EQ(g_queuedStop, 0u);
    lib().sorbexContextSetCallback(context, 4, reinterpret_cast<sorbex_callback>(onJobDone));
    expectOneBracket(1);
    EXPECT_FALSE(running(h));
}

TEST_F(OwnThreadRender, WithoutSlotSevenNothingStartsOnAnOwnThread)
{
    engine_handle* h = load();
    ASSERT_NE(h, nullptr);
    lib().sorbexContextSetCallback(context, 7, nullptr);
    ASSERT_EQ(lib().sorbexHandlePushOutputs(h, 0, nullptr, 0, nullptr), 0u);
    testing::internal::CaptureStderr();
    EXPECT_EQ(lib().sorbexHandleStart(h, SORBEX_START_OWN_THREAD), 18u);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("no OpenGL context would be made current"), std::string::npos) << said;
    EXPECT_FALSE(running(h));
    std::vector<uint32_t> names(outputCount, 0);
    EXPECT_EQ(lib().sorbexHandleGetOutputs(h, 0, 0, 1, names.data()), 18u) << "nothing was rendered";
    // The queued request still renders on the host's thread, which has a context.
    EXPECT_EQ(lib().sorbexHandleStart(h, 0), 0u);
    EXPECT_EQ(results(h).size(), size_t(outputCount));
}
