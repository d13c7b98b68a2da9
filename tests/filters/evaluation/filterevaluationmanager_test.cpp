// The filter evaluation manager with probe filters on the real dispatcher and
// surface service: newest request first, the inputs it gathers and reads
// back, cancels before and during compute, a filter asset deleted while its
// request waits, an unregistered name, and queued requests at exit.
#include "FiltersTestKit.h"

#include "filters/FiltersLogger.h"
#include "filters/controller/CppFilterAsset.h"
#include "filters/controller/CppFilterController.h"
#include "filters/evaluation/FilterEvaluationManager.h"

#include "simpleassets/ImageAsset.h"
#include "simpleassets/VersionedImage.h"

#include "core/async/AsyncOperation.h"
#include "data/objects/ScopedOptionInhibitor.h"
#include "renderablebase/SurfaceFactory.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

using FiltersTest::FilterLibrary;
using FiltersTest::ProbeCall;
using FiltersTest::ProbeFilter;
using FiltersTest::waitFor;
using Tev::CppFilters::CppFilterController;
using Tev::Filters::CppFilterAsset;
using Tev::Filters::FilterEvaluationManager;
using Tev::RenderableBase::CrucSurfaceSPtr;
using Tev::RenderableBase::ParameterValues;
using Tev::RenderableBase::RenderParameters;
using Tev::RenderableBase::Results;

namespace {

// Gives each test a running dispatcher, an asset library and probes registered with the
// process-wide controller. The members are destroyed after TearDown, so the filters go while the
// dispatcher and the library still exist. A test that holds a probe has to release it before it
// ends, because shutdown waits for a compute that still runs.
class Evaluation : public ::testing::Test {
protected:
    // The probes go with the test that made them.
    void TearDown() override { CppFilterController::instance().shutdown(); }

    // A probe registered under a name of its own; the controller owns it.
    ProbeFilter* registerProbe(const QString& name)
    {
        // The creator hands out this one pointer, which dies with the shutdown in TearDown; a name
        // is therefore registered anew by each test that uses it.
        auto* probe = new ProbeFilter();
        CppFilterController::instance().registerFilter(name, [probe] { return probe; });
        // Creating the filter right away makes the probe an instance of the controller, so
        // shutdown deletes it even when the test ends before any evaluation.
        EXPECT_EQ(CppFilterController::instance().create(name), probe);
        return probe;
    }
    // The tag ties a result to its request: tagged(3) stores 3 under uid 77, setParameters records
    // it, compute fills the output with 3.0f and resultValue reads that back.
    static RenderParameters tagged(int tag)
    {
        RenderParameters parameters;
        parameters.tweaks.insert(ProbeFilter::TagUid, tag);
        return parameters;
    }
    static float resultValue(const QFuture<Results>& future)
    {
        // Checked first, because a future without a result must not be asked for one. The two
        // negative returns lie outside the tags in use and tell the cases apart: -100 for no
        // single result, -200 for a result without a readable output.
        if (future.isCanceled() || future.resultCount() != 1)
            return -100.0f;
        const Results results = future.result();
        const auto found = results.find(ProbeFilter::OutputUid);
        if (found == results.end() || !found->second || !found->second->isCPU())
            return -200.0f;
        // The first pixel is enough, as the probe writes the tag into all four.
        return *reinterpret_cast<const float*>(found->second->getCPUSurface().data());
    }

    // The dispatcher outlives the library: assets the library deletes at the
    // end may still post steps of their chains.
    FiltersTest::RenderEnvironment environment;
    FilterLibrary library;
};

} // namespace

