/*
 * Runs the renderer from push to delivered result against a small engine of the tests' own, and
 * checks the state registry and the input images by themselves. ScopedTestEngines installs the
 * factory that gives a Renderer its TestEngine, which answers the outputs of a job with made-up
 * textures and numbers. Results go to a Collector or wait in their outputs, and a dropped image
 * result sends its texture name through queueTextureRelease into g_released. Engine pointers and
 * released names are globals, so ScopedTestEngines is declared before the renderer and ends after
 * it.
 */
#include "LivePackage.h"

#include "nimbra/GraphInstance.h"
#include "nimbra/GraphStateRegistry.h"
#include "nimbra/InputImage.h"
#include "nimbra/InputInstanceNumerical.h"
#include "nimbra/RenderCallbacks.h"
#include "nimbra/RenderJob.h"
#include "nimbra/Renderer.h"
#include "nimbra/RendererImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using namespace Nimbra;

namespace {

// A stand-in engine: an image output's texture name is 1000 plus its output
// uid, a numeric output's value the graph's roughness input at render time.
class TestEngine : public Details::EngineBinding {
public:
    bool isBound() const override { return true; }
    engine_version_record version() const override
    {
        engine_version_record record{};
        record.engineApiVersion = 0x10009;
        return record;
    }
    // Answers each requested output of each entry with one new result, delivered under its entry
    // and output index. Results are made with createObject and handed over to the job, so nothing
    // is freed here.
    void render(Details::RenderJob& job) override
    {
        renderThread = std::this_thread::get_id();
        auto& entries = job.entries();
        for (std::size_t entry = 0; entry < entries.size(); ++entry) {
            const GraphInstance& instance = *entries[entry].graphInstance;
            for (std::size_t index = 0; index < entries[entry].outputs.size(); ++index) {
                const OutputDesc& desc = *entries[entry].outputs[index].outputInstance->desc();
                RenderResultBase* result;
                if (desc.type == InputType_Image) {
                    SorbexTexture texture{};
                    texture.textureName = 1000 + desc.uid;
                    // The result carries this engine, which is how its texture finds the way back
                    // to queueTextureRelease when nobody holds the result any more.
                    result = Details::createObject<RenderResultImage>(texture, nullptr, this);
                } else {
                    // Read during the render, so a test can tell from the delivered number which
                    // input value the job used. The reference cast throws if input 21 is not a
                    // float.
                    const auto& roughness =
                        dynamic_cast<const InputInstanceNumerical<float>&>(*instance.inputByUid(21));
                    result = Details::createObject<RenderResultNumerical<float>>(0u, roughness.getValue());
                }
                job.deliver(entry, index, result);
            }
        }
        ++rendered;
    }
    void stop() override { ++stops; }
    bool applyOptions(const RenderOptions&) override { return true; }
    void restoreStates() override {}
    // Defined further down, because it needs g_released, which is declared after this class.
    void queueTextureRelease(const SorbexTexture& texture) override;

