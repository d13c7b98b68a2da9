// Assets: the load protocol (synchronous and asynchronous locks, unloads in
// the background, failing loads, concurrent lockers), identity, texts and
// children discovery.
#include "AssetsTestSupport.h"

#include "assets/AssetDatabase.h"
#include "assets/AssetDatabaseService.h"
#include "assets/LoadLockerCache.h"
#include "assets/MetaData.h"

#include "core/files/FileUtils.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QThreadPool>
#include <QUrl>
#include <QUnhandledException>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

using Tev::Assets::LoadLocker;
using Tev::AssetsTest::SwatchAsset;
using Tev::AssetsTest::SwatchLibrary;
using Tev::Test::waitUntil;

// Gives the parent the swatches moss and ice to discover; the returned list
// records the children its discovery makes.
std::shared_ptr<SwatchAsset::MadeChildren> discoversMossAndIce(SwatchAsset* parent)
{
    parent->childFiles = QStringList{Tev::AssetsTest::swatchPath(QStringLiteral("moss")),
                                     Tev::AssetsTest::swatchPath(QStringLiteral("ice"))};
    const auto made = std::make_shared<SwatchAsset::MadeChildren>();
    parent->madeChildren = made;
    return made;
}

class AssetLoading : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without cached lockers an asset unloads as soon as the test lets go.
        library.service().loadLockerCache()->setMaxSize(0);
        asset = library.insert(QStringLiteral("brick"));
    }

    bool finished(QFuture<LoadLocker> future) { return waitUntil([&] { return future.isFinished(); }); }

    SwatchLibrary library;
    SwatchAsset* asset = nullptr;
};

TEST_F(AssetLoading, TwoAsynchronousLocksShareOneLoad)
{
    asset->loadMilliseconds = 100;
    QFuture<LoadLocker> first = asset->loadAndLockAsync();
    QFuture<LoadLocker> second = asset->loadAndLockAsync();
    EXPECT_TRUE(first == second);
    EXPECT_TRUE(asset->isLoading());
    ASSERT_TRUE(finished(first));
    EXPECT_EQ(asset->loads.load(), 1);
    EXPECT_EQ(first.result().asset(), asset);
    EXPECT_TRUE(asset->isLoaded());
    EXPECT_EQ(asset->imageSize(), QSize(8, 6));

    // Loaded now: a ready future, no second load.
    QFuture<LoadLocker> third = asset->loadAndLockAsync();
    EXPECT_TRUE(third.isFinished());
    EXPECT_EQ(third.result().asset(), asset);
    EXPECT_EQ(asset->loads.load(), 1);
}

TEST_F(AssetLoading, SynchronousLockWaitsForTheRunningAsynchronousLoad)
{
    asset->loadMilliseconds = 200;
    QFuture<LoadLocker> pending = asset->loadAndLockAsync();
    const LoadLocker locker = asset->lockLoaded();
    EXPECT_EQ(locker.asset(), asset);
    EXPECT_EQ(asset->loads.load(), 1);
    EXPECT_TRUE(asset->isLoaded());
    ASSERT_TRUE(finished(pending));
}

TEST_F(AssetLoading, TemporaryAssetLoadsButGivesAnEmptyLocker)
{
    SwatchAsset* temporary = library.create(QStringLiteral("moss"));
    EXPECT_TRUE(temporary->isTemporary());
    {
        const LoadLocker locker = temporary->lockLoaded();
        EXPECT_EQ(locker.asset(), nullptr);
    }
    EXPECT_EQ(temporary->loadLockCount(), 0);
    EXPECT_TRUE(temporary->isLoaded());
    EXPECT_EQ(temporary->loads.load(), 1);
    library.service().deleteAsset(temporary);
}

TEST_F(AssetLoading, ReleasingTheLastLockUnloadsInTheBackground)
{
    asset->unloadMilliseconds = 100;
    {
        const LoadLocker locker = asset->lockLoaded();
        const LoadLocker copy = locker;
        EXPECT_EQ(asset->loadLockCount(), 2);
    }
    EXPECT_FALSE(asset->isLoaded());
    EXPECT_TRUE(asset->debugString().endsWith(QStringLiteral(";unloaded")));
    EXPECT_TRUE(waitUntil([&] { return asset->unloads.load() == 1; }));
    EXPECT_EQ(asset->imageSize(), QImage().size());
}

