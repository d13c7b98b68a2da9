// The monitoring renderer item over the one-photo stack rendered by the
// engine under Mesa: outputs as surface views in usage order, the render
// cache for a document's temporary stack preset, cancellation, and the
// property writes that change nothing or are refused.
#include "TweaksTestSupport.h"

#include "tweaks/monitoring/QQMonitoringRenderer.h"

#include "metacompositing/tree/Tree.h"

#include "renderablebase/batch/BatchRenderer.h"
#include "renderablebase/cache/RenderableCacheController.h"
#include "renderablebase/qml/CrucSurfaceView.h"
#include "renderablebase/qml/OrderedCrucSurfaceViewList.h"
#include "renderablebase/workflows/WorkflowControl.h"

#include "assets/materialutils/MaterialUtilsLogger.h"

#include "image/core/Surface.h"

#include "support/LogCapture.h"

#include <QDir>
#include <QDirIterator>
#include <QPointer>
#include <QSignalSpy>

#include <cstring>

using namespace Tev::MaterialUtils;
using namespace Tev::MaterialUtils::DiskCacheStrategyEnums;
using Tev::MaterialUtils::EvaluationEnums::CancelRunningComputation;
using Tev::MaterialUtils::EvaluationEnums::FinishRunningComputation;
using Tev::RenderableBase::CrucSurfaceView;

namespace {

// Runs a QQMonitoringRenderer against assets in a live library and checks its outputs, signals and
// use of the render cache. SetUp installs a cache controller over a folder of the fixture's data
// home before it makes the renderer, and TearDown undoes this in reverse once the batch renderer
// is idle. A test sets the asset reference, the workflow and sometimes the resolution, then
// requests an evaluation and judges the result by counted signals. Where the order of two renders
// matters, a gate asset holds one back and counts how many reached it.
class Monitoring : public TweaksTest::TweaksFixture {
protected:
    void SetUp() override
    {
        TweaksFixture::SetUp();
        cachePath = QDir(dataHome.path()).filePath(QStringLiteral("renderCache"));
        // Both lambdas work on the fixture's own cachePath, so the controller must not outlive the
        // fixture.
        cache = std::make_unique<Tev::RenderableBase::RenderableCacheController>(
            Tev::RenderableBase::RenderableCacheFolderSetting{[this] { return cachePath; },
                                                              [this](const QString& path) { cachePath = path; }});
        // The global registration takes a raw pointer; ownership stays with the cache member, so
        // it has to be withdrawn before that member is reset.
        Tev::RenderableBase::setRenderableCacheController(cache.get());
        renderer = std::make_unique<QQMonitoringRenderer>();
    }
    void TearDown() override
    {
        // The renderer goes first so that it can ask for nothing more; only then does waiting for
        // an idle batch renderer mean that the work has ended.
        renderer.reset();
        waitUntil([] { return !Tev::RenderableBase::BatchRenderer::instance().isBusy(); });
        // A condition that never holds turns waitUntil into a fixed wait; its false result is
        // meant to be ignored. The tests below use the same form to show that nothing more
        // happens.
        waitUntil([] { return false; }, 100);
        Tev::RenderableBase::setRenderableCacheController(nullptr);
        cache.reset();
        TweaksFixture::TearDown();
    }
    QVector<CrucSurfaceView*> views() const
    {
        QVector<CrucSurfaceView*> result;
        // An object of another type enters the result as null instead of being dropped, so
        // positions and count match the output list.
        for (QObject* object : renderer->outputList()->objects())
            result << qobject_cast<CrucSurfaceView*>(object);
        return result;
    }
    bool evaluate(uint strategy, LoadCacheStrategy load, SaveCacheStrategy save)
    {
        // The spy has to exist before the request, since a request can finish inside the call, as
        // it does for an unknown asset in the last test.
        QSignalSpy finished(renderer.get(), &QQMonitoringRenderer::computationFinished);
        renderer->requestEvaluation(strategy, load, save);
        // False means that the time ran out, so callers assert on the result before they read any
        // output.
        return waitUntil([&finished] { return finished.count() > 0; }, 300000);
    }

