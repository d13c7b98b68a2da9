// The monitoring renderer over materials of a real library, rendered through
// the batch renderer and cached in a real render cache folder: requests made
// during a render lead to one more render, cancellation, the cache rules by
// scope and resolution, a temporary material served from the cache, and
// requests that cannot render, which end at once.
#include "MaterialUtilsTestSupport.h"

#include "assets/materialutils/MonitoringRenderer.h"

#include "renderablebase/batch/BatchRenderer.h"

#include "assets/AssetReference.h"
#include "assets/AssetsLogger.h"

#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QSignalSpy>

using namespace Tev::MaterialUtils;
using namespace DiskCacheStrategyEnums;
using MaterialUtilsTest::WorkflowMaterial;
using Tev::RenderableBase::CrucSurfaceList;

namespace {

// Adds a monitoring renderer and spies on its two signals to the library fixture. The spies are
// made after the renderer and dropped before it, and all three live strictly between the base
// SetUp and TearDown, which provide the library, the dispatcher and the cache folder.
class Monitoring : public MaterialUtilsTest::LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        renderer = std::make_unique<MonitoringRenderer>();
        started = std::make_unique<QSignalSpy>(renderer.get(), &MonitoringRenderer::renderStarted);
        finished = std::make_unique<QSignalSpy>(renderer.get(), &MonitoringRenderer::renderFinished);
    }
    void TearDown() override
    {
        // The spies go before the renderer they watch, and the renderer before the library and
        // dispatcher it works with.
        started.reset();
        finished.reset();
        renderer.reset();
        LibraryFixture::TearDown();
    }
    // Everything started has ended: the batch renderer, the renders and the
    // cache reads and writes on the dispatcher's pool, and what they post.
    bool settled()
    {
        // An idle batch renderer is not enough, as cache reads and writes go on in the pools
        // afterwards. Tests call this before they check that a count has not grown any further.
        return Tev::Test::waitUntilSettled([] { return !Tev::RenderableBase::BatchRenderer::instance().isBusy(); },
                                           {dispatcher.threadPool(), service()->threadPool()});
    }
    bool waitForFinished(int count)
    {
        // Passes on more signals than asked for, so a test that needs an exact number compares the
        // count again after settled().
        return Tev::Test::waitUntil([this, count] { return finished->count() >= count; });
    }
    int cacheFiles() const
    {
        // Counts only the channel images, so lock files or other files in the folder do not
        // disturb the number.
        return QDir(cacheFolder()).entryList({QStringLiteral("*.tif")}, QDir::Files).size();
    }
    // Only changes what the renderer would render next; nothing starts until requestEvaluation is
    // called. The default of 3 asks for 2^3 = 8 pixels a side.
    void show(WorkflowMaterial* asset, uint32_t log2Res = 3)
    {
        renderer->setAssetRef(asset->ownReference());
        renderer->setRenderParameters(parameters(log2Res));
    }

    std::unique_ptr<MonitoringRenderer> renderer;
    std::unique_ptr<QSignalSpy> started;
    std::unique_ptr<QSignalSpy> finished;
};

} // namespace

TEST_F(Monitoring, RequestsDuringARenderLeadToOneMoreRenderOfTheLastState)
{
    // With false the material holds its render until release() is called, which gives the test a
    // render that is surely still running while it makes further requests.
    WorkflowMaterial* first = material("first", false);
    WorkflowMaterial* last = material("last");
    show(first);
    renderer->requestEvaluation(0, DoNotLoadCache, DoNotSaveCache);
    // The render must have reached the material before the next requests are made, or they would
    // not arrive during it.
    ASSERT_TRUE(Tev::Test::waitUntil([first] { return first->renders == 1; }));
    EXPECT_EQ(started->count(), 1);
    // Three requests at 4, 5 and 6 while the first render is held. Only the last state may be
    // rendered, so 4 and 5 must never reach the material.
    for (uint32_t log2Res : {4u, 5u, 6u}) {
        show(last, log2Res);
        renderer->requestEvaluation(0, DoNotLoadCache, DoNotSaveCache);
    }
    EXPECT_EQ(started->count(), 1) << "nothing starts while a render runs";
    first->release();
    ASSERT_TRUE(waitForFinished(2));
    ASSERT_TRUE(settled());
    EXPECT_EQ(finished->count(), 2);
    EXPECT_EQ(started->count(), 2);
    EXPECT_EQ(first->renders, 1);
    ASSERT_EQ(last->renders, 1);
    // The one render of this material saw 6, the value set last.
    EXPECT_EQ(last->seen.at(0).log2Res, 6u);
    const auto results = finished->at(1).at(0).value<CrucSurfaceList>();
    // One surface for each output the material describes.
    EXPECT_EQ(results.size(), int(last->getIODesc()->outputs.size()));
    EXPECT_GE(finished->at(0).at(1).toFloat(), 0.0f);
    EXPECT_FALSE(renderer->resultsFromCache());
    // The locker moves on to the asset rendered last. This may happen after the finished signal,
    // so it is waited for.
    EXPECT_TRUE(Tev::Test::waitUntil([this, last] { return renderer->loadLocker().asset() == last; }));
}