TEST_F(Evaluation, RequestsWaitingForTheRunningOneAreServedNewestFirst)
{
    ProbeFilter* probe = registerProbe(QStringLiteral("Probe Order"));
    CppFilterAsset* asset = library.filterAsset(QStringLiteral("Probe Order"));
    ASSERT_NE(asset, nullptr);
    // Held so that the next two requests surely arrive while the first is running and have to
    // queue.
    probe->hold();
    const QFuture<Results> a = asset->render(tagged(1), nullptr);
    ASSERT_TRUE(probe->waitForComputes(1));
    EXPECT_TRUE(FilterEvaluationManager::instance().isBusy());
    RenderParameters b = tagged(2);
    // The requests left alone carry 10. The 12 has to reappear in the third call, which shows that
    // the resolution travels with its request although the order of service changes.
    b.log2Res = 12;
    const QFuture<Results> futureB = asset->render(b, nullptr);
    const QFuture<Results> futureC = asset->render(tagged(3), nullptr);
    probe->release();
    ASSERT_TRUE(waitFor(a) && waitFor(futureB) && waitFor(futureC));

    const std::vector<ProbeCall> calls = probe->calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].tag, 1);
    // Asked for last but served before tag 2: the order of arrival is 1, 2, 3 and the order of
    // service 1, 3, 2.
    EXPECT_EQ(calls[1].tag, 3);
    EXPECT_EQ(calls[2].tag, 2);
    // The resolution is the power of two itself, on both axes.
    EXPECT_EQ(calls[0].width, 10.0f);
    EXPECT_EQ(calls[0].height, 10.0f);
    EXPECT_EQ(calls[2].width, 12.0f);
    // Each request keeps its own values and gets its own results, uploaded.
    EXPECT_EQ(resultValue(a), 1.0f);
    EXPECT_EQ(resultValue(futureB), 2.0f);
    EXPECT_EQ(resultValue(futureC), 3.0f);
    EXPECT_TRUE(a.result().at(ProbeFilter::OutputUid)->isGPU());
    // Polled, since a future finishes before the manager has moved on and found its queue empty.
    EXPECT_TRUE(Tev::Test::waitUntil([] { return !FilterEvaluationManager::instance().isBusy(); }));
}

TEST_F(Evaluation, DeclaredInputsReachComputeAfterTheirReadBackAndEveryValueReachesTheParameters)
{
    ProbeFilter* probe = registerProbe(QStringLiteral("Probe Inputs"));
    CppFilterAsset* asset = library.filterAsset(QStringLiteral("Probe Inputs"));
    ASSERT_NE(asset, nullptr);
    // Two surfaces only on the GPU: a declared input and an undeclared value.
    const CrucSurfaceSPtr declared = FiltersTest::floatSurface(2, 1, Tev::Surfaces::PF_LUM32F, {0.25f, 0.5f},
                                                               FiltersTest::builtInUsage("baseColor"));
    const CrucSurfaceSPtr undeclared = FiltersTest::floatSurface(1, 1, Tev::Surfaces::PF_LUM32F, {0.75f},
                                                                 FiltersTest::builtInUsage("roughness"));
    const QFuture<void> uploaded = Tev::RenderableBase::SurfaceFactory::uploadSurfacesToGPU({declared, undeclared});
    // The upload has to be complete before the CPU copies are released, or the values would be
    // lost.
    ASSERT_TRUE(waitFor(uploaded));
    declared->releaseCPU();
    undeclared->releaseCPU();
    // Without this the read-back would prove nothing, because the CPU copies could be the ones
    // made above.
    ASSERT_FALSE(declared->isCPU() || undeclared->isCPU());

    // Five values go in: a surface under the declared uid 0, a null surface under the declared uid
    // 1, a surface under uid 9, which the probe does not declare, a text under 10 and the tag
    // under 77.
    RenderParameters parameters = tagged(5);
    parameters.tweaks.insert(0, QVariant::fromValue(declared));
    parameters.tweaks.insert(1, QVariant::fromValue(CrucSurfaceSPtr()));
    parameters.tweaks.insert(9, QVariant::fromValue(undeclared));
    parameters.tweaks.insert(10, QStringLiteral("a text"));
    const QFuture<Results> future = asset->render(parameters, nullptr);
    ASSERT_TRUE(waitFor(future));
    EXPECT_EQ(resultValue(future), 5.0f);

    const std::vector<ProbeCall> calls = probe->calls();
    ASSERT_EQ(calls.size(), 1u);
    // Inputs are picked by the filter's description, so uid 9 is left out although it holds a
    // surface.
    EXPECT_EQ(calls[0].inputUids, (std::vector<uint32_t>{0, 1}));
    // The null surface is kept as an empty entry, not dropped, so a filter has to check its inputs
    // for null.
    EXPECT_EQ(calls[0].emptyInputUids, std::vector<uint32_t>{1});
    // One element for two inputs, as the empty one is not recorded here.
    EXPECT_EQ(calls[0].inputsOnCpu, std::vector<bool>{true});
    EXPECT_EQ(calls[0].firstValues, std::vector<float>{0.25f});
    // The parameters are not narrowed to the declared inputs: all five uids arrive, listed in
    // ascending order.
    EXPECT_EQ(calls[0].parameterUids, (std::vector<uint32_t>{0, 1, 9, 10, ProbeFilter::TagUid}));
    // The undeclared surface was read back all the same.
    EXPECT_TRUE(undeclared->isCPU());

    // Without surfaces, compute gets no inputs at all.
    const QFuture<Results> bare = asset->render(tagged(6), nullptr);
    ASSERT_TRUE(waitFor(bare));
    EXPECT_EQ(resultValue(bare), 6.0f);
    // Index 1 is the second compute of this probe; the first one belongs to the request above.
    EXPECT_TRUE(probe->calls().at(1).inputUids.empty());
}

