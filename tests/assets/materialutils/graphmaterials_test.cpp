// The batch renderer and the monitoring renderer over graph materials cooked
// by cruccooker and rendered by the CPU engine: highest priority first, twins
// merged, cancelled and deleted requests skipped, the debug texts, and one
// monitoring render for three requests with a temporary material served from
// the render cache.
#include "../../sorbex/GraphPackageKit.h"
#include "../../sorbex/SorbexTestKit.h"

#include "assets/materialutils/MonitoringRenderer.h"

#include "renderablebase/CrucSurfaceService.h"
#include "renderablebase/batch/BatchRenderer.h"
#include "renderablebase/batch/BatchRendererDebug.h"
#include "renderablebase/cache/RenderableCacheController.h"
#include "renderablebase/workflows/UserWorkflow.h"
#include "renderablebase/workflows/WorkflowControl.h"

#include "sorbex/Renderer.h"
#include "sorbex/assets/SorbexArchiveAsset.h"
#include "sorbex/assets/SorbexMaterialAsset.h"
#include "sorbex/evaluation/SorbexEvaluationManager.h"

#include "assets/LoadLockerCache.h"

#include "image/core/SurfaceDescription.h"

#include "core/async/AsyncEventDispatcher.h"

#include "support/QtGlContext.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace Tev::RenderableBase;
using Tev::Sorbex::SorbexMaterialAsset;

namespace {

// Holds a cooked package of seven materials and the process-wide pieces a render needs. SetUp
// installs pointers to the dispatcher and the cache controller, and TearDown takes them out again
// before the members they point to are destroyed. Tests must wait with pumpUntil, since renders
// need the surface service's steps run on this thread.
class GraphMaterials : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, but TearDown still runs, so TearDown has
        // to cope with a fixture that is only partly set up.
        ASSERT_TRUE(linker.loaded()) << linker.error();
        ASSERT_EQ(glContext.error(), "");
        Tev::Async::setDispatcher(&dispatcher);
        Tev::Sorbex::Renderer::setEngineLibraryFolder(QStringLiteral(TEV_BINARY_DIR "/bin"));
        library.service().loadLockerCache()->setMaxSize(0);
        cachePath = QDir(folder.path()).filePath(QStringLiteral("renderCache"));
        // The controller reads and changes its folder through these two lambdas, which refer to
        // cachePath in the fixture. cachePath is declared before cache, so it outlives the
        // controller.
        cache = std::make_unique<RenderableCacheController>(
            RenderableCacheFolderSetting{[this] { return cachePath; }, [this](const QString& path) { cachePath = path; }});
        // Only a raw pointer is handed over and the fixture keeps ownership, hence the reset to
        // null in TearDown before cache is destroyed.
        setRenderableCacheController(cache.get());

