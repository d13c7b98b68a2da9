/*
 * Runs the asset library: it loads the database document, creates and inserts assets, follows
 * files whose content changes, copies files to a backup folder and writes the document after
 * edits. A new asset starts as a temporary that is indexed by id; insertion gives it a generated
 * id and a persistent reference and hands it to the document. Lookups and metadata requests are
 * passed to the controller, which listens to the same document. Insertions ask for a save, and two
 * timers gather such requests into one write. An insertion needs a database, so load comes first;
 * close saves the document and deletes it.
 */
#include "assets/AssetDatabaseService.h"

#include "assets/Asset.h"
#include "assets/AssetDatabase.h"
#include "assets/AssetDatabaseController.h"
#include "assets/AssetsLogger.h"
#include "assets/LoadLockerCache.h"
#include "assets/MetaData.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"

#include "data/serialization/ClassRegistry.h"

#include "core/Exception.h"
#include "core/files/FileUtils.h"
#include "core/files/SafeSaveFile.h"
#include "core/messaging/MessagingService.h"
#include "core/settings/ApplicationSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace Tev::Assets {

namespace {

const std::string& serviceTag()
{
    static const std::string tag = "AssetDatabaseService";
    return tag;
}

struct AssetTypeRegistry {
    QMutex mutex;
    QSet<QString> names;
};

AssetTypeRegistry& registeredAssetTypes()
{
    // A function-local static is built on first use, and by one thread alone, so a type can be
    // registered even while other static objects are still being initialized.
    static AssetTypeRegistry registry;
    return registry;
}

// Lets an asset find its service through the database that is its parent. The keys are compared
// and not followed, so an entry has to go before its database is freed: a later database at the
// same address would otherwise be answered with the wrong service.
struct ServiceTable {
    QMutex mutex;
    QHash<const AssetDatabase*, AssetDatabaseService*> services;
};

ServiceTable& servicesByDatabase()
{
    static ServiceTable table;
    return table;
}

void recordService(const AssetDatabase* database, AssetDatabaseService* service)
{
    if (!database)
        return;
    ServiceTable& table = servicesByDatabase();
    QMutexLocker lock(&table.mutex);
    table.services.insert(database, service);
}

void forgetService(const AssetDatabase* database)
{
    if (!database)
        return;
    ServiceTable& table = servicesByDatabase();
    QMutexLocker lock(&table.mutex);
    table.services.remove(database);
}

// The bound of the load-locker cache; until the user settings take it over it
// comes from the core settings.
int configuredLoadLockerCacheSize()
{
    constexpr int defaultSize = 5;
    try {
        const Tev::Core::ISettingsSPtr settings = Tev::Core::ApplicationSettings::instance().userPreferences();
        if (!settings)
            return defaultSize;
        bool ok = false;
        const int size = settings->value(QStringLiteral("assetLoadLockerCacheSize"), defaultSize).toInt(&ok);
        // A value that is not a number or is negative falls back to the default, while zero is
        // accepted: "abc" and "-3" give 5, "0" gives 0.
        return ok && size >= 0 ? size : defaultSize;
    } catch (const std::exception&) {
        return defaultSize;
    }
}

QString referenceText(const AssetReference* reference)
{
    return assetReferenceToString(reference);
}

std::string referenceStdText(const AssetReference* reference)
{
    return assetReferenceToStdString(reference);
}

struct QStringHasher {
    std::size_t operator()(const QString& text) const { return qHash(text); }
};

// The modification times of external files already hashed by getUpToDateAsset.
class FileTimes {
public:
    FileTimes() { reset(); }

    // True when `path` was last seen with `time`; records `time` otherwise.
    bool seen(const QString& path, const QDateTime& time)
    {
        // For one path, a first call with time t1 returns false, a second with t1 returns true,
        // and a call with t2 returns false and stores t2. Any difference counts, so a file put
        // back with an older time is looked at again too.
        const auto found = m_times.find(path);
        if (found == m_times.end()) {
            // Keeps the table bounded. With 1001 paths known, the next new path empties it and is
            // then the single entry. Forgetting a path costs no more than one extra hash of its
            // file.
            if (m_times.size() > 1000)
                reset();
            m_times.emplace(path, time);
            return false;
        }
        if (found->second == time)
            return true;
        found->second = time;
        return false;
    }

private:
    void reset()
    {
        std::unordered_map<QString, QDateTime, QStringHasher> fresh(8);
        fresh.max_load_factor(1.0f);
        m_times.swap(fresh);
    }

    std::unordered_map<QString, QDateTime, QStringHasher> m_times;
};

// One folder for the whole process, shared by all services, and guarded because it may be read
// from another thread than the one that sets it.
struct BackupFolder {
    QMutex mutex;
    QString path;
};

BackupFolder& backupFolder()
{
    static BackupFolder folder;
    return folder;
}

// The folder's id text followed by the complete suffix of the external file.
QString backupFileName(const QByteArray& id, const QString& externalPath)
{
    // The name depends on the id and not on the file's own name, so two files both called
    // stage.tar.gz with different ids do not collide. An id whose text is ab12 gives ab12.tar.gz.
    return Tev::CrucBase::FileUtils::hashToString(id) + QLatin1Char('.')
           + Tev::CrucBase::FileUtils::completeSuffix(externalPath);
}

} // namespace

const QString& filterAssetKind()
{
    static const QString kind = QStringLiteral("filter");
    return kind;
}

const QString& materialAssetKind()
{
    static const QString kind = QStringLiteral("material");
    return kind;
}

namespace {

// The projects of the library by their ids, with their names. Projects are
// a layer above the library, known here by their type's name.
QHash<QByteArray, QString> projectsOf(const AssetDatabase& database)
{
    static const QString projectType = QStringLiteral("Tev::Assets::ProjectAsset");
    QHash<QByteArray, QString> projects;
    for (const Asset* asset : database.assets) {
        if (asset->assetTypeName() == projectType && asset->ownReference())
            projects.insert(asset->ownReference()->id(), asset->name.value());
    }
    return projects;
}

} // namespace

class AssetDatabaseService::Impl_ {
public:
    Impl_(AssetDatabaseService* owner, bool useFile)
        : loadLockerCache(owner)
        , useDatabaseFile(useFile)
        , service(owner)
    {
    }

