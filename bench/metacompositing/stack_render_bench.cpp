// A six-layer stack rendered by the tree renderer at 2048 x 2048 on the GPU
// engine: a photograph, "Image to Material" over it and four "Base Material"
// layers height-blended on top. Measured: a full render of the stack (a new
// renderer each time) and a render after one tweak of the top layer; the
// counter "ratio" is the second over the first (the stack is incremental when
// it stays well under 1). Run under xvfb with Mesa.
#include "RenderFixture.h"

#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/control/TreeNodeControl.h"
#include "metacompositing/tree/Tree.h"

#include "renderablebase/descriptions/ParameterDesc.h"
#include "renderablebase/presets/RenderablePreset.h"

#include "simpleassets/ImageAsset.h"

#include "sorbex/assets/SorbexFilterAsset.h"

#include "core/async/AsyncOperation.h"

#include "support/DisplayRequired.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

namespace {

using namespace Tev::MetaCompositing;
using Tev::RenderableBase::Results;

// The side is given as a power of two: 2 to the 11th is 2048.
constexpr uint32_t kLog2Side = 11;
constexpr int kMaterialLayers = 4;

// Uses a GoogleTest fixture without its test runner: prepare() and finish() call SetUp and
// TearDown by hand, and the empty TestBody only makes the class concrete. The stack is described
// once in prototype, and every TreeAsset is initialised from that tree.
class StackBench : public MetaCompositingTest::RenderFixture {
public:
    void TestBody() override {}

    bool prepare()
    {
        SetUp();
        // With no runner to stop at a failed assertion in SetUp, the failure has to be asked for
        // here.
        if (::testing::Test::HasFailure())
            return false;
        Tev::Assets::Asset* image = service->createAsset(
            QUrl::fromLocalFile(QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/astronaut.png")),
            Tev::SimpleAssets::ImageAsset::typeName());
        if (!image)
            return false;
        service->insertAsset(image);
        TreeNode* photoNode = TreeControl::newRootNode(prototype);
        TreeNodeControl::setImages(*photoNode, {ref(image)});
        const Tev::RenderableBase::Usage scan1(QStringLiteral("scan1"), QStringLiteral("scan1"),
                                               Tev::RenderableBase::Usage::Custom);
        // Takes the first preset of the photograph's node, so setImages must already have given
        // the node one; first() may not be called on an empty list.
        photoNode->presets.value(photoNode->presets.keys().first())
            ->tweaks.set(Tev::SimpleAssets::ImageAsset::imageParameterUid(), QVariant::fromValue(scan1));
        TreeNodeControl::setFilter(*TreeControl::newRootNode(prototype), imageToMaterial);
        // Each round adds a blend root and a material node placed after it. topMaterial is
        // overwritten every time and so ends as the id from the fourth round, the layer that
        // tweakTopLayer changes.
        for (int i = 0; i < kMaterialLayers; ++i) {
            TreeNode* blend = TreeControl::newRootNode(prototype);
            TreeNodeControl::setBlend(*blend);
            blend->flavour = QStringLiteral("blendHeight");
            topMaterial = TreeControl::newNodeAfter(prototype, blend->id.value(), 1)->id.value();
            TreeNodeControl::setMaterial(*TreeControl::getNode(prototype, topMaterial), ref(baseMaterial));
        }
        // The uid is found by the parameter's identifier, and null entries are skipped. Zero
        // stands for not found and makes prepare() fail, so that no tweak is ever written under
        // uid 0.
        for (const Tev::RenderableBase::ParameterDesc* parameter : baseMaterial->getIODesc()->parameters)
            if (parameter && parameter->identifier.value() == QLatin1String("roughness"))
                roughnessUid = parameter->uid.value();
        return roughnessUid != 0;
    }
    void finish() { TearDown(); }

    std::unique_ptr<TreeAsset> newStack() const
    {
        auto stack = std::make_unique<TreeAsset>();
        stack->initTreeAsset(QStringLiteral("Bench"), prototype);
        return stack;
    }
    // Milliseconds of one render of the stack; negative when it failed.
    double timeRender(TreeAsset& stack)
    {
        // The parameters and the workflow are put together before the timer starts, so only the
        // render and the wait for its result are measured.
        Tev::RenderableBase::RenderParameters parameters;
        parameters.log2Res = kLog2Side;
        parameters.userWorkflow = workflowOf(*stack.tree());
        QElapsedTimer timer;
        timer.start();
        const QFuture<Results> future = stack.render(parameters, std::make_shared<Tev::Async::AsyncController>());
        // Waits up to ten minutes. The order of the tests matters: the result may be read only
        // once the future has finished and was not cancelled.
        if (!waitFor(future, 600000) || future.isCanceled() || future.result().empty())
            return -1.0;
        return double(timer.nsecsElapsed()) / 1e6;
    }
    // Looks up the node by the id recorded in the prototype, which therefore has to be valid in
    // the stack's own tree too. The preset "mat" must exist, as the looked-up value is
    // dereferenced at once.
    void tweakTopLayer(TreeAsset& stack, float value) const
    {
        TreeControl::getNode(*stack.tree(), topMaterial)
            ->presets.value(QStringLiteral("mat"))
            ->tweaks.set(roughnessUid, QVariant(value));
    }

    Tree prototype;
    TreeNodeId topMaterial = NoNode;
    uint32_t roughnessUid = 0;
};

void TopLayerTweakAgainstFullRender(benchmark::State& state)
{
    StackBench bench;
    if (!bench.prepare()) {
        state.SkipWithError("the stack's assets could not be set up");
        return;
    }
    double full = 0.0;
    double tweak = 0.0;
    int rounds = 0;
    std::unique_ptr<TreeAsset> incremental = bench.newStack();
    // A first full render outside the loop gives this stack something to build on; without it the
    // first tweak would be timed as a full render.
    bool failed = bench.timeRender(*incremental) < 0.0;
    for (auto _ : state) {
        std::unique_ptr<TreeAsset> fresh = bench.newStack();
        const double f = bench.timeRender(*fresh);
        // Alternates 0.75, 0.25, 0.75, so each tweak differs from the one before and there is
        // always a change to render.
        bench.tweakTopLayer(*incremental, rounds % 2 ? 0.25f : 0.75f);
        const double t = bench.timeRender(*incremental);
        // A failed render does not end the loop. Its -1.0 does enter the sums, but the flag keeps
        // them from being reported.
        failed = failed || f < 0.0 || t < 0.0;
        full += f;
        tweak += t;
        ++rounds;
    }
    // The stack is released before the fixture is torn down, while what SetUp prepared is still
    // there.
    incremental.reset();
    bench.finish();
    if (failed || rounds == 0) {
        state.SkipWithError("a render of the stack failed");
        return;
    }
    state.counters["full_ms"] = full / rounds;
    state.counters["tweak_ms"] = tweak / rounds;
    // Both sums cover the same rounds, so the count cancels out: 3000 ms of full renders against
    // 300 ms of tweaks gives 0.1.
    state.counters["ratio"] = tweak / full;
}

} // namespace

// Wall-clock time is used because the benchmark thread mostly waits for work done elsewhere. The
// time column covers both renders of a round together; the counters tell them apart.
BENCHMARK(TopLayerTweakAgainstFullRender)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    Tev::Bench::exitUnlessDisplay(argc, argv);
    // Qt reads this attribute when the application is constructed, so it has to be set before
    // that. The OpenGL check comes after, as a context needs a running QGuiApplication.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication application(argc, argv);
    Tev::Bench::exitUnlessOpenGl(argv[0]);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    return 0;
}