        QList<SorbexTest::GraphRecipe> graphs;
        // The tests find their materials by these names. They are also what the debug text of the
        // running render is searched for.
        for (const char* identifier : {"first", "low", "high", "middle", "twin", "cancelled", "deleted"}) {
            SorbexTest::GraphRecipe graph;
            graph.identifier = QString::fromLatin1(identifier);
            graph.label = graph.identifier;
            graphs.append(graph);
        }
        const QString path = QDir(folder.path()).filePath(QStringLiteral("materials.vgrar"));
        ASSERT_TRUE(SorbexTest::cookPackage(QStringLiteral("BatchMaterials"), graphs, path));
        auto* archive = qobject_cast<Tev::Sorbex::SorbexArchiveAsset*>(library.service().getAsset(
            library.service().getOrCreateReference(QUrl::fromLocalFile(path),
                                                   Tev::Sorbex::SorbexArchiveAsset::typeName())));
        ASSERT_NE(archive, nullptr);
        // The children are walked right below, so they have to be discovered first.
        archive->discoverChildrenRecursively();
        for (Tev::Assets::AssetReference* child : archive->children.values()) {
            // Children that are not graph materials fail the cast and are passed over.
            if (auto* material = qobject_cast<SorbexMaterialAsset*>(library.service().getAsset(child)))
                materials.insert(material->name.value(), material);
        }
        // One entry for each of the seven recipes. As the hash is keyed by name, two materials
        // with the same name would also show up here as a smaller count.
        ASSERT_EQ(materials.size(), 7);
    }
    void TearDown() override
    {
        // Renders still queued or running are let finish while the cache controller, the engine
        // folder and the dispatcher are all still in place.
        pumpUntil([] { return !BatchRenderer::instance().isBusy(); });
        // Writes of the cache that are still running end before the folder
        // goes: each holds its key's lock file until its channels are written.
        EXPECT_TRUE(pumpUntil([this] {
            // QDir::Hidden lists lock files too when the platform treats them as hidden. A cache
            // folder that was never created gives an empty list, so the wait ends at once.
            return QDir(cachePath).entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden).isEmpty();
        }));
        setRenderableCacheController(nullptr);
        manager.shutdown();
        Tev::Sorbex::Renderer::setEngineLibraryFolder(QString());
        Tev::Async::setDispatcher(nullptr);
    }
    // Runs the surface service's steps, as the window's render thread does.
    bool pumpUntil(const std::function<bool()>& done, int milliseconds = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        // The condition is tested before the clock, so one that already holds runs no step at all.
        // With the default limit a condition that never holds gives up after 60 seconds.
        while (!done() && timer.elapsed() < milliseconds) {
            // The context is made current in each round, because code run by processEvents may
            // have changed it since the last one.
            glContext.makeCurrent();
            surfaceService.synchronize();
            surfaceService.render();
            // Delivers queued signals, among them the notices of the future watchers, which would
            // otherwise never arrive while the test blocks this thread.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        // Asked once more, so a condition that came true in the last round counts even if the time
        // ran out meanwhile.
        return done();
    }
    static RenderParameters parameters(int priority, uint32_t log2Res = 4)
    {
        RenderParameters result;
        result.engineType = ENGINE_CPU_BLEND;
        result.log2Res = log2Res;
        result.priority = priority;
        // Each call makes a new workflow object, so two requests with equal parameters never share
        // the pointer. The twins in the first test are merged all the same.
        result.userWorkflow = std::make_shared<UserWorkflow>(WorkflowControl::metallicRoughnessWorkflow(),
                                                             UserWorkflow::Policies());
        return result;
    }
    // Gives null for a name that is not in the package.
    SorbexMaterialAsset* material(const char* name) const { return materials.value(QString::fromLatin1(name)); }

    // Declared first and so destroyed last: the members below, among them the raw material
    // pointers in the hash, go before the library.
    SorbexTest::GraphLibrary library;
    SorbexTest::ScopedLinker linker;
    Tev::CrucBase::AsyncEventDispatcher_ dispatcher;
    CrucSurfaceService surfaceService;
    Tev::Test::QtGlContext glContext;
    Tev::Sorbex::SorbexEvaluationManager_ manager;
    QTemporaryDir folder;
    QString cachePath;
    std::unique_ptr<RenderableCacheController> cache;
    QHash<QString, SorbexMaterialAsset*> materials;
};

} // namespace