    QString cachePath;
    std::unique_ptr<Tev::RenderableBase::RenderableCacheController> cache;
    // Declared after the cache and its path, so that it is destroyed before them even without the
    // reset in TearDown.
    std::unique_ptr<QQMonitoringRenderer> renderer;
};

} // namespace

TEST_F(Monitoring, TheOnePhotoStackGivesItsViewsInUsageOrderThenTheCacheServesThem)
{
    Tev::SimpleAssets::RenderablePresetAsset* document = onePhotoDocument();
    ASSERT_NE(document, nullptr);
    // The document's preset names the asset it is over. That this is a TreeAsset matters here: a
    // preset over anything else leaves the cache unused, as a later test shows.
    auto* stack = qobject_cast<Tev::MetaCompositing::TreeAsset*>(service->getAsset(document->preset.value()->assetRef.value()));
    ASSERT_NE(stack, nullptr);
    renderer->setAssetRef(document->ownReference());
    // The full metallic-roughness workflow, the photograph's own channel
    // switched off.
    Tev::RenderableBase::UserWorkflow::Policies policies;
    // The policy overrides the workflow for this one usage, which is why scan1 is absent from the
    // expected channels below.
    policies.insert(QStringLiteral("scan1"), Tev::RenderableBase::UsageEnums::AlwaysIgnore);
    renderer->setUserWorkflow(std::make_shared<Tev::RenderableBase::UserWorkflow>(
        Tev::RenderableBase::WorkflowControl::metallicRoughnessWorkflow(), policies));
    // The resolution is a power of two: 8 gives 2^8 = 256 pixels, the width checked below.
    renderer->setLog2Res(8);
    // Both signals append to one list because separate spies would give counts but not which came
    // first. Outputs must be in place when computationFinished is told.
    QStringList order;
    QObject::connect(renderer.get(), &QQMonitoringRenderer::outputsChanged, [&order] { order << "outputs"; });
    QObject::connect(renderer.get(), &QQMonitoringRenderer::computationFinished, [&order] { order << "finished"; });
    QSignalSpy computing(renderer.get(), &QQMonitoringRenderer::isComputingChanged);

    ASSERT_TRUE(evaluate(CancelRunningComputation, LoadFromCache, SaveCache));
    EXPECT_EQ(order, (QStringList{"outputs", "finished"}));
    // One change to computing and one back.
    EXPECT_EQ(computing.count(), 2);
    EXPECT_FALSE(renderer->isComputing());
    // Loading was allowed, but the cache folder is still empty, so this run had to render.
    EXPECT_FALSE(renderer->outputsAreFromDiskCache());
    // These pointers hold only until the next evaluation replaces the views.
    const QVector<CrucSurfaceView*> computed = views();
    // The eight channels in usage order; opacity and specular level, which
    // no layer makes, at their defaults.
    const QStringList channels{"baseColor", "normal", "roughness", "metallic",
                               "height", "ambientOcclusion", "opacity", "specularLevel"};
    QStringList usages;
    for (CrucSurfaceView* view : computed)
        usages << view->resolvedUsage();
    EXPECT_EQ(usages, channels);
    // Asks that no view sorts before its predecessor; neighbours that compare equal would pass.
    for (int i = 1; i < computed.size(); ++i)
        EXPECT_FALSE(CrucSurfaceView::lessThan(computed[i], computed[i - 1])) << i;
    for (CrucSurfaceView* view : computed)
        EXPECT_EQ(view->parent(), renderer.get());
    EXPECT_EQ(computed.first()->width(), 256);
    QHash<QString, QByteArray> pixels;
    for (CrucSurfaceView* view : computed) {
        const Tev::Surfaces::Surface* cpu = cpuPixels(view->surface());
        ASSERT_NE(cpu, nullptr) << view->resolvedUsage().toStdString();
        // QByteArray copies the bytes here, so they remain readable for the comparison after the
        // views and their surfaces have gone.
        pixels.insert(view->resolvedUsage(), QByteArray(reinterpret_cast<const char*>(cpu->data()), int(cpu->byteSize())));
    }
    // The render's channels are written to the cache on the pool, under a
    // "<key>.lock" made before the render is announced and removed once the
    // last file is written: its going is the end of the store.
    ASSERT_TRUE(waitUntil(
        [this] {
            // Without this flag an empty folder, which has no lock either, would count as a
            // finished store.
            bool written = false;
            for (QDirIterator it(cachePath, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
                if (it.next().endsWith(QStringLiteral(".lock")))
                    return false;
                written = true;
            }
            return written;
        },
        120000));

    // QPointer turns null when its object is destroyed, so the deletion can be seen without
    // touching the stale pointers in computed.
    QPointer<CrucSurfaceView> previous = computed.first();
    ASSERT_TRUE(evaluate(CancelRunningComputation, LoadFromCache, SaveCache));
    EXPECT_TRUE(renderer->outputsAreFromDiskCache());
    EXPECT_TRUE(previous.isNull()) << "the previous views are deleted";
    // The cache holds every channel the workflow asks for, as rendered.
    usages.clear();
    for (CrucSurfaceView* view : views()) {
        usages << view->resolvedUsage();
        const Tev::Surfaces::Surface* cpu = cpuPixels(view->surface());
        ASSERT_NE(cpu, nullptr);
        const QByteArray cached(reinterpret_cast<const char*>(cpu->data()), int(cpu->byteSize()));
        // The comparison is byte for byte, so storing and loading may lose nothing. A usage that
        // was not rendered has no entry in the hash and would compare against an empty array.
        EXPECT_EQ(cached, pixels.value(view->resolvedUsage())) << view->resolvedUsage().toStdString();
    }
    EXPECT_EQ(usages, channels);
}

TEST_F(Monitoring, ACancellingRequestStopsTheRunningRender)
{
    MetaCompositingTest::GateAsset* gate = addGate("gate", QStringLiteral("height"), false);
    gate->hold(true);
    renderer->setAssetRef(gate->ownReference());
    renderer->setUserWorkflow(workflowOf(*onePhotoStack()->tree()));
    QSignalSpy finished(renderer.get(), &QQMonitoringRenderer::computationFinished);
    // The cache is off in both directions, so a render can't be answered from disk and the gate's
    // count stays meaningful.
    renderer->requestEvaluation(FinishRunningComputation, DoNotLoadCache, DoNotSaveCache);
    // The first render must really be inside the gate before the second request; otherwise there
    // would be no running computation to cancel.
    ASSERT_TRUE(waitUntil([gate] { return gate->heldCount() == 1; }));
    EXPECT_TRUE(renderer->isComputing());

    renderer->requestEvaluation(CancelRunningComputation, DoNotLoadCache, DoNotSaveCache);
    // Holding is switched off before the release, so that the second render passes the gate
    // instead of being caught there in its turn.
    gate->hold(false);
    gate->releaseHeld();
    ASSERT_TRUE(waitUntil([&finished] { return finished.count() >= 1; }));
    // Leaves time for a late signal from the cancelled render, which would raise the count to 2.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(finished.count(), 1) << "no outputs from the cancelled render";
    // Both renders reached the gate, yet just one was announced.
    EXPECT_EQ(gate->renders(), 2);
}

TEST_F(Monitoring, OnlyAPresetOfAStackUsesTheCache)
{
    MetaCompositingTest::GateAsset* gate = addGate("cached gate", QStringLiteral("height"), false);
    // The preset is over the gate itself, not over a stack, with the same cache strategies as the
    // document in the first test.
    Tev::SimpleAssets::RenderablePresetAsset* preset = temporaryPresetAsset(*gate);
    ASSERT_NE(preset, nullptr);
    renderer->setAssetRef(preset->ownReference());
    renderer->setUserWorkflow(workflowOf(*onePhotoStack()->tree()));
    renderer->setLog2Res(3);
    ASSERT_TRUE(evaluate(FinishRunningComputation, LoadFromCache, SaveCache));
    // An exact repeat: had the first result been stored, this one could come from disk and the
    // gate would count 1 render instead of 2.
    ASSERT_TRUE(evaluate(FinishRunningComputation, LoadFromCache, SaveCache));
    waitUntil([] { return false; }, 300);
    EXPECT_FALSE(renderer->outputsAreFromDiskCache());
    EXPECT_EQ(gate->renders(), 2);
    EXPECT_TRUE(QDir(cachePath).entryList(QDir::Files).isEmpty()) << "nothing saved for a preset of no stack";
}

TEST_F(Monitoring, WritesThatChangeNothingOrAreRefused)
{
    // The values before any write. The 10 is used again below, where writing it must tell nothing.
    EXPECT_EQ(renderer->log2Res(), 10u);
    EXPECT_EQ(renderer->engineType(), 2);
    EXPECT_EQ(renderer->priority(), 0);
    EXPECT_EQ(renderer->computationTime(), 0.0f);
    EXPECT_FALSE(renderer->isComputing());
    EXPECT_EQ(renderer->outputs().value<Tev::RenderableBase::OrderedCrucSurfaceViewList*>()->rowCount(), 0);

    QSignalSpy references(renderer.get(), &QQMonitoringRenderer::assetRefChanged);
    QSignalSpy resolutions(renderer.get(), &QQMonitoringRenderer::log2ResChanged);
    QSignalSpy workflows(renderer.get(), &QQMonitoringRenderer::userWorkflowChanged);
    QSignalSpy outputs(renderer.get(), &QQMonitoringRenderer::outputsChanged);
    Tev::Assets::AssetReference same(photo->id(), QString(), Tev::Assets::AssetReference::Scope::Persistent);
    renderer->setAssetRef(const_cast<Tev::Assets::AssetReference*>(photo));
    // A different object with the photo's id. The comparison goes by id and not by pointer, so the
    // two calls make one change.
    renderer->setAssetRef(&same);
    EXPECT_EQ(references.count(), 1) << "equal ids";
    renderer->setLog2Res(10);
    EXPECT_EQ(resolutions.count(), 0);

    // Capturing starts before the first null write, so that its silence is checked as well.
    Tev::Test::LogCapture log(materialUtilsLogger());
    renderer->setUserWorkflow(nullptr);
    EXPECT_EQ(workflows.count(), 0);
    EXPECT_TRUE(log.lines().empty()) << "no workflow set yet: nothing changes";
    auto workflow = workflowOf(*onePhotoStack()->tree());
    renderer->setUserWorkflow(workflow);
    // The copy is another object with equal content, so a comparison of pointers would wrongly
    // count a second change.
    renderer->setUserWorkflow(workflow->copyShared());
    EXPECT_EQ(workflows.count(), 1) << "an equal workflow";
    // Null over a workflow that is set is refused with one log line, unlike the null write above.
    renderer->setUserWorkflow(nullptr);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines().at(0).message,
              "Tev::MaterialUtils::QQMonitoringRenderer::setUserWorkflow(): null workflow asset reference.");

    renderer->setAssetRef(nullptr);
    // The counts run from the start of the test: the photo and then null make 2 reference changes,
    // and outputsChanged has been told once in all.
    EXPECT_EQ(references.count(), 2);
    EXPECT_EQ(outputs.count(), 1);
    QSignalSpy started(renderer.get(), &QQMonitoringRenderer::isComputingChanged);
    QSignalSpy finished(renderer.get(), &QQMonitoringRenderer::computationFinished);
    renderer->requestEvaluation(FinishRunningComputation, DoNotLoadCache, DoNotSaveCache);
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(started.count(), 0) << "no asset, no render";
    EXPECT_EQ(finished.count(), 0) << "no request without an asset";
    // A request for an asset the library does not hold ends at once: QML
    // waiting for the computation is not left waiting.
    Tev::Assets::AssetReference unknown("nowhere", QString(), Tev::Assets::AssetReference::Scope::Persistent);
    renderer->setAssetRef(&unknown);
    renderer->requestEvaluation(FinishRunningComputation, DoNotLoadCache, DoNotSaveCache);
    // Read straight after the request with no wait between, so the signal must come from within
    // requestEvaluation itself. The spy still stood at 0 after the request without an asset.
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(renderer->isComputing());
}