TEST_F(Evaluation, ACancelBeforeTheTaskSkipsTheFilterAndOneDuringComputeDropsItsResults)
{
    ProbeFilter* probe = registerProbe(QStringLiteral("Probe Cancel"));
    CppFilterAsset* asset = library.filterAsset(QStringLiteral("Probe Cancel"));
    ASSERT_NE(asset, nullptr);

    auto early = std::make_shared<Tev::Async::AsyncController>();
    // Canceled before the request is made, so no timing is involved.
    early->cancel();
    const QFuture<Results> skipped = asset->render(tagged(1), early);
    ASSERT_TRUE(waitFor(skipped));
    EXPECT_TRUE(skipped.isCanceled());
    EXPECT_EQ(skipped.resultCount(), 0);
    // Not even the resolution was set: the cancel is noticed before the filter is touched.
    EXPECT_EQ(probe->resolutionCalls(), 0);
    // The manager has to be idle again, so that the next request starts at once and is the one
    // being held.
    EXPECT_TRUE(Tev::Test::waitUntil([] { return !FilterEvaluationManager::instance().isBusy(); }));

    probe->hold();
    auto during = std::make_shared<Tev::Async::AsyncController>();
    const QFuture<Results> dropped = asset->render(tagged(2), during);
    // A count of 1 is right although this is the second request: the skipped one never began a
    // compute.
    ASSERT_TRUE(probe->waitForComputes(1));
    // Queued behind the evaluation about to be canceled, and given no controller, so the cancel
    // does not concern it.
    const QFuture<Results> next = asset->render(tagged(3), nullptr);
    // The compute is blocked inside the probe at this moment, so the cancel surely falls between
    // its start and its end.
    during->cancel();
    probe->release();
    ASSERT_TRUE(waitFor(dropped) && waitFor(next));
    EXPECT_TRUE(dropped.isCanceled());
    // A canceled compute still returns a surface to the manager; the future must not receive it.
    EXPECT_EQ(dropped.resultCount(), 0);
    // Compute ran to its end; the next request started after the failure.
    ASSERT_EQ(probe->calls().size(), 2u);
    EXPECT_EQ(probe->calls()[0].tag, 2);
    EXPECT_EQ(resultValue(next), 3.0f);
}