// The first argument makes the difference: with 0 a request waits for the running render, with 1
// it cancels that render and takes its place.
TEST_F(Monitoring, RecomputationOneCancelsTheRunningRender)
{
    WorkflowMaterial* held = material("held", false);
    show(held);
    renderer->requestEvaluation(0, DoNotLoadCache, DoNotSaveCache);
    ASSERT_TRUE(Tev::Test::waitUntil([held] { return held->renders == 1; }));
    // Opened so that the second render is not held as well; the first one is still let go by
    // release() below.
    held->open = true;
    renderer->requestEvaluation(1, DoNotLoadCache, DoNotSaveCache);
    // The new render starts once the cancellation is seen; the batch renderer
    // serves it after the cancelled render's chain has ended.
    ASSERT_TRUE(Tev::Test::waitUntil([this] { return started->count() == 2; }));
    held->release();
    ASSERT_TRUE(waitForFinished(1));
    ASSERT_TRUE(settled());
    EXPECT_EQ(finished->count(), 1) << "no result for the cancelled render";
    EXPECT_EQ(started->count(), 2);
    // Both renders reached the material, yet only the second was reported, so the cancellation
    // drops the result and not the work already begun.
    EXPECT_EQ(held->renders, 2);
}

// Two views of one material (the labs' renderers of the stack) ask for equal
// renders while another one runs: the batch renderer serves both with one
// render, and the view that cancels its request (its lab is left) does not
// take the render away from the other, whose outputs would stay on the
// material's state before the request.
TEST_F(Monitoring, ARequestCancelledByOneViewIsStillServedForAnotherOfTheSameMaterial)
{
    WorkflowMaterial* held = material("held", false);
    WorkflowMaterial* shown = material("shown");
    // Keeps the batch renderer busy with another material, so that the requests of both views have
    // to wait in its queue together.
    auto blocking = Tev::RenderableBase::BatchRenderer::requestRender(held->ownReference(), parameters(3));
    ASSERT_TRUE(Tev::Test::waitUntil([held] { return held->renders == 1; }));
    MonitoringRenderer other;
    QSignalSpy otherFinished(&other, &MonitoringRenderer::renderFinished);
    other.setAssetRef(shown->ownReference());
    other.setRenderParameters(parameters(3));
    show(shown);
    renderer->requestEvaluation(1, DoNotLoadCache, DoNotSaveCache);
    other.requestEvaluation(1, DoNotLoadCache, DoNotSaveCache);
    // A request without an asset cannot render, and with 1 as its first argument it also cancels
    // what this view asked for before. This is how the view withdraws.
    other.setAssetRef(nullptr);
    other.requestEvaluation(1, DoNotLoadCache, DoNotSaveCache);
    held->release();
    ASSERT_TRUE(waitForFinished(1));
    ASSERT_TRUE(settled());
    EXPECT_EQ(finished->at(0).at(0).value<CrucSurfaceList>().size(), int(shown->getIODesc()->outputs.size()));
    // One render served the request that was left, although two views had asked and one had
    // cancelled.
    EXPECT_EQ(shown->renders, 1);
    EXPECT_EQ(otherFinished.count(), 0) << "the cancelled view gets nothing";
}