// The application object drops its pending events when it is destroyed; a
// locker they hold then lets go when no pool may start an unload any more.
TEST_F(AssetLoading, ALockerLetGoWhileTheApplicationIsDestroyedStartsNoUnload)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto locker = std::make_shared<LoadLocker>(asset->lockLoaded());
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [locker] {}, Qt::QueuedConnection);
            locker.reset();
            SwatchAsset* const watched = asset;
            // The child ends here, so the object on main's stack is destroyed once.
            QCoreApplication::instance()->~QCoreApplication();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::_Exit(watched->unloads.load() == 0 && !watched->isLoaded() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(AssetLoading, ALockDuringTheUnloadWaitsForItAndLoadsAgain)
{
    asset->unloadMilliseconds = 300;
    asset->lockLoaded();
    // The unload now runs; this lock must neither block on the asset nor overlap it.
    const LoadLocker locker = asset->lockLoaded();
    EXPECT_EQ(asset->unloads.load(), 1);
    EXPECT_EQ(asset->loads.load(), 2);
    EXPECT_FALSE(asset->overlapSeen.load());
    EXPECT_EQ(asset->imageSize(), QSize(8, 6));
}

TEST_F(AssetLoading, AFailingLoadIsTriedAgainByTheNextLock)
{
    asset->failNextLoads = 1;
    QFuture<LoadLocker> failed = asset->loadAndLockAsync();
    ASSERT_TRUE(finished(failed));
    EXPECT_THROW(failed.waitForFinished(), QUnhandledException);
    EXPECT_FALSE(asset->isLoading());
    EXPECT_FALSE(asset->isLoaded());

    QFuture<LoadLocker> retried = asset->loadAndLockAsync();
    EXPECT_FALSE(retried == failed);
    ASSERT_TRUE(finished(retried));
    EXPECT_EQ(retried.result().asset(), asset);
    EXPECT_EQ(asset->loads.load(), 2);
    retried = QFuture<LoadLocker>();
    failed = QFuture<LoadLocker>();

    // The synchronous path reports the failure to its caller the same way.
    EXPECT_TRUE(waitUntil([&] { return !asset->isLoaded() && asset->unloads.load() == 1; }));
    asset->failNextLoads = 1;
    EXPECT_THROW(asset->lockLoaded(), std::runtime_error);
    EXPECT_FALSE(asset->isLoading());
    EXPECT_EQ(asset->lockLoaded().asset(), asset);
    EXPECT_EQ(asset->loads.load(), 4);
}

TEST_F(AssetLoading, ConcurrentLockersNeverOverlapLoadAndUnload)
{
    asset->unloadMilliseconds = 1;
    std::vector<std::thread> workers;
    std::atomic<int> badLocks{0};
    for (int t = 0; t < 6; ++t) {
        workers.emplace_back([this, t, &badLocks] {
            for (int i = 0; i < 150; ++i) {
                LoadLocker locker;
                if ((i + t) % 3 == 0) {
                    QFuture<LoadLocker> future = asset->loadAndLockAsync();
                    locker = future.result();
                } else {
                    locker = asset->lockLoaded();
                }
                if (locker.asset() != asset || !asset->isLoaded() || asset->loadLockCount() < 1)
                    ++badLocks;
            }
        });
    }
    // The main thread locks too, turning the event loop while it waits.
    for (int i = 0; i < 100; ++i) {
        const LoadLocker locker = asset->lockLoaded();
        if (locker.asset() != asset || !asset->isLoaded())
            ++badLocks;
    }
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(badLocks.load(), 0);
    EXPECT_FALSE(asset->overlapSeen.load());
    EXPECT_TRUE(waitUntil([&] { return asset->loadLockCount() == 0 && asset->loads.load() == asset->unloads.load(); }));
    EXPECT_FALSE(asset->isLoaded());
}

// An asset deleted, or whose database goes, while its load or unload runs on
// the pool: the work ends on the whole asset, before any part of it is
// destroyed, whichever subclass it is (the swatch does nothing of its own).
TEST(AssetDestruction, BackgroundWorkEndsWhileTheAssetIsWhole)
{
    enum class Work { Load, Unload };
    enum class End { DeleteAsset, CloseDatabase, ResetDatabase };
    const struct Case {
        const char* name;
        Work work;
        End end;
    } cases[] = {
        {"deleted while loading", Work::Load, End::DeleteAsset},
        {"deleted while unloading", Work::Unload, End::DeleteAsset},
        {"database closed while loading", Work::Load, End::CloseDatabase},
        {"database closed while unloading", Work::Unload, End::CloseDatabase},
        {"database reset while unloading", Work::Unload, End::ResetDatabase},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwatchLibrary library;
        library.service().loadLockerCache()->setMaxSize(0);
        SwatchAsset* asset = library.insert(QStringLiteral("brick"));
        const QPointer<SwatchAsset> watched(asset);
        auto gate = std::make_shared<SwatchAsset::Gate>();
        QFuture<LoadLocker> pending;
        if (c.work == Work::Load) {
            asset->gate = gate;
            pending = asset->loadAndLockAsync();
        } else {
            const LoadLocker locker = asset->lockLoaded();
            asset->gate = gate;
        }
        ASSERT_TRUE(waitUntil([&] { return gate->waiting.load() == 1; }));

        // Opened once the asset's end has begun: only the event loop turned
        // by the waits of that end lets the work through.
        QTimer::singleShot(50, [gate] { gate->held = false; });
        switch (c.end) {
        case End::DeleteAsset:
            library.service().deleteAsset(asset);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            break;
        case End::CloseDatabase:
            library.service().close();
            break;
        case End::ResetDatabase:
            library.service().resetDatabase();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            break;
        }
        EXPECT_TRUE(watched.isNull());
        EXPECT_FALSE(gate->held.load()) << "the asset went without waiting for its work";
        EXPECT_EQ(gate->typeNamesSeen, QStringList{SwatchAsset::typeName()});
        if (c.work == Work::Load) {
            ASSERT_TRUE(waitUntil([&] { return pending.isFinished(); }));
            EXPECT_EQ(pending.result().asset(), nullptr) << "a locker outlived its asset";
        }
    }
}

TEST(Asset, DescriptionAndDebugTexts)
{
    SwatchAsset bare;
    EXPECT_EQ(bare.description(), QStringLiteral("SwatchAsset"));
    EXPECT_EQ(bare.debugString(), QStringLiteral("SwatchAsset;id=<null asset ref>;unloaded"));
    EXPECT_EQ(bare.assetKind(), QStringLiteral("uncategorized"));

    SwatchAsset named;
    named.name = QStringLiteral("Brick wall");
    named.assetExternalFileURL = QUrl::fromLocalFile(QStringLiteral("/scans/brick.png"));
    named.details = QStringList{QStringLiteral("preset=worn")};
    named.initialize(named.assetExternalFileURL.value(), QByteArray(16, '\0'));
    EXPECT_EQ(named.description(),
              QStringLiteral("SwatchAsset;name=\"Brick wall\";file=\"file:///scans/brick.png\";preset=worn"));
    EXPECT_EQ(named.debugString(), named.description() + QStringLiteral(";id=0-0;unloaded"));
    // The reference made by initialize carries the description for logs.
    EXPECT_EQ(named.ownReference()->debugStringOfAsset(), named.description());
    EXPECT_TRUE(named.isTemporary());
}

TEST(Asset, GeneratedIdIsTheContentHashOfAnExistingFile)
{
    SwatchAsset asset;
    asset.initialize(QUrl::fromLocalFile(QStringLiteral("/nonexistent/gone.png")), QByteArray("{kept}"));
    EXPECT_EQ(asset.generateId(), QByteArray("{kept}"));
    EXPECT_FALSE(asset.isExternalFileAvailable());

    const QString path = Tev::AssetsTest::swatchPath(QStringLiteral("sand"));
    asset.assetExternalFileURL = QUrl::fromLocalFile(path);
    const QByteArray id = asset.generateId();
    EXPECT_EQ(id.size(), 16);
    EXPECT_EQ(id, Tev::CrucBase::FileUtils::hashBytes(Tev::AssetsTest::readFile(path)));
    EXPECT_TRUE(asset.isExternalFileAvailable());
}

TEST(Asset, ExternalFileUrlPrefersAnExistingBackup)
{
    SwatchAsset asset;
    const QUrl original = QUrl::fromLocalFile(QStringLiteral("/nonexistent/original.png"));
    asset.assetExternalFileURL = original;
    asset.assetExternalFileBackupURL = QUrl::fromLocalFile(QStringLiteral("/nonexistent/backup.png"));
    EXPECT_EQ(asset.resolveExternalFileUrl(), original);
    const QUrl backup = QUrl::fromLocalFile(Tev::AssetsTest::swatchPath(QStringLiteral("ice")));
    asset.assetExternalFileBackupURL = backup;
    EXPECT_EQ(asset.resolveExternalFileUrl(), backup);

    // A missing file is replaced by the new place; an existing one stays.
    const QUrl moved = QUrl::fromLocalFile(Tev::AssetsTest::swatchPath(QStringLiteral("coal")));
    asset.updateExternalFileUrl(moved);
    EXPECT_EQ(asset.assetExternalFileURL.value(), moved);
    asset.updateExternalFileUrl(original);
    EXPECT_EQ(asset.assetExternalFileURL.value(), moved);
}

TEST(Asset, CloneCopiesFieldsButStartsUnloaded)
{
    SwatchLibrary library;
    library.service().loadLockerCache()->setMaxSize(0);
    SwatchAsset* asset = library.insert(QStringLiteral("rust"));
    asset->hasThumbnail = true;
    const LoadLocker locker = asset->lockLoaded();
    std::unique_ptr<SwatchAsset> copy(qobject_cast<SwatchAsset*>(asset->clone(nullptr)));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name.value(), QStringLiteral("rust"));
    EXPECT_TRUE(copy->hasThumbnail.value());
    EXPECT_TRUE(*copy == *asset);
    EXPECT_NE(copy->ownReference(), asset->ownReference());
    EXPECT_FALSE(copy->isLoaded());
    EXPECT_EQ(copy->loadLockCount(), 0);
}

