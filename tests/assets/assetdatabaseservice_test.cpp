// The database service on real files in a temporary data folder: insertion
// and its errors, the debounced saves, the reload by a fresh service, an
// unreadable file moved aside, reset and the in-memory service.
#include "AssetsTestSupport.h"

#include "assets/AssetDatabase.h"
#include "assets/AssetDatabaseController.h"
#include "assets/AssetDatabaseService.h"
#include "assets/LoadLockerCache.h"
#include "assets/MetaData.h"
#include "assets/collections/CollectionAsset.h"

#include "core/Exception.h"
#include "core/files/FileUtils.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJSEngine>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>

#include <sys/stat.h>

#include <cstdlib>
#include <thread>

namespace {

using AlreadyPersistent = Tev::Exception::Exception<1, Tev::Exception::ParameterException>;
using UnsupportedType = Tev::Exception::Exception<3, Tev::Exception::Assets::AssetsDatabaseException>;
using NoDatabase = Tev::Exception::Exception<1, Tev::Exception::InternalException>;
using RefusedRegistration = Tev::Exception::Exception<2, Tev::Exception::InternalException>;

using Tev::Assets::AssetDatabaseService;
using Tev::AssetsTest::ScopedDataFolder;
using Tev::AssetsTest::SwatchAsset;
using Tev::AssetsTest::SwatchLibrary;
using Tev::Test::waitUntil;

const QStringList swatches{"brick", "moss", "slate", "sand", "rust", "ice", "coal"};

// Every commit of the save file gives the database file a new inode.
ino_t inodeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

TEST(AssetDatabaseService, AssetsAndMetaDataReloadInOrderThroughAFreshService)
{
    ScopedDataFolder folder;
    const QString path = folder.databasePath();
    ASSERT_FALSE(path.isEmpty());
    QByteArray written;
    QList<QByteArray> ids;
    {
        SwatchLibrary library(true);
        for (const QString& name : swatches) {
            SwatchAsset* asset = library.insert(name);
            // Ids are the content hash of the file the asset was made from.
            const QByteArray expected =
                Tev::CrucBase::FileUtils::hashBytes(Tev::AssetsTest::readFile(Tev::AssetsTest::swatchPath(name)));
            EXPECT_EQ(asset->ownReference()->id(), expected) << name.toStdString();
            EXPECT_EQ(library.service().getMetaData(asset->ownReference())->items.size(), 7u);
            ids << expected;
        }
        library.service().getDatabase()->assets[0]->hasThumbnail = true;
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(path); }, 8000));
        written = Tev::AssetsTest::readFile(path);
    }
    EXPECT_FALSE(written.contains('\n'));
    EXPECT_FALSE(written.contains(": "));
    EXPECT_TRUE(written.startsWith("{\"CrucivelObject\":{\"Fields\":{\"assets\":{\"className\":\"FieldArray\""));

    AssetDatabaseService fresh(true);
    QSignalSpy changed(&fresh, &AssetDatabaseService::databaseChanged);
    ASSERT_TRUE(fresh.load());
    EXPECT_EQ(changed.count(), 1);
    Tev::Assets::AssetDatabase* database = fresh.getDatabase();
    ASSERT_EQ(database->assets.size(), std::size_t(swatches.size()));
    ASSERT_EQ(database->metaDataList.size(), std::size_t(swatches.size()));
    for (int i = 0; i < swatches.size(); ++i) {
        Tev::Assets::Asset* asset = database->assets[std::size_t(i)];
        EXPECT_EQ(asset->name.value(), swatches[i]);
        EXPECT_EQ(asset->ownReference()->id(), ids[i]);
        EXPECT_EQ(asset->ownReference()->scope(), Tev::Assets::AssetReference::Scope::Persistent);
        EXPECT_FALSE(asset->hasThumbnail.value()); // transient: not written
        EXPECT_EQ(asset->parent(), database);
        EXPECT_EQ(fresh.getAssetById(ids[i]), asset);
        EXPECT_EQ(AssetDatabaseService::fromAsset(asset), &fresh);
        Tev::Assets::MetaData* record = database->metaDataList[std::size_t(i)];
        EXPECT_TRUE(Tev::Assets::AssetReference::equals(record->assetRef.value(), asset->ownReference()));
        EXPECT_EQ(record->items.size(), 7u);
    }
    const QString again = folder.path() + QStringLiteral("/again.json");
    Tev::Assets::writeDatabaseFile(*database, QUrl::fromLocalFile(again));
    EXPECT_EQ(Tev::AssetsTest::readFile(again), written);
}

