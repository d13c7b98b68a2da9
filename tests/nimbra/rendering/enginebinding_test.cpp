// The engine binding and the push batch against a recording engine and a
// recording linker: what the link step, the pushes, the hints and the start
// send, how the engine's callbacks become render results, and what the
// binding releases.
#include "LinkingGraph.h"

#include "nimbra/rendering/Engine.h"
#include "nimbra/GlobalCallbacks.h"
#include "nimbra/instances/GraphInstance.h"
#include "nimbra/instances/InputImage.h"
#include "nimbra/instances/InputInstanceNumerical.h"
#include "nimbra/linking/LinkerLibrary.h"
#include "nimbra/rendering/RenderCallbacks.h"
#include "nimbra/rendering/Renderer.h"
#include "nimbra/rendering/RendererImpl.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <mutex>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <thread>
#include <string>
#include <utility>
#include <vector>

using namespace Nimbra;

namespace {

// A library loaded by path with its control functions.
class Library {
public:
    explicit Library(const char* name)
        : m_module(dlopen(NimbraTest::fakeLibraryPath(name).c_str(), RTLD_NOW | RTLD_LOCAL))
    {
    }
    ~Library()
    {
        if (m_module)
            dlclose(m_module);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    template <class F>
    F function(const char* name) const
    {
        return m_module ? reinterpret_cast<F>(dlsym(m_module, name)) : nullptr;
    }
    void* module() const { return m_module; }

private:
    void* m_module;
};

std::vector<std::string> lines(const char* text)
{
    std::vector<std::string> out;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        out.push_back(line);
    return out;
}

class Collector : public RenderCallbacks {
public:
    void outputComputed(std::uint32_t runUid, std::uintptr_t, const GraphInstance*, OutputInstance* output) override
    {
        RenderResultPtr result(output->grabResult());
        std::ostringstream text;
        text << output->desc()->uid << ":";
        if (auto* image = dynamic_cast<RenderResultImage*>(result.get()))
            text << "image " << image->texture().textureName << " platform " << image->texture().platform;
        else if (auto* number = dynamic_cast<RenderResultNumericalBase*>(result.get()))
            text << number->toString().c_str();
        else
            text << "none";
        heard.push_back(text.str());
        runs.push_back(runUid);
    }
    std::vector<std::string> heard;
    std::vector<std::uint32_t> runs;
};

class EngineBinding : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(linker.load(NimbraTest::fakeLibraryPath("nimbra_linker_recording").c_str()));
        previous = Details::linkerApi();
        Details::setLinkerApi(&linker.api());
        linkerLog = linkerControl.function<const char* (*)()>("fakeLinkerLog");
        linkerReset = linkerControl.function<void (*)()>("fakeLinkerReset");
        engineLog = engine.function<const char* (*)()>("fakeEngineLog");
        engineReset = engine.function<void (*)()>("fakeEngineReset");
        setPorts = engine.function<void (*)(const std::uint32_t*, std::uint32_t, const std::uint32_t*,
                                            const std::uint32_t*, std::uint32_t)>("fakeEngineSetPorts");
        ASSERT_TRUE(linkerLog && linkerReset && engineLog && engineReset && setPorts);
        // The caption input (25) is missing from the binary.
        const std::uint32_t inputs[] = {1, 2, 21, 22, 26};
        const std::uint32_t outputs[] = {11, 12, 13};
        const std::uint32_t types[] = {5, 5, 0};
        setPorts(inputs, 5, outputs, types, 3);
        linkerReset();
        engineReset();
        package = NimbraTest::loadLinkingPackage("ASM");
        ASSERT_EQ(package->graphs.size(), 1u);
    }
    void TearDown() override { Details::setLinkerApi(previous); }

    Details::LinkerLibrary linker;
    Library linkerControl{"nimbra_linker_recording"};
    Library engine{"nimbra_engine_recording"};
    const Details::LinkerApi* previous = nullptr;
    const char* (*linkerLog)() = nullptr;
    void (*linkerReset)() = nullptr;
    const char* (*engineLog)() = nullptr;
    void (*engineReset)() = nullptr;
    void (*setPorts)(const std::uint32_t*, std::uint32_t, const std::uint32_t*, const std::uint32_t*,
                     std::uint32_t) = nullptr;
    std::unique_ptr<PackageDesc> package;
};

const RenderOptions kOptions{1u << 20, 3u, 12u};

} // namespace