    AssetDatabaseController controller;
    QThreadPool threadPool;
    LoadLockerCache loadLockerCache;
    bool useDatabaseFile;
    QTimer saveDelayTimer;
    QTimer saveMaxDelayTimer;
    AssetDatabaseService* service;
    // A plain pointer that the service owns. It is null before load, after a failed load and after
    // close, and it is released by deleteDatabase or resetDatabase alone; the destruction of this
    // object does not free it.
    AssetDatabase* database = nullptr;
    LoadFailure loadFailure = LoadFailure::None;
    FileTimes fileTimes;
    // What the user was told of the saves that failed: that the library
    // cannot be saved, once until a save succeeds, and each project that is
    // not on disk, once. The projects on disk are those read or last saved.
    bool saveFailureTold = false;
    QHash<QByteArray, QString> projectsOnDisk;
    QSet<QByteArray> projectsToldUnsaved;
    QSet<QByteArray> refilledAtStart;
    qint64 maximumFileSize = maximumDatabaseFileSize;
    // The archives the last save left out, as the user was told of them.
    QStringList leftOutTold;
    // Parent of the assets made here on the service's thread until they are
    // inserted, or until their maker deletes them or gives them another owner.
    QObject temporaries;

    // Deletes the assets made here that nobody inserted or took.
    void discardTemporaries()
    {
        // Guarded copies are walked and not the child list itself: each deletion takes an entry
        // out of that list, and a wait below may delete further children, whose guards then read
        // null.
        QList<QPointer<QObject>> held;
        for (QObject* child : temporaries.children())
            held << child;
        for (const QPointer<QObject>& object : held) {
            if (!object)
                continue;
            if (auto* asset = qobject_cast<Asset*>(object.data())) {
                // The asset leaves the index before the wait, so code that runs in the event loop
                // meanwhile cannot look up an asset about to be deleted.
                controller.unregisterAsset(asset);
                // The wait may turn the event loop, which may delete it.
                asset->stopBackgroundWork();
            }
            // The guard is read again here because the wait may have deleted the object; deleting
            // null does nothing.
            delete object.data();
        }
    }
};

AssetDatabaseService::AssetDatabaseService(bool useDatabaseFile, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Impl_>(this, useDatabaseFile))
{
    // The table must outlive every service, the function-local one of
    // instance() included: made before this constructor ends, it is
    // destroyed after this service at exit.
    servicesByDatabase();
    d->loadLockerCache.setMaxSize(configuredLoadLockerCacheSize());
    // Coarse timers may fire 5 % early or late; the save delays are exact.
    d->saveDelayTimer.setTimerType(Qt::PreciseTimer);
    d->saveMaxDelayTimer.setTimerType(Qt::PreciseTimer);
    d->saveDelayTimer.setSingleShot(true);
    d->saveDelayTimer.setInterval(1000);
    d->saveMaxDelayTimer.setSingleShot(true);
    d->saveMaxDelayTimer.setInterval(5000);
    // The timer is the context object, so the connection ends with it, and the direct connection
    // runs the save in the thread where the timer fires.
    connect(&d->saveDelayTimer, &QTimer::timeout, &d->saveDelayTimer, [this] { save(); }, Qt::DirectConnection);
    connect(&d->saveMaxDelayTimer, &QTimer::timeout, &d->saveMaxDelayTimer, [this] { save(); },
            Qt::DirectConnection);
}

// Drops the database without writing it: saving is `close`'s job.
AssetDatabaseService::~AssetDatabaseService()
{
    // The timers stop first: waiting for background work below may turn the event loop, where one
    // of them could still fire and write the library.
    d->saveDelayTimer.stop();
    d->saveMaxDelayTimer.stop();
    // A load ending now still finds this service and its cache.
    if (d->database)
        d->database->stopBackgroundWork();
    d->loadLockerCache.clear();
    // Clearing drops the tasks that have not started; those already running may still use the
    // database, so they are waited for before it is deleted.
    d->threadPool.clear();
    d->threadPool.waitForDone();
    d->discardTemporaries();
    d->controller.setData(nullptr);
    deleteDatabase();
}

AssetDatabaseService* AssetDatabaseService::instance()
{
    static AssetDatabaseService service(true);
    return &service;
}

AssetDatabaseService* AssetDatabaseService::fromDatabase(const AssetDatabase* database)
{
    if (!database)
        return nullptr;
    ServiceTable& table = servicesByDatabase();
    QMutexLocker lock(&table.mutex);
    return table.services.value(database, nullptr);
}

AssetDatabaseService* AssetDatabaseService::fromAsset(const Asset* asset)
{
    if (!asset)
        return nullptr;
    // An inserted asset is a direct child of its database. A temporary has some other parent or
    // none, so the cast gives null and so does the lookup; forAsset then falls back to the shared
    // instance.
    return fromDatabase(qobject_cast<const AssetDatabase*>(asset->parent()));
}

AssetDatabaseService* AssetDatabaseService::forAsset(const Asset* asset)
{
    AssetDatabaseService* service = fromAsset(asset);
    return service ? service : instance();
}

void AssetDatabaseService::registerAssetType(const QString& typeName)
{
    AssetTypeRegistry& registry = registeredAssetTypes();
    QMutexLocker lock(&registry.mutex);
    if (registry.names.contains(typeName)) {
        Tev::Exception::throwInternalException<2>(
            assetsLogger(), serviceTag(),
            "registerAssetType(): Asset type " + typeName.toStdString()
                + " cannot be registered, it is already registered");
    }
    // The class has to be declared to the class registry before its type is registered here,
    // because newAsset makes its instances through that registry, by name.
    if (Tev::Data::getClassVersion(typeName) == -1) {
        Tev::Exception::throwInternalException<2>(
            assetsLogger(), serviceTag(),
            "registerAssetType(): Asset type " + typeName.toStdString()
                + " cannot be registered, it is not declared as serializable");
    }
    registry.names.insert(typeName);
}

bool AssetDatabaseService::isAssetTypeRegistered(const QString& typeName)
{
    AssetTypeRegistry& registry = registeredAssetTypes();
    QMutexLocker lock(&registry.mutex);
    return registry.names.contains(typeName);
}

