// Load lockers and the load-locker cache: lock counting of copies and moves,
// assignment, the most-recently-used bound and its signals.
#include "AssetsTestSupport.h"

#include "assets/AssetDatabaseController.h"
#include "assets/AssetDatabaseService.h"
#include "assets/LoadLocker.h"
#include "assets/LoadLockerCache.h"

#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using Tev::Assets::LoadLocker;
using Tev::Assets::LoadLockerCache;
using Tev::AssetsTest::SwatchAsset;
using Tev::AssetsTest::SwatchLibrary;

const QStringList swatches{"brick", "moss", "slate", "sand", "rust", "ice"};

// Assets locked loaded while the service's own cache keeps nothing, so the
// counts seen are those of the lockers made here.
class LockerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        library.service().loadLockerCache()->setMaxSize(0);
        for (const QString& name : swatches)
            assets.push_back(library.insert(name));
    }
    LoadLocker lock(int index) { return assets[std::size_t(index)]->lockLoaded(); }
    int count(int index) const { return assets[std::size_t(index)]->loadLockCount(); }

    SwatchLibrary library;
    std::vector<SwatchAsset*> assets;
};

TEST_F(LockerTest, CopiesCountMovesHandOver)
{
    LoadLocker first = lock(0);
    EXPECT_EQ(first.asset(), assets[0]);
    EXPECT_EQ(count(0), 1);
    {
        LoadLocker copy(first);
        EXPECT_EQ(count(0), 2);
        LoadLocker moved(std::move(copy));
        EXPECT_EQ(count(0), 2);
        EXPECT_EQ(copy.asset(), nullptr);
        EXPECT_EQ(moved, first);
    }
    EXPECT_EQ(count(0), 1);
    LoadLocker empty;
    EXPECT_EQ(empty.asset(), nullptr);
    EXPECT_NE(empty, first);
}

TEST_F(LockerTest, AssignmentReleasesTheOldAssetOnly)
{
    LoadLocker a = lock(0);
    LoadLocker a2 = lock(0);
    LoadLocker b = lock(1);
    EXPECT_EQ(count(0), 2);
    a2 = a; // same asset: nothing changes
    EXPECT_EQ(count(0), 2);
    b = a; // B released, A locked once more
    EXPECT_EQ(count(1), 0);
    EXPECT_EQ(count(0), 3);
    LoadLocker c = lock(2);
    c = std::move(a2); // C released, the count of A moves
    EXPECT_EQ(count(2), 0);
    EXPECT_EQ(count(0), 3);
    EXPECT_EQ(a2.asset(), nullptr);
    c = LoadLocker(); // an empty locker empties the target
    EXPECT_EQ(c.asset(), nullptr);
    EXPECT_EQ(count(0), 2);
}

TEST_F(LockerTest, LastLockerGoingUnloadsInTheBackground)
{
    {
        LoadLocker locker = lock(0);
        EXPECT_TRUE(assets[0]->isLoaded());
        EXPECT_EQ(assets[0]->imageSize(), QSize(8, 6));
    }
    EXPECT_FALSE(assets[0]->isLoaded());
    EXPECT_TRUE(assets[0]->debugString().endsWith(QStringLiteral(";unloaded")));
    EXPECT_TRUE(Tev::Test::waitUntil([&] { return assets[0]->unloads.load() == 1; }));
    EXPECT_EQ(assets[0]->imageSize(), QImage().size());
}

TEST_F(LockerTest, CacheKeepsTheMostRecentDistinctAssets)
{
    LoadLockerCache cache;
    EXPECT_EQ(cache.maxSize(), -1);
    cache.setMaxSize(5);
    QSignalSpy content(&cache, &LoadLockerCache::contentChanged);
    for (int i = 0; i < 6; ++i)
        cache.addLocker(lock(i));
    EXPECT_EQ(content.count(), 6);
    // The first asset was evicted: its only lock went and it unloads.
    EXPECT_EQ(count(0), 0);
    EXPECT_FALSE(assets[0]->isLoaded());
    EXPECT_TRUE(Tev::Test::waitUntil([&] { return assets[0]->unloads.load() == 1; }));
    for (int i = 1; i < 6; ++i) {
        EXPECT_EQ(count(i), 1) << i;
        EXPECT_TRUE(assets[std::size_t(i)]->isLoaded()) << i;
    }
    const QStringList lines = cache.contentText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("moss [Tev::AssetsTest::SwatchAsset] @ AssetReference;id=")));

    // Adding a cached asset again moves it to the newest end; its count stays.
    cache.addLocker(lock(1));
    EXPECT_EQ(count(1), 1);
    EXPECT_TRUE(cache.contentText().split(QLatin1Char('\n'), Qt::SkipEmptyParts).last().startsWith("moss "));
    cache.addLocker(lock(0));
    EXPECT_EQ(count(2), 0); // slate was now the oldest
    EXPECT_EQ(count(1), 1);
}