// The first run links (uids reset, outputs selected one by one), makes the
// engine context with the framework's callbacks (its progress tells the
// host of each step) and a handle from the
// options, then flushes, pushes the changed inputs and the requested outputs
// with the batch as job user data, hints and starts. A tweak pushes only
// what changed, on the same handle; the results reach the host as render
// results and their textures go back on the render thread.
TEST_F(EngineBinding, LinkPushAndStartSendOnlyWhatChanged)
{
    Collector collector;
    GraphInstance instance(package->graphs[0]);
    {
        Renderer renderer(kOptions, engine.module());
        renderer.setRenderCallbacks(&collector);
        EXPECT_EQ(renderer.getEngineVersion().platformName, std::string("recording"));
        ASSERT_TRUE(renderer.push(&instance));
        renderer.run(0, 0);
        std::vector<std::string> linked = lines(linkerLog());
        ASSERT_EQ(linked.size(), 11u);
        EXPECT_EQ(linked[0], "contextInit 0x10002 12");
        EXPECT_EQ(linked[1], "contextSetOption 3 0");
        EXPECT_EQ(linked[2], "contextSetCallback 4");
        EXPECT_EQ(linked[4], "select 2 0");
        EXPECT_EQ(linked[5].rfind("push 0 'ASM' 3 graph=0x8", 0), 0u) << linked[5];
        EXPECT_EQ(std::vector<std::string>(linked.begin() + 6, linked.end()),
                  (std::vector<std::string>{"select 1 11", "select 1 12", "select 1 13", "link", "getCacheMapping"}));
        EXPECT_EQ(lines(engineLog()),
                  (std::vector<std::string>{"contextInit 0x10009 12", "setCallback 0", "setCallback 2",
                                            "setCallback 4", "setCallback 9", "setCallback 10", "setCallback 5",
                                            "setCallback 6", "setCallback 13",
                                            // Cores 0-2 work, the budget has bit 14 forced.
                                            "handleInit 0 excluded=1 budget=0x104000", "maxNodeSize 12 12", "flush",
                                            // Only the size input differs from what a new handle holds.
                                            "pushInput 0 0 type=8 value job", "pushOutputs 0 [0,1,2] job",
                                            "pushOutputs 0x800 [0,1,2]", "start 0", "getOutputs 0 0",
                                            "getOutputs 0 1", "getOutputs 0x10 2"}));
        EXPECT_EQ(collector.heard,
                  (std::vector<std::string>{"11:image 1000 platform 12", "12:image 1001 platform 12", "13:3"}));
        linkerReset();
        engineReset();

        dynamic_cast<InputInstanceNumerical<float>&>(*instance.inputByUid(21)).setValue(0.75f);
        ASSERT_TRUE(renderer.push(&instance));
        renderer.run(0, 0);
        EXPECT_STREQ(linkerLog(), "");
        EXPECT_EQ(lines(engineLog()),
                  (std::vector<std::string>{"textureRelease 1000", "textureRelease 1001", "flush",
                                            "pushInput 0 2 type=0 value job", "pushOutputs 0 [0] job",
                                            "pushInput 0x800 2 type=0", "pushOutputs 0x800 [0]", "start 0",
                                            "getOutputs 0 0"}));
        engineReset();
    }
    EXPECT_EQ(lines(engineLog()), (std::vector<std::string>{"handleRelease", "textureRelease 1000", "contextRelease"}));
    EXPECT_EQ(collector.heard.back(), "11:image 1000 platform 12");
}

// A format that needs a derived output, and one the linker can set on the
// output, both relink: the new handle takes the old one's cache before the
// old one goes.
TEST_F(EngineBinding, FormatChangesRelinkAndHandTheCacheOver)
{
    GraphInstance instance(package->graphs[0]);
    Renderer renderer(kOptions, engine.module());
    renderer.push(&instance);
    renderer.run(0, 0);
    linkerReset();
    engineReset();

    OutputFormat swap;
    swap.components[0].sourceComponent = 1;
    swap.components[1].sourceComponent = 0;
    instance.outputs()[0]->setFormatOverride(swap);
    OutputFormat mipmapped;
    mipmapped.mipmaps = 2;
    instance.outputs()[1]->setFormatOverride(mipmapped);
    ASSERT_TRUE(renderer.push(&instance));
    renderer.run(0, 0);
    const std::vector<std::string> linked = lines(linkerLog());
    ASSERT_EQ(linked.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(linked.begin() + 2, linked.end()),
              (std::vector<std::string>{"createOutput 11", "select 1 12", "setOutputFormat 12 12 2", "select 1 13",
                                        "link", "getCacheMapping"}));
    EXPECT_EQ(lines(engineLog()),
              (std::vector<std::string>{"handleInit 0 excluded=1 budget=0x104000", "maxNodeSize 12 12",
                                        "transferCache", "handleRelease", "flush", "pushOutputs 0 [0,1] job",
                                        "pushOutputs 0x800 [0,1]", "start 0", "getOutputs 0 0", "getOutputs 0 1"}));
}

// Options the engine answers with "no pending job" make the next run render
// again without pushes: the empty job flushes and starts the handle. Cancels
// and pauses stop the engine without waiting.
TEST_F(EngineBinding, OptionsCancelsAndPausesReachTheHandle)
{
    GraphInstance instance(package->graphs[0]);
    Renderer renderer(kOptions, engine.module());
    EXPECT_FALSE(renderer.setOptions(RenderOptions{0, 1, 12})); // no handle yet: nothing dropped
    renderer.push(&instance);
    renderer.run(0, 0);
    engineReset();

    EXPECT_FALSE(renderer.setOptions(RenderOptions{0, 1, 11}));
    EXPECT_EQ(lines(engineLog()), (std::vector<std::string>{"switchHard 1", "maxNodeSize 11 11"}));
    EXPECT_TRUE(renderer.setOptions(RenderOptions{0, 1, 11}));
    engineReset();
    const std::uint32_t again = renderer.run(0, 0);
    EXPECT_NE(again, 0u);
    EXPECT_FALSE(renderer.isPending(again));
    EXPECT_EQ(lines(engineLog()), (std::vector<std::string>{"flush", "start 0"}));

    engineReset();
    renderer.pause();
    instance.outputs()[2]->invalidate();
    renderer.push(&instance);
    const std::uint32_t held = renderer.run(Renderer::RunAsync, 0);
    EXPECT_TRUE(renderer.cancel(held));
    renderer.wait();
    EXPECT_FALSE(renderer.isPending(held));
    EXPECT_EQ(lines(engineLog()), (std::vector<std::string>{"stop 1", "stop 1", "flush", "start 0"}));
}

