// The batch renderer over renderable assets of a real library whose renders
// the test holds open or lets finish: highest priority first, twins merged,
// cancelled, dropped and deleted requests skipped, the load lock released,
// and the debug texts it publishes; and the debug object's own rules.
#include "RenderableTestSupport.h"

#include "renderablebase/RenderableBaseLogger.h"
#include "renderablebase/assets/RenderableAsset.h"
#include "renderablebase/batch/BatchRenderer.h"
#include "renderablebase/batch/BatchRendererDebug.h"
#include "renderablebase/descriptions/RenderableIODesc.h"
#include "renderablebase/qml/RenderableQmlTypes.h"
#include "renderablebase/workflows/UserWorkflow.h"
#include "renderablebase/workflows/WorkflowControl.h"

#include "assets/AssetDatabaseService.h"
#include "assets/LoadLockerCache.h"
#include "assets/collections/CollectionAsset.h"

#include "core/async/AsyncEventDispatcher.h"
#include "data/serialization/ClassRegistry.h"

#include "support/HangWatch.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

using namespace Tev::RenderableBase;
using Tev::Async::FutureControllerSPtr;

namespace RenderableTest {

// A renderable asset whose renders wait for the test when it is closed.
class GateAsset : public RenderableAsset {
    Q_OBJECT
public:
    explicit GateAsset(QObject* parent = nullptr)
        : RenderableAsset(parent)
    {
    }
    static const QString& typeName()
    {
        static const QString name = QStringLiteral("RenderableTest::GateAsset");
        return name;
    }
    const QString& assetTypeName() const override { return typeName(); }
    bool fillDefaultMetaData(Tev::Assets::MetaData&) override { return false; }
    RenderableIODesc* getIODesc() override { return &m_desc; }
    // Records the call, then makes one controller per render and hands out its future. An open
    // gate has reported its result before the future is returned; a closed one stays unfinished in
    // pending. The controller passed in is ignored, so cancelling from outside does not stop a
    // held render: it ends when the test finishes its gate.
    QFuture<Results> render(RenderParameters parameters, std::shared_ptr<Tev::Async::AsyncController>) override
    {
        // Recorded before the gate is looked at, so a held render is in the list from the moment
        // it starts. That is why "blocker:0" comes first in the expected orders.
        renders().push_back({name.value(), parameters.priority});
        auto gate = Tev::Async::createFutureController<Results>(QStringLiteral("gate"));
        if (open) {
            finish(gate, parameters.priority);
        } else {
            // The priority is kept beside the controller because finish() needs it later as the
            // key of the result.
            pending.push_back({gate, parameters.priority});
        }
        return gate->future();
    }
    // Lets the held renders finish, each with one result keyed by its priority.
    void release()
    {
        for (auto& [gate, priority] : pending)
            finish(gate, priority);
        // Emptying the list keeps a second release() from finishing the same controllers twice. It
        // also lets a test wait for pending to fill again as the sign that another render has
        // started.
        pending.clear();
    }
    // One list shared by the gates of a test, so it shows the order across assets and not just
    // within one. It is static and outlives a test, so SetUp() clears it.
    static std::vector<std::pair<QString, int>>& renders()
    {
        static std::vector<std::pair<QString, int>> list;
        return list;
    }

    // Read when a render starts. Changing it affects later renders, not those already held in
    // pending.
    bool open = true;
    std::vector<std::pair<FutureControllerSPtr<Results>, int>> pending;

private:
    static void finish(const FutureControllerSPtr<Results>& gate, int priority)
    {
        // The surface is null because the tests look at keys alone. A render asked for with
        // priority 5 answers with key 5, which tells the requester whose render it got.
        Results results;
        results.emplace(uint32_t(priority), CrucSurfaceSPtr());
        // The result goes in before the future finishes, so whoever wakes at the finish finds it
        // there.
        gate->reportResult(results);
        gate->reportFinished();
    }
    RenderableIODesc m_desc;
};

} // namespace RenderableTest