// Save requests and the writes of the database file on one clock. The timers
// never fire early, however loaded the machine, so every write is at least
// 1000 ms after the request before it or 5000 ms after the first request
// since the write before; how late they fire is the scheduler's affair, and
// the test waits for the writes it means instead of bounding them.
class SaveTimeline {
public:
    explicit SaveTimeline(QString path) : m_path(std::move(path)), m_inode(inodeOf(m_path)) { m_clock.start(); }

    // `request` makes one save request; its time is taken before, when the
    // timers can have started at the earliest.
    template <typename Request>
    void request(Request&& request)
    {
        m_requests << m_clock.elapsed();
        request();
    }
    // Events for `milliseconds`, the writes seen on the way.
    void pump(qint64 milliseconds)
    {
        const qint64 end = m_clock.elapsed() + milliseconds;
        while (m_clock.elapsed() < end)
            poll();
    }
    // Events until a write after the last request, at most `milliseconds`.
    bool waitForWriteAfterLastRequest(qint64 milliseconds)
    {
        const qint64 end = m_clock.elapsed() + milliseconds;
        while (m_clock.elapsed() < end) {
            poll();
            if (!m_writes.isEmpty() && m_writes.last() >= m_requests.last())
                return true;
        }
        return false;
    }
    const QVector<qint64>& writes() const { return m_writes; }
    // The gaps between requests after `from` of at least `milliseconds`:
    // the pauses after which the debouncing timer may save.
    int pausesAfter(qint64 from, qint64 milliseconds) const
    {
        int pauses = 0;
        for (int i = 1; i < m_requests.size(); ++i)
            pauses += m_requests[i - 1] >= from && m_requests[i] - m_requests[i - 1] >= milliseconds ? 1 : 0;
        return pauses;
    }
    // Writes that neither timer can have made, with the times on the way.
    QStringList unexplainedWrites() const
    {
        QStringList unexplained;
        qint64 previous = -1;
        for (qint64 write : m_writes) {
            qint64 first = -1;
            qint64 last = -1;
            for (qint64 request : m_requests) {
                if (request > previous && request <= write && first < 0)
                    first = request;
                if (request <= write)
                    last = request;
            }
            // Timers count whole milliseconds, the clock here too.
            const bool debounced = last >= 0 && write - last >= 999;
            const bool bounded = first >= 0 && write - first >= 4999;
            if (!debounced && !bounded)
                unexplained << QStringLiteral("write at %1 ms: last request at %2, first since the write before at %3")
                                   .arg(write).arg(last).arg(first);
            previous = write;
        }
        return unexplained;
    }
    QString describe() const
    {
        QStringList requests;
        for (qint64 time : m_requests)
            requests << QString::number(time);
        QStringList writes;
        for (qint64 time : m_writes)
            writes << QString::number(time);
        return QStringLiteral("requests at ") + requests.join(',') + QStringLiteral(" ms; writes at ") +
               writes.join(',') + QStringLiteral(" ms");
    }

private:
    void poll()
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const ino_t now = inodeOf(m_path);
        if (now != m_inode) {
            m_writes << m_clock.elapsed();
            m_inode = now;
        }
    }

    QString m_path;
    ino_t m_inode;
    QElapsedTimer m_clock;
    QVector<qint64> m_requests;
    QVector<qint64> m_writes;
};

TEST(AssetDatabaseService, SavesAreDebouncedByTheTwoTimers)
{
    ScopedDataFolder folder;
    SwatchLibrary library(true);
    const QString path = folder.databasePath();
    SaveTimeline timeline(path);
    // The insertion is the burst's first request; field edits follow every
    // 300 ms until the longest delay saves, although requests keep coming.
    SwatchAsset* asset = nullptr;
    timeline.request([&] { asset = library.insert(QStringLiteral("brick")); });
    int edits = 0;
    while (timeline.writes().isEmpty() && edits < 100) {
        timeline.pump(300);
        timeline.request([&] { asset->name = QStringLiteral("brick %1").arg(++edits); });
    }
    ASSERT_FALSE(timeline.writes().isEmpty()) << "no save while requests kept coming: " << timeline.describe().toStdString();
    if (timeline.pausesAfter(0, 999) == 0) {
        EXPECT_GE(timeline.writes().first(), 4999) << timeline.describe().toStdString();
    }

    // A second burst shorter than the longest delay, one request of it from
    // another thread: one write, after the last request.
    const qint64 secondBurst = timeline.writes().last();
    const int writesBefore = timeline.writes().size();
    for (int i = 0; i < 6; ++i) {
        timeline.pump(300);
        if (i == 3)
            timeline.request([&] { std::thread([&] { library.service().requestSave(asset); }).join(); });
        else
            timeline.request([&] { asset->name = QStringLiteral("brick %1").arg(++edits); });
    }
    ASSERT_TRUE(timeline.waitForWriteAfterLastRequest(60000)) << timeline.describe().toStdString();
    EXPECT_LE(timeline.writes().size() - writesBefore, 1 + timeline.pausesAfter(secondBurst, 999))
        << timeline.describe().toStdString();
    EXPECT_EQ(timeline.unexplainedWrites(), QStringList()) << timeline.describe().toStdString();
    EXPECT_TRUE(Tev::AssetsTest::readFile(path).contains(QStringLiteral("brick %1").arg(edits).toUtf8()));
}

