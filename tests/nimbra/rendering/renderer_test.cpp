#include "LinkingGraph.h"
#include "LivePackage.h"
#include "RenderKit.h"

#include "nimbra/instances/GraphInstance.h"
#include "nimbra/linking/GraphStateRegistry.h"
#include "nimbra/instances/InputImage.h"
#include "nimbra/instances/InputInstanceNumerical.h"
#include "nimbra/rendering/RenderCallbacks.h"
#include "nimbra/rendering/RenderJob.h"
#include "nimbra/rendering/Renderer.h"
#include "nimbra/rendering/RendererImpl.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

using namespace Nimbra;

namespace {

// Collects what the worker reports, grabbing each result at once as the
// application does: the pixels of an image result (the static engine hands
// them over in memory), with the run and the output they belong to.
class Collector : public RenderCallbacks {
public:
    struct Delivery {
        std::uint32_t run;
        std::uintptr_t userData;
        std::uint32_t output;
        std::vector<std::uint8_t> rgba;
    };

    void outputComputed(std::uint32_t runUid, std::uintptr_t userData, const GraphInstance*,
                        OutputInstance* output) override
    {
        RenderResultPtr result(output->grabResult());
        Delivery delivery{runUid, userData, output->desc()->uid, {}};
        if (auto* image = dynamic_cast<RenderResultImage*>(result.get())) {
            const SorbexTexture& texture = image->texture();
            if (texture.pixels && texture.width == NimbraTest::kRenderSide && texture.height == NimbraTest::kRenderSide) {
                const auto* bytes = static_cast<const std::uint8_t*>(texture.pixels);
                delivery.rgba.assign(bytes, bytes + std::size_t(texture.width) * texture.height * 4);
            }
        }
        renderThread = std::this_thread::get_id();
        std::lock_guard<std::mutex> lock(mutex);
        deliveries.push_back(std::move(delivery));
    }

    std::vector<Delivery> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(deliveries, {});
    }

    std::mutex mutex;
    std::vector<Delivery> deliveries;
    std::atomic<std::thread::id> renderThread{};
};

const RenderOptions kOptions{536870912u, 4u, 15u};

struct ModuleCloser {
    void operator()(void* module) const { dlclose(module); }
};
using Module = std::unique_ptr<void, ModuleCloser>;

void setLow(GraphInstance& instance, float value)
{
    dynamic_cast<InputInstanceNumerical<float>&>(*instance.inputByUid(NimbraTest::kLowInput)).setValue(value);
}

::testing::AssertionResult matches(const Collector::Delivery& delivery, float low)
{
    if (delivery.rgba.size() != std::size_t(NimbraTest::kRenderSide) * NimbraTest::kRenderSide * 4)
        return ::testing::AssertionFailure() << "output " << delivery.output << " brought no pixels";
    const float worst = NimbraTest::worstDifference(delivery.rgba, NimbraTest::kRenderSide, [&](unsigned x, unsigned y) {
        return delivery.output == NimbraTest::kTintOutput ? NimbraTest::tintReference()
                                                          : NimbraTest::levelledReference(low, x, y);
    });
    if (worst > NimbraTest::kPixelTolerance)
        return ::testing::AssertionFailure() << "output " << delivery.output << " differs by " << worst;
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(GraphStateRegistry, InstancesAndRegistriesEndInEitherOrder)
{
    auto package = NimbraTest::loadCookedPackage("live.xml");
    ASSERT_EQ(package->graphs.size(), 1u);
    auto first = std::make_unique<Details::GraphStateRegistry>();
    auto second = std::make_unique<Details::GraphStateRegistry>();
    auto instance = std::make_unique<GraphInstance>(package->graphs[0]);
    const std::uint32_t uid = instance->uid();

    Details::GraphState* state = first->get(instance.get());
    EXPECT_EQ(first->get(instance.get()), state);
    second->get(instance.get());
    EXPECT_EQ(instance->renderers().size(), 2u);
    EXPECT_EQ(first->findInstance(uid), instance.get());

    // A job's reference keeps a state alive past its entry.
    Vector<Details::GraphStateSPtr> held;
    first->collectStates(held);
    instance.reset();
    EXPECT_EQ(first->findInstance(uid), nullptr);
    EXPECT_EQ(second->findInstance(uid), nullptr);
    EXPECT_EQ(first->size(), 0u);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0]->graphInstanceUid(), uid);
    held.clear();

    // States sort by their own uids, not by instance uids.
    GraphInstance a(package->graphs[0]);
    GraphInstance b(package->graphs[0]);
    const std::uint32_t stateOfB = first->get(&b)->uid();
    const std::uint32_t stateOfA = first->get(&a)->uid();
    EXPECT_GT(stateOfA, stateOfB);
    first->collectStates(held);
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0]->uid(), stateOfB);
    EXPECT_EQ(held[1]->uid(), stateOfA);

    // A cleared registry makes new, later states.
    first->clear();
    EXPECT_TRUE(a.renderers().empty());
    EXPECT_GT(first->get(&a)->uid(), stateOfA);

    // A registry destroyed first leaves its instances.
    second->get(&a);
    second.reset();
    first.reset();
    EXPECT_TRUE(a.renderers().empty());
    EXPECT_TRUE(b.renderers().empty());
}