namespace {

using RenderableTest::GateAsset;

// The usual course of a test here: block() occupies the renderer with a closed gate, further
// requests then pile up in the queue where they can be inspected, and release() lets the renderer
// work through them. BatchRenderer::instance() outlives the fixture, so each test has to leave it
// idle.
class Batch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The initialiser of a function-local static runs once per process, so the types are
        // registered a single time however many tests use the fixture.
        static const bool registered = [] {
            RenderableTest::registerAll();
            Tev::Data::declareType<GateAsset>(100);
            Tev::Assets::AssetDatabaseService::registerAssetType(GateAsset::typeName());
            return true;
        }();
        (void)registered;
        Tev::Async::setDispatcher(&dispatcher);
        // Closing first drops whatever an earlier test left open, so the load starts from a closed
        // service.
        service()->close();
        ASSERT_TRUE(service()->load());
        GateAsset::renders().clear();
        // Only the renderer's own locks count in these tests.
        service()->loadLockerCache()->setMaxSize(0);
    }
    void TearDown() override
    {
        // Held gates are opened first, because a render that never ends would keep the renderer
        // busy and the wait below would fail. The QPointer is null for an asset its test has
        // deleted.
        for (GateAsset* gate : gates)
            if (gate)
                gate->release();
        // The renderer must be idle before the service closes, as it would otherwise still be
        // working on assets that are going away.
        EXPECT_TRUE(Tev::Test::waitUntil([] { return !BatchRenderer::instance().isBusy(); }));
        service()->close();
        // Objects given up with deleteLater() are destroyed here, while the dispatcher is still
        // set, and not in the middle of the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The dispatcher is a member of this fixture. The global pointer to it has to be cleared
        // before the fixture is destroyed, or it would dangle.
        Tev::Async::setDispatcher(nullptr);
    }
    static Tev::Assets::AssetDatabaseService* service() { return Tev::Assets::AssetDatabaseService::instance(); }
    // The name serves as the asset's id and as its display name, so getAssetById("p5") finds the
    // gate called p5 and the render list shows the same word. Two gates alive at once therefore
    // need different names.
    GateAsset* gate(const QString& name, bool open = true)
    {
        // The cast works because SetUp() registered the type under typeName(). Name and gate state
        // are set before the asset is inserted into the service.
        auto* asset = qobject_cast<GateAsset*>(service()->createAsset(name.toUtf8(), GateAsset::typeName()));
        asset->name = name;
        asset->open = open;
        service()->insertAsset(asset);
        gates.push_back(asset);
        return asset;
    }
    // The other parameters keep their defaults, so two calls with the same value describe equal
    // requests, which the renderer may merge.
    static RenderParameters priority(int value)
    {
        RenderParameters parameters;
        parameters.priority = value;
        return parameters;
    }
    static bool finished(const Tev::Async::Task<Results>& task)
    {
        return Tev::Test::waitUntil([&task] { return task.future().isFinished(); });
    }
    // Writes each render as "name:priority", for example "p5:5", so an expected order can be given
    // as a plain list.
    static QStringList renderOrder()
    {
        QStringList order;
        for (const auto& [name, value] : GateAsset::renders())
            order << QStringLiteral("%1:%2").arg(name).arg(value);
        return order;
    }
    // Starts a held render of `blocker` and waits until it runs.
    Tev::Async::Task<Results> block(GateAsset* blocker)
    {
        // The wait matters: once the gate is in pending the render is running, and later requests
        // queue up behind it. The blocker must be closed, since an open gate never enters pending
        // and the wait would run out.
        Tev::Async::Task<Results> task = BatchRenderer::requestRender(blocker->ownReference(), priority(0));
        EXPECT_TRUE(Tev::Test::waitUntil([blocker] { return !blocker->pending.empty(); }));
        return task;
    }

    // Members are destroyed in reverse order, so the data folder goes last, after the dispatcher.
    RenderableTest::ScopedDataFolder folder;
    Tev::CrucBase::AsyncEventDispatcher_ dispatcher;
    std::vector<QPointer<GateAsset>> gates;
};

} // namespace