TEST(AssetDatabaseService, TransientChangesRequestNoSave)
{
    ScopedDataFolder folder;
    SwatchLibrary library(true);
    const QString path = folder.databasePath();
    SwatchAsset* asset = library.create(QStringLiteral("moss"));
    library.service().insertAsset(asset);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(path); }, 7000));
    const ino_t written = inodeOf(path);
    asset->hasThumbnail = true;
    asset->thumbnailIsComputing = true;
    EXPECT_FALSE(waitUntil([&] { return inodeOf(path) != written; }, 1600));
    asset->name = QStringLiteral("moss, renamed");
    EXPECT_TRUE(waitUntil([&] { return inodeOf(path) != written; }, 1600));
}

TEST(AssetDatabaseService, ACorruptFileFailsTheLoadAndIsMovedAside)
{
    ScopedDataFolder folder;
    const QString path = folder.databasePath();
    Tev::AssetsTest::writeFile(path, QByteArray("{\"CrucivelObject\": [1, 2"));
    {
        Tev::AssetsTest::AssetsLogCapture log;
        AssetDatabaseService service(true);
        QSignalSpy changed(&service, &AssetDatabaseService::databaseChanged);
        EXPECT_FALSE(service.load());
        EXPECT_EQ(service.getDatabase(), nullptr);
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(log.count("Failed to load asset database. Please report the issue!"), 1);

        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        service.backupDatabase();
        EXPECT_EQ(log.count("Backing it up and creating a fresh one. Please report the issue!"), 1);
        EXPECT_FALSE(QFileInfo::exists(path));
        const QStringList moved =
            QDir(QFileInfo(path).absolutePath()).entryList(QStringList{"crucivelDatabase.json.bak.*"});
        ASSERT_EQ(moved.size(), 1);
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^crucivelDatabase\\.json\\.bak\\.(\\d{4}\\.\\d\\d\\.\\d\\d\\.\\d\\d\\.\\d\\d\\.\\d\\d)$"))
                .match(moved[0]);
        ASSERT_TRUE(match.hasMatch()) << moved[0].toStdString();
        QDateTime stamp = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy.MM.dd.HH.mm.ss"));
        stamp.setTimeSpec(Qt::UTC);
        EXPECT_GE(stamp, before.addSecs(-1));
        EXPECT_LE(stamp, QDateTime::currentDateTimeUtc().addSecs(1));

        EXPECT_TRUE(service.load());
        ASSERT_NE(service.getDatabase(), nullptr);
        EXPECT_TRUE(service.getDatabase()->assets.empty());
        EXPECT_EQ(changed.count(), 1);
    }
}