TEST(Renderer, WithoutALinkerRunsFinishWithoutResults)
{
    auto package = NimbraTest::loadCookedPackage("live.xml");
    ASSERT_EQ(package->graphs.size(), 1u);
    Renderer renderer(kOptions, nullptr);
    EXPECT_EQ(renderer.run(0, 0), 0u);
    EXPECT_FALSE(renderer.cancel(0)); // nothing queued
    GraphInstance instance(package->graphs[0]);
    EXPECT_TRUE(renderer.push(&instance));
    const std::uint32_t run = renderer.run(0, 0);
    EXPECT_EQ(run, 0x80000001u);
    EXPECT_FALSE(renderer.isPending(run));
    EXPECT_FALSE(renderer.cancel(run)); // retired
    EXPECT_EQ(instance.outputs()[0]->grabResult(), nullptr);
    EXPECT_EQ(renderer.impl().engine().handle(), nullptr);
    // The statically linked engine answers for an unbound renderer.
    EXPECT_EQ(renderer.getEngineVersion().engineApiVersion, 0x10009u);
    EXPECT_EQ(renderer.getEngineVersion().platform, unsigned(SORBEX_PLATFORM_BLEND));
}

TEST(Renderer, PushedInstancesRenderThroughTheLinkerAndTheStaticEngine)
{
    NimbraTest::ScopedLinkerLibrary linker;
    ASSERT_TRUE(linker.loaded()) << linker.error();
    auto package = NimbraTest::loadRenderPackage();
    ASSERT_EQ(package->graphs.size(), 1u);
    Collector collector;
    auto renderer = std::make_unique<Renderer>(kOptions, nullptr);
    renderer->setRenderCallbacks(&collector);

    Vector<GraphInstanceSPtr> instances;
    instantiate(instances, *package);
    instantiate(instances, *package);
    ASSERT_EQ(instances.size(), 2u);
    instances[1]->outputs()[1]->enabled = false;
    setLow(*instances[1], 0.2f);

    renderer->push(instances);
    const std::uint32_t run = renderer->run(0, 77);
    EXPECT_EQ(run, 0x80000001u);
    EXPECT_FALSE(renderer->isPending(run));
    EXPECT_NE(collector.renderThread.load(), std::this_thread::get_id());
    std::vector<Collector::Delivery> got = collector.take();
    ASSERT_EQ(got.size(), 3u);
    std::vector<std::uint32_t> outputs;
    for (const Collector::Delivery& delivery : got) {
        outputs.push_back(delivery.output);
        EXPECT_EQ(delivery.run, run);
        EXPECT_EQ(delivery.userData, 77u);
    }
    // Both instances sit in one linked binary; the engine reports in its order.
    std::sort(outputs.begin(), outputs.end());
    EXPECT_EQ(outputs, (std::vector<std::uint32_t>{100, 100, 101}));
    int levelledAt01 = 0, levelledAt02 = 0;
    for (const Collector::Delivery& delivery : got) {
        if (delivery.output == NimbraTest::kTintOutput)
            EXPECT_TRUE(matches(delivery, 0.1f));
        else if (matches(delivery, 0.1f))
            ++levelledAt01;
        else if (matches(delivery, 0.2f))
            ++levelledAt02;
    }
    EXPECT_EQ(levelledAt01, 1);
    EXPECT_EQ(levelledAt02, 1);

    // Nothing out of date: nothing to push or run.
    EXPECT_FALSE(renderer->push(instances[0].get()));
    EXPECT_EQ(renderer->run(1, 0), 0u);

    // A tweak renders again only the output it alters, on the same handle:
    // no relink for a new input value.
    engine_handle* handle = renderer->impl().engine().handle();
    ASSERT_NE(handle, nullptr);
    setLow(*instances[0], 0.25f);
    EXPECT_TRUE(renderer->push(instances[0].get()));
    const std::uint32_t second = renderer->run(1, 5);
    EXPECT_EQ(second, run + 1);
    renderer->wait();
    EXPECT_FALSE(renderer->isPending(second));
    got = collector.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].output, NimbraTest::kLevelledOutput);
    EXPECT_EQ(got[0].run, second);
    EXPECT_TRUE(matches(got[0], 0.25f));
    EXPECT_EQ(renderer->impl().engine().handle(), handle);

    // Results never grabbed hand their pixels back when the renderer ends.
    renderer->setRenderCallbacks(nullptr);
    instances[1]->outputs()[0]->invalidate();
    renderer->push(instances[1].get());
    renderer->run(0, 0);
    renderer.reset();
    EXPECT_EQ(instances[1]->outputs()[0]->grabResult(), nullptr);
    EXPECT_TRUE(instances[1]->renderers().empty());
}