TEST_F(Batch, WaitingRequestsRenderHighestPriorityFirst)
{
    GateAsset* blocker = gate(QStringLiteral("blocker"), false);
    Tev::Async::Task<Results> first = block(blocker);
    BatchRendererDebug* debug = BatchRenderer::debugInfo();
    EXPECT_TRUE(debug->rendering());
    EXPECT_TRUE(debug->currentRenderInfo().startsWith(QStringLiteral("GateAsset;name=\"blocker\"")))
        << debug->currentRenderInfo().toStdString();

    std::vector<Tev::Async::Task<Results>> tasks;
    // Asked for in the order 0, 5, 2 and expected as 5, 2, 0. Neither first come first served nor
    // last come first served would give that order.
    for (int value : {0, 5, 2})
        tasks.push_back(BatchRenderer::requestRender(gate(QStringLiteral("p%1").arg(value))->ownReference(), priority(value)));
    // Three and not four: the render in progress is reported by currentRenderInfo() and does not
    // count as waiting.
    ASSERT_EQ(debug->renderQueueInfo().size(), 3);
    // An entry is the priority in brackets, the asset's debug string and a line end. The first
    // entry is the one that renders next.
    EXPECT_EQ(debug->renderQueueInfo().first(),
              QStringLiteral("(5) %1\n").arg(service()->getAssetById("p5")->debugString()));
    EXPECT_TRUE(BatchRenderer::instance().isBusy());

    blocker->release();
    for (const auto& task : tasks)
        ASSERT_TRUE(finished(task));
    EXPECT_EQ(renderOrder(), (QStringList{"blocker:0", "p5:5", "p2:2", "p0:0"}));
    // tasks[1] is the request with priority 5, so its result must carry key 5.
    EXPECT_EQ(tasks[1].future().result().count(5u), 1u);
    // Polled rather than read once, because the renderer's return to idle is a separate step from
    // the finish of the last task's future.
    EXPECT_TRUE(Tev::Test::waitUntil([debug] { return !debug->rendering(); }));
    EXPECT_TRUE(debug->renderQueueInfo().isEmpty());
    EXPECT_TRUE(debug->currentRenderInfo().isEmpty());
    EXPECT_EQ(blocker->loadLockCount(), 0) << "the lock goes with the results";
}