// The cache needs both conditions at once: a temporary asset and a resolution below 12. Each of
// the first two cases breaks one of them, and the third meets both.
TEST_F(Monitoring, OnlyTemporaryAssetsBelowResolution12UseTheCache)
{
    struct Case {
        const char* name;
        bool temporary;
        uint32_t log2Res;
        bool cached;
    };
    // 12 itself is already too large for the cache: it asks for 2^12 = 4096 pixels a side, against
    // 8 for the small case.
    for (const Case& c : {Case{"persistent", false, 3, false}, Case{"large", true, 12, false},
                          Case{"small", true, 3, true}}) {
        // An empty name gives a temporary material and any other name a persistent one, which the
        // next line makes sure of.
        WorkflowMaterial* asset = material(c.temporary ? QByteArray() : QByteArray(c.name));
        ASSERT_EQ(asset->ownReference()->isPersistent(), !c.temporary) << c.name;
        // The folder is emptied for each case, so a file found later can only come from this one.
        QDir(cacheFolder()).removeRecursively();
        QDir().mkpath(cacheFolder());
        finished->clear();
        show(asset, c.log2Res);
        renderer->requestEvaluation(0, LoadFromCache, SaveCache);
        ASSERT_TRUE(waitForFinished(1)) << c.name;
        // The absence of a file can only be shown by waiting for some time, so the cases without a
        // cache take 300 ms. The cached case may take up to 5 seconds but ends as soon as a file
        // appears.
        const bool written = Tev::Test::waitUntil([this] { return cacheFiles() > 0; }, c.cached ? 5000 : 300);
        EXPECT_EQ(written, c.cached) << c.name;
        EXPECT_EQ(asset->renders, 1) << c.name;
    }
}

TEST_F(Monitoring, ATemporaryAssetIsServedFromACompleteCache)
{
    WorkflowMaterial* asset = material(QByteArray());
    show(asset);
    renderer->requestEvaluation(0, LoadFromCache, SaveCache);
    ASSERT_TRUE(waitForFinished(1));
    const int channels = int(asset->getIODesc()->outputs.size());
    // The cache serves the asset only when every channel is there, so the second request has to
    // wait for the last file to be written.
    ASSERT_TRUE(Tev::Test::waitUntil([this, channels] { return cacheFiles() == channels; }));
    const QStringList files = QDir(cacheFolder()).entryList(QDir::Files);

    renderer->requestEvaluation(0, LoadFromCache, SaveCache);
    ASSERT_TRUE(waitForFinished(2));
    // Still the one render of the first request: the second got its surfaces without reaching the
    // material.
    EXPECT_EQ(asset->renders, 1) << "served from the cache";
    EXPECT_TRUE(renderer->resultsFromCache());
    const auto results = finished->at(1).at(0).value<CrucSurfaceList>();
    EXPECT_EQ(results.size(), channels);
    ASSERT_TRUE(settled());
    // Compares the file names after all work has ended, so a late write of a new file would be
    // noticed too.
    EXPECT_EQ(QDir(cacheFolder()).entryList(QDir::Files), files) << "nothing is written back";

    // One channel missing: computed again, and saved.
    QFile::remove(QDir(cacheFolder()).filePath(files.filter(QStringLiteral(".tif")).first()));
    renderer->requestEvaluation(0, LoadFromCache, SaveCache);
    ASSERT_TRUE(waitForFinished(3));
    // One missing channel makes the whole material render again; the channels still on disk do not
    // make up a result.
    EXPECT_EQ(asset->renders, 2);
    EXPECT_FALSE(renderer->resultsFromCache());
    EXPECT_TRUE(Tev::Test::waitUntil([this, channels] { return cacheFiles() == channels; }));
}

// The task handed out by the last renderStarted.
Tev::Async::Task<void> lastTask(const QSignalSpy& started)
{
    // The task is the first argument of the signal. The spy must have recorded at least one
    // signal, since last() needs an element.
    return started.last().at(0).value<Tev::Async::Task<void>>();
}

