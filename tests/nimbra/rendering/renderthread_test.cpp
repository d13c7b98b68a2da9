// The road of one render end to end: a cooked archive read through the graph
// linker library, a graph instance, and a renderer bound to the OpenGL engine
// library whose worker loop runs on a host thread holding a headless llvmpipe
// context. Outputs arrive through outputComputed on that thread, where they
// are read back and compared with the CPU reference.
#include "GlLoopHost.h"
#include "LinkingGraph.h"
#include "RenderKit.h"

#include "nimbra/instances/GraphInstance.h"
#include "nimbra/instances/InputInstanceNumerical.h"
#include "nimbra/rendering/Renderer.h"
#include "nimbra/rendering/RendererImpl.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <map>
#include <vector>

using namespace Nimbra;

namespace {

using NimbraTest::GlLoopHost;

struct ModuleCloser {
    void operator()(void* module) const { dlclose(module); }
};
using Module = std::unique_ptr<void, ModuleCloser>;

const RenderOptions kOptions{536870912u, 4u, 15u};

float worstAgainst(const GlLoopHost::Delivery& delivery, float low, bool swapped = false)
{
    if (delivery.rgba.size() != std::size_t(NimbraTest::kRenderSide) * NimbraTest::kRenderSide * 4)
        return 1.0f;
    return NimbraTest::worstDifference(delivery.rgba, NimbraTest::kRenderSide, [&](unsigned x, unsigned y) {
        if (delivery.output == NimbraTest::kTintOutput)
            return NimbraTest::tintReference();
        std::array<float, 4> want = NimbraTest::levelledReference(low, x, y);
        if (swapped)
            std::swap(want[0], want[1]);
        return want;
    });
}

void setLow(GraphInstance& instance, float value)
{
    dynamic_cast<InputInstanceNumerical<float>&>(*instance.inputByUid(NimbraTest::kLowInput)).setValue(value);
}

} // namespace

TEST(RenderThread, CookedArchiveRendersOnTheOpenGlEngineOnAHostThread)
{
    NimbraTest::ScopedLinkerLibrary linker;
    ASSERT_TRUE(linker.loaded()) << linker.error();
    Module engine(dlopen((std::string(TEV_BINARY_DIR) + "/bin/libsorbex_ogl3.so").c_str(), RTLD_NOW | RTLD_LOCAL));
    ASSERT_NE(engine.get(), nullptr) << dlerror();
    auto package = NimbraTest::loadRenderPackage();
    ASSERT_EQ(package->graphs.size(), 1u);

    GlLoopHost host;
    ASSERT_EQ(host.contextError(), "");
    auto instance = std::make_unique<GraphInstance>(package->graphs[0]);
    auto renderer = std::make_unique<Renderer>(kOptions, engine.get());
    EXPECT_EQ(renderer->getEngineVersion().platform, unsigned(SORBEX_PLATFORM_OGL3));
    renderer->setRenderCallbacks(&host);

    // First render: both outputs, on the host's thread.
    ASSERT_TRUE(renderer->push(instance.get()));
    const std::uint32_t first = renderer->run(0, 0);
    EXPECT_FALSE(renderer->isPending(first));
    std::vector<GlLoopHost::Delivery> got = host.take();
    ASSERT_EQ(got.size(), 2u);
    for (const GlLoopHost::Delivery& delivery : got) {
        EXPECT_EQ(delivery.run, first);
        EXPECT_EQ(delivery.thread, host.id());
        EXPECT_LE(worstAgainst(delivery, 0.1f), NimbraTest::kPixelTolerance) << delivery.output;
        // The host may let other threads' GL work in between the engine's
        // steps: it is told of the steps that computed each output.
        EXPECT_GE(delivery.stepsBefore, 1) << delivery.output;
    }
    EXPECT_EQ(host.stepsElsewhere(), 0);
    engine_handle* firstHandle = renderer->impl().engine().handle();
    ASSERT_NE(firstHandle, nullptr);

    // A format override that needs a derived output relinks: a new handle
    // takes over from the old one, and the output comes with red and green
    // swapped.
    OutputFormat swap;
    swap.components[0].sourceComponent = 1;
    swap.components[1].sourceComponent = 0;
    instance->outputs()[0]->setFormatOverride(swap);
    ASSERT_TRUE(renderer->push(instance.get()));
    const std::uint32_t relinked = renderer->run(Renderer::RunRequeueBefore, 0);
    got = host.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].run, relinked);
    EXPECT_EQ(got[0].output, NimbraTest::kLevelledOutput);
    EXPECT_LE(worstAgainst(got[0], 0.1f, true), NimbraTest::kPixelTolerance);
    engine_handle* handle = renderer->impl().engine().handle();
    EXPECT_NE(handle, nullptr);
    EXPECT_NE(handle, firstHandle);

    // A tweak: only the output it alters, on the same handle.
    setLow(*instance, 0.25f);
    ASSERT_TRUE(renderer->push(instance.get()));
    const std::uint32_t tweaked = renderer->run(Renderer::RunRequeueBefore, 0);
    got = host.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].run, tweaked);
    EXPECT_EQ(got[0].output, NimbraTest::kLevelledOutput);
    EXPECT_LE(worstAgainst(got[0], 0.25f, true), NimbraTest::kPixelTolerance);
    EXPECT_EQ(renderer->impl().engine().handle(), handle);

    // Back to the described format: another relink. The linker makes no
    // cache mapping yet, so the engine hands no input values over; the
    // binding sends the new handle the values it had sent the old one.
    instance->outputs()[0]->setFormatOverride(OutputFormat());
    ASSERT_TRUE(renderer->push(instance.get()));
    const std::uint32_t restored = renderer->run(Renderer::RunRequeueBefore, 0);
    got = host.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].run, restored);
    EXPECT_LE(worstAgainst(got[0], 0.25f), NimbraTest::kPixelTolerance);
    EXPECT_NE(renderer->impl().engine().handle(), handle);

    // Destruction asks the host for one more loop, in which the worker lets
    // go of the engine on the thread that holds the context.
    const int loopsBefore = host.loopRequests();
    renderer.reset();
    EXPECT_EQ(host.loopRequests(), loopsBefore + 1);
    EXPECT_TRUE(instance->renderers().empty());
}
