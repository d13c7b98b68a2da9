// The linked collections watcher on real folders: registration through the
// active root, archives that join once they have settled, deleted archives,
// renamed and linked sub-folders of a recursive collection, and a folder that
// goes away.
#include "MaterialUtilsTestKit.h"

#include "assets/materialutils/MaterialUtilsLogger.h"
#include "materialutils/collections/LinkedCollectionsWatcher.h"
#include "materialutils/collections/MaterialCollectionControl.h"

#include "assets/AssetDatabase.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"

#include "support/HangBound.h"
#include "support/LogCapture.h"

#include <QDateTime>
#include <algorithm>
#include <QDir>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Tev::MaterialUtils;
using namespace Tev::MaterialUtils::MaterialCollectionControl;
using MaterialUtilsTest::memberNames;
using MaterialUtilsTest::waitUntil;
using Tev::Assets::CollectionAsset;
using Tev::Assets::LinkedCollectionAsset;

namespace {

class WatchedFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        wood = MaterialUtilsTest::cookedArchive(QStringLiteral("Wood"), 2);
        metal = MaterialUtilsTest::cookedArchive(QStringLiteral("Metal"), 1, 1);
        ASSERT_FALSE(wood.isEmpty() || metal.isEmpty());
        root = folder.path() + QStringLiteral("/linked");
        ASSERT_TRUE(QDir().mkpath(root));
    }
    void TearDown() override { LinkedCollectionsWatcher::destroyInstance(); }

    // An archive written a minute ago, settled already.
    QString placeSettled(const QString& archive, const QString& relative)
    {
        const QString path = QDir(root).filePath(relative);
        EXPECT_TRUE(MaterialUtilsTest::copyArchive(archive, path));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        EXPECT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
        return path;
    }
    LinkedCollectionAsset* linkRoot(bool recursive)
    {
        LinkedCollectionAsset* linked = getOrCreateLinkedCollection(
            library.collection("Local folders"), QStringLiteral("Linked"), QUrl::fromLocalFile(root),
            QStringLiteral("material"), recursive);
        addToActiveLinkedCollections(linked->ownReference());
        return linked;
    }
    static QStringList sorted(QStringList names)
    {
        names.sort();
        return names;
    }
    static QStringList subCollectionNames(const CollectionAsset& collection)
    {
        QStringList names;
        auto* service = Tev::Assets::AssetDatabaseService::instance();
        for (const Tev::Assets::AssetReference* member : collection.collectionAssetAssets)
            if (auto* sub = qobject_cast<LinkedCollectionAsset*>(service->getAsset(member)))
                names << sub->name.value();
        return names;
    }

    MaterialUtilsTest::Library library;
    QTemporaryDir folder;
    QString root;
    QString wood, metal;
};

} // namespace