    std::atomic<int> rendered{0};
    std::atomic<int> stops{0};
    std::thread::id renderThread;
};

// Outside the engines, which end with their renderers.
std::vector<TestEngine*> g_engines;
// Guards g_released: a texture is queued on whichever thread drops its result, while the test
// thread empties the list.
std::mutex g_releasedMutex;
std::vector<std::uint64_t> g_released;

// Returns the names released since the last call and leaves the list empty, so a test can also
// call it just to discard what came before.
std::vector<std::uint64_t> takeReleased()
{
    std::lock_guard<std::mutex> lock(g_releasedMutex);
    return std::exchange(g_released, {});
}

void TestEngine::queueTextureRelease(const SorbexTexture& texture)
{
    std::lock_guard<std::mutex> lock(g_releasedMutex);
    g_released.push_back(texture.textureName);
}

// The renderer ends the engine it gets from here; g_engines keeps plain pointers in order of
// creation, so at(0) is the engine of the test's first renderer and is valid only while that
// renderer keeps it.
Details::EngineBinding* makeTestEngine(void*, const RenderOptions&)
{
    g_engines.push_back(Details::createObject<TestEngine>());
    return g_engines.back();
}

class ScopedTestEngines {
public:
    ScopedTestEngines() { Details::setEngineBindingFactory(&makeTestEngine); }
    // Runs after the test's renderer has ended, so textures released by that ending are discarded
    // too and do not show up in the next test.
    ~ScopedTestEngines()
    {
        Details::setEngineBindingFactory(nullptr);
        g_engines.clear();
        takeReleased();
    }
};

// Collects what the render loop reports, grabbing each result at once as the
// application does.
class Collector : public RenderCallbacks {
public:
    void outputComputed(std::uint32_t runUid, std::uintptr_t userData, const GraphInstance*,
                        OutputInstance* output) override
    {
        // Taken before the lock and therefore dropped after it: an image result releases its
        // texture at the end of this call, with the collector's mutex already free.
        RenderResultPtr result(output->grabResult());
        std::lock_guard<std::mutex> lock(mutex);
        runs.push_back(runUid);
        userDatas.push_back(userData);
        uids.push_back(output->desc()->uid);
        // Image results fail this cast and add no value, so `values` can be shorter than `uids`.
        if (auto* numeric = dynamic_cast<RenderResultNumerical<float>*>(result.get()))
            values.push_back(numeric->value());
    }

    std::mutex mutex;
    std::vector<std::uint32_t> runs;
    std::vector<std::uintptr_t> userDatas;
    std::vector<std::uint32_t> uids;
    std::vector<float> values;
};

const RenderOptions kOptions{536870912u, 32u, 15u};

} // namespace

TEST(GraphStateRegistry, InstancesAndRegistriesEndInEitherOrder)
{
    auto package = NimbraTest::loadCookedPackage("live.xml");
    ASSERT_EQ(package->graphs.size(), 1u);
    auto first = std::make_unique<Details::GraphStateRegistry>();
    auto second = std::make_unique<Details::GraphStateRegistry>();
    auto instance = std::make_unique<GraphInstance>(package->graphs[0]);
    const std::uint32_t uid = instance->uid();

    // The first request creates the state and later ones return the same; the instance in turn
    // records each registry that knows it, two after the next request.
    Details::GraphState* state = first->get(instance.get());
    EXPECT_EQ(first->get(instance.get()), state);
    second->get(instance.get());
    EXPECT_EQ(instance->renderers().size(), 2u);
    EXPECT_EQ(first->findInstance(uid), instance.get());

    // A job's reference keeps a state alive past its entry.
    Vector<Details::GraphStateSPtr> held;
    first->collectStates(held);
    // The ending instance removes itself from both registries. The held state survives and still
    // knows the instance's uid, though the instance is gone.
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
    // b is asked for first, so its state gets the lower uid although a was built first. Sorting by
    // instance would give a, b; the expected order is b, a.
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
    // By now a is in both registries and b in neither, since the clear dropped b's entry and only
    // a was asked for again. Ending the registries has to take them off a's list.
    second.reset();
    first.reset();
    EXPECT_TRUE(a.renderers().empty());
    EXPECT_TRUE(b.renderers().empty());
}

TEST(Renderer, WithoutAnEngineRunsFinishWithoutResults)
{
    auto package = NimbraTest::loadCookedPackage("live.xml");
    ASSERT_EQ(package->graphs.size(), 1u);
    Renderer renderer(kOptions, nullptr);
    // Nothing has been pushed, so there is no job and the run uid is 0.
    EXPECT_EQ(renderer.run(0, 0), 0u);
    GraphInstance instance(package->graphs[0]);
    EXPECT_TRUE(renderer.push(&instance));
    const std::uint32_t run = renderer.run(0, 0);
    EXPECT_EQ(run, 0x80000001u); // the empty first run opened no job
    EXPECT_FALSE(renderer.isPending(run));
    // The run counts as finished although nothing was rendered, so the output has no result to
    // give.
    EXPECT_EQ(instance.outputs()[0]->grabResult(), nullptr);
    EXPECT_EQ(renderer.getEngineVersion().engineApiVersion, 0u);
    EXPECT_FALSE(renderer.switchEngine(nullptr));
}