// Twins are requests for one asset with equal parameters. The first part queues five requests that
// differ in one respect at a time; the second repeats a request whose twin is already rendering.
TEST_F(Batch, WaitingTwinsMergeButARenderingOneDoesNot)
{
    GateAsset* blocker = gate(QStringLiteral("blocker"), false);
    Tev::Async::Task<Results> running = block(blocker);
    GateAsset* twin = gate(QStringLiteral("twin"));
    RenderParameters parameters = priority(1);
    parameters.log2Res = 9;
    parameters.tweaks.insert(7, 0.5);
    RenderParameters otherWorkflow = parameters;
    otherWorkflow.userWorkflow =
        std::make_shared<UserWorkflow>(WorkflowControl::metallicRoughnessWorkflow(), UserWorkflow::Policies());
    RenderParameters otherValue = parameters;
    // Same tweak, other value: 0.25 against 0.5. That alone makes it a different render.
    otherValue.tweaks.insert(7, 0.25);
    // An export's render must not be answered by the view's, which the
    // stack keeps, nor the view's by the export's, which it does not.
    RenderParameters oneOff = parameters;
    oneOff.oneOff = true;

    const auto a = BatchRenderer::requestRender(twin->ownReference(), parameters);
    const auto b = BatchRenderer::requestRender(twin->ownReference(), parameters);
    const auto c = BatchRenderer::requestRender(twin->ownReference(), otherWorkflow);
    const auto d = BatchRenderer::requestRender(twin->ownReference(), otherValue);
    const auto e = BatchRenderer::requestRender(twin->ownReference(), oneOff);
    // b and c (the user workflow does not count) wait in a's place.
    EXPECT_EQ(BatchRenderer::debugInfo()->renderQueueInfo().size(), 3);
    blocker->release();
    // One render answers a, b and c, yet each handle finishes by itself and carries the result.
    ASSERT_TRUE(finished(a));
    ASSERT_TRUE(finished(b));
    ASSERT_TRUE(finished(c));
    EXPECT_EQ(b.future().result().count(1u), 1u);
    EXPECT_EQ(c.future().result().count(1u), 1u);
    ASSERT_TRUE(finished(d));
    ASSERT_TRUE(finished(e));
    // Five requests give three renders: one for a, b and c together, one for d and one for e. They
    // read alike because the list shows just name and priority.
    EXPECT_EQ(renderOrder(), (QStringList{"blocker:0", "twin:1", "twin:1", "twin:1"}));

    // The same request again while its twin renders is queued and renders again.
    blocker->open = false;
    // The wait after this request makes sure that it is rendering and no longer waiting when its
    // twin is asked for.
    const auto held = BatchRenderer::requestRender(blocker->ownReference(), priority(3));
    ASSERT_TRUE(Tev::Test::waitUntil([blocker] { return !blocker->pending.empty(); }));
    const auto again = BatchRenderer::requestRender(blocker->ownReference(), priority(3));
    EXPECT_NE(again.id(), held.id());
    // The first release ends the held render. The gate is still closed, so the second render lands
    // in pending too and needs a release of its own; waiting in between keeps that second release
    // from coming too early.
    blocker->release();
    ASSERT_TRUE(Tev::Test::waitUntil([blocker] { return !blocker->pending.empty(); }));
    blocker->release();
    ASSERT_TRUE(finished(again));
    // Skips the four renders of the first part, "blocker:0" and three times "twin:1".
    EXPECT_EQ(renderOrder().mid(4), (QStringList{"blocker:3", "blocker:3"}));
}

// Two views of one material ask for equal renders: the one whose requester
// cancels (its lab is left) must not take the render away from the other,
// whether it cancels while waiting, while rendering, or its render ends
// cancelled.
TEST_F(Batch, ATwinCancelledByItsRequesterStillRendersForTheOther)
{
    enum class When { Waiting, Rendering, RenderAborted };
    for (const When when : {When::Waiting, When::Rendering, When::RenderAborted}) {
        SCOPED_TRACE(int(when));
        // The rounds share one fixture, and the counts below are meant for the current round
        // alone.
        GateAsset::renders().clear();
        // Blockers stay in the service until TearDown(), so each round needs a new id. The twin is
        // deleted at the end of its round and can reuse its name.
        GateAsset* blocker = gate(QStringLiteral("blocker%1").arg(int(when)), false);
        Tev::Async::Task<Results> running = block(blocker);
        GateAsset* twin = gate(QStringLiteral("twin"), false);
        auto cancelled = BatchRenderer::requestRender(twin->ownReference(), priority(1));
        // Asked for while the blocker still holds the renderer, so this request joins the waiting
        // one before either is cancelled.
        const auto kept = BatchRenderer::requestRender(twin->ownReference(), priority(1));
        if (when == When::Waiting)
            cancelled.cancel();
        blocker->release();
        ASSERT_TRUE(Tev::Test::waitUntil([twin] { return !twin->pending.empty(); }));
        if (when != When::Waiting)
            cancelled.cancel();
        if (when == When::RenderAborted) {
            // An engine that stops at the cancel: the twin renders again.
            for (auto& held : twin->pending)
                held.first->cancelAndFinish();
            // Emptied by hand because these gates were finished by cancelling. The wait that
            // follows can then succeed only if the twin has been rendered a second time.
            twin->pending.clear();
            ASSERT_TRUE(Tev::Test::waitUntil([twin] { return !twin->pending.empty(); }));
        }
        twin->release();
        ASSERT_TRUE(finished(kept));
        // The handle that was kept must show no trace of the other's cancel: neither its
        // controller nor its future is cancelled, and the result is there.
        EXPECT_FALSE(kept.controller()->isCanceled());
        ASSERT_FALSE(kept.future().isCanceled());
        EXPECT_EQ(kept.future().result().count(1u), 1u);
        const QString rendered = QStringLiteral("twin:1");
        // Two renders when the first was aborted, one otherwise. One is enough even when a
        // requester cancels during the render, because the running render goes on for the other.
        EXPECT_EQ(renderOrder().count(rendered), when == When::RenderAborted ? 2 : 1) << renderOrder().join(' ').toStdString();
        // The asset is deleted once the renderer has let go of it, which also leaves the next
        // round an idle renderer.
        EXPECT_TRUE(Tev::Test::waitUntil([] { return !BatchRenderer::instance().isBusy(); }));
        service()->deleteAsset(twin);
    }
}

