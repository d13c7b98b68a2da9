// The process-wide owner of the asset library: it loads the one database
// document at start-up, writes it shortly after every change, creates assets
// by registered type name and turns them from temporary into persistent
// members. Edits run on the main thread; lookups (forwarded to the
// controller's read-write lock) and save requests may come from any thread.
#pragma once

#include "assets/AssetReference.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <string>

class QThread;
class QThreadPool;

namespace Tev::Assets {

class Asset;
class AssetDatabase;
class AssetDatabaseController;
class LoadLockerCache;
class MetaData;

// Kind names shared as collection filters and asset kinds.
const QString& filterAssetKind();
const QString& materialAssetKind();

class AssetDatabaseService : public QObject {
    Q_OBJECT
public:
    // Reads and writes the database file when `useDatabaseFile`, else keeps
    // the database in memory only.
    explicit AssetDatabaseService(bool useDatabaseFile, QObject* parent = nullptr);
    ~AssetDatabaseService() override;

    static AssetDatabaseService* instance();
    static AssetDatabaseService* fromAsset(const Asset* asset);
    static AssetDatabaseService* fromDatabase(const AssetDatabase* database);
    static void registerAssetType(const QString& typeName);
    static bool isAssetTypeRegistered(const QString& typeName);
    static void shutdown();

    bool load();
    AssetDatabase* getDatabase() const;
    QThreadPool* threadPool() const;
    LoadLockerCache* loadLockerCache() const;
    AssetDatabaseController* controller() const;

    Asset* createAsset(const QUrl& url, const QString& typeName);
    Asset* createAsset(const QByteArray& id, const QString& typeName);
    Asset* createTemporaryCopy(const Asset* asset);
    void insertAsset(Asset* asset);
    void insertChildAsset(Asset* parent, Asset* child);
    void deleteAsset(Asset* asset);
    Asset* replaceAsset(const QByteArray& id, const Asset* asset);

    Asset* getAsset(const AssetReference* reference) const;
    Asset* getAssetById(const QByteArray& id) const;
    AssetReference* getReferenceByUrl(const QUrl& url) const;

    MetaData* getMetaData(const AssetReference* reference);
    bool hasMetaData(const AssetReference* reference) const;
    void copyMetaData(const AssetReference* from, const AssetReference* to);
    MetaData* createDefaultMetaData(const AssetReference* reference);
    Asset* findPreviousVersion(const AssetReference* reference) const;

    // Asks for a save soon; the argument only names the caller.
    void requestSave(const Asset* asset);
    void requestSave(const MetaData* metaData);

    void backupDatabase();
    void resetDatabase();
    void close();

    QThread* databaseThread() const;
    void adoptIntoDatabase(QObject* object) const;

signals:
    void databaseChanged();

private:
    void save();
    void scheduleSave();

    class Impl_;
    std::unique_ptr<Impl_> d;
};

} // namespace Tev::Assets