TEST(Renderer, PushedInstancesRenderAndHandTheirResultsToTheHost)
{
    ScopedTestEngines engines;
    auto package = NimbraTest::loadCookedPackage("live.xml");
    ASSERT_EQ(package->graphs.size(), 1u);
    Collector collector;
    auto renderer = std::make_unique<Renderer>(kOptions, nullptr);
    renderer->setRenderCallbacks(&collector);
    EXPECT_EQ(renderer->getEngineVersion().engineApiVersion, 0x10009u);

    Vector<GraphInstanceSPtr> instances;
    instantiate(instances, *package);
    instantiate(instances, *package);
    ASSERT_EQ(instances.size(), 2u);
    EXPECT_EQ(package->liveInstances, 2u);
    // Output 12 of the second instance is switched off, which leaves five deliveries: 11, 12, 13
    // from the first instance and 11, 13 from the second.
    instances[1]->outputs()[1]->enabled = false;

    renderer->push(instances);
    const std::uint32_t run = renderer->run(0, 77);
    EXPECT_NE(run, 0u);
    EXPECT_FALSE(renderer->isPending(run));
    // Collector does not take over the render loop, so the renderer runs it on a thread of its
    // own.
    EXPECT_NE(g_engines.at(0)->renderThread, std::this_thread::get_id());
    EXPECT_EQ(collector.uids, (std::vector<std::uint32_t>{11, 12, 13, 11, 13}));
    EXPECT_EQ(collector.runs, std::vector<std::uint32_t>(5, run));
    EXPECT_EQ(collector.userDatas, std::vector<std::uintptr_t>(5, 77));
    // Only output 13 is numeric, so each instance adds one value, the 0.25 its roughness input
    // starts with.
    EXPECT_EQ(collector.values, (std::vector<float>{0.25f, 0.25f}));

    // Nothing out of date: nothing to push or run.
    EXPECT_FALSE(renderer->push(instances[0].get()));
    EXPECT_EQ(renderer->run(1, 0), 0u);

    // A new value renders again only the outputs it alters (13 here).
    auto& useMask = dynamic_cast<InputInstanceNumerical<int>&>(*instances[0]->inputByUid(23));
    auto& roughness = dynamic_cast<InputInstanceNumerical<float>&>(*instances[0]->inputByUid(21));
    useMask.setValue(1);
    roughness.setValue(0.5f); // also alters 11
    EXPECT_TRUE(renderer->push(instances[0].get()));
    const std::uint32_t second = renderer->run(1, 0);
    EXPECT_EQ(second, run + 1); // the push that found nothing opened this job
    renderer->flush();
    EXPECT_FALSE(renderer->isPending(second));
    // Five deliveries from before plus 11 and 13; output 12 depends on neither changed input and
    // is not rendered again.
    EXPECT_EQ(collector.uids.size(), 7u);
    EXPECT_EQ(collector.values.back(), 0.5f);
    EXPECT_FALSE(renderer->cancel(0x80001234u));

    // Results not grabbed hand their textures back when the renderer ends,
    // whichever goes first afterwards.
    renderer->setRenderCallbacks(nullptr);
    // Without callbacks nobody grabs the new result of output 11, so it stays in the instance
    // until the renderer ends and hands back texture 1000 + 11.
    instances[1]->outputs()[0]->invalidate();
    renderer->push(instances[1].get());
    renderer->run(0, 0);
    takeReleased(); // the results the host grabbed and let go
    renderer.reset();
    EXPECT_EQ(takeReleased(), (std::vector<std::uint64_t>{1011}));
    EXPECT_TRUE(instances[1]->renderers().empty());
    // The instances outlive their renderer here; with the last of them gone the package counts
    // none alive.
    instances.clear();
    EXPECT_EQ(package->liveInstances, 0u);
}