TEST(AssetDiscovery, ChildrenAreDiscoveredOnceAndInsertedUnderTheParent)
{
    SwatchLibrary library;
    SwatchAsset* parent = library.insert(QStringLiteral("slate"));
    parent->childFiles = QStringList{Tev::AssetsTest::swatchPath(QStringLiteral("moss")),
                                     Tev::AssetsTest::swatchPath(QStringLiteral("ice"))};
    EXPECT_TRUE(parent->discoverChildrenAsync());
    EXPECT_TRUE(parent->discoverChildrenAsync()); // already under way: no second task
    EXPECT_TRUE(parent->isDiscoveringChildren());
    ASSERT_TRUE(waitUntil([&] { return parent->areChildrenDiscovered(); }));
    EXPECT_FALSE(parent->isDiscoveringChildren());
    EXPECT_FALSE(parent->discoverChildrenAsync());

    ASSERT_EQ(parent->children.size(), 2u);
    Tev::Assets::AssetDatabase* database = library.service().getDatabase();
    EXPECT_EQ(database->assets.size(), 3u);
    for (Tev::Assets::AssetReference* reference : parent->children) {
        auto* child = qobject_cast<SwatchAsset*>(library.service().getAsset(reference));
        ASSERT_TRUE(child);
        EXPECT_FALSE(child->isTemporary());
        EXPECT_TRUE(Tev::Assets::AssetReference::equals(child->parentAsset.value(), parent->ownReference()));
        ASSERT_EQ(child->dependencies.size(), 1u);
        EXPECT_TRUE(Tev::Assets::AssetReference::equals(child->dependencies[0], parent->ownReference()));
        EXPECT_TRUE(library.service().hasMetaData(reference));
        // Discovery spreads to the children on later passes.
        EXPECT_TRUE(waitUntil([&] { return child->areChildrenDiscovered(); }));
    }
}