TEST_F(WatchedFolders, TheActiveRootDecidesWhatIsWatched)
{
    placeSettled(wood, QStringLiteral("wood.vgrar"));
    QFile broken(QDir(root).filePath(QStringLiteral("broken.vgrar")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not an archive");
    broken.close();
    LinkedCollectionAsset* linked = linkRoot(false);
    LinkedCollectionsWatcher::createInstance();
    LinkedCollectionsWatcher* watcher = LinkedCollectionsWatcher::instance();
    ASSERT_NE(watcher, nullptr);
    EXPECT_EQ(watcher->watchedCollections(), QList<LinkedCollectionAsset*>{linked});
    EXPECT_EQ(watcher->watchedFolders(), QStringList{root});
    // The damaged archive adds nothing and stops nothing.
    ASSERT_TRUE(waitUntil([&] { return linked->assetCount() == 2; }));
    EXPECT_EQ(sorted(memberNames(*linked)), (QStringList{"Wood 1", "Wood 2"}));
    EXPECT_TRUE(waitUntil([&] { return !watcher->isRunning(); }));

    // Out of the active set: no longer watched; back in: watched again.
    removeFromActiveLinkedCollections(linked->ownReference());
    EXPECT_TRUE(watcher->watchedCollections().isEmpty());
    EXPECT_TRUE(watcher->watchedFolders().isEmpty());
    addToActiveLinkedCollections(linked->ownReference());
    EXPECT_EQ(watcher->watchedFolders(), QStringList{root});

    // A second watcher takes over from the first.
    LinkedCollectionsWatcher::createInstance();
    EXPECT_NE(LinkedCollectionsWatcher::instance(), nullptr);
    EXPECT_EQ(LinkedCollectionsWatcher::instance()->watchedCollections(), QList<LinkedCollectionAsset*>{linked});
}

TEST_F(WatchedFolders, ACopiedArchiveJoinsOnceItHasSettled)
{
    LinkedCollectionAsset* linked = linkRoot(false);
    LinkedCollectionsWatcher::createInstance();
    ASSERT_TRUE(waitUntil([] { return !LinkedCollectionsWatcher::instance()->isRunning(); }));
    EXPECT_EQ(linked->assetCount(), 0);

    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(MaterialUtilsTest::copyArchive(wood, QDir(root).filePath(QStringLiteral("fresh.vgrar"))));
    EXPECT_FALSE(waitUntil([&] { return linked->assetCount() > 0; }, 5000));
    // Taken once 5 s old, at the try 10 s after it was seen; reading it in
    // takes the rest, which on a loaded machine is many seconds more.
    ASSERT_TRUE(waitUntil([&] { return linked->assetCount() == 2; }, Tev::Test::hangBound(60000)));
    EXPECT_GE(clock.elapsed(), 5000);
}

TEST_F(WatchedFolders, ADeletedArchiveTakesItsMaterialsButNotTheAssets)
{
    const QString woodPath = placeSettled(wood, QStringLiteral("wood.vgrar"));
    placeSettled(metal, QStringLiteral("metal.vgrar"));
    LinkedCollectionAsset* linked = linkRoot(false);
    LinkedCollectionsWatcher::createInstance();
    ASSERT_TRUE(waitUntil([&] { return linked->assetCount() == 3; }));
    const QList<QByteArray> before = MaterialUtilsTest::memberIds(*linked);

    ASSERT_TRUE(QFile::remove(woodPath));
    ASSERT_TRUE(waitUntil([&] { return linked->assetCount() == 1; }));
    EXPECT_EQ(memberNames(*linked), QStringList{"Metal 1"});
    for (const QByteArray& id : before)
        EXPECT_NE(library.service().getAssetById(id), nullptr);
}

TEST_F(WatchedFolders, RecursiveCollectionsFollowTheirSubFolders)
{
    placeSettled(metal, QStringLiteral("metal.vgrar"));
    placeSettled(wood, QStringLiteral("planks/wood.vgrar"));
    // A link back to the folder itself is not a sub-folder.
    ASSERT_TRUE(QFile::link(root, QDir(root).filePath(QStringLiteral("loop"))));
    LinkedCollectionAsset* linked = linkRoot(true);
    LinkedCollectionsWatcher::createInstance();
    LinkedCollectionsWatcher* watcher = LinkedCollectionsWatcher::instance();
    ASSERT_TRUE(waitUntil([&] { return subCollectionNames(*linked) == QStringList{"planks"}; }));
    auto* planks = Tev::Assets::CollectionControl::getSubCollection(linked, QStringLiteral("planks"));
    ASSERT_NE(planks, nullptr);
    // Once in a run beside busy loops the sub-collection did not reach its
    // two materials within the bound: what it and its parent held says why.
    ASSERT_TRUE(waitUntil([&] { return planks->assetCount() == 2; }))
        << "planks: " << memberNames(*planks).join(QStringLiteral(", ")).toStdString()
        << "; sub-collections: " << subCollectionNames(*linked).join(QStringLiteral(", ")).toStdString()
        << "; watcher running: " << watcher->isRunning();
    ASSERT_TRUE(waitUntil([&] { return linked->assetCount() == 2 && !watcher->isRunning(); }));
    EXPECT_EQ(watcher->watchedCollections().size(), 2);

    // The renamed folder is a new sub-collection; the old one goes, unwatched.
    ASSERT_TRUE(QDir(root).rename(QStringLiteral("planks"), QStringLiteral("boards")));
    ASSERT_TRUE(waitUntil([&] { return subCollectionNames(*linked) == QStringList{"boards"}; }));
    auto* boards = Tev::Assets::CollectionControl::getSubCollection(linked, QStringLiteral("boards"));
    ASSERT_NE(boards, nullptr);
    ASSERT_TRUE(waitUntil([&] { return boards->assetCount() == 2 && !watcher->isRunning(); }));
    EXPECT_EQ(planks->assetCount(), 0);
    EXPECT_FALSE(watcher->watchedCollections().contains(qobject_cast<LinkedCollectionAsset*>(planks)));
    EXPECT_TRUE(watcher->watchedFolders().contains(QDir(root).filePath(QStringLiteral("boards"))));
    EXPECT_EQ(sorted(memberNames(*boards)), (QStringList{"Wood 1", "Wood 2"}));
}

TEST_F(WatchedFolders, AMissingFolderEmptiesItsCollectionWithAWarning)
{
    placeSettled(wood, QStringLiteral("wood.vgrar"));
    LinkedCollectionAsset* linked = linkRoot(false);
    LinkedCollectionsWatcher::createInstance();
    ASSERT_TRUE(waitUntil([&] { return linked->assetCount() == 2 && !LinkedCollectionsWatcher::instance()->isRunning(); }));

    Tev::Test::LogCapture log(materialUtilsLogger());
    ASSERT_TRUE(QDir(root).removeRecursively());
    LinkedCollectionsWatcher::instance()->requestSync(linked);
    ASSERT_TRUE(waitUntil([&] { return linked->assetCount() == 0; }));
    const std::string warning = "Tev::MaterialUtils::LinkedCollectionsWatcher::syncCollection(): The folder <" +
                                QUrl::fromLocalFile(root).toString().toStdString() + "> does not exist";
    bool warned = false;
    for (const auto& line : log.lines())
        warned = warned || (line.message == warning && line.severity == Tev::Logger::Warning &&
                            line.tag == "LinkedCollectionsWatcher");
    EXPECT_TRUE(warned);
}

TEST_F(WatchedFolders, RequestsQueueInOrderAndAFolderIsWatchedOnce)
{
    LinkedCollectionAsset* linked = linkRoot(false);
    // A second linked collection of the same folder, under another parent.
    LinkedCollectionAsset* twin = getOrCreateLinkedCollection(library.collection("Elsewhere"), QStringLiteral("Twin"),
                                                              QUrl::fromLocalFile(root), QStringLiteral("material"), false);
    addToActiveLinkedCollections(twin->ownReference());
    Tev::Test::LogCapture log(materialUtilsLogger());
    LinkedCollectionsWatcher::createInstance();
    LinkedCollectionsWatcher* watcher = LinkedCollectionsWatcher::instance();
    EXPECT_EQ(watcher->watchedCollections(), (QList<LinkedCollectionAsset*>{linked, twin}));
    const std::string cannotWatch =
        "Tev::MaterialUtils::LinkedCollectionsWatcher::watchLinkedCollection(): cannot watch folder " + root.toStdString();
    const std::vector<std::string> registered = log.messages();
    EXPECT_EQ(std::count(registered.begin(), registered.end(), cannotWatch), 1);
    ASSERT_TRUE(waitUntil([&] { return !watcher->isRunning(); }));

    // Ten requests: ten synchronisations, one after the other.
    log.clear();
    for (int i = 0; i < 10; ++i)
        watcher->requestSync(linked);
    EXPECT_TRUE(watcher->isRunning());
    ASSERT_TRUE(waitUntil([&] { return !watcher->isRunning(); }));
    const std::string synchronising = "Tev::MaterialUtils::LinkedCollectionsWatcher::syncCollection(): " +
                                      QUrl::fromLocalFile(root).toString().toStdString();
    const std::vector<std::string> synchronised = log.messages();
    EXPECT_EQ(std::count(synchronised.begin(), synchronised.end(), synchronising), 10);

    // A change of the folder reaches the first collection registered for it.
    log.clear();
    placeSettled(wood, QStringLiteral("wood.vgrar"));
    ASSERT_TRUE(waitUntil([&] { return linked->assetCount() == 2; }));
    EXPECT_EQ(twin->assetCount(), 0);
}

// A collection deleted while it waits in the queue is passed over; the
// collections queued behind it are still synchronised.
TEST_F(WatchedFolders, ADeletedCollectionAtTheHeadOfTheQueueLeavesTheOthersQueued)
{
    LinkedCollectionAsset* linked = linkRoot(false);
    const QString otherRoot = folder.path() + QStringLiteral("/other");
    const QString doomedRoot = folder.path() + QStringLiteral("/doomed");
    ASSERT_TRUE(QDir().mkpath(otherRoot));
    ASSERT_TRUE(QDir().mkpath(doomedRoot));
    CollectionAsset* elsewhere = library.collection("Elsewhere");
    LinkedCollectionAsset* other = getOrCreateLinkedCollection(elsewhere, QStringLiteral("Other"),
                                                               QUrl::fromLocalFile(otherRoot), QStringLiteral("material"),
                                                               false);
    LinkedCollectionAsset* doomed = getOrCreateLinkedCollection(
        elsewhere, QStringLiteral("Doomed"), QUrl::fromLocalFile(doomedRoot),
        QStringLiteral("material"), false);
    LinkedCollectionsWatcher::createInstance();
    LinkedCollectionsWatcher* watcher = LinkedCollectionsWatcher::instance();
    ASSERT_TRUE(waitUntil([&] { return !watcher->isRunning(); }));

    Tev::Test::LogCapture log(materialUtilsLogger());
    watcher->requestSync(linked);
    watcher->requestSync(doomed);
    watcher->requestSync(other);
    ASSERT_TRUE(watcher->isRunning());
    library.service().deleteAsset(doomed);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const std::string synchronisingOther = "Tev::MaterialUtils::LinkedCollectionsWatcher::syncCollection(): " +
                                           QUrl::fromLocalFile(otherRoot).toString().toStdString();
    ASSERT_TRUE(waitUntil([&] {
        const std::vector<std::string> messages = log.messages();
        return std::count(messages.begin(), messages.end(), synchronisingOther) == 1;
    }));
    ASSERT_TRUE(waitUntil([&] { return !watcher->isRunning(); }));
}

// Adding archives turns the event loop; a watcher deleted there (the program
// ending, a new library loaded) ends the synchronisation it was in: the
// archives being added still join, the sub-folders it had not reached stay out.
TEST_F(WatchedFolders, AWatcherDeletedWhileItAddsArchivesEndsItsSynchronisation)
{
    placeSettled(metal, QStringLiteral("metal.vgrar"));
    placeSettled(wood, QStringLiteral("wood.vgrar"));
    placeSettled(wood, QStringLiteral("planks/wood.vgrar"));
    LinkedCollectionAsset* linked = linkRoot(true);
    const std::size_t before = library.service().getDatabase()->assets.size();
    LinkedCollectionsWatcher::createInstance();
    // Timers come round between the additions: the watcher goes once the
    // first archive is in the library.
    QTimer deleter;
    deleter.setInterval(0);
    QObject::connect(&deleter, &QTimer::timeout, [&] {
        if (LinkedCollectionsWatcher::instance() && library.service().getDatabase()->assets.size() > before)
            LinkedCollectionsWatcher::destroyInstance();
    });
    deleter.start();
    ASSERT_TRUE(waitUntil([] { return LinkedCollectionsWatcher::instance() == nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return linked->assetCount() == 3; })) << memberNames(*linked).join(',').toStdString();
    EXPECT_EQ(sorted(memberNames(*linked)), (QStringList{"Metal 1", "Wood 1", "Wood 2"}));
    EXPECT_TRUE(subCollectionNames(*linked).isEmpty());
}

// An archive of the folder written again with other bytes (a new version of
// the program's export presets) keeps one member for each of its materials,
// the newer one: when it is added again, and at a start after a program that
// kept the members of both versions, each at every start since.
TEST_F(WatchedFolders, AnArchiveWrittenAgainKeepsOneMemberForEachMaterial)
{
    const QString path = placeSettled(wood, QStringLiteral("wood.vgrar"));
    LinkedCollectionAsset* linked = linkRoot(false);
    LinkedCollectionsWatcher::createInstance();
    ASSERT_TRUE(waitUntil([&] { return linked->assetCount() == 2; }));
    ASSERT_TRUE(waitUntil([] { return !LinkedCollectionsWatcher::instance()->isRunning(); }));
    const QList<QByteArray> olderIds = MaterialUtilsTest::memberIds(*linked);

    QList<SorbexTest::GraphRecipe> graphs;
    for (int i = 1; i <= 2; ++i) {
        SorbexTest::GraphRecipe graph;
        graph.identifier = QStringLiteral("Wood_material_%1").arg(i);
        graph.label = QStringLiteral("Wood %1").arg(i);
        graphs << graph;
    }
    const QString rebuilt = folder.filePath(QStringLiteral("rebuilt.vgrar"));
    ASSERT_TRUE(SorbexTest::cookPackage(QStringLiteral("Package_Wood_rebuilt"), graphs, rebuilt));
    ASSERT_TRUE(QFile::remove(path));
    placeSettled(rebuilt, QStringLiteral("wood.vgrar"));
    addFiles(linked, {QUrl::fromLocalFile(path)}, QRegularExpression(linked->filter.value()), false);
    const auto newerOnly = [&] {
        const QList<QByteArray> ids = MaterialUtilsTest::memberIds(*linked);
        return ids.size() == 2 && !olderIds.contains(ids[0]) && !olderIds.contains(ids[1]);
    };
    EXPECT_TRUE(waitUntil(newerOnly)) << memberNames(*linked).join(", ").toStdString();
    const QList<QByteArray> newer = MaterialUtilsTest::memberIds(*linked);

    for (const QByteArray& id : olderIds)
        Tev::Assets::CollectionControl::addAsset(linked, library.service().getAssetById(id)->ownReference());
    ASSERT_EQ(linked->assetCount(), 4);
    LinkedCollectionsWatcher::createInstance();
    EXPECT_TRUE(waitUntil([&] { return linked->assetCount() == 2; }));
    EXPECT_TRUE(waitUntil([] { return !LinkedCollectionsWatcher::instance()->isRunning(); }));
    EXPECT_EQ(sorted(memberNames(*linked)), (QStringList{"Wood 1", "Wood 2"}));
    EXPECT_EQ(MaterialUtilsTest::memberIds(*linked), newer);
}
