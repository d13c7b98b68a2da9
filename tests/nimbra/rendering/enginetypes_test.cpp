// One cooked graph rendered through one renderer whose engine binding is
// switched between the engines of the three engine types, all in this
// process: 0 the statically linked blending engine, 1 the blending engine
// library and 2 the OpenGL engine library. The blending engines render on the
// renderer's own thread and hand back pixel records in framework memory,
// which go back to the engine by texture release; the OpenGL engine renders
// on a host thread holding a context, where its textures are read back. All
// must give the same pixels.
#include "CountingCallbacks.h"
#include "GlLoopHost.h"
#include "RenderKit.h"

#include "nimbra/instances/GraphInstance.h"
#include "nimbra/rendering/Renderer.h"
#include "nimbra/rendering/RendererImpl.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Nimbra;
using NimbraTest::GlLoopHost;

namespace {

struct ModuleCloser {
    void operator()(void* module) const { dlclose(module); }
};
using Module = std::unique_ptr<void, ModuleCloser>;

Module openEngine(const char* file)
{
    return Module(dlopen((std::string(TEV_BINARY_DIR) + "/bin/" + file).c_str(), RTLD_NOW | RTLD_LOCAL));
}

const RenderOptions kOptions{536870912u, 4u, 15u};

float worstBetween(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    if (a.size() != b.size() || a.empty())
        return 1.0f;
    float worst = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])) / 255.0f);
    return worst;
}

} // namespace

TEST(EngineTypes, OneCookedGraphGivesTheSamePixelsOnEngineTypes0To2InOneProcess)
{
    // Engine memory goes through the host's hooks: this is how the blending
    // engines' pixel records are seen coming back.
    NimbraTest::CountingCallbacks counting;
    NimbraTest::ScopedCallbacks hooks(&counting);
    NimbraTest::ScopedLinkerLibrary linker;
    ASSERT_TRUE(linker.loaded()) << linker.error();
    Module blendLibrary = openEngine("libsorbex_ogl3_blend.so");
    ASSERT_NE(blendLibrary.get(), nullptr) << dlerror();
    Module glLibrary = openEngine("libsorbex_ogl3.so");
    ASSERT_NE(glLibrary.get(), nullptr) << dlerror();
    auto package = NimbraTest::loadRenderPackage();
    ASSERT_EQ(package->graphs.size(), 1u);

    GlLoopHost host;
    ASSERT_EQ(host.contextError(), "");
    auto instance = std::make_unique<GraphInstance>(package->graphs[0]);
    // No module: the renderer starts on the statically linked engine.
    auto renderer = std::make_unique<Renderer>(kOptions, nullptr);
    renderer->setRenderCallbacks(&host);

    struct Step {
        int type;
        void* module;
        // The engine's entry point that the binding's table must hold.
        void* handleInit;
    };
    const std::vector<Step> steps = {
        {0, nullptr, reinterpret_cast<void*>(&::sorbexHandleInit)},
        {1, blendLibrary.get(), dlsym(blendLibrary.get(), "sorbexHandleInit")},
        {2, glLibrary.get(), dlsym(glLibrary.get(), "sorbexHandleInit")},
        // Back to the static engine after a loaded one.
        {0, nullptr, reinterpret_cast<void*>(&::sorbexHandleInit)},
    };
    ASSERT_NE(steps[1].handleInit, nullptr);
    ASSERT_NE(steps[2].handleInit, nullptr);
    ASSERT_NE(steps[1].handleInit, steps[0].handleInit);
    ASSERT_NE(steps[2].handleInit, steps[1].handleInit);

    // Per step, the pixels of each output.
    std::vector<std::map<std::uint32_t, std::vector<std::uint8_t>>> pixels;
    std::vector<const void*> heldRecords;
    for (std::size_t index = 0; index < steps.size(); ++index) {
        const Step& step = steps[index];
        SCOPED_TRACE("step " + std::to_string(index) + ", engine type " + std::to_string(step.type));
        if (index > 0) {
            // Switching releases the previous engine's handle, context and
            // the records queued for release.
            EXPECT_TRUE(renderer->switchEngine(step.module));
            EXPECT_EQ(renderer->impl().engine().queuedTextureCount(), 0u);
            for (const void* record : heldRecords)
                EXPECT_FALSE(counting.holds(record)) << "pixel record not released by the engine";
            heldRecords.clear();
            // The new engine knows no graph: the instance is pushed again,
            // and its outputs, computed before, are asked for again.
            for (const OutputInstancePtr& output : instance->outputs())
                output->invalidate();
        }
        // The OpenGL engine needs a current context on the render thread;
        // the blending engines bring their own.
        host.setTakeLoop(step.type == 2);
        const Details::Engine& binding = renderer->impl().engine();
        EXPECT_EQ(reinterpret_cast<void*>(binding.api().get(Details::EngineApi::HandleInit)), step.handleInit);
        const std::uint32_t platform = step.type == 2 ? SORBEX_PLATFORM_OGL3 : SORBEX_PLATFORM_BLEND;
        EXPECT_EQ(renderer->getEngineVersion().platform, platform);

        ASSERT_TRUE(renderer->push(instance.get()));
        const std::uint32_t run = renderer->run(0, 0);
        EXPECT_FALSE(renderer->isPending(run));
        const std::vector<GlLoopHost::Delivery> got = host.take();
        ASSERT_EQ(got.size(), 2u);
        std::map<std::uint32_t, std::vector<std::uint8_t>> outputs;
        for (const GlLoopHost::Delivery& delivery : got) {
            EXPECT_EQ(delivery.run, run);
            EXPECT_EQ(delivery.platform, platform);
            if (step.type == 2) {
                EXPECT_EQ(delivery.thread, host.id());
            } else {
                EXPECT_NE(delivery.thread, host.id());
                EXPECT_NE(delivery.thread, std::this_thread::get_id());
                // The record stays the engine's until it is released.
                EXPECT_TRUE(counting.holds(delivery.pixels));
                heldRecords.push_back(delivery.pixels);
            }
            ASSERT_EQ(delivery.rgba.size(), std::size_t(NimbraTest::kRenderSide) * NimbraTest::kRenderSide * 4);
            const float worst =
                NimbraTest::worstDifference(delivery.rgba, NimbraTest::kRenderSide, [&](unsigned x, unsigned y) {
                    return delivery.output == NimbraTest::kTintOutput ? NimbraTest::tintReference()
                                                                      : NimbraTest::levelledReference(0.1f, x, y);
                });
            EXPECT_LE(worst, NimbraTest::kPixelTolerance) << "output " << delivery.output;
            outputs[delivery.output] = delivery.rgba;
        }
        EXPECT_EQ(outputs.count(NimbraTest::kLevelledOutput), 1u);
        EXPECT_EQ(outputs.count(NimbraTest::kTintOutput), 1u);
        pixels.push_back(std::move(outputs));
    }

    for (std::size_t index = 1; index < pixels.size(); ++index)
        for (const auto& output : pixels[0])
            EXPECT_LE(worstBetween(output.second, pixels[index][output.first]), NimbraTest::kPixelTolerance)
                << "engine type " << steps[index].type << ", output " << output.first;

    renderer.reset();
    for (const void* record : heldRecords)
        EXPECT_FALSE(counting.holds(record)) << "pixel record outlived its renderer";
    EXPECT_TRUE(instance->renderers().empty());
}