TEST(AssetDatabaseService, AServiceWithoutFileKeepsItsDatabaseInMemory)
{
    ScopedDataFolder folder;
    SwatchLibrary library(false);
    library.insert(QStringLiteral("slate"));
    library.service().close();
    EXPECT_EQ(library.service().getDatabase(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(folder.databasePath()));
}

TEST(AssetDatabaseService, InsertionErrors)
{
    SwatchLibrary library;
    SwatchAsset* asset = library.insert(QStringLiteral("sand"));
    EXPECT_THROW(library.service().insertAsset(asset),
                 AlreadyPersistent);

    // Two assets made from one content: the second is refused and stays out of the index.
    SwatchAsset* twin = library.create(QStringLiteral("sand"));
    try {
        library.service().insertAsset(twin);
        FAIL() << "a second asset of one content was inserted";
    } catch (const Tev::Exception::Exception<0, Tev::Exception::Assets::AssetsDatabaseException>& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what())
                        .startsWith("Cannot insert asset, an asset with the same id already exists: AssetReference;id="));
    }
    EXPECT_EQ(library.service().getAsset(twin->ownReference()), nullptr);
    EXPECT_EQ(library.service().getDatabase()->assets.size(), 1u);
    delete twin;

    // The class registry knows it, but it is no registered asset type.
    EXPECT_THROW(library.service().createAsset(QByteArray("x"), QStringLiteral("Tev::Assets::MetaDataItem")),
                 UnsupportedType);
    EXPECT_THROW(AssetDatabaseService::registerAssetType(SwatchAsset::typeName()),
                 RefusedRegistration);
    EXPECT_THROW(AssetDatabaseService::registerAssetType(QStringLiteral("Tev::Nowhere::Asset")),
                 RefusedRegistration);

    // A service that never loaded has nowhere to insert.
    AssetDatabaseService unloaded(false);
    std::unique_ptr<Tev::Assets::Asset> stray(
        unloaded.createAsset(QUrl::fromLocalFile(Tev::AssetsTest::swatchPath("coal")), SwatchAsset::typeName()));
    EXPECT_THROW(unloaded.insertAsset(stray.get()), NoDatabase);
    unloaded.controller()->unregisterAsset(stray.get());
    // What it makes to insert at once goes again, and is not found later as
    // if it had been inserted.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int status = -1;
        EXPECT_THROW(unloaded.getOrCreateReference(QByteArray("collection://nowhere"),
                                                   Tev::Assets::CollectionAsset::typeName(), &status),
                     NoDatabase);
        EXPECT_EQ(status, 4);
        EXPECT_EQ(unloaded.getAssetById("collection://nowhere"), nullptr);
    }

    Tev::AssetsTest::AssetsLogCapture log;
    SwatchAsset orphan;
    SwatchAsset* child = library.create(QStringLiteral("ice"));
    library.service().insertChildAsset(&orphan, child);
    EXPECT_EQ(log.count("Tev::Assets::AssetDatabaseService::insertChildAsset(): abort child asset insertion, "
                        "corrupted asset (null own reference)"),
              1);
    EXPECT_EQ(library.service().getDatabase()->assets.size(), 1u);
    EXPECT_TRUE(child->isTemporary());
    library.service().deleteAsset(child);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(AssetDatabaseService, CreatedAndCopiedAssetsAreTemporaryUntilInserted)
{
    SwatchLibrary library;
    Tev::Assets::Asset* byId = library.service().createAsset(QByteArray("{given-id}"), SwatchAsset::typeName());
    EXPECT_EQ(byId->ownReference()->id(), QByteArray("{given-id}"));
    EXPECT_TRUE(byId->isTemporary());
    EXPECT_EQ(AssetDatabaseService::fromAsset(byId), nullptr);
    EXPECT_EQ(library.service().getAssetById("{given-id}"), byId);
    library.service().deleteAsset(byId);
    EXPECT_EQ(library.service().getAssetById("{given-id}"), nullptr);

    SwatchAsset* member = library.insert(QStringLiteral("rust"));
    Tev::Assets::Asset* copy = library.service().createTemporaryCopy(member);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isTemporary());
    const QByteArray id = copy->ownReference()->id();
    EXPECT_EQ(id.size(), 38);
    EXPECT_TRUE(id.startsWith('{') && id.endsWith('}'));
    EXPECT_EQ(copy->name.value(), QStringLiteral("rust"));
    EXPECT_EQ(library.service().getAssetById(id), copy);
    EXPECT_EQ(library.service().getAsset(member->ownReference()), member);
    library.service().deleteAsset(copy);

    // Made under the id of an inserted asset, an asset never takes the
    // inserted one's place in lookups, not even once it goes again.
    const QByteArray memberId = member->ownReference()->id();
    Tev::Assets::Asset* shadow = library.service().createAsset(memberId, SwatchAsset::typeName());
    EXPECT_EQ(library.service().getAssetById(memberId), member);
    EXPECT_EQ(library.service().getAsset(member->ownReference()), member);
    library.service().deleteAsset(shadow);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(library.service().getAssetById(memberId), member);
}