TEST(Renderer, HeldRunsWaitAndCancelledRunsRenderNothing)
{
    ScopedTestEngines engines;
    auto package = NimbraTest::loadCookedPackage("live.xml");
    ASSERT_EQ(package->graphs.size(), 1u);
    auto instance = std::make_unique<GraphInstance>(package->graphs[0]);
    Renderer renderer(kOptions, nullptr);
    renderer.hold();
    EXPECT_EQ(g_engines.at(0)->stops, 1);

    renderer.push(instance.get());
    // With 1 as its first argument run returns without waiting for the job, which a held renderer
    // would not start. Both runs stay pending until the flush.
    const std::uint32_t first = renderer.run(1, 0);
    // The first push has already taken all three outputs. Invalidating output 11 gives the second
    // push something to render, and only that.
    instance->outputs()[0]->invalidate();
    renderer.push(instance.get());
    const std::uint32_t second = renderer.run(1, 0);
    EXPECT_TRUE(renderer.isPending(first));
    EXPECT_TRUE(renderer.isPending(second));

    EXPECT_TRUE(renderer.cancel(first));
    EXPECT_FALSE(renderer.cancel(first));
    // The flush lets the held jobs through. The cancelled one never reaches the engine, so
    // `rendered` is 1, not 2.
    renderer.flush();
    EXPECT_EQ(g_engines.at(0)->rendered, 1);
    EXPECT_FALSE(renderer.isPending(first));
    EXPECT_EQ(instance->outputs()[1]->grabResult(), nullptr); // only the cancelled run wanted it
    RenderResultPtr basecolor(instance->outputs()[0]->grabResult());
    ASSERT_NE(basecolor, nullptr);
    EXPECT_EQ(static_cast<RenderResultImage&>(*basecolor).texture().textureName, 1011u);
    // Grabbing hands the result over, so a second grab finds nothing.
    EXPECT_EQ(instance->outputs()[0]->grabResult(), nullptr);

    // The instance goes first this time, then the renderer.
    renderer.push(instance.get());
    // The instance ends between push and run. The run then has nothing left to render and returns
    // 0, and the registry has lost its entry.
    instance.reset();
    EXPECT_EQ(renderer.run(0, 0), 0u);
    EXPECT_EQ(renderer.impl().registry().size(), 0u);
}

TEST(Renderer, SwitchingEnginesRebindsAndStartsFromNewStates)
{
    ScopedTestEngines engines;
    auto package = NimbraTest::loadCookedPackage("live.xml");
    ASSERT_EQ(package->graphs.size(), 1u);
    GraphInstance instance(package->graphs[0]);
    Renderer renderer(kOptions, nullptr);
    renderer.push(&instance);
    renderer.run(0, 0);
    const std::uint32_t oldEngine = renderer.impl().engineUid();
    // Returns the state the push created, so its uid can be compared with the one made after the
    // switch.
    const std::uint32_t oldState = renderer.impl().registry().get(&instance)->uid();

    // Queued image results of the old engine go back to it.
    EXPECT_TRUE(renderer.switchEngine(nullptr));
    // No callbacks are set, so the results of outputs 11 and 12 were still waiting in the
    // instance. Output 13 is a number with no texture and can be grabbed below.
    EXPECT_EQ(takeReleased(), (std::vector<std::uint64_t>{1011, 1012}));
    EXPECT_NE(renderer.impl().engineUid(), oldEngine);
    EXPECT_TRUE(instance.renderers().empty());
    EXPECT_GT(renderer.impl().registry().get(&instance)->uid(), oldState);
    RenderResultPtr coverage(instance.outputs()[2]->grabResult());
    EXPECT_NE(coverage, nullptr); // numeric results stay

    // The same options are set twice with different answers, so the return value does not tell
    // whether the options changed.
    EXPECT_FALSE(renderer.setOptions(kOptions));
    EXPECT_TRUE(renderer.setOptions(kOptions)); // the engine reported no pending job
    EXPECT_NE(renderer.run(0, 0), 0u);          // so a run renders again without pushes
}