TEST_F(LockerTest, BoundChangesAndTheirSignals)
{
    LoadLockerCache cache;
    QSignalSpy bound(&cache, &LoadLockerCache::maxSizeChanged);
    QSignalSpy content(&cache, &LoadLockerCache::contentChanged);
    for (int i = 0; i < 3; ++i)
        cache.addLocker(lock(i));
    EXPECT_EQ(cache.contentText().count(QLatin1Char('\n')), 3); // unbounded before the first bound
    cache.setMaxSize(2);
    EXPECT_EQ(bound.count(), 1);
    EXPECT_EQ(count(0), 0);
    cache.setMaxSize(2);
    cache.setMaxSize(-3);
    EXPECT_EQ(bound.count(), 1);
    EXPECT_EQ(cache.maxSize(), 2);
    cache.setMaxSize(0);
    EXPECT_EQ(cache.contentText(), QString());
    EXPECT_EQ(count(1) + count(2), 0);
    const int before = content.count();
    cache.addLocker(lock(3));
    EXPECT_EQ(content.count(), before + 1);
    EXPECT_EQ(count(3), 0);
    EXPECT_EQ(cache.property("maxSize").toInt(), 0);
}

// Assets are locked from loading threads; the interface's receivers of the
// cache live on the main thread and must get the signals there, delivered by
// the cache itself (a signal queued by Qt to a receiver that the main thread
// is destroying meanwhile outlives it).
TEST_F(LockerTest, SignalsOfChangesMadeOnOtherThreadsComeOnTheCachesThread)
{
    LoadLockerCache cache;
    std::vector<QThread*> contentThreads;
    std::vector<QThread*> boundThreads;
    QObject::connect(&cache, &LoadLockerCache::contentChanged, &cache,
                     [&] { contentThreads.push_back(QThread::currentThread()); }, Qt::DirectConnection);
    QObject::connect(&cache, &LoadLockerCache::maxSizeChanged, &cache,
                     [&] { boundThreads.push_back(QThread::currentThread()); }, Qt::DirectConnection);
    std::thread loader([&] {
        for (int i = 0; i < 3; ++i)
            cache.addLocker(lock(i));
        cache.setMaxSize(2);
    });
    loader.join();
    EXPECT_TRUE(contentThreads.empty());
    ASSERT_TRUE(Tev::Test::waitUntil([&] { return !contentThreads.empty() && !boundThreads.empty(); }));
    for (QThread* thread : contentThreads)
        EXPECT_EQ(thread, QThread::currentThread());
    ASSERT_EQ(boundThreads.size(), 1u);
    EXPECT_EQ(boundThreads.front(), QThread::currentThread());
    EXPECT_EQ(cache.maxSize(), 2);
    // A change made here is told at once, as before.
    cache.addLocker(lock(3));
    EXPECT_EQ(contentThreads.back(), QThread::currentThread());
}

TEST_F(LockerTest, ClearReleasesSilentlyAndEmptyLockersDescribeAsNull)
{
    LoadLockerCache cache;
    QSignalSpy content(&cache, &LoadLockerCache::contentChanged);
    cache.addLocker(LoadLocker());
    EXPECT_EQ(cache.contentText(), QStringLiteral("null\n"));
    cache.addLocker(lock(4));
    const int signals_ = content.count();
    cache.clear();
    EXPECT_EQ(content.count(), signals_);
    EXPECT_EQ(count(4), 0);
    EXPECT_EQ(cache.contentText(), QString());
}

TEST_F(LockerTest, LockersOfADestroyedAssetReleaseNothing)
{
    SwatchAsset* temporary = library.create(QStringLiteral("coal"));
    LoadLocker locker(temporary); // made directly: the asset's count is 1
    EXPECT_EQ(temporary->loadLockCount(), 1);
    library.service().controller()->unregisterAsset(temporary);
    delete temporary;
    EXPECT_EQ(locker.asset(), nullptr);
}

// Lockers let go on another thread while their asset is destroyed on this
// one (a render's steps end on pool threads while Quit destroys the
// library): none may reach the asset once its destruction has begun, which
// the sanitizer build reports as a use after free.
TEST_F(LockerTest, LockersLetGoWhileTheAssetIsDestroyedReachNothingFreed)
{
    // Enough lockers that their release spans the whole destruction.
    for (int round = 0; round < 20; ++round) {
        SwatchAsset* temporary = library.create(QStringLiteral("coal"));
        std::vector<LoadLocker> lockers(20000, LoadLocker(temporary));
        ASSERT_EQ(temporary->loadLockCount(), 20000);
        std::atomic<bool> go{false};
        std::thread releaser([&] {
            while (!go.load())
                std::this_thread::yield();
            // The newest first: the destruction reaches them last.
            for (auto locker = lockers.rbegin(); locker != lockers.rend(); ++locker)
                *locker = LoadLocker();
        });
        library.service().controller()->unregisterAsset(temporary);
        go = true;
        delete temporary;
        releaser.join();
        for (const LoadLocker& locker : lockers)
            ASSERT_EQ(locker.asset(), nullptr);
    }
}

} // namespace