// With the host's notifications switched on, the engine gets the cache-item
// callback too, between the image unlock and the memory callbacks, and its
// items reach the host under the binding's uid.
TEST_F(EngineBinding, CacheItemCallbackOnlyWhenTheHostAsksForIt)
{
    class Notified : public GlobalCallbacks {
    public:
        std::uint32_t getEnabledNotifications() override { return 1; }
    };
    Notified notified;
    GlobalCallbacks* before = GlobalCallbacks::getInstance();
    GlobalCallbacks::setInstance(&notified);
    {
        GraphInstance instance(package->graphs[0]);
        Renderer renderer(kOptions, engine.module());
        renderer.push(&instance);
        renderer.run(0, 0);
    }
    GlobalCallbacks::setInstance(before);
    const std::vector<std::string> calls = lines(engineLog());
    ASSERT_GE(calls.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, calls.begin() + 9),
              (std::vector<std::string>{"setCallback 2", "setCallback 4", "setCallback 9", "setCallback 10",
                                        "setCallback 11", "setCallback 5", "setCallback 6", "setCallback 13"}));
}

// Outputs the binary lacks are never requested: their batch is complete once
// its inputs are in, a synchronous run returns, and their tokens stay empty.
// A string input set to an empty text still sends its terminating 0.
TEST_F(EngineBinding, OutputsMissingFromTheBinaryAreNotWaitedFor)
{
    const std::uint32_t inputs[] = {1, 2, 21, 22, 26, 25};
    const std::uint32_t outputs[] = {13};
    const std::uint32_t types[] = {0};
    setPorts(inputs, 6, outputs, types, 1);
    Collector collector;
    GraphInstance instance(package->graphs[0]);
    Renderer renderer(kOptions, engine.module());
    renderer.setRenderCallbacks(&collector);
    ASSERT_TRUE(renderer.push(&instance));
    const std::uint32_t run = renderer.run(0, 0);
    EXPECT_FALSE(renderer.isPending(run));
    EXPECT_EQ(collector.heard, std::vector<std::string>{"13:1"});
    EXPECT_EQ(instance.outputs()[0]->grabResult(), nullptr);
    EXPECT_EQ(instance.outputs()[1]->grabResult(), nullptr);
    const std::vector<std::string> first = lines(engineLog());
    EXPECT_NE(std::find(first.begin(), first.end(), "pushInput 0 5 type=6 value job"), first.end());
    EXPECT_NE(std::find(first.begin(), first.end(), "pushOutputs 0 [0] job"), first.end());
    engineReset();

    auto* caption = dynamic_cast<InputInstanceString*>(instance.inputByUid(25));
    ASSERT_NE(caption, nullptr);
    caption->setString(String());
    instance.outputs()[2]->invalidate();
    ASSERT_TRUE(renderer.push(&instance));
    renderer.run(0, 0);
    const std::vector<std::string> second = lines(engineLog());
    EXPECT_NE(std::find(second.begin(), second.end(), "pushInput 0 5 type=6 value job"), second.end());
}

// A relink the engine refuses leaves no handle, and the work the old handle
// held when it went is lost with it: the jobs it strands retire with their
// outputs unfilled instead of keeping the worker spinning and a synchronous
// run waiting for ever.
TEST_F(EngineBinding, ARefusedHandleRetiresTheJobsItStrands)
{
    auto stall = engine.function<void (*)(bool)>("fakeEngineStallStarts");
    auto refuse = engine.function<void (*)(bool)>("fakeEngineRefuseHandles");
    auto logHas = engine.function<bool (*)(const char*)>("fakeEngineLogHas");
    ASSERT_TRUE(stall && refuse && logHas);
    GraphInstance first(package->graphs[0]);
    Renderer renderer(kOptions, engine.module());
    stall(true);
    ASSERT_TRUE(renderer.push(&first));
    const std::uint32_t stranded = renderer.run(Renderer::RunAsync, 0);
    // Wait until the job was pushed and its start rendered nothing, as after
    // a stop; then hold the worker.
    for (int tries = 0; tries < 2000 && !logHas("pushOutputs 0 [0,1,2] job"); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(logHas("pushOutputs 0 [0,1,2] job"));
    renderer.pause();
    refuse(true);

    GraphInstance second(package->graphs[0]);
    ASSERT_TRUE(renderer.push(&second));
    const std::uint32_t next = renderer.run(0, 0);
    EXPECT_FALSE(renderer.isPending(stranded));
    EXPECT_FALSE(renderer.isPending(next));
    EXPECT_EQ(renderer.impl().engine().handle(), nullptr);
    for (const GraphInstance* instance : {&first, &second})
        for (const OutputInstancePtr& output : instance->outputs())
            EXPECT_EQ(output->grabResult(), nullptr);
    stall(false);
    refuse(false);
}

// An image input gets the address of its image's engine record, pushed as
// pixels (flag 0x4000) when the image is a CPU image, so that the engine
// knows what the record holds without reading past a texture name; an image
// taken away again is sent as no value, not looked up in the image list.
TEST_F(EngineBinding, ImageInputsSendTheirRecordAndNothingOnceRemoved)
{
    GraphInstance instance(package->graphs[0]);
    Renderer renderer(kOptions, engine.module());
    auto* source = dynamic_cast<InputInstanceImage*>(instance.inputByUid(26));
    ASSERT_NE(source, nullptr);
    source->setImage(InputImage::create(TextureInputDescription::openGl(5)));
    ASSERT_TRUE(renderer.push(&instance));
    renderer.run(0, 0);
    std::vector<std::string> calls = lines(engineLog());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "pushInput 0 4 type=5 value job"), calls.end());
    engineReset();

    const std::uint8_t pixels[4 * 4 * 4] = {};
    CpuTexture texture;
    texture.pixels = pixels;
    texture.width = 4;
    texture.height = 4;
    texture.mipmaps = 1;
    source->setImage(InputImage::create(texture, 0));
    ASSERT_TRUE(renderer.push(&instance));
    renderer.run(0, 0);
    calls = lines(engineLog());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "pushInput 0x4000 4 type=5 value job"), calls.end());
    engineReset();

    source->setImage(nullptr);
    ASSERT_TRUE(renderer.push(&instance));
    const std::uint32_t run = renderer.run(0, 0);
    EXPECT_FALSE(renderer.isPending(run));
    calls = lines(engineLog());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "pushInput 0 4 type=5 job"), calls.end());
}