// Children whose insertion had not come round when their parent went (the
// program ended, the parent was deleted) belong to no database: they go
// with the parent, as do children the database refuses.
TEST(AssetDiscovery, ChildrenNotYetInsertedGoWithTheirParent)
{
    SwatchLibrary library;
    SwatchAsset* parent = library.insert(QStringLiteral("slate"));
    const auto made = discoversMossAndIce(parent);
    ASSERT_TRUE(parent->discoverChildrenAsync());
    // The discovery ends in the pool; its insertion waits for this thread's
    // event loop, which does not turn before the parent is gone.
    library.service().threadPool()->waitForDone();
    ASSERT_EQ(made->children.size(), 2u);
    for (const QPointer<Tev::Assets::Asset>& child : made->children)
        ASSERT_FALSE(child.isNull());
    library.service().deleteAsset(parent);
    delete parent;
    for (const QPointer<Tev::Assets::Asset>& child : made->children)
        EXPECT_TRUE(child.isNull());
    // The insertion that was due finds nothing to do.
    QCoreApplication::processEvents();
    EXPECT_EQ(library.service().getDatabase()->assets.size(), 0u);
}

TEST(AssetDiscovery, ChildrenTheDatabaseRefusesAreDeleted)
{
    SwatchLibrary library;
    // The child's id is its file's content hash: that of an asset already there.
    library.insert(QStringLiteral("moss"));
    SwatchAsset* parent = library.insert(QStringLiteral("slate"));
    const auto made = discoversMossAndIce(parent);
    ASSERT_TRUE(parent->discoverChildrenAsync());
    ASSERT_TRUE(waitUntil([&] { return parent->areChildrenDiscovered(); }));
    ASSERT_EQ(made->children.size(), 2u);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(made->children[0].isNull());
    ASSERT_FALSE(made->children[1].isNull());
    ASSERT_EQ(parent->children.size(), 1u);
    EXPECT_EQ(library.service().getAsset(parent->children[0]), made->children[1].data());
}