void AssetDatabaseService::shutdown()
{
    instance()->close();
}

// Returns false, with no database, when a file is there but cannot be used; loadFailure then tells
// why. With no file on disk, or with a service that uses none, an empty database is made and the
// result is true. After a failure the caller can move the file aside with backupDatabase and start
// anew with resetDatabase.
bool AssetDatabaseService::load()
{
    // Loaded already: nothing is read again.
    if (d->database)
        return true;
    bool readAttempted = false;
    if (d->useDatabaseFile) {
        const QString path = databaseFilePath();
        if (!path.isEmpty() && Tev::CrucBase::FileUtils::isExistingFile(path)) {
            // Tells a file that failed to load from one that does not exist. Without it a failure
            // would go on to the empty database made below, and the next save would write that
            // over the user's file.
            readAttempted = true;
            auto database = std::make_unique<AssetDatabase>();
            const qint64 size = QFileInfo(path).size();
            if (size > maximumDatabaseFileSize) {
                // Told apart from a damaged file: the user is shown this reason.
                d->loadFailure = LoadFailure::TooLarge;
                assetsLogger().error(serviceTag())
                    << "Failed to load asset database: " << path << " holds " << size << " bytes, more than the "
                    << maximumDatabaseFileSize << " a library may hold.";
            } else {
                try {
                    // The database belongs to the unique_ptr until the whole file is read, so an
                    // exception frees the half-filled document and `d->database` stays null.
                    readDatabaseFile(QUrl::fromLocalFile(path), *database);
                    d->database = database.release();
                    d->projectsOnDisk = projectsOf(*d->database);
                    d->loadFailure = LoadFailure::None;
                } catch (...) {
                    d->loadFailure = LoadFailure::Unreadable;
                    // The error itself was logged where it was thrown.
                    assetsLogger().error(serviceTag()) << "Failed to load asset database. Please report the issue!";
                }
            }
        }
    }
    if (!d->database && (!d->useDatabaseFile || !readAttempted))
        d->database = new AssetDatabase();
    d->controller.setData(d->database);
    // Recorded before the cycles are removed and databaseChanged is emitted, so code reached from
    // either finds this service through fromDatabase. With a null database nothing is recorded.
    recordService(d->database, this);
    if (!d->database)
        return false;
    // A library edited by hand or written by an older version may hold
    // collections that contain themselves; every walk of it expects a tree.
    CollectionControl::removeCycles(*this);
    emit databaseChanged();
    return true;
}

AssetDatabaseService::LoadFailure AssetDatabaseService::loadFailure() const
{
    return d->loadFailure;
}

AssetDatabase* AssetDatabaseService::getDatabase() const
{
    return d->database;
}

QThreadPool* AssetDatabaseService::threadPool() const
{
    return &d->threadPool;
}

LoadLockerCache* AssetDatabaseService::loadLockerCache() const
{
    return &d->loadLockerCache;
}

AssetDatabaseController* AssetDatabaseService::controller() const
{
    return &d->controller;
}

QThread* AssetDatabaseService::databaseThread() const
{
    // Without a database the service's own thread stands in, so assets can be created before load.
    return d->database ? d->database->thread() : thread();
}

void AssetDatabaseService::adoptIntoDatabase(QObject* object) const
{
    if (!object || !d->database)
        return;
    // Qt requires parent and child to live in the same thread. From another thread the object is
    // therefore only moved to the database's thread and has no parent yet. moveToThread must be
    // called from the object's present thread and does not move an object that has a parent.
    if (d->database->thread() == QThread::currentThread())
        object->setParent(d->database);
    else
        object->moveToThread(d->database->thread());
}

namespace {

Asset* newAsset(const QString& typeName, QThread* thread)
{
    if (!AssetDatabaseService::isAssetTypeRegistered(typeName)) {
        Tev::Exception::throwAssetsDatabaseException<3>(assetsLogger(), serviceTag(),
                                                        "createAsset(): Unsupported asset type: "
                                                            + typeName.toStdString());
    }
    QObject* object = Tev::Data::newObjectInstance(typeName);
    auto* asset = qobject_cast<Asset*>(object);
    if (!asset) {
        delete object;
        Tev::Exception::throwAssetsDatabaseException<3>(assetsLogger(), serviceTag(),
                                                        "createAsset(): Unsupported asset type: "
                                                            + typeName.toStdString());
    }
    // The asset may be made in a worker thread, but insertAsset later makes it a child of the
    // database, which requires both to live in the same thread.
    asset->moveToThread(thread);
    return asset;
}

} // namespace

// An asset made here to be inserted at once: when the insertion fails it
// leaves the index and goes, instead of staying registered with no owner.
void AssetDatabaseService::insertCreatedAsset(Asset* asset)
{
    try {
        insertAsset(asset);
    } catch (...) {
        d->controller.unregisterAsset(asset);
        if (asset->thread() == QThread::currentThread())
            delete asset;
        else
            asset->deleteLater();
        throw;
    }
}

void AssetDatabaseService::adoptTemporary(Asset* asset) const
{
    // An asset made for another thread (a discovery's) is its maker's.
    if (asset->thread() == QThread::currentThread() && d->temporaries.thread() == asset->thread())
        asset->setParent(&d->temporaries);
}

Asset* AssetDatabaseService::createAsset(const QUrl& url, const QString& typeName)
{
    Asset* asset = newAsset(typeName, databaseThread());
    asset->initialize(url, QByteArray());
    // The index takes the id that the asset's reference has at this moment, so registration comes
    // after initialize. The asset is still a temporary: unless it is inserted or taken by its
    // maker, discardTemporaries deletes it.
    d->controller.registerAsset(asset);
    adoptTemporary(asset);
    return asset;
}

Asset* AssetDatabaseService::createAsset(const QByteArray& id, const QString& typeName)
{
    Asset* asset = newAsset(typeName, databaseThread());
    asset->initialize(QUrl(), id);
    d->controller.registerAsset(asset);
    adoptTemporary(asset);
    return asset;
}