// When the new handle cannot take the old one's cache (and with it the input
// values), the values sent before go to the new handle again, as pushes of
// no job, before the pass's own pushes.
TEST_F(EngineBinding, ARefusedCacheHandOverSendsTheValuesAgain)
{
    auto transferResult = engine.function<void (*)(std::uint32_t)>("fakeEngineTransferResult");
    ASSERT_NE(transferResult, nullptr);
    GraphInstance instance(package->graphs[0]);
    Renderer renderer(kOptions, engine.module());
    dynamic_cast<InputInstanceNumerical<float>&>(*instance.inputByUid(21)).setValue(0.75f);
    renderer.push(&instance);
    renderer.run(0, 0);
    engineReset();

    transferResult(28);
    OutputFormat mipmapped;
    mipmapped.mipmaps = 2;
    instance.outputs()[1]->setFormatOverride(mipmapped);
    ASSERT_TRUE(renderer.push(&instance));
    renderer.run(0, 0);
    transferResult(0);
    EXPECT_EQ(lines(engineLog()),
              (std::vector<std::string>{"handleInit 0 excluded=1 budget=0x104000", "maxNodeSize 12 12",
                                        "transferCache", "handleRelease", "flush", "pushInput 0 0 type=8 value",
                                        "pushInput 0 2 type=0 value", "pushOutputs 0 [1] job",
                                        "pushOutputs 0x800 [1]", "start 0", "getOutputs 0 1"}));
}

// Run flag 8 with a requeue: the job the engine is pushing keeps going and
// the engine is not stopped; only the job queued behind it is cancelled and
// requeued, less the output the new job renders. The worker's loop is run by
// the test, on the threads it chooses, so that every step is in order.
TEST_F(EngineBinding, KeepPushingRequeuesOnlyTheJobsBehind)
{
    class SteppedHost : public Collector {
    public:
        bool runRenderProcess(RenderFunction function, void* parameter) override
        {
            std::lock_guard<std::mutex> lock(mutex);
            requests.push_back({function, parameter});
            return true;
        }
        // Runs the oldest request on this thread; false when there is none.
        bool runOne()
        {
            std::pair<RenderFunction, void*> request;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (requests.empty())
                    return false;
                request = requests.front();
                requests.erase(requests.begin());
            }
            request.first(request.second);
            return true;
        }
        std::mutex mutex;
        std::vector<std::pair<RenderFunction, void*>> requests;
    };
    auto stall = engine.function<void (*)(bool)>("fakeEngineStallStarts");
    auto logHas = engine.function<bool (*)(const char*)>("fakeEngineLogHas");
    ASSERT_TRUE(stall && logHas);
    SteppedHost host;
    GraphInstance instance(package->graphs[0]);
    auto owned = std::make_unique<Renderer>(kOptions, engine.module());
    Renderer& renderer = *owned;
    renderer.setRenderCallbacks(&host);
    {

        // Job A is pushed and its start renders nothing: it stays in state 2.
        stall(true);
        ASSERT_TRUE(renderer.push(&instance));
        const std::uint32_t a = renderer.run(Renderer::RunAsync, 1);
        std::thread worker([&] { host.runOne(); });
        for (int tries = 0; tries < 2000 && !logHas("pushOutputs 0 [0,1,2] job"); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        renderer.pause(); // the loop leaves once it sees the pause
        worker.join();
        ASSERT_TRUE(logHas("pushOutputs 0 [0,1,2] job"));

        // Job B waits behind it; job C renders the basecolor again.
        instance.outputs()[2]->invalidate();
        ASSERT_TRUE(renderer.push(&instance));
        const std::uint32_t b = renderer.run(Renderer::RunAsync, 2);
        dynamic_cast<InputInstanceNumerical<float>&>(*instance.inputByUid(21)).setValue(0.75f);
        ASSERT_TRUE(renderer.push(&instance));
        engineReset();
        const std::uint32_t c =
            renderer.run(Renderer::RunAsync | Renderer::RunRequeueBefore | Renderer::RunKeepPushing, 3);
        EXPECT_EQ(c, b + 1);
        EXPECT_FALSE(logHas("stop"));
        EXPECT_TRUE(renderer.isPending(a));
        EXPECT_TRUE(renderer.isPending(b));
        EXPECT_TRUE(renderer.isPending(c));

        stall(false);
        renderer.resume();
        EXPECT_TRUE(host.runOne());
        EXPECT_FALSE(renderer.isPending(a));
        EXPECT_FALSE(renderer.isPending(b));
        EXPECT_FALSE(renderer.isPending(c));
        // A pushed again in full after the cancel was seen, then B's copy
        // for the coverage only, then C.
        EXPECT_EQ(host.heard, (std::vector<std::string>{"11:image 1000 platform 12", "12:image 1001 platform 12",
                                                        "13:3", "13:3", "11:image 1000 platform 12"}));
        EXPECT_EQ(host.runs, (std::vector<std::uint32_t>{a, a, a, b, c}));
    }
    // Destruction asks for one more loop, in which the engine is released.
    std::thread last([&] {
        while (!host.runOne())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    engineReset();
    owned.reset();
    last.join();
    EXPECT_TRUE(logHas("handleRelease"));
    EXPECT_TRUE(logHas("contextRelease"));
}

namespace {

// Hears what the renderer ends unfinished, besides the outputs.
class EndingCollector : public Collector {
public:
    void renderAbandoned(std::uint32_t runUid, const char* reason) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ended.push_back({runUid, reason});
    }
    std::vector<std::pair<std::uint32_t, std::string>> endings()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return ended;
    }

private:
    std::mutex mutex;
    std::vector<std::pair<std::uint32_t, std::string>> ended;
};

// Runs `call` on a thread of its own and waits for it at most `limit`. A
// renderer that never answers cannot be taken down (its worker uses the
// engine library the fixture unloads), so the program ends there with the
// failure instead of hanging.
template <class Call>
void returnsWithin(std::chrono::seconds limit, const char* what, Call call)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([call, done]() mutable {
        call();
        done->set_value();
    }).detach();
    if (finished.wait_for(limit) == std::future_status::ready)
        return;
    ADD_FAILURE() << what << " did not return within " << limit.count() << " s";
    std::fflush(stdout);
    std::_Exit(1);
}

