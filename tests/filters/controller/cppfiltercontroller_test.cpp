// The built-in filter controller and the filter assets over a temporary
// asset database: one filter object per name made on first use, the mute
// filter of unknown names, creators replaced without losing the object,
// the assets registration makes or finds, availability across a reload and
// a clone, and shutdown waiting for the evaluation that still runs.
#include "FiltersTestKit.h"

#include "filters/base/MockMuteFilter.h"
#include "filters/controller/CppFilterAsset.h"
#include "filters/controller/CppFilterController.h"
#include "filters/normalintegration/NormalIntegrationFilter.h"

#include "sorbex/filters/FilterManager.h"

#include "assets/AssetReference.h"
#include "data/objects/ScopedOptionInhibitor.h"
#include "data/serialization/ClassRegistry.h"
#include "renderablebase/descriptions/RenderableIODesc.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using FiltersTest::FilterLibrary;
using FiltersTest::ProbeFilter;
using Tev::CppFilters::CppFilterController;
using Tev::Filters::CppFilterAsset;
using Tev::Filters::FilterBase;

namespace {

// A creator that counts its calls.
struct CountingCreator {
    // Shared with the closures made from it, so the count outlives a temporary CountingCreator
    // whose creator is still registered.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    CppFilterController::Creator creator(bool materialFilter = true) const
    {
        // Copied to a local first: capturing the member directly would capture this, which may be
        // gone when the controller calls the creator.
        auto counter = calls;
        return [counter, materialFilter]() -> FilterBase* {
            ++*counter;
            return new ProbeFilter(materialFilter);
        };
    }
};

// Puts an asset into the database under the id of a filter name without involving a controller, as
// if it had been stored earlier. Null if the reference yields no CppFilterAsset, so callers check
// the result.
CppFilterAsset* makeStoredAsset(FilterLibrary& library, const QString& filterName, const QString& displayName)
{
    int status = -1;
    Tev::Assets::AssetReference* reference =
        library.service().getOrCreateReference(CppFilterAsset::idOf(filterName), CppFilterAsset::typeName(), &status);
    EXPECT_EQ(status, 0);
    auto* asset = qobject_cast<CppFilterAsset*>(library.service().getAsset(reference));
    if (!asset)
        return nullptr;
    asset->name = displayName;
    // The filter field is read-only and assigning it throws; the inhibitor lifts that for this
    // asset until the function returns.
    const Tev::Data::ScopedOptionInhibitor inhibitor(asset, Tev::Data::ScopedOptionInhibitor::ReadOnly);
    asset->filter = filterName;
    return asset;
}

} // namespace

TEST(CppFilterController, EachNameHasOneFilterObjectMadeOnItsFirstUse)
{
    FilterLibrary library;
    CppFilterController controller;
    CountingCreator first;
    controller.registerFilter(QStringLiteral("Probe"), first.creator());
    // Registering only stores the creator; the first create calls it.
    EXPECT_EQ(*first.calls, 0);
    EXPECT_TRUE(controller.isRegistered(QStringLiteral("Probe")));
    EXPECT_FALSE(controller.isRegistered(QStringLiteral("probe")));

    FilterBase* made = controller.create(QStringLiteral("Probe"));
    ASSERT_NE(dynamic_cast<ProbeFilter*>(made), nullptr);
    EXPECT_EQ(controller.create(QStringLiteral("Probe")), made);
    EXPECT_EQ(*first.calls, 1);

    // A new creator for the name: the object made already stays the one.
    CountingCreator second;
    // The new creator takes the place of the old one but is not needed while an object for the
    // name exists, so its count stays 0 here and reaches 1 only after the shutdown below.
    controller.registerFilter(QStringLiteral("Probe"), second.creator());
    EXPECT_EQ(controller.create(QStringLiteral("Probe")), made);
    EXPECT_EQ(*second.calls, 0);
    EXPECT_EQ(controller.instanceCount(), 1u);
    // Registering a name twice lists it once.
    EXPECT_EQ(controller.registeredFilterNames(), std::vector<QString>{QStringLiteral("Probe")});

    // After shutdown the creators stay and the next use makes a new object.
    controller.shutdown();
    // The object behind made is gone from here on, so the check below goes by type and by the
    // creator's count, not by address: a new object could be placed at the old one.
    EXPECT_EQ(controller.instanceCount(), 0u);
    EXPECT_TRUE(controller.isRegistered(QStringLiteral("Probe")));
    EXPECT_NE(dynamic_cast<ProbeFilter*>(controller.create(QStringLiteral("Probe"))), nullptr);
    EXPECT_EQ(*second.calls, 1);
}