TEST_F(Evaluation, ARequestWhoseAssetWasDeletedEndsCanceledWithAnErrorAndTheOthersGoOn)
{
    ProbeFilter* probe = registerProbe(QStringLiteral("Probe Running"));
    // The returned pointer is not needed, as this probe is never meant to compute.
    registerProbe(QStringLiteral("Probe Deleted"));
    CppFilterAsset* running = library.filterAsset(QStringLiteral("Probe Running"));
    CppFilterAsset* deleted = library.filterAsset(QStringLiteral("Probe Deleted"));
    ASSERT_TRUE(running && deleted);

    probe->hold();
    const QFuture<Results> first = running->render(tagged(1), nullptr);
    ASSERT_TRUE(probe->waitForComputes(1));
    // Waits behind the held evaluation of the other asset, so its asset can be deleted before its
    // turn comes.
    const QFuture<Results> orphan = deleted->render(tagged(2), nullptr);
    const QFuture<Results> last = running->render(tagged(3), nullptr);
    // Only the future may be used from here on; the pointer to the asset is no longer valid.
    library.service().deleteAsset(deleted);
    ASSERT_EQ(library.filterAsset(QStringLiteral("Probe Deleted")), nullptr);
    // Set up before the release: the error is logged when the waiting request gets its turn, which
    // cannot happen while the probe is held.
    Tev::Test::LogCapture log(Tev::Filters::filtersLogger());
    probe->release();
    ASSERT_TRUE(waitFor(first) && waitFor(orphan) && waitFor(last));
    // The log is read only after the manager has become idle, when the last request has been dealt
    // with.
    EXPECT_TRUE(Tev::Test::waitUntil([] { return !FilterEvaluationManager::instance().isBusy(); }));

    EXPECT_TRUE(orphan.isCanceled());
    EXPECT_EQ(resultValue(first), 1.0f);
    EXPECT_EQ(resultValue(last), 3.0f);
    // A single line: the two requests for the living asset log nothing.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].severity, 2);
    EXPECT_EQ(log.lines()[0].tag, "FilterEvaluationManager");
    EXPECT_EQ(log.lines()[0].message, "requestEvaluation(): asset is not a CppFilterAsset");
}

TEST_F(Evaluation, AnUnregisteredNameDeliversAnEmptyMap)
{
    int status = -1;
    Tev::Assets::AssetReference* reference = library.service().getOrCreateReference(
        CppFilterAsset::idOf(QStringLiteral("Unregistered")), CppFilterAsset::typeName(), &status);
    auto* asset = qobject_cast<CppFilterAsset*>(library.service().getAsset(reference));
    ASSERT_NE(asset, nullptr);
    {
        const Tev::Data::ScopedOptionInhibitor inhibitor(asset, Tev::Data::ScopedOptionInhibitor::ReadOnly);
        // Names a filter for which no creator exists, so the controller supplies its mute filter.
        asset->filter = QStringLiteral("Unregistered");
    }
    RenderParameters parameters = tagged(1);
    parameters.tweaks.insert(0, QVariant::fromValue(FiltersTest::floatSurface(
                                    1, 1, Tev::Surfaces::PF_LUM32F, {1.0f}, FiltersTest::builtInUsage("normal"))));
    const QFuture<Results> future = asset->render(parameters, nullptr);
    ASSERT_TRUE(waitFor(future));
    // Unlike a deleted asset, an unregistered name is no failure: the future is not canceled and
    // carries one result, an empty map, even though a surface was passed in.
    EXPECT_FALSE(future.isCanceled());
    ASSERT_EQ(future.resultCount(), 1);
    EXPECT_TRUE(future.result().empty());
}