TEST_F(Batch, AssetsThatCannotRenderGetAFinishedEmptyResult)
{
    GateAsset* blocker = gate(QStringLiteral("blocker"), false);
    Tev::Async::Task<Results> running = block(blocker);
    // One valid request stays in the queue as a reference. The report taken after it must be
    // unchanged by each refused request below.
    const auto waiting = BatchRenderer::requestRender(gate(QStringLiteral("waiting"))->ownReference(), priority(1));
    const QStringList report = BatchRenderer::debugInfo()->renderQueueInfo();
    ASSERT_EQ(report.size(), 1);

    Tev::Assets::CollectionAsset* collection = service()->getCollectionAsset("collection://plain");
    struct Case {
        QByteArray id;
        std::string warning;
    };
    // Two ways to fail: an id that no asset has, and an asset that exists but is a collection and
    // not renderable. Each has its own warning.
    for (const Case& c : {Case{"nobody", "requestRenderForMaterial(): cannot find asset with id nobody"},
                          Case{"collection://plain", "requestRenderForMaterial(): the asset "}}) {
        Tev::Test::LogCapture log(renderableBaseLogger());
        const auto task = BatchRenderer::requestRender(c.id, priority(9));
        // Checked without waiting: the refusal comes back finished although the blocker still
        // occupies the renderer.
        ASSERT_TRUE(task.future().isFinished()) << c.id.toStdString();
        EXPECT_FALSE(task.future().isCanceled());
        // The future holds one result, an empty map, and is not cancelled. A caller can read
        // result() just as after a real render.
        ASSERT_EQ(task.future().resultCount(), 1);
        EXPECT_TRUE(task.future().result().empty());
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].severity, 1);
        EXPECT_NE(log.lines()[0].message.find(c.warning), std::string::npos) << log.lines()[0].message;
        EXPECT_EQ(BatchRenderer::debugInfo()->renderQueueInfo(), report);
    }
    EXPECT_NE(collection, nullptr);
}