// The first request occupies the renderer, so the later ones pile up and can be inspected,
// cancelled or deleted in the queue before any of them starts. The order of the finished futures
// then tells how the queue was served.
TEST_F(GraphMaterials, TheBatchRendererServesPrioritiesTwinsAndSkipsWhatWentAway)
{
    BatchRendererDebug* debug = BatchRenderer::debugInfo();
    QSignalSpy rendering(debug, &BatchRendererDebug::renderingChanged);
    // Nothing else is rendering, so this request starts at once despite its priority of 0, and it
    // does not count in the queue below.
    const auto first = BatchRenderer::requestRender(material("first")->ownReference(), parameters(0));
    EXPECT_TRUE(debug->rendering());
    EXPECT_TRUE(debug->currentRenderInfo().contains(QStringLiteral("first"))) << debug->currentRenderInfo().toStdString();

    struct Waiting {
        const char* name;
        Tev::Async::Task<Results> task;
    };
    std::vector<Waiting> waiting;
    // The list order fixes the indexes used further down: 0 low, 1 high, 2 middle, 3 cancelled, 4
    // deleted. It differs from the priority order, so serving requests as they came would fail the
    // test.
    for (const auto& [name, priority] :
         {std::pair<const char*, int>{"low", 0}, {"high", 5}, {"middle", 2}, {"cancelled", 4}, {"deleted", 3}})
        waiting.push_back({name, BatchRenderer::requestRender(material(name)->ownReference(), parameters(priority))});
    const auto twin = BatchRenderer::requestRender(material("twin")->ownReference(), parameters(1));
    const auto twinAgain = BatchRenderer::requestRender(material("twin")->ownReference(), parameters(1));
    // The twin waits in its first request's place: one entry for both.
    ASSERT_EQ(debug->renderQueueInfo().size(), 6);
    // The queue text begins with the priority in brackets. Of the waiting 0, 5, 2, 4, 3 and 1, the
    // 5 of "high" must be in front.
    EXPECT_TRUE(debug->renderQueueInfo().first().startsWith(QStringLiteral("(5) "))) << debug->renderQueueInfo().first().toStdString();
    EXPECT_TRUE(debug->renderQueueInfo().first().endsWith(QLatin1Char('\n')));

    // Index 3 is "cancelled", with priority 4. It and "deleted" with 3 would come right after
    // "high" if they were still rendered.
    waiting[3].task.cancel();
    library.service().deleteAsset(material("deleted"));

    // Renders run one at a time, so the order the futures finish in is the
    // render order. A watcher hears of each end in that order, where polling
    // the futures would see two that end between two polls in the list's order.
    QStringList order;
    // A copy, because waiting is still read by index below. twinAgain is left out, as its end
    // would put "twin" into the order a second time.
    std::vector<Waiting> all = waiting;
    all.push_back({"first", first});
    all.push_back({"twin", twin});
    // Watchers are QObjects and cannot be copied, so the vector holds pointers. It is declared
    // after order and therefore destroyed first, which keeps the reference in the lambdas valid.
    std::vector<std::unique_ptr<QFutureWatcher<Results>>> watchers;
    for (const Waiting& item : all) {
        watchers.push_back(std::make_unique<QFutureWatcher<Results>>());
        const QString name = QString::fromLatin1(item.name);
        // Connected before setFuture, so that the end of a future that is already finished is not
        // missed.
        QObject::connect(watchers.back().get(), &QFutureWatcherBase::finished, [&order, name] { order << name; });
        watchers.back()->setFuture(item.task.future());
    }
    // Seven names are awaited: the five waiting requests, "first" and "twin". Cancelled futures
    // count too, since a watcher reports their end as well.
    ASSERT_TRUE(pumpUntil([&order, &all] { return order.size() == int(all.size()); }));
    // Cancelled and deleted requests end when their turn comes, without rendering.
    order.removeAll(QStringLiteral("cancelled"));
    order.removeAll(QStringLiteral("deleted"));
    // "first" was already running; the rest follow by priority 5, 2, 1 and 0. "low" was asked for
    // before "twin" and still comes after it.
    EXPECT_EQ(order, (QStringList{"first", "high", "middle", "twin", "low"}));
    EXPECT_TRUE(waiting[3].task.future().isCanceled());
    EXPECT_TRUE(waiting[4].task.future().isCanceled());
    ASSERT_TRUE(pumpUntil([&twinAgain] { return twinAgain.future().isFinished(); }));
    ASSERT_FALSE(twinAgain.future().isCanceled());
    // Both twin requests end with a result of the same size, so merging them leaves neither caller
    // without an answer.
    EXPECT_EQ(twinAgain.future().result().size(), twin.future().result().size());
    EXPECT_FALSE(twin.future().result().empty());

    const Results results = waiting[1].task.future().result();
    ASSERT_EQ(results.size(), 1u);
    const CrucSurfaceSPtr surface = results.begin()->second;
    ASSERT_TRUE(surface && surface->isCPU());
    EXPECT_EQ(surface->getWidth(), 32) << "the graphs make 32 pixels whatever the resolution asked";
    EXPECT_EQ(surface->getUsage().resolvedName(), QStringLiteral("baseColor"));
    // The debug state may be cleared a little after the last future ends, so it is waited for and
    // not checked at once.
    ASSERT_TRUE(pumpUntil([debug] { return !debug->rendering(); }));
    EXPECT_TRUE(debug->currentRenderInfo().isEmpty());
    EXPECT_TRUE(debug->renderQueueInfo().isEmpty());
    // At least one change when rendering begins and one when it ends. The exact number is left
    // open.
    EXPECT_GE(rendering.count(), 2);
}