Asset* AssetDatabaseService::createTemporaryCopy(const Asset* asset)
{
    if (!asset)
        return nullptr;
    // Cloned without a parent, because an object with a parent could not be moved to the
    // database's thread below.
    auto* copy = qobject_cast<Asset*>(asset->clone(nullptr));
    if (!copy)
        return nullptr;
    AssetReference* copiedReference = copy->ownReference();
    // The clone carries the reference of its source, and registerAsset does not index a second
    // asset under a known id. The copy lets go of that reference before it is deleted and gets a
    // fresh UUID, under which it can be found.
    copy->assetHash = nullptr;
    if (copiedReference)
        copiedReference->deleteLater();
    copy->setReference(QUuid::createUuid().toByteArray(), AssetReference::Scope::Temporary);
    copy->moveToThread(databaseThread());
    d->controller.registerAsset(copy);
    adoptTemporary(copy);
    return copy;
}

// Turns a temporary into a member of the library. It throws when there is no database, when the
// asset is already persistent or when its generated id is taken; in each case the asset still
// belongs to the caller, which insertCreatedAsset uses to clean up.
void AssetDatabaseService::insertAsset(Asset* asset)
{
    if (!asset)
        return;
    if (!d->database) {
        Tev::Exception::throwInternalException<1>(assetsLogger(), serviceTag(),
                                                  "insertAsset(): the service has no database");
    }
    if (asset->ownReference() && asset->ownReference()->isPersistent()) {
        Tev::Exception::throwParameterException<1>(
            assetsLogger(), serviceTag(),
            "Cannot insert asset, it is already persistent: " + referenceText(asset->ownReference()).toStdString());
    }
    // The entry is found through the asset's present id, so it is removed before setReference
    // changes that id; afterwards the old key could no longer be worked out and would keep
    // pointing at the asset.
    d->controller.unregisterAsset(asset);
    const QByteArray id = asset->generateId();
    if (Asset* existing = d->controller.getAssetById(id)) {
        Tev::Exception::throwAssetsDatabaseException<0>(
            assetsLogger(), serviceTag(),
            "Cannot insert asset, an asset with the same id already exists: "
                + referenceText(existing->ownReference()).toStdString());
    }
    // The reference is set before the append, because the insertion event indexes the asset under
    // the id it has by then.
    asset->setReference(id, AssetReference::Scope::Persistent);
    asset->setParent(d->database);
    asset->adoptFieldObjects();
    d->database->assets.append(asset);
    requestSave(asset);
}

void AssetDatabaseService::insertChildAsset(Asset* parent, Asset* child)
{
    if (!parent || !parent->ownReference()) {
        assetsLogger().error(serviceTag()) << "Tev::Assets::AssetDatabaseService::insertChildAsset(): abort child "
                                              "asset insertion, corrupted asset (null own reference)";
        return;
    }
    // The child gets its persistent reference here, so the links below, which clone it, have to
    // come after. They still reach the file: insertAsset only asks for a save, which runs later
    // from a timer.
    insertAsset(child);
    // Each holder keeps its own copy of a reference.
    parent->children.append(child->ownReference()->cloneReference(parent));
    child->parentAsset = parent->ownReference()->cloneReference(child);
    child->dependencies.append(parent->ownReference()->cloneReference(child));
}

void AssetDatabaseService::deleteAsset(Asset* asset)
{
    d->controller.removeAsset(asset);
}

Asset* AssetDatabaseService::replaceAsset(const QByteArray& id, const Asset* asset)
{
    return d->controller.replaceAsset(id, asset);
}

Asset* AssetDatabaseService::getAsset(const AssetReference* reference) const
{
    return d->controller.getAsset(reference);
}

Asset* AssetDatabaseService::getAssetById(const QByteArray& id) const
{
    return d->controller.getAssetById(id);
}

AssetReference* AssetDatabaseService::getReferenceByUrl(const QUrl& url) const
{
    return d->controller.getReferenceByUrl(url);
}

MetaData* AssetDatabaseService::getMetaData(const AssetReference* reference)
{
    return d->controller.getMetaData(reference);
}

bool AssetDatabaseService::hasMetaData(const AssetReference* reference) const
{
    return d->controller.hasMetaData(reference);
}

void AssetDatabaseService::copyMetaData(const AssetReference* from, const AssetReference* to)
{
    d->controller.copyMetaData(from, to);
}

MetaData* AssetDatabaseService::createDefaultMetaData(const AssetReference* reference)
{
    return d->controller.createDefaultMetaData(reference);
}

Asset* AssetDatabaseService::findPreviousVersion(const AssetReference* reference) const
{
    return d->controller.findPreviousVersion(reference);
}

// --- references of files and ids, versions, backups ------------------------

AssetReference* AssetDatabaseService::getOrCreateReference(const QUrl& url, const QString& typeName, int* status)
{
    // The status tells how the reference was obtained: 0 for a new asset, 1 for a new version of
    // the asset known at this URL, 2 for an asset that already has this content, 3 when there is
    // no such file. It is set to 4 at the start and still reads 4 when an exception leaves the
    // method.
    int ignored = 0;
    int& result = status ? *status : ignored;
    result = 4;
    if (url.scheme().isEmpty()) {
        Tev::Exception::throwParameterException<1>(assetsLogger(), serviceTag(),
                                                   "getOrCreateReference(): Urls without schemes are not supported");
    }
    if (!Tev::CrucBase::FileUtils::isExistingFileUrl(url)) {
        result = 3;
        return nullptr;
    }
    // Known assets are looked up by the hash of the file's content and not by its place, so a
    // renamed or copied file leads to the asset it already has.
    const QByteArray hash = Tev::CrucBase::FileUtils::hashFile(url.toLocalFile());
    if (Asset* existing = d->controller.getAssetById(hash)) {
        if (existing->assetTypeName() != typeName) {
            Tev::Exception::throwAssetsDatabaseException<0>(assetsLogger(), serviceTag(),
                                                            "getOrCreateReference(): Bad asset type");
        }
        // The same content elsewhere: the asset follows it only once its own file is gone.
        existing->updateExternalFileUrl(url);
        result = 2;
        return existing->ownReference();
    }
    const QString fileName = url.fileName(QUrl::FullyDecoded);
    // The asset known at this URL must be looked up before the new one is inserted, since the
    // insertion takes the URL's index entry over and would hide the previous version.
    AssetReference* known = d->controller.getReferenceByUrl(url);
    Asset* previous = known ? d->controller.getAsset(known) : nullptr;
    Asset* created = createAsset(url, typeName);
    created->name = fileName;
    insertCreatedAsset(created);
    if (!previous) {
        result = 0;
        return created->ownReference();
    }
    previous->nextVersion = created->ownReference()->cloneReference(previous);
    // The copy comes before getMetaData, which would otherwise find no record for the new asset
    // and create a default one. Here it returns the copied record, and only its "Update date" item
    // is set anew.
    copyMetaData(previous->ownReference(), created->ownReference());
    if (MetaData* metaData = getMetaData(created->ownReference())) {
        if (MetaDataItem* updated = metaData->getItem(QStringLiteral("Update date")))
            updated->value = QVariant(QDateTime::currentDateTimeUtc());
    }
    adoptWhenChildrenKnown(created);
    result = 1;
    return created->ownReference();
}

