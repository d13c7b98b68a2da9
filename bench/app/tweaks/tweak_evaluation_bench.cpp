// One parameter of the one-photo stack (a photograph with "Image to Material"
// over it) changed, then the viewport's monitoring renderer item asked for
// new outputs at 1024 x 1024, as the tweak panel does after each commit: the
// time from the request to the item's new outputs, over a series of tweaks as
// a user makes them (the first ones also compile the renderer's shaders). The
// target is a median under 300 ms with Mesa's llvmpipe. Run under xvfb.
#include "RenderFixture.h"

#include "tweaks/monitoring/QQMonitoringRenderer.h"

#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/control/TreeNodeControl.h"
#include "metacompositing/tree/Tree.h"

#include "simpleassets/RenderablePresetAsset.h"

#include "renderablebase/descriptions/ParameterDesc.h"
#include "renderablebase/descriptions/RenderableIODesc.h"
#include "renderablebase/presets/RenderablePreset.h"
#include "renderablebase/qml/OrderedCrucSurfaceViewList.h"
#include "renderablebase/workflows/WorkflowControl.h"

#include "support/DisplayRequired.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSignalSpy>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace Tev::MetaCompositing;
using namespace Tev::MaterialUtils;

constexpr uint32_t kLog2Side = 10;

class TweakBench : public MetaCompositingTest::RenderFixture {
public:
    void TestBody() override {}

    bool prepare()
    {
        SetUp();
        if (::testing::Test::HasFailure())
            return false;
        Tree prototype;
        TreeNodeControl::setImages(*TreeControl::newRootNode(prototype), {photo});
        TreeNodeControl::setFilter(*TreeControl::newRootNode(prototype), imageToMaterial);
        stack = qobject_cast<TreeAsset*>(service->createAsset(QByteArray(), TreeAsset::typeName()));
        if (!stack)
            return false;
        stack->initTreeAsset(QStringLiteral("One photo"), prototype);
        Tev::SimpleAssets::RenderablePresetAsset presetPrototype;
        Tev::SimpleAssets::createRenderablePresetAsset(presetPrototype, *stack, {}, QString(),
                                                       Tev::SimpleAssets::RenderablePresetAsset::Crucivel);
        document = service->createTemporaryCopy(&presetPrototype);
        // The first float parameter of the variant the filter stage evaluates
        // over a photograph (the image one) is the one tweaked; the material
        // variant's presets are not rendered, and a tweak of them costs nothing.
        TreeNode* filter = TreeControl::getRootNode(*stack->tree());
        Tev::RenderableBase::RenderablePreset* preset = filter->presets.value(QStringLiteral("filterImg"));
        auto* asset = preset ? qobject_cast<Tev::RenderableBase::RenderableAsset*>(
                                   service->getAsset(preset->assetRef.value()))
                             : nullptr;
        if (!asset || !asset->getIODesc())
            return false;
        // TWEAKED_PARAMETER names another float parameter by its identifier.
        const QString wanted = qEnvironmentVariable("TWEAKED_PARAMETER");
        for (const Tev::RenderableBase::ParameterDesc* parameter : asset->getIODesc()->parameters) {
            if (parameter && parameter->type.value() == Tev::RenderableBase::ParameterDesc::Float
                && (wanted.isEmpty() || parameter->identifier.value() == wanted)) {
                tweaked = preset;
                uid = parameter->uid.value();
                std::printf("tweaked parameter: %s\n", qPrintable(parameter->identifier.value()));
                break;
            }
        }
        return document && tweaked;
    }
    void finish() { TearDown(); }

    // Milliseconds from the request to new outputs; negative on failure.
    double evaluate(QQMonitoringRenderer& renderer)
    {
        QSignalSpy finished(&renderer, &QQMonitoringRenderer::computationFinished);
        QElapsedTimer timer;
        timer.start();
        renderer.requestEvaluation(EvaluationEnums::FinishRunningComputation, DiskCacheStrategyEnums::DoNotLoadCache,
                                   DiskCacheStrategyEnums::DoNotSaveCache);
        if (!waitUntil([&finished] { return finished.count() > 0; }, 600000))
            return -1.0;
        return double(timer.nsecsElapsed()) / 1e6;
    }

    TreeAsset* stack = nullptr;
    Tev::Assets::Asset* document = nullptr;
    Tev::RenderableBase::RenderablePreset* tweaked = nullptr;
    uint32_t uid = 0;
};

void OneParameterChangedToNewOutputs(benchmark::State& state)
{
    TweakBench bench;
    if (!bench.prepare()) {
        state.SkipWithError("the one-photo stack could not be set up");
        return;
    }
    QQMonitoringRenderer renderer;
    renderer.setAssetRef(bench.document->ownReference());
    renderer.setUserWorkflow(std::make_shared<Tev::RenderableBase::UserWorkflow>(
        Tev::RenderableBase::WorkflowControl::metallicRoughnessWorkflow(), Tev::RenderableBase::UserWorkflow::Policies()));
    renderer.setLog2Res(kLog2Side);
    const double full = bench.evaluate(renderer); // the first render of the whole stack
    // A tweak renders what it alters; the other outputs come from the cache,
    // and the stage still shows every one.
    const int outputs = renderer.outputList()->rowCount();
    bool failed = full < 0.0 || outputs == 0;
    std::vector<double> tweaks;
    int rounds = 0;
    for (auto _ : state) {
        bench.tweaked->tweaks.set(bench.uid, QVariant(rounds % 2 ? 0.25f : 0.75f));
        emit bench.tweaked->valueChanged(bench.uid);
        const double milliseconds = bench.evaluate(renderer);
        failed = failed || milliseconds < 0.0 || renderer.outputList()->rowCount() != outputs;
        tweaks.push_back(milliseconds);
        ++rounds;
    }
    bench.finish();
    if (failed || rounds == 0) {
        state.SkipWithError("a render of the stack failed");
        return;
    }
    double total = 0.0;
    for (double milliseconds : tweaks)
        total += milliseconds;
    std::sort(tweaks.begin(), tweaks.end());
    const std::size_t middle = tweaks.size() / 2;
    const double median = tweaks.size() % 2 ? tweaks[middle] : 0.5 * (tweaks[middle - 1] + tweaks[middle]);
    state.counters["tweak_median_ms"] = median;
    state.counters["ratio_to_target"] = median / 300.0;
    state.counters["tweak_mean_ms"] = total / rounds;
    state.counters["worst_ms"] = tweaks.back();
    state.counters["first_render_ms"] = full;
    state.counters["target_ms"] = 300.0;
}

} // namespace

BENCHMARK(OneParameterChangedToNewOutputs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(21);

int main(int argc, char** argv)
{
    Tev::Bench::exitUnlessDisplay(argc, argv);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication application(argc, argv);
    Tev::Bench::exitUnlessOpenGl(argv[0]);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    return 0;
}