// Begins with a good render, so that the renderer holds a lock on an asset. Then come three
// requests that fail for different reasons, and at the end a good one again to show that the
// renderer is not left busy.
TEST_F(Monitoring, RequestsThatCannotRenderEndAtOnce)
{
    WorkflowMaterial* asset = material("shown");
    show(asset);
    renderer->requestEvaluation(0, DoNotLoadCache, DoNotSaveCache);
    ASSERT_TRUE(waitForFinished(1));
    // The lock must be held before the failing requests, or finding it empty after the first of
    // them would prove nothing.
    ASSERT_TRUE(Tev::Test::waitUntil([this] { return renderer->loadLocker().asset() != nullptr; }));

    Tev::Test::LogCapture log(Tev::Assets::assetsLogger());
    Tev::RenderableBase::RenderParameters noWorkflow = parameters();
    // Clears the workflow only in this copy of the parameters; the other cases get their own from
    // parameters().
    noWorkflow.userWorkflow.reset();
    // Built by hand and not by the library, so looking it up finds no asset.
    Tev::Assets::AssetReference unknown("nowhere", QString(), Tev::Assets::AssetReference::Scope::Persistent);
    struct Case {
        const char* name;
        Tev::Assets::AssetReference* reference;
        Tev::RenderableBase::RenderParameters parameters;
        const char* message; // "" when nothing is logged
    };
    for (const Case& c :
         {Case{"no workflow", asset->ownReference(), noWorkflow,
               "(): null workflow in the parameters used to render AssetReference;id=shown"},
          Case{"unknown asset", &unknown, parameters(), "(): cannot find the asset with reference: AssetReference;id=nowhere"},
          Case{"no asset", nullptr, parameters(), ""}}) {
        // Log and spy are cleared for each case, so the counts of 1 below belong to this case
        // alone.
        log.clear();
        started->clear();
        renderer->setAssetRef(c.reference);
        renderer->setRenderParameters(c.parameters);
        renderer->requestEvaluation(0, DoNotLoadCache, DoNotSaveCache);
        // The request ends as a cancelled render: its task is already over.
        ASSERT_EQ(started->count(), 1) << c.name;
        const Tev::Async::Task<void> task = lastTask(*started);
        EXPECT_TRUE(task.future().isFinished()) << c.name;
        EXPECT_TRUE(task.future().isCanceled()) << c.name;
        EXPECT_EQ(renderer->loadLocker().asset(), nullptr) << c.name << ": the lock is released";
        // An empty message stands for a case that must log nothing, so its first character decides
        // which check applies.
        if (*c.message) {
            ASSERT_EQ(log.lines().size(), 1u) << c.name;
            EXPECT_NE(log.lines()[0].message.find(c.message), std::string::npos) << c.name;
        } else {
            EXPECT_TRUE(log.lines().empty()) << c.name << ": no asset is not worth a message";
        }
    }
    ASSERT_TRUE(settled());
    // The one signal is from the good render at the start; the three failed requests added none.
    EXPECT_EQ(finished->count(), 1) << "nothing was rendered";
    // The renderer is idle again: the next request renders at once.
    show(asset);
    renderer->requestEvaluation(0, DoNotLoadCache, DoNotSaveCache);
    // A renderer still waiting for one of the failed requests would never start this render, and
    // the wait would run out.
    EXPECT_TRUE(waitForFinished(2));
}

// The failing request is made while another render is held, so it cannot end at once as in the
// test before. It has to be picked up and ended when the running render is done.
TEST_F(Monitoring, APendingRequestThatCannotRenderEndsWhenTheRenderBeforeItEnds)
{
    WorkflowMaterial* held = material("held", false);
    show(held);
    renderer->requestEvaluation(0, DoNotLoadCache, DoNotSaveCache);
    ASSERT_TRUE(Tev::Test::waitUntil([held] { return held->renders == 1; }));
    Tev::Assets::AssetReference unknown("gone", QString(), Tev::Assets::AssetReference::Scope::Persistent);
    // Only the reference changes; the parameters set by show() stay valid, so the unknown asset is
    // the sole reason for the failure.
    renderer->setAssetRef(&unknown);
    renderer->requestEvaluation(0, DoNotLoadCache, DoNotSaveCache);
    EXPECT_EQ(started->count(), 1) << "the request waits for the running render";
    held->release();
    ASSERT_TRUE(waitForFinished(1));
    // The second start signal may come after the finished signal of the held render, so it is
    // waited for separately.
    ASSERT_TRUE(Tev::Test::waitUntil([this] { return started->count() == 2; }))
        << "the waiting request is told it has ended";
    EXPECT_TRUE(lastTask(*started).future().isFinished());
    // The single result belongs to the held render, which the pending request did not cancel.
    EXPECT_EQ(finished->count(), 1);
    EXPECT_EQ(renderer->loadLocker().asset(), nullptr);
}

TEST_F(Monitoring, ARendererDestroyedDuringItsRenderIsLeftAlone)
{
    WorkflowMaterial* held = material("held", false);
    show(held);
    renderer->requestEvaluation(0, LoadFromCache, SaveCache);
    // The renderer has to be destroyed while the material is rendering, so the test waits until
    // the render has got there.
    ASSERT_TRUE(Tev::Test::waitUntil([held] { return held->renders == 1; }));
    finished.reset();
    started.reset();
    // Destroyed before release(), so the render ends when its requester no longer exists. The test
    // passes if the batch renderer still becomes idle and all work settles.
    renderer.reset();
    held->release();
    EXPECT_TRUE(Tev::Test::waitUntil([] { return !Tev::RenderableBase::BatchRenderer::instance().isBusy(); }));
    ASSERT_TRUE(settled());
}