TEST(AssetDiscovery, RecursiveDiscoveryRunsOnTheCallingThread)
{
    SwatchLibrary library;
    SwatchAsset* parent = library.insert(QStringLiteral("sand"));
    parent->childFiles = QStringList{Tev::AssetsTest::swatchPath(QStringLiteral("coal"))};
    parent->discoverChildrenRecursively();
    EXPECT_TRUE(parent->areChildrenDiscovered());
    ASSERT_EQ(parent->children.size(), 1u);
    Tev::Assets::Asset* child = library.service().getAsset(parent->children[0]);
    ASSERT_TRUE(child);
    EXPECT_TRUE(child->areChildrenDiscovered());
    parent->discoverChildrenRecursively(); // discovered: nothing more
    EXPECT_EQ(parent->children.size(), 1u);
}

} // namespace

// The service drops the queued work of its pool as it closes. A discovery
// dropped before it ran holds its asset no more: the asset is free to go, and
// to be discovered again.
TEST(AssetDiscovery, ADiscoveryDroppedFromThePoolReleasesItsAsset)
{
    SwatchLibrary library;
    SwatchAsset* parent = library.insert(QStringLiteral("slate"));
    parent->childFiles = QStringList{Tev::AssetsTest::swatchPath(QStringLiteral("moss"))};
    QThreadPool* pool = library.service().threadPool();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    std::atomic<bool> held{true};
    pool->start([&held] {
        while (held)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ASSERT_TRUE(parent->discoverChildrenAsync());
    pool->clear();
    held = false;
    pool->waitForDone();
    pool->setMaxThreadCount(threads);

    EXPECT_FALSE(parent->isDiscoveringChildren());
    ASSERT_TRUE(parent->discoverChildrenAsync());
    ASSERT_TRUE(waitUntil([&] { return parent->areChildrenDiscovered(); }));
    EXPECT_EQ(parent->children.size(), 1u);
}