AssetReference* AssetDatabaseService::getOrCreateReference(const QByteArray& id, const QString& typeName, int* status)
{
    int ignored = 0;
    int& result = status ? *status : ignored;
    result = 4;
    // An empty id skips the lookup, so each such call creates a new asset. The status values are
    // those of the URL overload, of which 0, 2 and 4 can occur here.
    if (!id.isEmpty()) {
        if (Asset* existing = d->controller.getAssetById(id)) {
            if (existing->assetTypeName() != typeName) {
                Tev::Exception::throwParameterException<1>(assetsLogger(), serviceTag(),
                                                           "getOrCreateReference(): Bad asset type");
            }
            if (AssetReference* reference = existing->ownReference()) {
                result = 2;
                return reference;
            }
        }
    }
    Asset* created = createAsset(id, typeName);
    insertCreatedAsset(created);
    result = 0;
    return created->ownReference();
}

void AssetDatabaseService::adoptWhenChildrenKnown(Asset* newer)
{
    if (newer->areChildrenDiscovered()) {
        newer->adoptPreviousVersion();
        return;
    }
    // Children discovered later (in the background, by whoever asks first)
    // still continue the previous version's children, once.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(newer, &Asset::onChildrenDiscoveredChanged, newer, [newer, connection] {
        // The signal can arrive while the children are still unknown; the connection then stays
        // and waits for the next one.
        if (!newer->areChildrenDiscovered())
            return;
        // Disconnected before the adoption, so a signal raised by the adoption itself does not run
        // this again. The handle sits in a shared pointer because connect returns it only after
        // the lambda has been made.
        QObject::disconnect(*connection);
        newer->adoptPreviousVersion();
    });
}

Asset* AssetDatabaseService::getUpToDateAsset(Asset* asset)
{
    QSet<const Asset*> walked;
    return getUpToDateAsset(asset, walked);
}

Asset* AssetDatabaseService::getUpToDateAsset(Asset* asset, QSet<const Asset*>& walked)
{
    if (!asset)
        return nullptr;
    // `walked` is shared by the whole recursion and stops loops among dependencies, while
    // `visited` belongs to this call and stops loops in one chain of versions.
    walked.insert(asset);
    // Version chains read from a document may loop: each asset is passed once.
    QSet<const Asset*> visited{asset};
    auto nextOf = [this, &visited](Asset* current) -> Asset* {
        if (!current->nextVersion.value())
            return nullptr;
        Asset* next = d->controller.getAsset(current->nextVersion.value());
        if (next && visited.contains(next)) {
            assetsLogger().warning(serviceTag())
                << "Tev::Assets::AssetDatabaseService::getUpToDateAsset(): the versions of "
                << referenceStdText(current->ownReference()) << " form a cycle, the newest one is taken as "
                << referenceStdText(current->ownReference());
            return nullptr;
        }
        if (next)
            visited.insert(next);
        return next;
    };
    // Goes to the end of the version chain: A to B to C gives C. If C named A as its next version,
    // A would already be visited, so the walk logs a warning and stops at C.
    while (Asset* next = nextOf(asset))
        asset = next;

    const QUrl url = asset->assetExternalFileURL.value();
    if (Tev::CrucBase::FileUtils::isExistingFileUrl(url)) {
        const QFileInfo file(url.toLocalFile());
        // A file whose time has not changed since the last check is not read again. The first
        // check of a path in a run finds no stored time, so the file is hashed then.
        if (d->fileTimes.seen(file.absoluteFilePath(), file.lastModified()))
            return asset;
        const QByteArray hash = Tev::CrucBase::FileUtils::hashFile(file.absoluteFilePath());
        const AssetReference* own = asset->ownReference();
        // The time changed but the content did not, as when a file is merely touched or copied
        // over itself; the asset stays the newest one.
        if (own && own->id() == hash)
            return asset;
        // The content may belong to an asset already in the library, for instance when an earlier
        // file was put back; inserting a second asset with an id already in use would throw.
        Asset* newer = d->controller.getAssetById(hash);
        if (!newer) {
            newer = createAsset(url, asset->assetTypeName());
            insertCreatedAsset(newer);
        }
        asset->nextVersion = newer->ownReference()->cloneReference(asset);
        // Keeps the chain open at its end when old content returns. Suppose A was followed by B
        // and the file is put back to A's content: B now names A as its next version, and without
        // this line A would still name B, closing a loop.
        newer->nextVersion = nullptr;
        copyMetaData(asset->ownReference(), newer->ownReference());
        // The children of the file's new content continue those of the
        // version before (their newer versions, their metadata), however
        // they came to be known.
        if (!newer->areChildrenDiscovered())
            newer->discoverChildrenRecursively();
        newer->adoptPreviousVersion();
        return newer;
    }

    // The references are walked over a separate vector, since bringing a dependency up to date may
    // insert assets and edit links while the loop runs. This part is reached only by an asset with
    // no existing file of its own, such as one whose file is known through its parent.
    const std::vector<AssetReference*> dependencies = asset->dependencies.values();
    for (AssetReference* dependency : dependencies) {
        Asset* dependencyAsset = d->controller.getAsset(dependency);
        if (!dependencyAsset) {
            assetsLogger().warning(serviceTag())
                << "Tev::Assets::AssetDatabaseService::getUpToDateAsset(): skip asset, cannot be found from reference "
                << referenceStdText(dependency);
            continue;
        }
        // An asset naming itself, or a longer loop, is not walked again.
        if (walked.contains(dependencyAsset))
            continue;
        // The result is not needed. The call matters for its effects: when a parent's file has
        // changed, adopting the previous version can give this asset a newer one, which the check
        // after the loop picks up.
        getUpToDateAsset(dependencyAsset, walked);
    }
    if (Asset* next = nextOf(asset)) {
        asset = next;
        asset->nextVersion = nullptr;
    }
    return asset;
}