TEST(InputImage, CpuImagesOwnAlignedPixelCopies)
{
    struct Case {
        std::uint16_t width, height;
        std::uint8_t format;
        std::uint64_t bytes;
    };
    // Sizes follow from the format. 5x3 gives 16 or 32 bytes, as two 4x4 blocks of 8 or 16 bytes
    // would, and 3x2 in format 8 gives 18, three bytes a pixel without row padding. For format 2
    // the function returns its last argument, here 99.
    const Case cases[] = {{5, 3, 1, 16}, {5, 3, 17, 32}, {4, 4, 0x20, 64}, {4, 4, 0, 64},
                          {3, 2, 8, 18}, {2, 2, 72, 48}, {2, 2, 0x80 | 28, 8}, {2, 2, 2, 99}};
    for (const Case& c : cases)
        EXPECT_EQ(Details::cpuImageBytes(c.width, c.height, c.format, 99), c.bytes) << int(c.format);

    CpuTexture texture;
    texture.width = 2;
    texture.height = 2;
    texture.pixelFormat = 2;
    // Format 2 without pixels makes no image. With pixels the image keeps the caller's pointer and
    // copies nothing, so the caller's array has to outlive it.
    EXPECT_EQ(InputImage::create(texture, 0), nullptr);
    const std::uint8_t callerPixels[4] = {1, 2, 3, 4};
    texture.pixels = callerPixels;
    InputImageSPtr borrowed = InputImage::create(texture, 0);
    ASSERT_NE(borrowed, nullptr);
    const void* pointer;
    // The description is a plain byte array that starts with the pixel pointer; memcpy reads it
    // without assuming alignment or type.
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
    // In format 0 the image holds its own copy, at an address aligned to 16: 2 x 2 pixels of 4
    // bytes, 16 bytes in all.
    EXPECT_NE(pointer, rgba);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pointer) % 16, 0u);
    EXPECT_EQ(std::memcmp(pointer, rgba, 16), 0);
    // The width lies at byte 16 of the description, the pixel format at 24 and the mipmap count at
    // 25, with the values set in `texture` above.
    std::uint32_t width;
    std::memcpy(&width, description + 16, 4);
    EXPECT_EQ(width, 2u);
    EXPECT_EQ(description[24], 0);
    EXPECT_EQ(description[25], 1);
    EXPECT_EQ(InputImage::ScopedAccess(copied).getPixelBytes(), 16u);

    // Unlike format 2, format 0 accepts null pixels and gives a buffer filled with zeros.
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
    // A new image starts out modified, and asking clears the mark, so the second call returns
    // false.
    EXPECT_TRUE(image->takeModified());
    EXPECT_FALSE(image->takeModified());

    Details::InputImageToken::lockRecord(&record);
    std::atomic<bool> entered{false};
    // ScopedAccess takes the same mutex that lockRecord holds, so the writer cannot set `entered`
    // before unlockRecord.
    std::thread writer([&] {
        InputImage::ScopedAccess access(image);
        entered = true;
    });
    // Gives the writer time to reach the mutex. However late it starts, `entered` stays false, so
    // a slow machine cannot make the check fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered);
    Details::InputImageToken::unlockRecord(&record);
    writer.join();
    EXPECT_TRUE(entered);
    // The mark was cleared above, so it can only come from the writer's access.
    EXPECT_TRUE(image->takeModified());
}