// A second run cancels the queued one and requeues what is left of it, before
// the new job (leaving out what the new job renders) or after it.
TEST(Renderer, CancelAndRequeueKeepTheRunUidsAndTheTokensStates)
{
    NimbraTest::ScopedLinkerLibrary linker;
    ASSERT_TRUE(linker.loaded()) << linker.error();
    auto package = NimbraTest::loadRenderPackage();
    ASSERT_EQ(package->graphs.size(), 1u);

    struct Case {
        std::uint32_t flags;
        // (run 1 or 2, output uid, low level) in the order the host hears.
        std::vector<std::tuple<int, std::uint32_t, float>> heard;
    };
    const Case cases[] = {
        {Renderer::RunAsync | Renderer::RunRequeueBefore, {{1, 101, 0.1f}, {2, 100, 0.3f}}},
        // Requeued after the new job, the copy renders with the values the
        // engine then holds.
        {Renderer::RunAsync | Renderer::RunRequeueAfter, {{2, 100, 0.3f}, {1, 100, 0.3f}, {1, 101, 0.1f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Collector collector;
        Renderer renderer(kOptions, nullptr);
        renderer.setRenderCallbacks(&collector);
        GraphInstance instance(package->graphs[0]);
        renderer.pause();

        EXPECT_TRUE(renderer.push(&instance));
        const std::uint32_t first = renderer.run(Renderer::RunAsync, 1);
        EXPECT_TRUE(renderer.isPending(first));
        setLow(instance, 0.3f);
        EXPECT_TRUE(renderer.push(&instance));
        const std::uint32_t second = renderer.run(c.flags, 2);
        EXPECT_EQ(second, first + 1);
        // The cancelled job stays in the list; its requeued copy answers for
        // the old uid and cannot be cancelled twice as the old job.
        EXPECT_TRUE(renderer.isPending(first));
        EXPECT_TRUE(renderer.isPending(second));
        renderer.wait();
        EXPECT_FALSE(renderer.isPending(first));
        EXPECT_FALSE(renderer.isPending(second));

        std::vector<Collector::Delivery> got = collector.take();
        ASSERT_EQ(got.size(), c.heard.size());
        // The runs come in the order the flags ask for; the engine chooses
        // the order of the outputs within one run.
        std::stable_sort(got.begin(), got.end(), [&](const Collector::Delivery& a, const Collector::Delivery& b) {
            return a.run == b.run && a.output < b.output;
        });
        for (std::size_t k = 0; k < got.size(); ++k) {
            const auto& [run, output, low] = c.heard[k];
            EXPECT_EQ(got[k].run, run == 1 ? first : second) << k;
            EXPECT_EQ(got[k].userData, std::uintptr_t(run)) << k;
            EXPECT_EQ(got[k].output, output) << k;
            EXPECT_TRUE(matches(got[k], low)) << k;
        }
        // Every token was taken or dropped: nothing is left queued.
        for (const OutputInstancePtr& output : instance.outputs()) {
            EXPECT_EQ(output->grabResult(), nullptr);
            EXPECT_EQ(output->pendingResultCount(), 0u);
        }
    }
}

TEST(Renderer, CancelledRunsRenderNothingAndPausedRunsWait)
{
    NimbraTest::ScopedLinkerLibrary linker;
    ASSERT_TRUE(linker.loaded()) << linker.error();
    auto package = NimbraTest::loadRenderPackage();
    ASSERT_EQ(package->graphs.size(), 1u);
    auto instance = std::make_unique<GraphInstance>(package->graphs[0]);
    Renderer renderer(kOptions, nullptr);
    renderer.pause();

    renderer.push(instance.get());
    const std::uint32_t first = renderer.run(Renderer::RunAsync, 0);
    instance->outputs()[0]->invalidate();
    renderer.push(instance.get());
    EXPECT_FALSE(renderer.cancel(first + 1)); // still new: not in the list
    const std::uint32_t second = renderer.run(Renderer::RunAsync, 0);
    EXPECT_TRUE(renderer.isPending(first));
    EXPECT_TRUE(renderer.isPending(second));

    EXPECT_TRUE(renderer.cancel(first));
    EXPECT_FALSE(renderer.cancel(first));
    renderer.wait();
    EXPECT_FALSE(renderer.isPending(first));
    EXPECT_EQ(instance->outputs()[1]->grabResult(), nullptr); // only the cancelled run wanted it
    EXPECT_EQ(instance->outputs()[1]->pendingResultCount(), 0u);
    RenderResultPtr levelled(instance->outputs()[0]->grabResult());
    ASSERT_NE(levelled, nullptr);
    EXPECT_NE(static_cast<RenderResultImage&>(*levelled).texture().pixels, nullptr);
    EXPECT_EQ(instance->outputs()[0]->grabResult(), nullptr);

    // A synchronous run on a paused renderer unpauses it.
    renderer.pause();
    instance->outputs()[1]->invalidate();
    renderer.push(instance.get());
    const std::uint32_t third = renderer.run(0, 0);
    EXPECT_FALSE(renderer.isPending(third));
    RenderResultPtr tint(instance->outputs()[1]->grabResult());
    EXPECT_NE(tint, nullptr);

    // The instance goes first this time, then the renderer.
    renderer.push(instance.get());
    instance.reset();
    EXPECT_EQ(renderer.run(0, 0), 0u);
    EXPECT_EQ(renderer.impl().registry().size(), 0u);
}

TEST(Renderer, SwitchingEnginesKeepsTheBindingAndForgetsTheStates)
{
    NimbraTest::ScopedLinkerLibrary linker;
    ASSERT_TRUE(linker.loaded()) << linker.error();
    auto package = NimbraTest::loadRenderPackage();
    ASSERT_EQ(package->graphs.size(), 1u);
    GraphInstance instance(package->graphs[0]);
    Renderer renderer(kOptions, nullptr);
    renderer.push(&instance);
    renderer.run(0, 0);
    ASSERT_EQ(instance.outputs()[0]->pendingResultCount(), 1u);
    Collector collector;
    renderer.setRenderCallbacks(&collector);
    const std::uint32_t engineUid = renderer.impl().engineUid();
    const std::uint32_t oldState = renderer.impl().registry().get(&instance)->uid();

    // A module lacking an entry point is refused; the table stays, the
    // queued image results went back to the engine on the worker, and every
    // instance has to be pushed again.
    Module partial(dlopen(NimbraTest::fakeLibraryPath("nimbra_engine_partial").c_str(), RTLD_NOW | RTLD_LOCAL));
    ASSERT_NE(partial.get(), nullptr);
    EXPECT_FALSE(renderer.switchEngine(partial.get()));
    EXPECT_EQ(renderer.impl().engine().queuedTextureCount(), 0u);
    EXPECT_EQ(instance.outputs()[0]->grabResult(), nullptr);
    EXPECT_EQ(renderer.impl().engineUid(), engineUid);
    EXPECT_EQ(renderer.getEngineVersion().platform, unsigned(SORBEX_PLATFORM_BLEND));
    EXPECT_TRUE(instance.renderers().empty());
    EXPECT_FALSE(renderer.push(&instance)); // nothing is out of date
    EXPECT_GT(renderer.impl().registry().get(&instance)->uid(), oldState);

    EXPECT_TRUE(renderer.switchEngine(nullptr));
    for (const OutputInstancePtr& output : instance.outputs())
        output->invalidate();
    EXPECT_TRUE(renderer.push(&instance));
    renderer.run(0, 0);
    const std::vector<Collector::Delivery> got = collector.take();
    ASSERT_EQ(got.size(), 2u);
    for (const Collector::Delivery& delivery : got)
        EXPECT_TRUE(matches(delivery, 0.1f));

    // Options that leave the engine without pending work make the next run
    // render again without pushes.
    EXPECT_FALSE(renderer.setOptions(kOptions));
    EXPECT_TRUE(renderer.setOptions(kOptions));
    const std::uint32_t again = renderer.run(0, 0);
    EXPECT_NE(again, 0u);
    EXPECT_FALSE(renderer.isPending(again));
    EXPECT_EQ(renderer.run(0, 0), 0u);
}

TEST(InputImage, CpuImagesOwnAlignedPixelCopies)
{
    struct Case {
        std::uint16_t width, height;
        std::uint8_t format;
        std::uint64_t bytes;
    };
    const Case cases[] = {{5, 3, 1, 16}, {5, 3, 17, 32}, {4, 4, 0x20, 64}, {4, 4, 0, 64},
                          {3, 2, 8, 18}, {2, 2, 72, 48}, {2, 2, 0x80 | 28, 8}, {2, 2, 2, 99}};
    for (const Case& c : cases)
        EXPECT_EQ(Details::cpuImageBytes(c.width, c.height, c.format, 99), c.bytes) << int(c.format);

    CpuTexture texture;
    texture.width = 2;
    texture.height = 2;
    texture.pixelFormat = 2;
    EXPECT_EQ(InputImage::create(texture, 0), nullptr);
    const std::uint8_t callerPixels[4] = {1, 2, 3, 4};
    texture.pixels = callerPixels;
    InputImageSPtr borrowed = InputImage::create(texture, 0);
    ASSERT_NE(borrowed, nullptr);
    const void* pointer;
    std::memcpy(&pointer, borrowed->getToken()->record().description.bytes, sizeof(pointer));
    EXPECT_EQ(pointer, callerPixels);

    const std::uint8_t rgba[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    texture.pixels = rgba;
    texture.pixelFormat = 0;
    texture.mipmaps = 1;
    InputImageSPtr copied = InputImage::create(texture, 0);
    ASSERT_NE(copied, nullptr);
    const std::uint8_t* description = copied->getToken()->record().description.bytes;
    std::memcpy(&pointer, description, sizeof(pointer));
    EXPECT_NE(pointer, rgba);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pointer) % 16, 0u);
    EXPECT_EQ(std::memcmp(pointer, rgba, 16), 0);
    std::uint32_t width;
    std::memcpy(&width, description + 16, 4);
    EXPECT_EQ(width, 2u);
    EXPECT_EQ(description[24], 0);
    EXPECT_EQ(description[25], 1);
    EXPECT_EQ(InputImage::ScopedAccess(copied).getPixelBytes(), 16u);

    texture.pixels = nullptr;
    InputImageSPtr zeroed = InputImage::create(texture, 0);
    ASSERT_NE(zeroed, nullptr);
    std::memcpy(&pointer, zeroed->getToken()->record().description.bytes, sizeof(pointer));
    EXPECT_EQ(std::memcmp(pointer, std::vector<std::uint8_t>(16, 0).data(), 16), 0);
}

// The engine's lock callback finds the token's mutex through the record alone.
TEST(InputImage, RecordLeadsBackToItsTokensMutex)
{
    InputImageSPtr image = InputImage::create(TextureInputDescription::openGl(5));
    const Details::EngineImageRecord& record = image->getToken()->record();
    EXPECT_EQ(record.token, image->getToken());
    EXPECT_EQ(record.description.platform(), 12u);
    EXPECT_TRUE(image->takeModified());
    EXPECT_FALSE(image->takeModified());

    Details::InputImageToken::lockRecord(&record);
    std::atomic<bool> entered{false};
    std::thread writer([&] {
        InputImage::ScopedAccess access(image);
        entered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered);
    Details::InputImageToken::unlockRecord(&record);
    writer.join();
    EXPECT_TRUE(entered);
    EXPECT_TRUE(image->takeModified());
}

// A renderer asks for a worker only when a run queues work, and keeps the
// one it started until it ends.
TEST(Renderer, WorkerStartsWithTheFirstQueuedRunOnly)
{
    class CountingHost : public RenderCallbacks {
    public:
        bool runRenderProcess(RenderFunction, void*) override
        {
            ++requests;
            return false;
        }
        int requests = 0;
    };
    NimbraTest::ScopedLinkerLibrary linker;
    ASSERT_TRUE(linker.loaded()) << linker.error();
    auto package = NimbraTest::loadRenderPackage();
    ASSERT_EQ(package->graphs.size(), 1u);
    GraphInstance instance(package->graphs[0]);
    CountingHost host;
    {
        Renderer idle(kOptions, nullptr);
        idle.setRenderCallbacks(&host);
        EXPECT_EQ(idle.run(0, 0), 0u);
    }
    EXPECT_EQ(host.requests, 0);
    {
        Renderer renderer(kOptions, nullptr);
        renderer.setRenderCallbacks(&host);
        renderer.push(&instance);
        renderer.run(0, 0);
        instance.outputs()[0]->invalidate();
        renderer.push(&instance);
        renderer.run(0, 0);
        EXPECT_EQ(host.requests, 1);
    }
    // The renderer's own thread saw the exit request: no further start.
    EXPECT_EQ(host.requests, 1);
}