AssetReference* AssetDatabaseService::getUpToDateReference(const AssetReference* reference)
{
    Asset* upToDate = getUpToDateAsset(getAsset(reference));
    return upToDate ? upToDate->ownReference() : nullptr;
}

void AssetDatabaseService::setAssetsBackupPath(const QString& path)
{
    BackupFolder& folder = backupFolder();
    QMutexLocker lock(&folder.mutex);
    folder.path = path;
    if (!QFileInfo(path).isDir() && !QDir().mkpath(path)) {
        Tev::Exception::throwIOException<4>(assetsLogger(), serviceTag(),
                                            "setAssetsBackupPath(): Cannot create folder " + path.toStdString());
    }
}

QString AssetDatabaseService::assetsBackupPath()
{
    BackupFolder& folder = backupFolder();
    QMutexLocker lock(&folder.mutex);
    return folder.path;
}

void AssetDatabaseService::backupAssetToDisk(const AssetReference* reference)
{
    // The walk is fresh for each outer call and passed down through the recursion, so what was
    // backed up in an earlier call is examined again.
    BackupWalk walk;
    backupAssetToDisk(reference, walk);
}

void AssetDatabaseService::backupAssetToDisk(const AssetReference* reference, BackupWalk& walk)
{
    const QString folder = assetsBackupPath();
    if (!folder.isEmpty() && reference && reference->scope() == AssetReference::Scope::Temporary) {
        assetsLogger().warning(serviceTag()) << "Tev::Assets::AssetDatabaseService::backupAssetToDisk(): The asset "
                                             << referenceStdText(reference)
                                             << " is temporary and cannot be backed-up.";
        return;
    }
    if (reference) {
        // A dependency that several assets share (a filter of many stages)
        // is reached once per way to it: backed up the first time. Only one
        // that depends on itself through others is a cycle.
        if (walk.onPath.contains(reference->id())) {
            assetsLogger().warning(serviceTag())
                << "Tev::Assets::AssetDatabaseService::backupAssetToDisk(): the dependencies of "
                << referenceStdText(reference) << " form a cycle, it is backed up once";
            return;
        }
        // Tested after the path, because an id on the path is in `done` as well, and the other
        // order would pass over a cycle without a warning. If A needs B and C and both need D, the
        // second way to D ends here; if B needs A, the test above reports it.
        if (walk.done.contains(reference->id()))
            return;
        walk.done.insert(reference->id());
    }
    // Takes the id off the path whichever way the method ends, by return or by exception, so
    // `onPath` holds just the chain from the first asset to the present one while `done` keeps
    // growing.
    struct PathStep {
        QSet<QByteArray>& path;
        QByteArray id;
        ~PathStep() { path.remove(id); }
    };
    const PathStep step{walk.onPath, reference ? reference->id() : QByteArray()};
    if (reference)
        walk.onPath.insert(reference->id());

    // The asset's file is backed up first and then that of each ancestor, since an entry of an
    // archive can be read only with the archive. The ids passed so far end the walk when the
    // parents loop.
    QSet<QByteArray> ancestors;
    for (const AssetReference* current = reference; current;) {
        backupAssetFile(current);
        Asset* asset = d->controller.getAsset(current);
        if (!asset) {
            assetsLogger().warning(serviceTag())
                << "Tev::Assets::AssetDatabaseService::backupAssetToDisk(): Cannot find asset from ref "
                << referenceStdText(current);
            break;
        }
        ancestors.insert(current->id());
        current = asset->parentAsset.value();
        if (current && ancestors.contains(current->id())) {
            assetsLogger().warning(serviceTag())
                << "Tev::Assets::AssetDatabaseService::backupAssetToDisk(): the ancestors of "
                << referenceStdText(reference) << " form a cycle, they are backed up once";
            break;
        }
    }

    Asset* asset = d->controller.getAsset(reference);
    if (!asset) {
        assetsLogger().warning(serviceTag())
            << "Tev::Assets::AssetDatabaseService::backupAssetToDisk(): Cannot find asset from ref "
            << referenceStdText(reference);
        return;
    }
    // The dependency list is brought up to date first, and its values are then taken into a vector
    // of their own, so the loop does not depend on the list staying unchanged during the
    // recursion.
    asset->updateDependencies();
    const std::vector<AssetReference*> dependencies = asset->dependencies.values();
    for (const AssetReference* dependency : dependencies) {
        if (!dependency)
            continue;
        if (AssetReference::equals(dependency, asset->ownReference())) {
            assetsLogger().warning(serviceTag())
                << "Tev::Assets::AssetDatabaseService::backupAssetToDisk(): A dependency has the same reference as "
                   "the asset! It will be ignored...";
            continue;
        }
        // insertChildAsset makes the parent a dependency too, so an ancestor handled above comes
        // up again here. Its own dependencies are walked then, while backupAssetFile returns early
        // once its recorded backup exists.
        backupAssetToDisk(dependency, walk);
    }
}

