// The process-wide owner of the asset library: it loads the one database
// document at start-up, writes it shortly after every change, creates assets
// by registered type name and turns them from temporary into persistent
// members. A temporary asset it made on its own thread is its child until it
// is inserted, deleted or given another parent; those left go when the
// service closes or goes. Edits run on the main thread; lookups (forwarded to the
// controller's read-write lock) and save requests may come from any thread.
#pragma once

#include "assets/AssetReference.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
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
class CollectionAsset;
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
    // The service holding the asset, else the process-wide one (temporary
    // assets belong to no database).
    static AssetDatabaseService* forAsset(const Asset* asset);
    static AssetDatabaseService* fromDatabase(const AssetDatabase* database);
    static void registerAssetType(const QString& typeName);
    static bool isAssetTypeRegistered(const QString& typeName);
    static void shutdown();

    bool load();
    // Why the last load() read no database from its file.
    enum class LoadFailure {
        None,
        TooLarge,   // the file is larger than maximumDatabaseFileSize
        Unreadable, // damaged, foreign or written by a version this one cannot read
    };
    LoadFailure loadFailure() const;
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

    // The reference of the asset of a local file, made when needed; the file
    // is known by its content hash, and a changed file at a known place gets
    // a new version. `status`: 0 created, 1 new version, 2 found, 3 no local
    // file (null), 4 left in place when the call throws.
    AssetReference* getOrCreateReference(const QUrl& url, const QString& typeName, int* status = nullptr);
    // The reference of the asset with that id, made when needed (under a new
    // id when `id` is empty). `status` as above: 0 created, 2 found.
    AssetReference* getOrCreateReference(const QByteArray& id, const QString& typeName, int* status = nullptr);
    // The newest version of an asset, refreshed from its external file; a file
    // is hashed again only when its modification time changed.
    Asset* getUpToDateAsset(Asset* asset);
    AssetReference* getUpToDateReference(const AssetReference* reference);
    // Copies the external files of an asset, its ancestors and its
    // dependencies into the backup folder, once per asset.
    void backupAssetToDisk(const AssetReference* reference);
    static void setAssetsBackupPath(const QString& path);
    static QString assetsBackupPath();

    // The collection with that id, made on demand.
    CollectionAsset* getCollectionAsset(const QByteArray& id);

    // Asks for a save soon; the argument only names the caller.
    void requestSave(const Asset* asset);
    void requestSave(const MetaData* metaData);
    // Writes the database file now. A library past its bound is written
    // without what outside archives brought that nothing of the user's holds
    // (see writeDatabaseFile), the log and the window saying which.
    void save();
    // A collection the start fills again from a folder (the starter
    // materials): what it and the collections under it hold of outside
    // archives may be left out of a save past the library's bound.
    void setRefilledAtStart(const QByteArray& collectionId);
    // The bound of what save() writes: maximumDatabaseFileSize, or a smaller
    // one a test gives.
    void setMaximumFileSize(qint64 bytes);

    void backupDatabase();
    void resetDatabase();
    void close();

    QThread* databaseThread() const;
    void adoptIntoDatabase(QObject* object) const;

signals:
    void databaseChanged();

private:
    void insertCreatedAsset(Asset* asset);
    void adoptTemporary(Asset* asset) const;
    void backupAssetFile(const AssetReference* reference);
    // The assets a backup has copied, and those on the way down to the one it
    // copies now.
    struct BackupWalk {
        QSet<QByteArray> done;
        QSet<QByteArray> onPath;
    };
    void backupAssetToDisk(const AssetReference* reference, BackupWalk& walk);
    Asset* getUpToDateAsset(Asset* asset, QSet<const Asset*>& walked);
    // Runs the new version's adoptPreviousVersion now or once its children
    // are discovered.
    void adoptWhenChildrenKnown(Asset* newer);
    // Tells the user once that the library cannot be saved, and of each
    // project that is not on disk.
    void tellUnsavedWork(const QString& path, const QString& reason);
    // Tells once each set of archives a save left out.
    void tellLeftOut(const QStringList& files, qint64 wholeSize, qint64 savedSize);
    void scheduleSave();
    void deleteDatabase();

    class Impl_;
    std::unique_ptr<Impl_> d;
};

} // namespace Tev::Assets
