#include "assets/AssetDatabaseService.h"

#include "assets/Asset.h"
#include "assets/AssetDatabase.h"
#include "assets/AssetDatabaseController.h"
#include "assets/AssetsLogger.h"
#include "assets/LoadLockerCache.h"
#include "assets/MetaData.h"

#include "data/serialization/ClassRegistry.h"

#include "core/Exception.h"
#include "core/files/FileUtils.h"
#include "core/settings/ApplicationSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>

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
    static AssetTypeRegistry registry;
    return registry;
}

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
        return ok && size >= 0 ? size : defaultSize;
    } catch (const std::exception&) {
        return defaultSize;
    }
}

QString referenceText(const AssetReference* reference)
{
    return assetReferenceToString(reference);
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
    AssetDatabase* database = nullptr;
};

AssetDatabaseService::AssetDatabaseService(bool useDatabaseFile, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Impl_>(this, useDatabaseFile))
{
    d->loadLockerCache.setMaxSize(configuredLoadLockerCacheSize());
    // Coarse timers may fire 5 % early or late; the save delays are exact.
    d->saveDelayTimer.setTimerType(Qt::PreciseTimer);
    d->saveMaxDelayTimer.setTimerType(Qt::PreciseTimer);
    d->saveDelayTimer.setSingleShot(true);
    d->saveDelayTimer.setInterval(1000);
    d->saveMaxDelayTimer.setSingleShot(true);
    d->saveMaxDelayTimer.setInterval(5000);
    connect(&d->saveDelayTimer, &QTimer::timeout, &d->saveDelayTimer, [this] { save(); }, Qt::DirectConnection);
    connect(&d->saveMaxDelayTimer, &QTimer::timeout, &d->saveMaxDelayTimer, [this] { save(); },
            Qt::DirectConnection);
}

// Drops the database without writing it: saving is `close`'s job.
AssetDatabaseService::~AssetDatabaseService()
{
    d->saveDelayTimer.stop();
    d->saveMaxDelayTimer.stop();
    d->loadLockerCache.clear();
    d->threadPool.clear();
    d->threadPool.waitForDone();
    d->controller.setData(nullptr);
    forgetService(d->database);
    delete d->database;
    d->database = nullptr;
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
    return fromDatabase(qobject_cast<const AssetDatabase*>(asset->parent()));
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

bool AssetDatabaseService::load()
{
    // Loaded already: nothing is read again.
    if (d->database)
        return true;
    bool readAttempted = false;
    if (d->useDatabaseFile) {
        const QString path = databaseFilePath();
        if (!path.isEmpty() && Tev::CrucBase::FileUtils::isExistingFile(path)) {
            readAttempted = true;
            auto database = std::make_unique<AssetDatabase>();
            try {
                readDatabaseFile(QUrl::fromLocalFile(path), *database);
                d->database = database.release();
            } catch (...) {
                // The error itself was logged where it was thrown.
                assetsLogger().error(serviceTag()) << "Failed to load asset database. Please report the issue!";
            }
        }
    }
    if (!d->database && (!d->useDatabaseFile || !readAttempted))
        d->database = new AssetDatabase();
    d->controller.setData(d->database);
    recordService(d->database, this);
    if (!d->database)
        return false;
    emit databaseChanged();
    return true;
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
    return d->database ? d->database->thread() : thread();
}

void AssetDatabaseService::adoptIntoDatabase(QObject* object) const
{
    if (!object || !d->database)
        return;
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
    asset->moveToThread(thread);
    return asset;
}

} // namespace

Asset* AssetDatabaseService::createAsset(const QUrl& url, const QString& typeName)
{
    Asset* asset = newAsset(typeName, databaseThread());
    asset->initialize(url, QByteArray());
    d->controller.registerAsset(asset);
    return asset;
}

Asset* AssetDatabaseService::createAsset(const QByteArray& id, const QString& typeName)
{
    Asset* asset = newAsset(typeName, databaseThread());
    asset->initialize(QUrl(), id);
    d->controller.registerAsset(asset);
    return asset;
}

Asset* AssetDatabaseService::createTemporaryCopy(const Asset* asset)
{
    if (!asset)
        return nullptr;
    auto* copy = qobject_cast<Asset*>(asset->clone(nullptr));
    if (!copy)
        return nullptr;
    AssetReference* copiedReference = copy->ownReference();
    copy->assetHash = nullptr;
    if (copiedReference)
        copiedReference->deleteLater();
    copy->setReference(QUuid::createUuid().toByteArray(), AssetReference::Scope::Temporary);
    copy->moveToThread(databaseThread());
    d->controller.registerAsset(copy);
    return copy;
}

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
    d->controller.unregisterAsset(asset);
    const QByteArray id = asset->generateId();
    if (Asset* existing = d->controller.getAssetById(id)) {
        Tev::Exception::throwAssetsDatabaseException<0>(
            assetsLogger(), serviceTag(),
            "Cannot insert asset, an asset with the same id already exists: "
                + referenceText(existing->ownReference()).toStdString());
    }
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

void AssetDatabaseService::requestSave(const Asset*)
{
    QMetaObject::invokeMethod(&d->saveMaxDelayTimer, [this] { scheduleSave(); }, Qt::AutoConnection);
}

void AssetDatabaseService::requestSave(const MetaData*)
{
    QMetaObject::invokeMethod(&d->saveMaxDelayTimer, [this] { scheduleSave(); }, Qt::AutoConnection);
}

void AssetDatabaseService::scheduleSave()
{
    if (!d->saveMaxDelayTimer.isActive())
        d->saveMaxDelayTimer.start();
    d->saveDelayTimer.start();
}

void AssetDatabaseService::save()
{
    if (!d->useDatabaseFile)
        return;
    if (d->saveMaxDelayTimer.isActive())
        d->saveMaxDelayTimer.stop();
    if (!d->database)
        return;
    try {
        writeDatabaseFile(*d->database, QUrl::fromLocalFile(databaseFilePath()));
    } catch (const std::exception& error) {
        assetsLogger().error(serviceTag()) << "Failed to save the asset database: " << error.what();
    }
}

void AssetDatabaseService::backupDatabase()
{
    assetsLogger().error(serviceTag()) << "Backing it up and creating a fresh one. Please report the issue!";
    const QString path = databaseFilePath();
    if (path.isEmpty() || !Tev::CrucBase::FileUtils::isExistingFile(path))
        return;
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy.MM.dd.HH.mm.ss"));
    QFile::rename(path, path + QStringLiteral(".bak.") + stamp);
}

void AssetDatabaseService::resetDatabase()
{
    AssetDatabase* old = d->database;
    d->database = new AssetDatabase();
    d->controller.setData(d->database);
    forgetService(old);
    if (old) {
        QElapsedTimer elapsed;
        elapsed.start();
        for (Asset* asset : old->assets) {
            while (asset && (asset->isLoading() || asset->isDiscoveringChildren()) && elapsed.elapsed() < 5000)
                QCoreApplication::processEvents();
        }
        // Work still running past the bound is awaited by each asset's destructor.
        old->deleteLater();
    }
    recordService(d->database, this);
}

void AssetDatabaseService::close()
{
    d->loadLockerCache.clear();
    d->saveMaxDelayTimer.stop();
    d->threadPool.clear();
    save();
    d->controller.setData(nullptr);
    forgetService(d->database);
    delete d->database;
    d->database = nullptr;
}

} // namespace Tev::Assets