// A temporary asset's own reference is the asset's: handed to a script
// engine (as a QML invokable hands it), the engine's collector leaves it.
TEST(AssetDatabaseService, ATemporaryAssetKeepsTheReferenceItHandsToScripts)
{
    SwatchLibrary library;
    SwatchAsset* member = library.insert(QStringLiteral("rust"));
    Tev::Assets::Asset* copy = library.service().createTemporaryCopy(member);
    Tev::Assets::Asset* made = library.service().createAsset(QByteArray("{made}"), SwatchAsset::typeName());
    ASSERT_TRUE(copy && made);
    for (Tev::Assets::Asset* temporary : {copy, made}) {
        const QPointer<Tev::Assets::AssetReference> reference = temporary->ownReference();
        const QByteArray id = reference->id();
        {
            QJSEngine engine;
            engine.globalObject().setProperty(QStringLiteral("held"), engine.newQObject(reference));
            engine.globalObject().deleteProperty(QStringLiteral("held"));
            engine.collectGarbage();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(reference.isNull()) << id.constData();
        EXPECT_EQ(temporary->ownReference(), reference.data());
        EXPECT_EQ(library.service().getAssetById(id), temporary);
    }
    library.service().deleteAsset(copy);
    library.service().deleteAsset(made);
}

// What the service made and nobody inserted, deleted or took is the
// service's: it goes when the service closes, or when the service goes.
TEST(AssetDatabaseService, AssetsItMadeThatNobodyTookGoWithIt)
{
    Tev::AssetsTest::registerTestClasses();
    QPointer<Tev::Assets::Asset> late;
    {
        AssetDatabaseService service(false);
        service.load();
        const QPointer<Tev::Assets::Asset> loose = service.createAsset(QByteArray("{loose}"), SwatchAsset::typeName());
        const QPointer<Tev::Assets::Asset> member =
            service.createAsset(QUrl::fromLocalFile(Tev::AssetsTest::swatchPath("moss")), SwatchAsset::typeName());
        service.insertAsset(member);
        const QPointer<Tev::Assets::Asset> copy = service.createTemporaryCopy(member);
        QObject taker;
        const QPointer<Tev::Assets::Asset> taken = service.createAsset(QByteArray("{taken}"), SwatchAsset::typeName());
        taken->setParent(&taker);
        ASSERT_TRUE(loose && member && copy && taken);

        service.close();
        EXPECT_TRUE(loose.isNull());
        EXPECT_TRUE(copy.isNull());
        EXPECT_FALSE(taken.isNull());
        EXPECT_EQ(service.getAssetById("{loose}"), nullptr);
        late = service.createAsset(QByteArray("{late}"), SwatchAsset::typeName());
        ASSERT_FALSE(late.isNull());
        service.controller()->unregisterAsset(taken);
    }
    EXPECT_TRUE(late.isNull());
}

TEST(AssetDatabaseService, ADeletedMemberLeavesTheDatabaseBeforeItIsDestroyed)
{
    ScopedDataFolder folder;
    const QString path = folder.databasePath();
    {
        SwatchLibrary library(true);
        SwatchAsset* kept = library.insert(QStringLiteral("slate"));
        SwatchAsset* gone = library.insert(QStringLiteral("chalk"));
        const QByteArray keptId = kept->ownReference()->id();
        const QByteArray goneId = gone->ownReference()->id();
        library.service().deleteAsset(gone);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(library.service().getAssetById(goneId), nullptr);
        EXPECT_EQ(library.service().getAssetById(keptId), kept);
        // Saving walks the list: it must not meet the deleted object.
        ASSERT_TRUE(waitUntil([&] { return Tev::AssetsTest::readFile(path).contains("slate"); }, 7000));
    }
    const QByteArray saved = Tev::AssetsTest::readFile(path);
    EXPECT_TRUE(saved.contains("slate"));
    EXPECT_FALSE(saved.contains("chalk"));
}

// An asset that waits for its work while the database goes turns the event
// loop, where the delayed save of an edit made just before may fire (a crash
// at the program's end): a save then writes nothing, whether the database
// goes with close or with the service.
TEST(AssetDatabaseService, ASaveWhileItsDatabaseIsDeletedWritesNothing)
{
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "close" : "the service's end");
        ScopedDataFolder folder;
        const QString path = folder.databasePath();
        bool probed = false;
        ino_t before = 0;
        ino_t after = 0;
        {
            SwatchLibrary library(true);
            SwatchAsset* asset = library.insert(QStringLiteral("slate"));
            library.service().save();
            asset->name = QStringLiteral("slate, renamed");
            auto* probe = new QObject(asset);
            QObject::connect(probe, &QObject::destroyed, [&] {
                probed = true;
                before = inodeOf(path);
                library.service().save();
                after = inodeOf(path);
            });
            if (closed)
                library.service().close();
        }
        ASSERT_TRUE(probed);
        EXPECT_NE(before, ino_t(0));
        EXPECT_EQ(after, before);
        EXPECT_TRUE(Tev::AssetsTest::readFile(path).contains("slate"));
    }
}