TEST_F(Batch, CancelledDroppedAndDeletedRequestsAreSkipped)
{
    GateAsset* blocker = gate(QStringLiteral("blocker"), false);
    Tev::Async::Task<Results> running = block(blocker);
    GateAsset* twin = gate(QStringLiteral("cancelled"));
    // The three requests that will fail have priorities 4, 3 and 2, ahead of the 1 of the last
    // one, so the renderer has to get past them to reach it.
    auto cancelled = BatchRenderer::requestRender(twin->ownReference(), priority(4));
    auto dropped = BatchRenderer::requestRender(gate(QStringLiteral("dropped"))->ownReference(), priority(3));
    GateAsset* deleted = gate(QStringLiteral("deleted"));
    auto gone = BatchRenderer::requestRender(deleted->ownReference(), priority(2));
    auto last = BatchRenderer::requestRender(gate(QStringLiteral("last"))->ownReference(), priority(1));

    cancelled.cancel();
    // The same request made after its waiting twin was cancelled renders: it
    // does not get the cancelled twin's handle.
    const auto afresh = BatchRenderer::requestRender(twin->ownReference(), priority(4));
    EXPECT_NE(afresh.id(), cancelled.id());
    EXPECT_FALSE(afresh.future().isCanceled());
    EXPECT_TRUE(BatchRenderer::instance().cancel(dropped.id()));
    EXPECT_TRUE(dropped.future().isCanceled());
    // Five requests were made after the blocker and two of them were cancelled, yet four entries
    // are listed. A cancelled request can thus still stand in the queue until the renderer comes
    // to it.
    EXPECT_EQ(BatchRenderer::debugInfo()->renderQueueInfo().size(), 4);
    // The second cancel of the same id returns false, as there is nothing left to cancel.
    EXPECT_FALSE(BatchRenderer::instance().cancel(dropped.id()));
    // Deleted while its request waits. The renderer notices when the turn comes and looks the
    // asset up by id, which gives the warning expected below.
    service()->deleteAsset(deleted);

    Tev::Test::LogCapture log(renderableBaseLogger());
    blocker->release();
    ASSERT_TRUE(finished(last));
    ASSERT_TRUE(finished(afresh));
    // "cancelled:4" is the render of the new request; the word is the asset's name. The cancelled
    // request itself adds no entry.
    EXPECT_EQ(renderOrder(), (QStringList{"blocker:0", "cancelled:4", "last:1"}));
    EXPECT_TRUE(cancelled.future().isCanceled());
    // An asset lost while waiting ends its request as cancelled, unlike an id unknown from the
    // start, which gets an empty result.
    EXPECT_TRUE(gone.future().isCanceled());
    bool warned = false;
    for (const auto& line : log.lines())
        warned |= line.message.find("Tev::RenderableBase::BatchRenderer::render(): cannot find asset with id deleted")
            != std::string::npos;
    EXPECT_TRUE(warned);
}

TEST_F(Batch, ACancelledRenderEndsAtOnceAndLetsItsAssetGo)
{
    GateAsset* blocker = gate(QStringLiteral("blocker"), false);
    Tev::Async::Task<Results> running = block(blocker);
    // A running render holds a load lock on its asset. Seeing the lock first gives the check for
    // zero at the end its meaning.
    ASSERT_TRUE(Tev::Test::waitUntil([blocker] { return blocker->loadLockCount() > 0; }));
    const auto next = BatchRenderer::requestRender(gate(QStringLiteral("next"))->ownReference(), priority(0));
    // The handle is cancelled at once, but the gate takes no notice of it, so the render behind
    // the handle is still running.
    EXPECT_TRUE(BatchRenderer::instance().cancel(running.id()));
    EXPECT_TRUE(running.future().isCanceled());
    // The next request waits for the cancelled render's chain.
    Tev::Test::waitUntil([] { return false; }, 200);
    // The wait above can never succeed; it just gives the renderer time. The gate of "next" is
    // open, so it would have rendered by now if the renderer had moved on.
    EXPECT_EQ(renderOrder(), QStringList{"blocker:0"});
    blocker->release();
    ASSERT_TRUE(finished(next));
    EXPECT_EQ(renderOrder(), (QStringList{"blocker:0", "next:0"}));
    EXPECT_TRUE(Tev::Test::waitUntil([blocker] { return blocker->loadLockCount() == 0; }));
}