TEST(CppFilterController, AnUnregisteredNameGetsTheMuteFilter)
{
    FilterLibrary library;
    CppFilterController controller;
    FilterBase* mute = controller.create(QStringLiteral("Nobody"));
    ASSERT_NE(dynamic_cast<Tev::Filters::MockMuteFilter*>(mute), nullptr);
    // Unknown names share a single mute object rather than getting one each.
    EXPECT_EQ(controller.create(QStringLiteral("Someone else")), mute);
    EXPECT_EQ(mute->getIODesc().inputs.size(), 0u);
    EXPECT_EQ(mute->getIODesc().outputs.size(), 0u);
    EXPECT_EQ(mute->getIODesc().parameters.size(), 0u);
    const Tev::RenderableBase::Results inputs{
        {0, FiltersTest::floatSurface(1, 1, Tev::Surfaces::PF_LUM32F, {1.0f}, FiltersTest::builtInUsage("normal"))}};
    // The mute filter ignores its inputs: even a valid surface gives an empty result.
    EXPECT_TRUE(mute->compute(inputs).empty());
    // The mute object is not counted as an instance, as it belongs to no registered name.
    EXPECT_EQ(controller.instanceCount(), 0u);

    // A creator that makes nothing leaves the name mute, and is asked again.
    int calls = 0;
    controller.registerFilter(QStringLiteral("Broken"), [&calls]() -> FilterBase* {
        ++calls;
        return nullptr;
    });
    EXPECT_EQ(controller.create(QStringLiteral("Broken")), mute);
    EXPECT_EQ(controller.create(QStringLiteral("Broken")), mute);
    // A null from the creator is not remembered: two uses make two calls, so a creator that fails
    // once can still succeed later.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(controller.instanceCount(), 0u);
}

TEST(CppFilterController, RegistrationMakesTheAssetOnceAndListsItWithTheFilterManager)
{
    FilterLibrary library;
    CppFilterController controller;
    CountingCreator creator;
    controller.registerFilter(QStringLiteral("Probe Made"), creator.creator());
    CppFilterAsset* asset = library.filterAsset(QStringLiteral("Probe Made"));
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->ownReference()->id(), QByteArray("filter://Probe Made"));
    EXPECT_EQ(asset->name.value(), QStringLiteral("Probe Made"));
    EXPECT_EQ(asset->filterName(), QStringLiteral("Probe Made"));
    EXPECT_TRUE(asset->isAvailable());
    EXPECT_EQ(asset->assetTypeName(), QStringLiteral("Tev::Filters::CppFilterAsset"));
    EXPECT_EQ(asset->assetKind(), QStringLiteral("filter"));
    EXPECT_EQ(asset->debugInfo(), QStringList{QStringLiteral("filterName=\"Probe Made\"")});
    // The field is read-only to everybody else.
    EXPECT_ANY_THROW(asset->filter = QStringLiteral("Other"));
    // The same asset is reachable by a second way, through the filter manager's list.
    const auto listed = Tev::Sorbex::FilterManager::instance().filters(QStringLiteral("Probe Made"));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.front()->id(), QByteArray("filter://Probe Made"));

    // The filter object is not made for the asset's description.
    EXPECT_EQ(*creator.calls, 0);

    // An asset of the name found in the database keeps what it stores.
    CppFilterAsset* stored = makeStoredAsset(library, QStringLiteral("Probe Kept"), QStringLiteral("Custom label"));
    ASSERT_NE(stored, nullptr);
    {
        const Tev::Data::ScopedOptionInhibitor inhibitor(stored, Tev::Data::ScopedOptionInhibitor::ReadOnly);
        // Differs from the name in the asset's id on purpose of the check: if registration rewrote
        // the field, it would read "Probe Kept" again.
        stored->filter = QStringLiteral("Probe Kept (stored)");
    }
    // Switched off first, so that the availability expected below can come only from the
    // registration.
    stored->setAvailable(false);
    controller.registerFilter(QStringLiteral("Probe Kept"), creator.creator());
    // The lookup goes by the id made from "Probe Kept", so the changed filter field does not hide
    // the asset.
    EXPECT_EQ(library.filterAsset(QStringLiteral("Probe Kept")), stored);
    EXPECT_EQ(stored->name.value(), QStringLiteral("Custom label"));
    EXPECT_EQ(stored->filterName(), QStringLiteral("Probe Kept (stored)"));
    EXPECT_TRUE(stored->isAvailable());
}