TEST_F(GraphMaterials, TheMonitoringRendererRendersOnceForThreeRequestsAndUsesTheCache)
{
    Tev::MaterialUtils::MonitoringRenderer renderer;
    QSignalSpy finished(&renderer, &Tev::MaterialUtils::MonitoringRenderer::renderFinished);
    // Only a temporary asset is served from the render cache, so the last request needs a copy
    // that is not persistent.
    Tev::Assets::Asset* temporary = library.service().createTemporaryCopy(material("first"));
    ASSERT_NE(temporary, nullptr);
    ASSERT_FALSE(temporary->ownReference()->isPersistent());
    renderer.setAssetRef(material("low")->ownReference());
    renderer.setRenderParameters(parameters(0));
    using namespace Tev::MaterialUtils::DiskCacheStrategyEnums;
    // This render of "low" is the first of the two expected. The calls that follow change the
    // renderer's state while it is under way.
    renderer.requestEvaluation(0, DoNotLoadCache, DoNotSaveCache);
    // Three requests while it renders: one more render, of the last state.
    renderer.setAssetRef(material("high")->ownReference());
    renderer.requestEvaluation(0, DoNotLoadCache, DoNotSaveCache);
    renderer.setRenderParameters(parameters(0, 5));
    renderer.requestEvaluation(0, DoNotLoadCache, DoNotSaveCache);
    renderer.setAssetRef(temporary->ownReference());
    // The last request decides everything for the second render: the temporary copy, log2Res 5 and
    // the use of the cache. "high" is never rendered.
    renderer.requestEvaluation(0, LoadFromCache, SaveCache);
    ASSERT_TRUE(pumpUntil([&finished] { return finished.count() >= 2; }));
    // Everything started has ended, the surface service's steps run meanwhile.
    ASSERT_TRUE(Tev::Test::waitUntilSettled(
        [this] {
            glContext.makeCurrent();
            surfaceService.synchronize();
            surfaceService.render();
            return !BatchRenderer::instance().isBusy();
        },
        {dispatcher.threadPool(), library.service().threadPool()}));
    // The wait above stops at two or more. Only after all work has settled does an exact count
    // show that no third render followed.
    EXPECT_EQ(finished.count(), 2);
    const auto computed = finished.at(1).at(0).value<CrucSurfaceList>();
    ASSERT_EQ(computed.size(), 1);
    EXPECT_EQ(computed.first()->getWidth(), 32);
    // Loading was allowed, but the cache was still empty, so this result had to be computed.
    EXPECT_FALSE(renderer.resultsFromCache());
    // The file is written apart from the finished signal, so the test waits until it is there
    // before it asks for the cached result.
    ASSERT_TRUE(pumpUntil([this] { return !QDir(cachePath).entryList({QStringLiteral("*.tif")}, QDir::Files).isEmpty(); }));

    // The temporary material again: its channel comes from the cache.
    renderer.requestEvaluation(0, LoadFromCache, SaveCache);
    ASSERT_TRUE(pumpUntil([&finished] { return finished.count() >= 3; }));
    EXPECT_TRUE(renderer.resultsFromCache());
    const auto loaded = finished.at(2).at(0).value<CrucSurfaceList>();
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded.first()->getWidth(), 32);
    ASSERT_TRUE(loaded.first()->isCPU());
    EXPECT_EQ(loaded.first()->getColorSpace(), computed.first()->getColorSpace());
    // The same colour, whichever channel order the cache file gave.
    const auto rgb = [](const Tev::Surfaces::Surface& pixels) {
        const uint8_t* at = pixels.row(3);
        // Puts the first pixel of row 3 into red, green, blue order. With a BGR format the bytes
        // 10, 20, 30 become 30, 20, 10; with an RGB format they stay as they are.
        return Tev::Surfaces::isBGRFormat(pixels.pixelFormat()) ? std::vector<int>{at[2], at[1], at[0]}
                                                                 : std::vector<int>{at[0], at[1], at[2]};
    };
    EXPECT_EQ(rgb(loaded.first()->getCPUSurface()), rgb(computed.first()->getCPUSurface()));
}