// The process-wide renderer is destroyed at exit, so a fresh process ends
// while its render is held for ever: the exit comes back within the bound
// and the log names the render it dropped. Before the bound the exit never
// came back, and the watch ended the process with 1.
TEST_F(Batch, DestroyedWhileARenderNeverEndsItReturnsWithinItsBoundAndSaysWhatItDrops)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // In this style the child process runs the test binary afresh up to this statement, instead of
    // forking a process that already has threads. The flag is global, so the old value is put back
    // at the end.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child; the parent compares exit code and error output. The child exits
    // with 0 if the render was still held and with 2 if it had finished, which would prove
    // nothing. The dots around "stuck" in the pattern stand for the quotation marks.
    EXPECT_EXIT(
        {
            GateAsset* stuck = gate(QStringLiteral("stuck"), false);
            const Tev::Async::Task<Results> held = block(stuck);
            BatchRenderer::setShutdownBound(std::chrono::milliseconds(300));
            renderableBaseLogger().setFunction([](int, const std::string&, const std::string& message) {
                // The pattern is matched against the child's standard error, so the log is sent
                // there.
                std::fprintf(stderr, "%s\n", message.c_str());
            });
            const Tev::Test::HangWatch watch(std::chrono::seconds(60), "the batch renderer's destruction");
            std::exit(held.future().isFinished() ? 2 : 0);
        },
        ::testing::ExitedWithCode(0),
        "the render of GateAsset;name=.stuck.* did not end within 300 ms; it is dropped unfinished");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(BatchRendererDebug, SettersSignalRealChangesOnly)
{
    BatchRendererDebug debug;
    QSignalSpy rendering(&debug, &BatchRendererDebug::renderingChanged);
    QSignalSpy current(&debug, &BatchRendererDebug::currentRenderInfoChanged);
    QSignalSpy queue(&debug, &BatchRendererDebug::renderQueueInfoChanged);

    debug.setCurrentRenderInfo(QStringLiteral("asset"));
    // Setting the value it already has returns without effect: no signal, and the text set before
    // is not cleared either.
    debug.setRendering(false);
    EXPECT_EQ(rendering.count(), 0) << "false to false changes nothing";
    EXPECT_EQ(debug.currentRenderInfo(), QStringLiteral("asset"));

    debug.setRendering(true);
    debug.setRendering(false);
    EXPECT_EQ(rendering.count(), 2);
    // One signal for setting "asset" and one for clearing it when rendering was turned off.
    EXPECT_EQ(current.count(), 2) << "turning off cleared the text";
    EXPECT_TRUE(debug.currentRenderInfo().isEmpty());
    debug.setRendering(true);
    debug.setRendering(false);
    EXPECT_EQ(current.count(), 2) << "an empty text is not cleared again";

    debug.setRenderQueueInfo({QStringLiteral("(1) a\n")});
    debug.setRenderQueueInfo(QStringList{QStringLiteral("(1) a\n")});
    // The second list is equal to the first though built separately, so it is compared by content
    // and gives no signal.
    EXPECT_EQ(queue.count(), 1);
    debug.setRenderQueueInfo({});
    EXPECT_EQ(queue.count(), 2);
    // Goes through the meta-object by name. setProperty() returns true just for a declared
    // property that accepts the value, so this proves the property is writable.
    EXPECT_TRUE(debug.setProperty("rendering", true));
    EXPECT_TRUE(debug.rendering());
}

TEST(BatchRendererDebug, QmlReadsTheRenderersObject)
{
    registerRenderableQmlTypes();
    QQmlEngine engine;
    // The renderer's own object is exposed under a name. The engine does not take ownership of it.
    engine.rootContext()->setContextProperty(QStringLiteral("batchRendererDebugInfo"), BatchRenderer::debugInfo());
    QQmlComponent component(&engine);
    component.setData("import QtQml 2.0\nimport QQCrucivel 1.0\n"
                      "QtObject { property bool busy: batchRendererDebugInfo.rendering;"
                      " property int waiting: batchRendererDebugInfo.renderQueueInfo.length;"
                      " property var own: BatchRendererDebug { currentRenderInfo: \"made in QML\" } }",
                      QUrl());
    // Declared after the component and the engine, so the root object is destroyed before them.
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    EXPECT_FALSE(root->property("busy").toBool());
    EXPECT_EQ(root->property("waiting").toInt(), 0);
    auto* own = qvariant_cast<QObject*>(root->property("own"));
    // The cast shows that the object made in QML is the C++ type itself, separate from the
    // renderer's object above.
    ASSERT_NE(qobject_cast<BatchRendererDebug*>(own), nullptr);
    EXPECT_EQ(qobject_cast<BatchRendererDebug*>(own)->currentRenderInfo(), QStringLiteral("made in QML"));
    // A lookup by name finds a pointer type only if it was registered under exactly that spelling,
    // with const and the namespaces.
    EXPECT_NE(QMetaType::type("const Tev::RenderableBase::BatchRendererDebug*"), QMetaType::UnknownType);
}

#include "batchrenderer_test.moc"