TEST_F(Evaluation, RequestsStillQueuedWhenTheManagerGoesEndCanceled)
{
    ProbeFilter* probe = registerProbe(QStringLiteral("Probe Exit"));
    CppFilterAsset* asset = library.filterAsset(QStringLiteral("Probe Exit"));
    ASSERT_NE(asset, nullptr);
    probe->hold();
    // Declared outside the block, so the futures can be examined after the manager is gone.
    QFuture<Results> running, queued1, queued2;
    {
        // A manager of the test's own instead of the shared instance, so that its destruction can
        // be timed to the end of this block.
        FilterEvaluationManager manager;
        running = manager.requestEvaluation(asset->ownReference(), 10, tagged(1).tweaks, nullptr, 0, nullptr);
        // Makes sure the first request is past the queue, so that the two below are the ones left
        // waiting.
        ASSERT_TRUE(probe->waitForComputes(1));
        queued1 = manager.requestEvaluation(asset->ownReference(), 10, tagged(2).tweaks, nullptr, 0, nullptr);
        queued2 = manager.requestEvaluation(asset->ownReference(), 10, tagged(3).tweaks, nullptr, 0, nullptr);
    }
    // No waiting here: the manager's destructor has already ended both futures, while the probe is
    // still held.
    EXPECT_TRUE(queued1.isFinished() && queued1.isCanceled());
    EXPECT_TRUE(queued2.isFinished() && queued2.isCanceled());
    // The evaluation that was running finishes on its own.
    probe->release();
    ASSERT_TRUE(waitFor(running));
    EXPECT_EQ(resultValue(running), 1.0f);
    // Only the running request reached the filter; tags 2 and 3 were never computed.
    EXPECT_EQ(probe->calls().size(), 1u);
}

TEST_F(Evaluation, AFutureItsCallerCanceledFinishesWithoutResultsAndTheManagerGoesOn)
{
    ProbeFilter* probe = registerProbe(QStringLiteral("Probe Abandoned"));
    CppFilterAsset* asset = library.filterAsset(QStringLiteral("Probe Abandoned"));
    ASSERT_NE(asset, nullptr);
    probe->hold();
    QFuture<Results> abandoned = asset->render(tagged(1), nullptr);
    ASSERT_TRUE(probe->waitForComputes(1));
    // Cancels the future itself and not an AsyncController, so the filter is given no sign to
    // stop.
    abandoned.cancel();
    // Canceling only marks a QFuture; it finishes when the evaluation behind it ends, and that one
    // is still held.
    EXPECT_FALSE(abandoned.isFinished());
    const QFuture<Results> next = asset->render(tagged(2), nullptr);
    probe->release();
    ASSERT_TRUE(waitFor(abandoned) && waitFor(next));
    // The evaluation ran to its end; its results were not stored.
    EXPECT_TRUE(abandoned.isCanceled());
    EXPECT_EQ(abandoned.resultCount(), 0);
    // Two computes, so the abandoned request did not keep the next one from running.
    EXPECT_EQ(probe->calls().size(), 2u);
    EXPECT_EQ(resultValue(next), 2.0f);
}

TEST_F(Evaluation, ImageValuesReachComputeAsTheSurfacesOfTheirAssetOrTheirOwn)
{
    Tev::SimpleAssets::registerVersionedImageType();
    ProbeFilter* probe = registerProbe(QStringLiteral("Probe Images"));
    CppFilterAsset* asset = library.filterAsset(QStringLiteral("Probe Images"));
    Tev::SimpleAssets::ImageAsset* photo = library.insert(Tev::Test::dataPath(QStringLiteral("kir/photo_rgb8.png")));
    ASSERT_TRUE(asset && photo);

    // A painted surface held by the image, edited on the GPU since its CPU copy.
    const CrucSurfaceSPtr painted = FiltersTest::floatSurface(1, 1, Tev::Surfaces::PF_LUM32F, {0.5f},
                                                              FiltersTest::builtInUsage("roughness"));
    ASSERT_TRUE(waitFor(Tev::RenderableBase::SurfaceFactory::uploadSurfacesToGPU({painted})));
    *reinterpret_cast<float*>(painted->getCPUSurface().data()) = 0.9f; // stale
    // The surface now has 0.5 on the GPU and 0.9 on the CPU. It still reports a CPU copy, so the
    // dirty mark is what tells that this copy is out of date.
    Tev::SimpleAssets::VersionedImage held(painted, 3);
    held.markDirty();

    RenderParameters parameters = tagged(4);
    // The two forms an image value can take: this one refers to an image asset, whose surface has
    // to be obtained first, while the next one holds its surface directly.
    parameters.tweaks.insert(0, QVariant::fromValue(Tev::SimpleAssets::VersionedImage(photo->ownReference(), 1)));
    parameters.tweaks.insert(1, QVariant::fromValue(held));
    const QFuture<Results> future = asset->render(parameters, nullptr);
    ASSERT_TRUE(waitFor(future));
    EXPECT_EQ(resultValue(future), 4.0f);
    const std::vector<ProbeCall> calls = probe->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].inputUids, (std::vector<uint32_t>{0, 1}));
    // Both forms were resolved to a surface; neither reached compute as an empty input.
    EXPECT_TRUE(calls[0].emptyInputUids.empty());
    EXPECT_EQ(calls[0].inputsOnCpu, (std::vector<bool>{true, true}));
    // The held surface's stale CPU copy was dropped and read back from the GPU.
    EXPECT_TRUE(painted->isCPU());
    // Searched for instead of indexed, as firstValues follows the iteration order of the inputs.
    // Had the stale copy been used, 0.9 would stand in its place.
    EXPECT_NE(std::find(calls[0].firstValues.begin(), calls[0].firstValues.end(), 0.5f), calls[0].firstValues.end());
    // The refresh happened in the very surface the image holds, not in a copy made for compute.
    EXPECT_EQ(*reinterpret_cast<const float*>(painted->getCPUSurface().data()), 0.5f);
}