TEST(CppFilterAsset, DescriptionMaterialKindAndCloneComeFromTheFilter)
{
    FilterLibrary library;
    // The process-wide controller, not a local one: the asset's description is compared below with
    // the object this controller holds.
    CppFilterController& controller = CppFilterController::instance();
    controller.registerFilter(QStringLiteral("Probe Image"), CountingCreator().creator(false));
    controller.registerFilter(Tev::Filters::NormalIntegrationFilter::filterName(),
                              [] { return new Tev::Filters::NormalIntegrationFilter(); });
    CppFilterAsset* image = library.filterAsset(QStringLiteral("Probe Image"));
    CppFilterAsset* normal = library.filterAsset(QStringLiteral("Normal to Height"));
    ASSERT_TRUE(image && normal);
    // The flag passes through from the filter object, which the creator made with materialFilter
    // false.
    EXPECT_FALSE(image->isMaterialFilter());
    EXPECT_TRUE(normal->isMaterialFilter());
    EXPECT_EQ(normal->ownReference()->id(), QByteArray("filter://Normal to Height"));
    // The filter's own description, not a copy.
    EXPECT_EQ(normal->getIODesc(), &controller.create(QStringLiteral("Normal to Height"))->getIODesc());
    ASSERT_EQ(image->getIODesc()->inputs.size(), 2u);

    // An asset of a name nobody registered: mute, yet it names its filter.
    CppFilterAsset* ghost = makeStoredAsset(library, QStringLiteral("Ghost"), QStringLiteral("Ghost"));
    // The asset exists only through the helper; no creator was registered for its name, so its
    // description is the mute filter's empty one.
    ASSERT_NE(ghost, nullptr);
    EXPECT_EQ(ghost->getIODesc()->inputs.size() + ghost->getIODesc()->outputs.size(), 0u);
    EXPECT_EQ(ghost->debugInfo(), QStringList{QStringLiteral("filterName=\"Ghost\"")});

    // Both values are tried, since a clone that simply started with a fixed availability would
    // match one of them.
    for (bool available : {true, false}) {
        normal->setAvailable(available);
        // Cloned without a parent, so the unique_ptr is the copy's only owner.
        std::unique_ptr<Tev::Data::SerializableData> copy(normal->clone(nullptr));
        auto* asset = qobject_cast<CppFilterAsset*>(copy.get());
        ASSERT_NE(asset, nullptr);
        EXPECT_EQ(asset->isAvailable(), available);
        EXPECT_EQ(asset->filterName(), QStringLiteral("Normal to Height"));
    }
    // The loop ends with false; this puts back the state registration gave.
    normal->setAvailable(true);
}