void AssetDatabaseService::backupAssetFile(const AssetReference* reference)
{
    const QString folder = assetsBackupPath();
    if (!folder.isEmpty() && reference && reference->scope() == AssetReference::Scope::Temporary)
        return;
    // Without a backup folder a relative path would name the working folder.
    if (folder.isEmpty()) {
        assetsLogger().warning(serviceTag())
            << "Tev::Assets::AssetDatabaseService::Impl_::backupAssetToDisk(): no backup folder is set, "
            << referenceStdText(reference) << " is not backed up";
        return;
    }
    Asset* asset = d->controller.getAsset(reference);
    if (!asset) {
        assetsLogger().warning(serviceTag())
            << "Tev::Assets::AssetDatabaseService::Impl_::backupAssetToDisk(): Cannot find asset from ref "
            << referenceStdText(reference);
        return;
    }
    const QUrl& existingBackup = asset->assetExternalFileBackupURL.value();
    // A backup that is still on disk is kept as it is. When the recorded one has gone, the method
    // goes on and makes a new copy from the external file, if there is one.
    if (!existingBackup.isEmpty() && Tev::CrucBase::FileUtils::isExistingFileUrl(existingBackup))
        return;
    QUrl backupUrl;
    const QUrl external = asset->assetExternalFileURL.value();
    if (Tev::CrucBase::FileUtils::isExistingFileUrl(external)) {
        const QString externalPath = external.toLocalFile();
        backupUrl = QUrl::fromLocalFile(QDir(folder).filePath(backupFileName(reference->id(), externalPath)));
        const QString backupPath = backupUrl.toLocalFile();
        // The copy is made in place of nothing: a link or a folder another
        // user planted would take it, and be read back as the asset's file.
        const QString refusal = Tev::CrucBase::unsafeOutputReason(backupPath);
        if (!refusal.isEmpty()) {
            Tev::Exception::throwIOException<3>(assetsLogger(), serviceTag(),
                                                "Cannot back up " + external.toString().toStdString() + ": "
                                                    + refusal.toStdString());
        }
        if (QFileInfo::exists(backupPath))
            return;
        // Opening the source first tells a file that cannot be read from a copy that cannot be
        // written, each with its own error. QFile::copy then works from the closed file and does
        // not overwrite an existing target.
        QFile file(externalPath);
        if (!file.open(QIODevice::ReadOnly)) {
            Tev::Exception::throwIOException<0>(assetsLogger(), serviceTag(),
                                                "Cannot open file " + external.toString().toStdString()
                                                    + " because: " + file.errorString().toStdString());
        }
        file.close();
        if (!file.copy(backupPath)) {
            Tev::Exception::throwIOException<3>(assetsLogger(), serviceTag(),
                                                "Cannot copy file " + external.toString().toStdString() + " to "
                                                    + backupUrl.toString().toStdString()
                                                    + " because: " + file.errorString().toStdString());
        }
    }
    // With no external file on disk `backupUrl` is still empty, so a recorded backup that no
    // longer exists is cleared here and does not stay as a dead link.
    asset->assetExternalFileBackupURL = backupUrl;
}

// An unknown id creates and inserts a collection, so a mere request can change the library and ask
// for a save. An id that belongs to an asset of another type throws.
CollectionAsset* AssetDatabaseService::getCollectionAsset(const QByteArray& id)
{
    return qobject_cast<CollectionAsset*>(getAsset(getOrCreateReference(id, CollectionAsset::typeName())));
}

void AssetDatabaseService::requestSave(const Asset*)
{
    // A QTimer may be started only in its own thread. From there the call runs at once, from any
    // other thread it is posted to the timer's event loop. The asset is not used, because a save
    // writes the whole document.
    QMetaObject::invokeMethod(&d->saveMaxDelayTimer, [this] { scheduleSave(); }, Qt::AutoConnection);
}

void AssetDatabaseService::requestSave(const MetaData*)
{
    QMetaObject::invokeMethod(&d->saveMaxDelayTimer, [this] { scheduleSave(); }, Qt::AutoConnection);
}

void AssetDatabaseService::scheduleSave()
{
    // The longer timer is started once and not restarted, while the shorter starts over with each
    // request. A single edit is written after 1 second; edits that keep coming every 0.8 seconds
    // push the shorter timer back each time, and the longer one writes them 5 seconds after the
    // first.
    if (!d->saveMaxDelayTimer.isActive())
        d->saveMaxDelayTimer.start();
    d->saveDelayTimer.start();
}

void AssetDatabaseService::save()
{
    if (!d->useDatabaseFile)
        return;
    // Ends the present waiting period, so the next request starts a full 5 seconds of its own and
    // does not inherit what was left of this one.
    if (d->saveMaxDelayTimer.isActive())
        d->saveMaxDelayTimer.stop();
    if (!d->database)
        return;
    const QString path = databaseFilePath();
    try {
        LeftOutOfLibrary leftOut;
        writeDatabaseFile(*d->database, QUrl::fromLocalFile(path), d->maximumFileSize, d->refilledAtStart, leftOut);
        tellLeftOut(leftOut.files, leftOut.wholeSize, leftOut.savedSize);
        // Reached only when the write succeeded. It renews the right to be told: a later failure
        // is reported again, and each project not yet on disk by then is named once more.
        d->saveFailureTold = false;
        d->projectsOnDisk = projectsOf(*d->database);
        d->projectsToldUnsaved.clear();
    } catch (const std::exception& error) {
        assetsLogger().error(serviceTag()) << "Failed to save the asset database: " << error.what();
        // The error goes no further, since a save usually runs from a timer with no caller to
        // handle it; the user is told here instead.
        tellUnsavedWork(path, QString::fromUtf8(error.what()));
    }
}

void AssetDatabaseService::setRefilledAtStart(const QByteArray& collectionId)
{
    d->refilledAtStart.insert(collectionId);
}

void AssetDatabaseService::setMaximumFileSize(qint64 bytes)
{
    // The bound can be lowered but not raised past what load accepts: a request for 300 MiB gives
    // 256 MiB. A larger file could be written but would be refused at the next start.
    d->maximumFileSize = std::min(bytes, maximumDatabaseFileSize);
}

