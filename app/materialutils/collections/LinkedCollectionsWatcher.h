// Keeps every active linked collection in step with its folder on disk: each
// folder is watched, a change queues one synchronisation of its collection,
// and synchronisations run one at a time on the main thread, each in its own
// turn of the event loop. A synchronisation drops the materials whose archive
// has gone, adds the matching assets of new archives once they have not been
// written for 5 seconds, and turns the sub-folders of a recursive collection
// into linked sub-collections watched in their turn. The active collections
// are followed through a list of the active linked collections root.
//
// One instance per process. Everything runs on the main thread; the queue has
// its own lock and the running flag is atomic so that a request from inside a
// synchronisation only queues.
#pragma once

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

namespace Tev::Assets {
class AssetReference;
class LinkedCollectionAsset;
} // namespace Tev::Assets

namespace Tev::MaterialUtils {

class AssetDatabaseFilter;
class AssetDatabaseModel;

class LinkedCollectionsWatcher {
public:
    ~LinkedCollectionsWatcher();
    LinkedCollectionsWatcher(const LinkedCollectionsWatcher&) = delete;
    LinkedCollectionsWatcher& operator=(const LinkedCollectionsWatcher&) = delete;

    // A new watcher over the active root, installed before the previous one goes.
    static void createInstance();
    static void destroyInstance();
    static LinkedCollectionsWatcher* instance();

    void requestSync(Tev::Assets::LinkedCollectionAsset* collection);
    void watchLinkedCollection(const Tev::Assets::AssetReference* reference,
                               Tev::Assets::LinkedCollectionAsset* parent);
    void unwatchLinkedCollection(Tev::Assets::LinkedCollectionAsset* collection);

    // Registered collections in registration order, for inspection.
    QList<Tev::Assets::LinkedCollectionAsset*> watchedCollections() const;
    QStringList watchedFolders() const { return m_folderWatcher.directories(); }
    bool isRunning() const { return m_running; }

private:
    struct WatchedFolder {
        QByteArray id;
        QString referenceText;
        QPointer<Tev::Assets::LinkedCollectionAsset> collection;
        QPointer<Tev::Assets::LinkedCollectionAsset> parent;
        QString folderPath;
        int row = -1;
    };

    LinkedCollectionsWatcher();

    void syncCollection(Tev::Assets::LinkedCollectionAsset* collection);
    void syncNext();
    void scheduleSyncNext();
    void onDirectoryChanged(const QString& path);
    void onRowsInserted(const QModelIndex& parent, int first, int last);
    void onRowsRemoved(const QModelIndex& parent, int first, int last);
    void onModelReset();
    void updateRootCollections();
    Tev::Assets::AssetReference* referenceAt(int row, const QModelIndex& parent) const;
    bool isWatched(const Tev::Assets::LinkedCollectionAsset* collection) const;

    // Context of every connection and deferred step: they end with it.
    std::unique_ptr<QObject> m_context;
    std::deque<QPointer<Tev::Assets::LinkedCollectionAsset>> m_queue;
    std::mutex m_queueMutex; // guards m_queue
    std::atomic<bool> m_running{false};
    std::unique_ptr<AssetDatabaseModel> m_model;
    std::unique_ptr<AssetDatabaseFilter> m_filter;
    QFileSystemWatcher m_folderWatcher;
    std::vector<WatchedFolder> m_registry;
};

// Adds the archives that have not been written for 5 seconds and tries the
// others again 10 seconds later.
void addSettledFiles(Tev::Assets::LinkedCollectionAsset* collection, const QList<QUrl>& urls);

} // namespace Tev::MaterialUtils