TEST(CppFilterAsset, StoredAssetsAreAvailableAfterAReloadOnlyWhenTheirNameIsRegistered)
{
    FilterLibrary library;
    // Names stay registered for the process: each run of the test takes new ones.
    static int run = 0;
    // In a repeated run within one process, "Probe Missing 1" would already be registered by the
    // end of the first run and its asset would come back available; the second run uses "Probe
    // Missing 2" instead.
    ++run;
    const QString reloaded = QStringLiteral("Probe Reloaded %1").arg(run);
    const QString missingName = QStringLiteral("Probe Missing %1").arg(run);
    CppFilterController::instance().registerFilter(reloaded, CountingCreator().creator());
    // Stored in the database but not registered, in contrast to the name above.
    ASSERT_NE(makeStoredAsset(library, missingName, QStringLiteral("Missing")), nullptr);
    // Closing and loading rebuilds the assets from what was stored, so they are looked up again
    // afterwards and no earlier pointer is used.
    library.service().close();
    ASSERT_TRUE(library.service().load());

    CppFilterAsset* registered = library.filterAsset(reloaded);
    CppFilterAsset* missing = library.filterAsset(missingName);
    ASSERT_TRUE(registered && missing);
    // Both assets come from the same database; what sets them apart is whether the running process
    // has a creator for the name.
    EXPECT_TRUE(registered->isAvailable());
    EXPECT_FALSE(missing->isAvailable());
    EXPECT_EQ(missing->name.value(), QStringLiteral("Missing"));
    EXPECT_EQ(missing->filterName(), missingName);
    EXPECT_EQ(missing->debugInfo(), QStringList{QStringLiteral("filterName=\"%1\"").arg(missingName)});
    // Registration in this run makes it available again.
    CppFilterController::instance().registerFilter(missingName, CountingCreator().creator());
    // The asset fetched before the registration is changed in place; it need not be looked up
    // again.
    EXPECT_TRUE(missing->isAvailable());
}

TEST(CppFilterAsset, TheTypeIsDeclaredOnceUnderItsNameAndItsOlderName)
{
    FilterLibrary library;
    // The library's constructor has already made the first call.
    Tev::Filters::registerCppFilterAssetType(); // a second run does nothing
    EXPECT_EQ(Tev::Data::getClassVersion(QStringLiteral("Tev::Filters::CppFilterAsset")), 100);
    EXPECT_TRUE(Tev::Assets::AssetDatabaseService::isAssetTypeRegistered(QStringLiteral("Tev::Filters::CppFilterAsset")));
    // An object asked for under the older name is of the present class, so data that carries that
    // name can still be read. The caller owns the new object.
    std::unique_ptr<QObject> made(Tev::Data::newObjectInstance(QStringLiteral("Tev::Filters::v2::CppFilterAsset")));
    EXPECT_NE(qobject_cast<CppFilterAsset*>(made.get()), nullptr);
}

TEST(CppFilterController, ShutdownWaitsForTheRunningEvaluationBeforeDeletingFilters)
{
    FilterLibrary library;
    FiltersTest::RenderEnvironment environment;
    CppFilterController& controller = CppFilterController::instance();
    // Owned by the controller once the creator has handed it over; the raw pointer is valid only
    // until shutdown deletes the filters.
    auto* probe = new ProbeFilter();
    probe->hold();
    controller.registerFilter(QStringLiteral("Probe Shutdown"), [probe] { return probe; });
    CppFilterAsset* asset = library.filterAsset(QStringLiteral("Probe Shutdown"));
    ASSERT_NE(asset, nullptr);
    const QFuture<Tev::RenderableBase::Results> future = asset->render({}, nullptr);
    // From here the evaluation is known to be inside compute and held there, so shutdown meets it
    // running.
    ASSERT_TRUE(probe->waitForComputes(1));
    // The release has to come from another thread, since this one is blocked in shutdown
    // meanwhile. The probe is still alive then, because shutdown waits for the evaluation that
    // uses it.
    std::thread releaser([probe] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        probe->release();
    });
    QElapsedTimer timer;
    timer.start();
    controller.shutdown();
    releaser.join();
    EXPECT_GE(timer.elapsed(), 250);
    // Checked without waiting: shutdown returns only once the evaluation has ended. The single
    // result shows that it was completed and not canceled.
    EXPECT_TRUE(future.isFinished());
    EXPECT_EQ(future.resultCount(), 1);
    EXPECT_EQ(controller.instanceCount(), 0u);
}