// Materials missing from the window at the next start with no word would
// read as lost.
void AssetDatabaseService::tellLeftOut(const QStringList& files, qint64 wholeSize, qint64 savedSize)
{
    // A save that left nothing out clears the memory of the last message, so the same archives are
    // announced again if they are left out later.
    if (files.isEmpty()) {
        d->leftOutTold.clear();
        return;
    }
    assetsLogger().warning(serviceTag())
        << "Tev::Assets::AssetDatabaseService::save(): the library would hold " << wholeSize << " bytes, more than the "
        << d->maximumFileSize << " a library may hold: it is saved in " << savedSize << " bytes without the entries of "
        << files.size() << " outside archive(s), made again from their files at the next start: "
        << files.join(QStringLiteral(", ")).toStdString();
    // The log gets a line at each such save, but the user sees a message only when the list
    // differs from the last one told. The comparison includes the order of the names.
    if (files == d->leftOutTold)
        return;
    d->leftOutTold = files;
    constexpr int named = 5;
    QStringList quoted;
    // At most five names are shown and the rest are counted: seven files give five quoted names
    // followed by "2 more".
    for (int index = 0; index < files.size() && index < named; ++index)
        quoted << QStringLiteral("\"%1\"").arg(files[index]);
    if (files.size() > named)
        quoted << QStringLiteral("%1 more").arg(files.size() - named);
    Tev::CrucBase::informUser(
        Tev::CrucBase::InformationType::Warning,
        QStringLiteral("The library would hold more than the %1 bytes it may hold: the materials of %2 outside "
                       "archive(s) (%3) are left out of its save, and read again from their files at the next start. "
                       "Your own stacks, collections, presets and edits are saved.")
            .arg(d->maximumFileSize)
            .arg(files.size())
            .arg(quoted.join(QStringLiteral(", ")))
            .toStdString());
}

// The log alone would leave the user believing their work kept until the
// next start shows it gone.
void AssetDatabaseService::tellUnsavedWork(const QString& path, const QString& reason)
{
    if (!d->saveFailureTold) {
        d->saveFailureTold = true;
        Tev::CrucBase::informUser(Tev::CrucBase::InformationType::Error,
                                  QStringLiteral("The library cannot be saved to \"%1\": what changes in it is not "
                                                 "kept until it can be saved.\n\n%2")
                                      .arg(path, reason)
                                      .toStdString());
    }
    const QHash<QByteArray, QString> projects = projectsOf(*d->database);
    for (auto project = projects.cbegin(); project != projects.cend(); ++project) {
        // A project that was read or saved before still has that state in the file, so it is not
        // announced as lost. The others are named once each, until a save succeeds and clears the
        // set.
        if (d->projectsOnDisk.contains(project.key()) || d->projectsToldUnsaved.contains(project.key()))
            continue;
        d->projectsToldUnsaved.insert(project.key());
        Tev::CrucBase::informUser(Tev::CrucBase::InformationType::Error,
                                  QStringLiteral("The project \"%1\" was not saved: the library it belongs to cannot be "
                                                 "saved. It is lost when the program ends.")
                                      .arg(project.value())
                                      .toStdString());
    }
}

void AssetDatabaseService::backupDatabase()
{
    assetsLogger().error(serviceTag()) << "Backing it up and creating a fresh one. Please report the issue!";
    const QString path = databaseFilePath();
    if (path.isEmpty() || !Tev::CrucBase::FileUtils::isExistingFile(path))
        return;
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy.MM.dd.HH.mm.ss"));
    // The file is moved and not copied: its content stays as it was for a later rescue, and the
    // path is free for the fresh library.
    QFile::rename(path, path + QStringLiteral(".bak.") + stamp);
}

void AssetDatabaseService::resetDatabase()
{
    AssetDatabase* old = d->database;
    // The new database is in place before the waits below turn the event loop, so lookups through
    // this service and a save that falls due meanwhile work on the new document and not on the one
    // going away.
    d->database = new AssetDatabase();
    d->controller.setData(d->database);
    // From here on an asset of the old document finds no service through its parent, and forAsset
    // answers with the shared instance.
    forgetService(old);
    if (old) {
        QElapsedTimer elapsed;
        elapsed.start();
        // Each wait turns the event loop: a discovery ending meanwhile adds
        // assets to the old document and a deferred deletion takes some away.
        // The walk goes over guarded copies, again for the assets that came.
        QSet<const Asset*> walked;
        // The 5 seconds are one bound for all assets together, not for each. A round that meets no
        // asset it has not seen before leaves `more` false and ends the loop, so with nothing to
        // wait for it takes two rounds.
        for (bool more = true; more && elapsed.elapsed() < 5000;) {
            more = false;
            QList<QPointer<Asset>> pending;
            for (Asset* asset : old->assets) {
                if (asset && !walked.contains(asset)) {
                    walked.insert(asset);
                    pending << asset;
                }
            }
            for (const QPointer<Asset>& asset : pending) {
                more = true;
                // The guard is tested at each turn, since processEvents may run the deferred
                // deletion of the very asset being waited for.
                while (asset && (asset->isLoading() || asset->isDiscoveringChildren()) && elapsed.elapsed() < 5000)
                    QCoreApplication::processEvents();
            }
        }
        // Work still running past the bound is awaited by the old document before its assets go.
        old->deleteLater();
    }
    recordService(d->database, this);
}

void AssetDatabaseService::close()
{
    // A load ending now still finds this service and its cache.
    if (d->database)
        d->database->stopBackgroundWork();
    d->loadLockerCache.clear();
    d->threadPool.clear();
    // Called directly, because a delayed save would come too late, and while the database is still
    // whole. After a failed load there is no database, so nothing is written over the file that
    // could not be read.
    save();
    // save stops the longer timer alone; the shorter one could still fire while the temporaries
    // are discarded, which may turn the event loop.
    d->saveDelayTimer.stop();
    d->discardTemporaries();
    d->controller.setData(nullptr);
    deleteDatabase();
}

// The service lets go of its database before deleting it: an asset that waits
// for its work while it is destroyed turns the event loop, where a delayed
// save would otherwise write the half-destroyed database.
void AssetDatabaseService::deleteDatabase()
{
    // With the member already null, a save that runs during the deletion returns without writing,
    // and a later load starts from the file again.
    AssetDatabase* database = std::exchange(d->database, nullptr);
    forgetService(database);
    delete database;
    // Stopped after the deletion, because a save requested while the assets were going may have
    // started the timers again.
    d->saveDelayTimer.stop();
    d->saveMaxDelayTimer.stop();
}

} // namespace Tev::Assets