TEST(AssetDatabaseService, ItsLoadLockerCacheKeepsTheFiveMostRecentAssetsLoaded)
{
    SwatchLibrary library;
    EXPECT_EQ(library.service().loadLockerCache()->maxSize(), 5);
    std::vector<SwatchAsset*> assets;
    for (int i = 0; i < 6; ++i) {
        assets.push_back(library.insert(swatches[i]));
        assets.back()->lockLoaded();
    }
    EXPECT_FALSE(assets[0]->isLoaded());
    EXPECT_TRUE(waitUntil([&] { return assets[0]->unloads.load() == 1; }));
    for (int i = 1; i < 6; ++i) {
        EXPECT_TRUE(assets[std::size_t(i)]->isLoaded()) << i;
        EXPECT_EQ(assets[std::size_t(i)]->loadLockCount(), 1) << i;
    }
    // A finished asynchronous lock goes to the cache as well.
    QFuture<Tev::Assets::LoadLocker> future = assets[0]->loadAndLockAsync();
    ASSERT_TRUE(waitUntil([&] { return future.isFinished(); }));
    future = QFuture<Tev::Assets::LoadLocker>();
    EXPECT_TRUE(assets[0]->isLoaded());
    EXPECT_FALSE(assets[1]->isLoaded());
    library.service().loadLockerCache()->clear();
    for (SwatchAsset* asset : assets) {
        EXPECT_TRUE(waitUntil([&] { return asset->loads.load() == asset->unloads.load(); }))
            << asset->name.value().toStdString();
    }
}

TEST(AssetDatabaseService, ResetAnswersFromAnEmptyDatabase)
{
    SwatchLibrary library;
    QPointer<SwatchAsset> old = library.insert(QStringLiteral("coal"));
    const QByteArray id = old->ownReference()->id();
    Tev::Assets::AssetDatabase* before = library.service().getDatabase();
    library.service().resetDatabase();
    EXPECT_NE(library.service().getDatabase(), before);
    EXPECT_TRUE(library.service().getDatabase()->assets.empty());
    EXPECT_EQ(library.service().getAssetById(id), nullptr);
    ASSERT_TRUE(old);
    EXPECT_EQ(AssetDatabaseService::fromAsset(old), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(AssetDatabaseService::fromDatabase(library.service().getDatabase()), &library.service());
}

// The reset waits for the old document's loads while the event loop turns;
// an asset that leaves the old document meanwhile (a deferred deletion) is
// never read again by the walk.
TEST(AssetDatabaseService, ResetWaitsForLoadsWhileTheOldDocumentChanges)
{
    SwatchLibrary library;
    library.service().loadLockerCache()->setMaxSize(0);
    SwatchAsset* loading = library.insert(QStringLiteral("brick"));
    QPointer<SwatchAsset> leaving = library.insert(QStringLiteral("moss"));
    auto gate = std::make_shared<SwatchAsset::Gate>();
    loading->gate = gate;
    QFuture<Tev::Assets::LoadLocker> pending = loading->loadAndLockAsync();
    ASSERT_TRUE(Tev::Test::waitUntil([&] { return gate->waiting.load() == 1; }));

    Tev::Assets::AssetDatabase* before = library.service().getDatabase();
    // Run by the reset's first wait.
    QTimer::singleShot(0, [&] {
        before->assets.removeAt(1);
        delete leaving.data();
        gate->held = false;
    });
    library.service().resetDatabase();
    EXPECT_TRUE(leaving.isNull());
    EXPECT_FALSE(gate->held.load()) << "the reset returned before the load it waited for could end";
    ASSERT_TRUE(Tev::Test::waitUntil([&] { return pending.isFinished(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The process-wide service is a function-local static: its lookup table of
// services by database must still exist when the service is destroyed at
// exit (a use after free under AddressSanitizer otherwise). The child is a
// fresh process, so the service is made there first, before the table.
TEST(AssetDatabaseService, TheProcessWideServiceEndsCleanlyAtExit)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScopedDataFolder folder;
    EXPECT_EXIT(
        {
            AssetDatabaseService* service = AssetDatabaseService::instance();
            service->load();
            if (!service->getDatabase() || AssetDatabaseService::fromDatabase(service->getDatabase()) != service)
                std::exit(2);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