TEST_F(Evaluation, RequestsFromSeveralThreadsRunOneAtATimeAndEachGetsItsOwnAnswer)
{
    ProbeFilter* probe = registerProbe(QStringLiteral("Probe Threads"));
    CppFilterAsset* asset = library.filterAsset(QStringLiteral("Probe Threads"));
    Tev::SimpleAssets::ImageAsset* photo = library.insert(Tev::Test::dataPath(QStringLiteral("kir/photo_rgb8.png")));
    ASSERT_TRUE(asset && photo);
    constexpr int threadCount = 4, perThread = 12;
    // Sized in advance to 4 × 12 = 48 slots. Each thread writes only the slots of its own tags, so
    // the vector needs no lock as long as it does not grow.
    std::vector<QFuture<Results>> futures(threadCount * perThread);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            // t is captured by value because the loop variable changes while the threads start.
            for (int i = 0; i < perThread; ++i) {
                // Unique over all threads: thread 2 with i = 5 gets 2 × 12 + 5 = 29. As 29 % 3 is
                // 2, that request names the photo and has to fail.
                const int tag = t * perThread + i;
                // Every third request names an asset that is no filter.
                const Tev::Assets::AssetReference* reference = tag % 3 == 2 ? photo->ownReference() : asset->ownReference();
                futures[std::size_t(tag)] = FilterEvaluationManager::instance().requestEvaluation(
                    reference, 10, tagged(tag).tweaks, nullptr, 0, nullptr);
            }
        });
    // Joined before any future is read, so every slot has been written by then.
    for (std::thread& thread : threads)
        thread.join();
    for (const QFuture<Results>& future : futures)
        ASSERT_TRUE(waitFor(future));
    EXPECT_TRUE(Tev::Test::waitUntil([] { return !FilterEvaluationManager::instance().isBusy(); }));
    int evaluated = 0;
    for (int tag = 0; tag < threadCount * perThread; ++tag) {
        if (tag % 3 == 2) {
            // A reference to an asset of another type ends canceled and does not disturb its
            // neighbours.
            EXPECT_TRUE(futures[std::size_t(tag)].isCanceled()) << tag;
            continue;
        }
        ++evaluated;
        // Each future must carry the tag of its own slot; a mix-up between threads would show as
        // another number.
        EXPECT_EQ(resultValue(futures[std::size_t(tag)]), float(tag)) << tag;
    }
    // Of the tags 0 to 47, the 16 from 2 to 47 in steps of 3 are refused, so 32 computes are
    // expected, one per remaining request.
    EXPECT_EQ(int(probe->calls().size()), evaluated);
    // The short sleep in compute gives an overlapping evaluation time to be counted; a maximum of
    // 1 means that none entered.
    EXPECT_EQ(probe->mostComputesAtOnce(), 1);
}