// The engine's no-progress bound for one scope.
class NoProgressBound {
public:
    explicit NoProgressBound(std::chrono::milliseconds bound)
        : m_previous(Details::RendererImpl::noProgressBound())
    {
        Details::RendererImpl::setNoProgressBound(bound);
    }
    ~NoProgressBound() { Details::RendererImpl::setNoProgressBound(m_previous); }
    NoProgressBound(const NoProgressBound&) = delete;
    NoProgressBound& operator=(const NoProgressBound&) = delete;

private:
    std::chrono::milliseconds m_previous;
};

} // namespace

// An engine whose start delivers nothing: one that comes back with its
// queue gone and no word, one that fails (as when the blend engine's context
// cannot be made current), one that keeps the work and never does it. The
// synchronous run comes back, its run is over with its reason told once and
// its outputs unfilled, and once the engine works again the next run renders
// (the values the ended run had queued sent again) and is not ended.
TEST_F(EngineBinding, AStartThatNeverDeliversEndsTheRunWithItsReason)
{
    auto drop = engine.function<void (*)(bool)>("fakeEngineDropStarts");
    auto fail = engine.function<void (*)(std::uint32_t)>("fakeEngineStartResult");
    auto stall = engine.function<void (*)(bool)>("fakeEngineStallStarts");
    ASSERT_TRUE(drop && fail && stall);
    const NoProgressBound bound(std::chrono::milliseconds(300));
    struct Case {
        const char* name;
        std::function<void(bool)> fault;
        const char* reason;
    };
    const Case cases[] = {
        {"dropped", [&](bool on) { drop(on); }, "the engine's start came back with nothing delivered and nothing left to do"},
        {"failed", [&](bool on) { fail(on ? 19 : 0); },
         "the engine refused to start (error 19: its graphics context could not be made current)"},
        {"kept", [&](bool on) { stall(on); }, "the engine kept its work for 300 ms without doing any of it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EndingCollector collector;
        GraphInstance instance(package->graphs[0]);
        Renderer renderer(kOptions, engine.module());
        renderer.setRenderCallbacks(&collector);
        dynamic_cast<InputInstanceNumerical<float>&>(*instance.inputByUid(21)).setValue(0.75f);
        c.fault(true);
        ASSERT_TRUE(renderer.push(&instance));
        std::uint32_t run = 0;
        returnsWithin(std::chrono::seconds(60), "a synchronous run", [&] { run = renderer.run(0, 0); });
        c.fault(false);
        EXPECT_FALSE(renderer.isPending(run));
        EXPECT_EQ(collector.endings(), (std::vector<std::pair<std::uint32_t, std::string>>{{run, c.reason}}));
        EXPECT_TRUE(collector.heard.empty());

        // The renderer does not render them again of itself: the host asks.
        engineReset();
        for (const OutputInstancePtr& output : instance.outputs())
            output->invalidate();
        ASSERT_TRUE(renderer.push(&instance));
        const std::uint32_t next = renderer.run(0, 0);
        EXPECT_FALSE(renderer.isPending(next));
        EXPECT_EQ(collector.heard, (std::vector<std::string>{"11:image 1000 platform 12", "12:image 1001 platform 12",
                                                             "13:3"}));
        const std::vector<std::string> calls = lines(engineLog());
        EXPECT_NE(std::find(calls.begin(), calls.end(), "pushInput 0 2 type=0 value"), calls.end());
        EXPECT_EQ(collector.endings().size(), 1u);
    }
}

// A cancel that reaches a run between its push and the engine's report,
// when the run sent no input value (its outputs alone were asked for): the
// flush leaves nothing that will report, so the run is over, quietly, and
// the renderer's wait and its destruction come back.
TEST_F(EngineBinding, ACancelledRunThatSentNoValueIsOverOnceTheEngineIsFlushed)
{
    auto stall = engine.function<void (*)(bool)>("fakeEngineStallStarts");
    auto logHas = engine.function<bool (*)(const char*)>("fakeEngineLogHas");
    ASSERT_TRUE(stall && logHas);
    EndingCollector collector;
    GraphInstance instance(package->graphs[0]);
    auto renderer = std::make_unique<Renderer>(kOptions, engine.module());
    renderer->setRenderCallbacks(&collector);
    ASSERT_TRUE(renderer->push(&instance));
    renderer->run(0, 0);
    engineReset();

    stall(true);
    instance.outputs()[0]->invalidate();
    ASSERT_TRUE(renderer->push(&instance));
    const std::uint32_t run = renderer->run(Renderer::RunAsync, 0);
    for (int tries = 0; tries < 20000 && !logHas("pushOutputs 0 [0] job"); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(logHas("pushOutputs 0 [0] job"));
    EXPECT_TRUE(renderer->cancel(0));
    returnsWithin(std::chrono::seconds(60), "the wait after the cancel", [&] { renderer->wait(); });
    stall(false);
    EXPECT_FALSE(renderer->isPending(run));
    EXPECT_TRUE(collector.endings().empty()) << "a cancelled run is no fault";
    returnsWithin(std::chrono::seconds(60), "the renderer's destruction", [&] { renderer.reset(); });
}

// A start that does not come back: the synchronous run gives up after twice
// the bound and returns, its run still pending; once the engine comes back
// with nothing done, the worker ends the run the wait gave up on, saying so;
// one that comes back with its work done is kept, and so is the next run.
TEST_F(EngineBinding, ASynchronousRunGivesUpOnAStartThatDoesNotComeBack)
{
    auto block = engine.function<void (*)(bool)>("fakeEngineBlockStarts");
    auto stall = engine.function<void (*)(bool)>("fakeEngineStallStarts");
    ASSERT_TRUE(block && stall);
    const NoProgressBound bound(std::chrono::milliseconds(200));
    EndingCollector collector;
    GraphInstance instance(package->graphs[0]);
    auto renderer = std::make_unique<Renderer>(kOptions, engine.module());
    renderer->setRenderCallbacks(&collector);
    block(true);
    ASSERT_TRUE(renderer->push(&instance));
    std::uint32_t run = 0;
    returnsWithin(std::chrono::seconds(60), "a synchronous run", [&] { run = renderer->run(0, 0); });
    EXPECT_TRUE(renderer->isPending(run));
    EXPECT_TRUE(collector.endings().empty());
    // It comes back having done nothing, keeping the work.
    stall(true);
    block(false);
    returnsWithin(std::chrono::seconds(60), "the wait once the engine is back", [&] { renderer->wait(); });
    EXPECT_FALSE(renderer->isPending(run));
    EXPECT_EQ(collector.endings(), (std::vector<std::pair<std::uint32_t, std::string>>{
                                       {run, "a wait for it gave up after 400 ms without a report of the engine"}}));
    stall(false);

    // A start that comes back having done its work after the wait gave up:
    // nothing is dropped, then or at the next run.
    block(true);
    instance.outputs()[2]->invalidate();
    ASSERT_TRUE(renderer->push(&instance));
    const std::uint32_t late = renderer->run(0, 0);
    block(false);
    renderer->wait();
    EXPECT_FALSE(renderer->isPending(late));
    instance.outputs()[2]->invalidate();
    ASSERT_TRUE(renderer->push(&instance));
    const std::uint32_t next = renderer->run(0, 0);
    EXPECT_FALSE(renderer->isPending(next));
    EXPECT_EQ(collector.runs, (std::vector<std::uint32_t>{late, next}));
    EXPECT_EQ(collector.endings().size(), 1u);
    returnsWithin(std::chrono::seconds(60), "the renderer's destruction", [&] { renderer.reset(); });
}

// A render thread stuck inside the engine's start (a driver that hangs):
// the synchronous run gives up and answers; destroying the renderer comes
// back once its shutdown bound is over, says once what it drops, and leaves
// the renderer to the thread. The host's
// callbacks and the instance go with their owner; once the start comes back,
// with its outputs delivered, the thread reaches neither, releases the
// engine and ends, taking the renderer with it.
TEST_F(EngineBinding, DestroyingARendererWhoseEngineDoesNotComeBackReturnsAndLeavesItToTheThread)
{
    auto block = engine.function<void (*)(bool)>("fakeEngineBlockStarts");
    auto starts = engine.function<std::uint32_t (*)()>("fakeEngineStarts");
    auto logHas = engine.function<bool (*)(const char*)>("fakeEngineLogHas");
    ASSERT_TRUE(block && starts && logHas);
    const NoProgressBound bound(std::chrono::milliseconds(200));
    ASSERT_EQ(Details::RendererImpl::shutdownBound(), std::chrono::milliseconds(400));
    auto collector = std::make_unique<EndingCollector>();
    auto instance = std::make_unique<GraphInstance>(package->graphs[0]);
    auto renderer = std::make_unique<Renderer>(kOptions, engine.module());
    renderer->setRenderCallbacks(collector.get());
    const std::uint32_t before = starts();
    block(true);
    ASSERT_TRUE(renderer->push(instance.get()));
    std::uint32_t run = 0;
    returnsWithin(std::chrono::seconds(60), "a synchronous run", [&] { run = renderer->run(0, 0); });
    ASSERT_GT(starts(), before) << "the render reached the engine";
    EXPECT_TRUE(renderer->isPending(run));

    testing::internal::CaptureStderr();
    returnsWithin(std::chrono::seconds(60), "the renderer's destruction", [&] { renderer.reset(); });
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string dropped = "Renderer: the render thread has not come back from the engine within 400 ms; its "
                                "engine and 1 queued job(s) are dropped and left to it\n";
    EXPECT_NE(said.find(dropped), std::string::npos) << said;
    EXPECT_EQ(said.find(dropped), said.rfind(dropped)) << "told once: " << said;
    EXPECT_EQ(Details::RendererImpl::orphanedCount(), 1u);
    EXPECT_TRUE(collector->heard.empty());
    EXPECT_TRUE(collector->endings().empty());
    collector.reset();
    instance.reset();

    block(false);
    for (int tries = 0; tries < 60000 && Details::RendererImpl::orphanedCount() != 0; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(Details::RendererImpl::orphanedCount(), 0u) << "the thread ended once the engine came back";
    EXPECT_TRUE(logHas("handleRelease"));
    EXPECT_TRUE(logHas("contextRelease"));
}

// Switching the engine while the render thread is stuck inside the old
// engine's start: the switch comes back once the shutdown bound is over,
// says once what it drops, and leaves the old engine with its queued job to
// that thread, which reaches the host no more; the renderer renders on the
// new engine, and the thread ends once the start comes back.
TEST_F(EngineBinding, SwitchingTheEngineWhileItDoesNotComeBackGoesOnWithTheNewOne)
{
    auto block = engine.function<void (*)(bool)>("fakeEngineBlockStarts");
    auto starts = engine.function<std::uint32_t (*)()>("fakeEngineStarts");
    ASSERT_TRUE(block && starts);
    const NoProgressBound bound(std::chrono::milliseconds(200));
    EndingCollector collector;
    GraphInstance instance(package->graphs[0]);
    auto renderer = std::make_unique<Renderer>(kOptions, engine.module());
    renderer->setRenderCallbacks(&collector);
    const std::uint32_t before = starts();
    block(true);
    ASSERT_TRUE(renderer->push(&instance));
    const std::uint32_t run = renderer->run(Renderer::RunAsync, 0);
    for (int tries = 0; tries < 60000 && starts() == before; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(starts(), before) << "the render reached the engine";

    testing::internal::CaptureStderr();
    bool switched = false;
    returnsWithin(std::chrono::seconds(60), "the switch", [&] { switched = renderer->switchEngine(engine.module()); });
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(switched);
    const std::string dropped = "Renderer: the render thread has not come back from the engine within 400 ms; its "
                                "engine and 1 queued job(s) are dropped and left to it; the renderer goes on with "
                                "the engine it switches to\n";
    EXPECT_NE(said.find(dropped), std::string::npos) << said;
    EXPECT_EQ(said.find(dropped), said.rfind(dropped)) << "told once: " << said;
    EXPECT_EQ(Details::RendererImpl::orphanedCount(), 1u);
    EXPECT_FALSE(renderer->isPending(run));

    block(false);
    for (int tries = 0; tries < 60000 && Details::RendererImpl::orphanedCount() != 0; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(Details::RendererImpl::orphanedCount(), 0u) << "the thread ended once the engine came back";
    EXPECT_TRUE(collector.heard.empty()) << "the old engine's outputs reach the host no more";
    EXPECT_TRUE(collector.endings().empty());

    for (const OutputInstancePtr& output : instance.outputs())
        output->invalidate();
    ASSERT_TRUE(renderer->push(&instance));
    const std::uint32_t next = renderer->run(0, 0);
    EXPECT_FALSE(renderer->isPending(next));
    EXPECT_EQ(collector.heard,
              (std::vector<std::string>{"11:image 1000 platform 12", "12:image 1001 platform 12", "13:3"}));
    returnsWithin(std::chrono::seconds(60), "the renderer's destruction", [&] { renderer.reset(); });
}

namespace {

// A host whose first outputComputed hangs (a host hook stuck on the render
// thread, inside the engine's start) until the renderer's owner has dropped
// the engine's image results from the host's queues, and that notes whether
// the render thread could still reach the host then. It touches no output.
class HangingHost : public RenderCallbacks {
public:
    void outputComputed(std::uint32_t, std::uintptr_t, const GraphInstance*, OutputInstance* output) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!engine) {
            heardLater.push_back(output->desc()->uid);
            return;
        }
        Details::Engine* binding = std::exchange(engine, nullptr);
        entered = true;
        changed.notify_all();
        lock.unlock();
        // The owner's drop of the image result just stored queues its texture.
        for (int tries = 0; tries < 60000 && binding->queuedTextureCount() == 0; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.lock();
        droppedAtAll = binding->queuedTextureCount() != 0;
        hostOpenAtDrop = !binding->hostClosed();
    }
    void waitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return entered; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    Details::Engine* engine = nullptr;
    bool entered = false;
    bool droppedAtAll = false;
    bool hostOpenAtDrop = false;
    std::vector<std::uint32_t> heardLater;
};

} // namespace

// A render thread that comes back from the engine while its owner gives up
// on it (a destruction, an engine switch): the owner drops the engine's image
// results from the host's queues only once the thread can reach the host no
// more, so no result of the engine left to the thread is stored behind that
// drop, where it would outlive the engine binding it names, and the host's
// queues are never touched by both threads at once.
TEST_F(EngineBinding, ARenderThreadComingBackAsItIsGivenUpOnLeavesNothingInTheHostsQueues)
{
    const NoProgressBound bound(std::chrono::milliseconds(200));
    const std::function<void(std::unique_ptr<Renderer>&)> giveUps[] = {
        [](std::unique_ptr<Renderer>& renderer) { renderer.reset(); },
        [this](std::unique_ptr<Renderer>& renderer) { EXPECT_TRUE(renderer->switchEngine(engine.module())); },
    };
    for (const auto& giveUp : giveUps) {
        SCOPED_TRACE(&giveUp == &giveUps[0] ? "destroyed" : "switched");
        HangingHost host;
        GraphInstance instance(package->graphs[0]);
        auto renderer = std::make_unique<Renderer>(kOptions, engine.module());
        renderer->setRenderCallbacks(&host);
        host.engine = &renderer->impl().engine();
        ASSERT_TRUE(renderer->push(&instance));
        renderer->run(Renderer::RunAsync, 0);
        host.waitEntered();

        testing::internal::CaptureStderr();
        returnsWithin(std::chrono::seconds(60), "the give-up", [&] { giveUp(renderer); });
        testing::internal::GetCapturedStderr();
        for (int tries = 0; tries < 60000 && Details::RendererImpl::orphanedCount() != 0; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(Details::RendererImpl::orphanedCount(), 0u) << "the thread ended once the host came back";

        std::lock_guard<std::mutex> lock(host.mutex);
        EXPECT_TRUE(host.droppedAtAll) << "the image result stored before the hang was dropped";
        EXPECT_FALSE(host.hostOpenAtDrop) << "dropped while the thread could still store results";
        EXPECT_TRUE(host.heardLater.empty()) << "outputs reached the host after the drop";
        for (const OutputInstancePtr& output : instance.outputs())
            EXPECT_EQ(RenderResultPtr(output->grabResult()), nullptr) << "output " << output->desc()->uid;
        renderer.reset();
    }
}

namespace {

// A host whose runRenderProcess only queues the pass it is handed; the test
// runs the passes, in order, on the threads it chooses.
class QueuingHost : public Collector {
public:
    bool runRenderProcess(RenderFunction function, void* parameter) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        passes.push_back({function, parameter});
        ++handed;
        changed.notify_all();
        return true;
    }
    // Waits until `count` passes were handed over in all; false after a
    // bound only a hang reaches.
    bool waitHanded(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(120), [&] { return handed >= count; });
    }
    // Runs the oldest queued pass on this thread; false when there is none.
    bool runOne()
    {
        std::pair<RenderFunction, void*> pass;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (passes.empty())
                return false;
            pass = passes.front();
            passes.erase(passes.begin());
        }
        pass.first(pass.second);
        return true;
    }
    std::size_t queued()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return passes.size();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<RenderFunction, void*>> passes;
    int handed = 0;
};

} // namespace

// The end of a renderer whose host runs the passes it is handed later, in the
// order of a renderer service's end: a run queues a pass while the worker is
// stopped; the pause and the shutdown's own resume queue a second before the
// first has begun; the stop of the worker queues a third, and the second
// ends the wait for it. The third pass is still queued when the shutdown
// returns: the renderer is left to it, released but alive, and the pass ends
// it without touching the engine again or telling of a thread left to itself.
TEST_F(EngineBinding, AShutdownLeavesTheRendererToThePassesTheHostStillHolds)
{
    auto logHas = engine.function<bool (*)(const char*)>("fakeEngineLogHas");
    ASSERT_TRUE(logHas);
    ASSERT_EQ(Details::RendererImpl::orphanedCount(), 0u);
    QueuingHost host;
    GraphInstance instance(package->graphs[0]);
    auto renderer = std::make_unique<Renderer>(kOptions, engine.module());
    renderer->setRenderCallbacks(&host);
    ASSERT_TRUE(renderer->push(&instance));
    renderer->run(Renderer::RunAsync, 0);
    ASSERT_EQ(host.queued(), 1u);
    renderer->pause();

    std::thread hostThread([&] {
        // The first pass begins only once the shutdown's resume has queued
        // the second; the second only once the stop has queued the third.
        if (!host.waitHanded(2) || !host.runOne() || !host.waitHanded(3))
            return;
        host.runOne();
    });
    testing::internal::CaptureStderr();
    bool ended = false;
    returnsWithin(std::chrono::seconds(120), "the shutdown", [&] { ended = renderer->shutDown(); });
    hostThread.join();
    EXPECT_TRUE(ended);
    ASSERT_EQ(host.queued(), 1u) << "the stop's pass is still queued";
    ASSERT_EQ(Details::RendererImpl::orphanedCount(), 1u)
        << "shutDown returned " << ended << "; the renderer was freed with " << host.queued()
        << " pass(es) still queued for it";
    EXPECT_TRUE(logHas("handleRelease"));
    EXPECT_TRUE(logHas("contextRelease"));
    engineReset();

    EXPECT_TRUE(host.runOne());
    EXPECT_EQ(Details::RendererImpl::orphanedCount(), 0u) << "the last queued pass ends the renderer";
    EXPECT_STREQ(engineLog(), "") << "the engine was released once";
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("Renderer:"), std::string::npos) << said;
    renderer.reset();
}
