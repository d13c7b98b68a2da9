/*
 * Keeps the active linked collections in step with the folders they point to. Rows of the filtered
 * asset model, and sub-folders found on the way, fill m_registry, and m_folderWatcher watches
 * their folders where it can. Both a new registration and a changed directory end in
 * requestSync(), which queues the collection; the queue is worked off one collection at a time by
 * zero timers on m_context. syncCollection() drops members whose files have gone, adds new
 * archives and registers sub-folders, which then queue in their turn.
 */
#include "materialutils/collections/LinkedCollectionsWatcher.h"

#include "assets/materialutils/MaterialUtilsLogger.h"
#include "materialutils/collections/MaterialCollectionControl.h"
#include "materialutils/lists/AssetDatabaseFilter.h"
#include "materialutils/lists/AssetDatabaseModel.h"

#include "assets/Asset.h"
#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"
#include "core/files/FileUtils.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <exception>

namespace Tev::MaterialUtils {

namespace {

using Tev::Assets::Asset;
using Tev::Assets::AssetDatabaseService;
using Tev::Assets::AssetReference;
using Tev::Assets::LinkedCollectionAsset;

std::unique_ptr<LinkedCollectionsWatcher>& instancePointer()
{
    static std::unique_ptr<LinkedCollectionsWatcher> watcher;
    return watcher;
}

const std::string& watcherTag()
{
    static const std::string tag = "LinkedCollectionsWatcher";
    return tag;
}

std::string method(const char* name)
{
    return std::string("Tev::MaterialUtils::LinkedCollectionsWatcher::") + name + "(): ";
}

Asset* assetOf(const AssetReference* reference)
{
    return reference ? AssetDatabaseService::instance()->getAsset(reference) : nullptr;
}

QString folderPathOf(const LinkedCollectionAsset* collection)
{
    return collection->folderUrl.value().toLocalFile();
}

} // namespace

// The handlers are connected to the filter before it gets its source, so that the reset caused by
// setSourceModel() reaches onModelReset() and fills the registry. The database and the root of the
// linked collections must exist by then. Nothing synchronises inside the constructor: the work
// waits in timers for the event loop.
LinkedCollectionsWatcher::LinkedCollectionsWatcher()
    : m_context(std::make_unique<QObject>())
    , m_model(std::make_unique<AssetDatabaseModel>())
    , m_filter(std::make_unique<AssetDatabaseFilter>())
{
    QSet<QString> types{LinkedCollectionAsset::typeName()};
    m_filter->setAssetTypes(types, 0);
    QObject::connect(m_filter.get(), &QAbstractItemModel::modelReset, m_context.get(), [this] { onModelReset(); });
    QObject::connect(m_filter.get(), &QAbstractItemModel::rowsInserted, m_context.get(),
                     [this](const QModelIndex& parent, int first, int last) { onRowsInserted(parent, first, last); });
    // Taken before the removal, because onRowsRemoved() reads the references out of the rows that
    // are about to go.
    QObject::connect(m_filter.get(), &QAbstractItemModel::rowsAboutToBeRemoved, m_context.get(),
                     [this](const QModelIndex& parent, int first, int last) { onRowsRemoved(parent, first, last); });
    m_model->setDatabase(AssetDatabaseService::instance()->getDatabase());
    m_model->setCollection(MaterialCollectionControl::getActiveLinkedCollectionsRoot()->ownReference());
    // The proxy resets: every active linked collection is registered and
    // queued for its first synchronisation, in row order.
    m_filter->setSourceModel(m_model.get());
    QObject::connect(&m_folderWatcher, &QFileSystemWatcher::directoryChanged, m_context.get(),
                     [this](const QString& path) { onDirectoryChanged(path); });
}

LinkedCollectionsWatcher::~LinkedCollectionsWatcher()
{
    // Connections and deferred steps end first, so that nothing reacts to
    // the models going.
    m_context.reset();
    m_registry.clear();
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue.clear();
}

void LinkedCollectionsWatcher::createInstance()
{
    // Built in full before the old one is touched: if the constructor throws, the old watcher
    // stays in place. The pointer is switched before the old one dies, so instance() does not hand
    // out a watcher under destruction.
    std::unique_ptr<LinkedCollectionsWatcher> created(new LinkedCollectionsWatcher());
    std::unique_ptr<LinkedCollectionsWatcher> previous = std::move(instancePointer());
    instancePointer() = std::move(created);
    previous.reset();
}

void LinkedCollectionsWatcher::destroyInstance()
{
    instancePointer().reset();
}

LinkedCollectionsWatcher* LinkedCollectionsWatcher::instance()
{
    return instancePointer().get();
}

QList<LinkedCollectionAsset*> LinkedCollectionsWatcher::watchedCollections() const
{
    QList<LinkedCollectionAsset*> collections;
    for (const WatchedFolder& entry : m_registry)
        collections << entry.collection.data();
    return collections;
}

bool LinkedCollectionsWatcher::isWatched(const LinkedCollectionAsset* collection) const
{
    for (const WatchedFolder& entry : m_registry) {
        if (entry.collection == collection)
            return true;
    }
    return false;
}

// The role's variant may hold the reference under its own type or as a plain QObject; both are
// tried, and null means that neither gave one.
AssetReference* LinkedCollectionsWatcher::referenceAt(int row, const QModelIndex& parent) const
{
    const QVariant value = m_filter->index(row, 0, parent).data(AssetDatabaseModelRoles::AssetRef);
    if (auto* reference = value.value<AssetReference*>())
        return reference;
    return qobject_cast<AssetReference*>(value.value<QObject*>());
}

// Empties the registry, then fills it again from the rows. Each pass must shrink the registry or
// the loop would not end. Unwatching an entry can also take its sub-collections out, so the size
// and the front id are compared afterwards to see whether the entry is still there.
void LinkedCollectionsWatcher::onModelReset()
{
    materialUtilsLogger().info(watcherTag()) << "Model reset";
    while (!m_registry.empty()) {
        const WatchedFolder* first = &m_registry.front();
        // Copied, because unwatching may erase the entry that first points to.
        const QByteArray id = first->id;
        const std::size_t before = m_registry.size();
        if (first->collection)
            unwatchLinkedCollection(first->collection);
        // An entry that could not be unwatched goes all the same.
        if (m_registry.size() == before && !m_registry.empty() && m_registry.front().id == id)
            m_registry.erase(m_registry.begin());
    }
    // With no rows the range is 0 to -1, and the loop in onRowsInserted() does not run.
    onRowsInserted(QModelIndex(), 0, m_filter->rowCount() - 1);
}

void LinkedCollectionsWatcher::onRowsInserted(const QModelIndex& parent, int first, int last)
{
    for (int row = first; row <= last; ++row) {
        if (const AssetReference* reference = referenceAt(row, parent)) {
            watchLinkedCollection(reference, nullptr);
        } else {
            materialUtilsLogger().warning(watcherTag())
                << method("onRowsInserted") << "null asset reference at row #" << row;
        }
    }
    updateRootCollections();
}

void LinkedCollectionsWatcher::onRowsRemoved(const QModelIndex& parent, int first, int last)
{
    for (int row = first; row <= last; ++row) {
        if (const AssetReference* reference = referenceAt(row, parent)) {
            if (auto* collection = qobject_cast<LinkedCollectionAsset*>(assetOf(reference)))
                unwatchLinkedCollection(collection);
        } else {
            materialUtilsLogger().warning(watcherTag())
                << method("onRowsRemoved") << "null asset reference at row #" << row;
        }
    }
    updateRootCollections();
}

// Renumbers the registry entries from the filter's top-level rows, matching by id: with a new
// collection at row 0, the entry that had row 0 gets row 1. Sub-collections that have never been
// among these rows keep the -1 they were registered with.
void LinkedCollectionsWatcher::updateRootCollections()
{
    for (int i = 0; i < m_filter->rowCount(); ++i) {
        const AssetReference* reference = referenceAt(i, QModelIndex());
        if (!reference) {
            materialUtilsLogger().warning(watcherTag())
                << method("updateRootCollections") << "null collection reference at row #" << i;
            continue;
        }
        bool found = false;
        for (WatchedFolder& entry : m_registry) {
            if (entry.id == reference->id()) {
                entry.row = i;
                found = true;
                break;
            }
        }
        if (!found) {
            materialUtilsLogger().warning(watcherTag())
                << method("updateRootCollections") << "row #" << i << " is not registered in the LinkedCollectionsWatcher!";
        }
    }
}

void LinkedCollectionsWatcher::watchLinkedCollection(const AssetReference* reference, LinkedCollectionAsset* parent)
{
    const QString referenceText = reference ? reference->toString() : QStringLiteral("<null asset ref>");
    materialUtilsLogger().info(watcherTag()) << method("watchLinkedCollection") << referenceText;
    auto* collection = qobject_cast<LinkedCollectionAsset*>(assetOf(reference));
    // A null reference yields no collection either, so this return also guards the use of
    // reference->id() below.
    if (!collection) {
        materialUtilsLogger().warning(watcherTag())
            << method("watchLinkedCollection") << "cannot find the collection " << referenceText;
        return;
    }
    const QString path = folderPathOf(collection);
    m_registry.push_back(WatchedFolder{reference->id(), referenceText, collection, parent, path, -1});
    // A folder that cannot be watched is only logged: the entry stays, and a first synchronisation
    // is still requested.
    if (path.isEmpty() || !m_folderWatcher.addPath(path)) {
        materialUtilsLogger().warning(watcherTag()) << method("watchLinkedCollection") << "cannot watch folder " << path;
    }
    requestSync(collection);
}

void LinkedCollectionsWatcher::unwatchLinkedCollection(LinkedCollectionAsset* collection)
{
    if (!collection)
        return;
    materialUtilsLogger().info(watcherTag()) << method("unwatchLinkedCollection") << collection->name.value();
    const QString path = folderPathOf(collection);
    if (path.isEmpty() || !m_folderWatcher.removePath(path)) {
        materialUtilsLogger().warning(watcherTag())
            << method("unwatchLinkedCollection") << "cannot stop watching folder " << path;
        // QFileSystemWatcher drops a directory by itself when it is deleted, so a failed
        // removePath() is expected then and the entry still has to go. If the folder is still
        // there, the entry is kept.
        if (!path.isEmpty() && QDir(path).exists())
            return;
    }
    auto found = std::find_if(m_registry.begin(), m_registry.end(),
                              [collection](const WatchedFolder& entry) { return entry.collection == collection; });
    if (found == m_registry.end()) {
        materialUtilsLogger().warning(watcherTag())
            << method("unwatchLinkedCollection") << "the folder " << path
            << " is not registered in the LinkedCollectionsWatcher!";
        return;
    }
    m_registry.erase(found);
    // Gathered first, because each recursive call may erase from m_registry, which would upset a
    // loop over it.
    QList<QPointer<LinkedCollectionAsset>> children;
    for (const WatchedFolder& entry : m_registry) {
        if (entry.parent == collection)
            children << entry.collection;
    }
    for (const QPointer<LinkedCollectionAsset>& child : children)
        unwatchLinkedCollection(child);
}

void LinkedCollectionsWatcher::onDirectoryChanged(const QString& path)
{
    for (const WatchedFolder& entry : m_registry) {
        if (entry.folderPath == path) {
            requestSync(entry.collection);
            return;
        }
    }
    materialUtilsLogger().warning(watcherTag()) << method("onDirectoryChanged") << "the folder " << path << " is not registered!";
}

void LinkedCollectionsWatcher::requestSync(LinkedCollectionAsset* collection)
{
    {
        // The lock ends with this block, because syncNext() takes the same mutex, which is not
        // recursive.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.emplace_back(collection);
    }
    // While a synchronisation runs, the collection just waits in the queue until
    // scheduleSyncNext() gets to it. A collection queued twice is synchronised twice.
    if (!m_running)
        syncNext();
}

// Takes one collection off the queue and starts it from the event loop. m_running stays true from
// here until a call finds the queue empty, which keeps requestSync() from starting a second chain.
void LinkedCollectionsWatcher::syncNext()
{
    QPointer<LinkedCollectionAsset> next;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // Collections deleted since they were queued are passed over: the
        // ones behind them still get their synchronisation.
        while (!next && !m_queue.empty()) {
            next = m_queue.front();
            m_queue.pop_front();
        }
    }
    if (!next) {
        m_running = false;
        return;
    }
    m_running = true;
    // The collection may be deleted before the timer fires; the next one is scheduled then, or the
    // queue would stand still with m_running true. With m_context as the receiver, the timer does
    // not fire once the watcher has gone.
    QTimer::singleShot(0, m_context.get(), [this, next] {
        if (next)
            syncCollection(next);
        else
            scheduleSyncNext();
    });
}

void LinkedCollectionsWatcher::scheduleSyncNext()
{
    if (m_context)
        QTimer::singleShot(0, m_context.get(), [this] { syncNext(); });
}

// Brings one collection in line with its folder: stale members out, new archives in, sub-folders
// linked when recursive is set. A missing or unreadable folder only skips the additions. Each way
// out must reach scheduleSyncNext(), except when the watcher itself has gone, or later requests
// would queue up unserved.
void LinkedCollectionsWatcher::syncCollection(LinkedCollectionAsset* collection)
{
    const QPointer<LinkedCollectionAsset> guarded(collection);
    // Ends with m_context, the first thing the destructor resets, so null means that this object
    // may no longer be used.
    const QPointer<QObject> alive(m_context.get());
    const QString folderText = collection->folderUrl.value().toString();
    materialUtilsLogger().info(watcherTag()) << method("syncCollection") << folderText;
    const bool recursive = collection->recursive.value();

    // An archive written again (a newer program's presets) made newer
    // versions of its materials join beside the older ones: only the newest
    // is what the folder holds.
    Tev::Assets::CollectionControl::updateToUpToDateAssets(collection, false);

    // Members whose file or folder has gone.
    QList<QByteArray> stale;
    for (const AssetReference* member : collection->collectionAssetAssets.values()) {
        Asset* asset = assetOf(member);
        // A member the database does not know stays in the collection, since there is no file to
        // check.
        if (!asset)
            continue;
        if (isMaterial(asset)) {
            if (!Tev::CrucBase::FileUtils::isExistingFileUrl(asset->externalFileUrl()))
                stale << member->id();
        } else if (asset->assetTypeName() == LinkedCollectionAsset::typeName()) {
            auto* sub = qobject_cast<LinkedCollectionAsset*>(asset);
            // Switching recursive off has the same effect as deleting the folder: the
            // sub-collection is unwatched now and leaves the members in the timer below.
            if (!recursive || !QFileInfo(folderPathOf(sub)).isDir()) {
                stale << member->id();
                unwatchLinkedCollection(sub);
            }
        }
    }
    if (!stale.isEmpty()) {
        // The removal runs after this pass has returned to the event loop. Only ids are kept, and
        // the members are read anew for each, since a reference may have gone by then and each
        // removal changes the list. The timer belongs to the collection and dies with it.
        QTimer::singleShot(0, collection, [guarded, stale] {
            for (const QByteArray& id : stale) {
                if (!guarded)
                    return;
                for (const AssetReference* member : guarded->collectionAssetAssets.values()) {
                    if (member && member->id() == id) {
                        Tev::Assets::CollectionControl::removeAsset(guarded, member);
                        break;
                    }
                }
            }
        });
    }

    const QDir dir(folderPathOf(collection));
    if (!dir.exists()) {
        materialUtilsLogger().warning(watcherTag())
            << method("syncCollection") << "The folder <" << folderText << "> does not exist";
    } else if (!QFileInfo(dir.path()).isReadable()) {
        materialUtilsLogger().warning(watcherTag())
            << method("syncCollection") << "The folder <" << folderText << "> is not accessible to the current user";
    } else {
        QList<QUrl> added;
        const QStringList archives = dir.entryList({QStringLiteral("*.vgrar")}, QDir::Files, QDir::NoSort);
        // Compared by full URL: with a.vgrar and b.vgrar in the folder and a.vgrar already a
        // member, only b.vgrar is added.
        QSet<QUrl> known;
        for (const AssetReference* member : collection->collectionAssetAssets.values()) {
            const Asset* asset = assetOf(member);
            if (isMaterial(asset))
                known.insert(asset->externalFileUrl());
        }
        for (const QString& name : archives) {
            const QUrl url = QUrl::fromLocalFile(dir.filePath(name));
            if (!known.contains(url))
                added << url;
        }
        if (!added.isEmpty())
            addSettledFiles(collection, added);
        // Adding turns the event loop: the watcher may have gone meanwhile
        // (its queued synchronisations with it), and the collection too.
        if (!alive)
            return;

        // Links to folders are not followed: a link to a parent folder would
        // grow linked sub-collections without end.
        if (recursive && guarded) {
            const QStringList folders = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::NoSort);
            for (const QString& name : folders) {
                if (!guarded)
                    break;
                const QUrl url = QUrl::fromLocalFile(dir.filePath(name));
                LinkedCollectionAsset* sub = nullptr;
                // A throw counts as a failure of this one folder; the others are still tried.
                try {
                    sub = MaterialCollectionControl::getOrCreateLinkedCollection(guarded, name, url,
                                                                                 guarded->filter.value(), true);
                } catch (const std::exception&) {
                    sub = nullptr;
                }
                if (!sub) {
                    materialUtilsLogger().warning(watcherTag())
                        << method("syncCollection") << "Failed to create a linked collection asset for " << name;
                    continue;
                }
                // An existing sub-collection may come back; registering it again would give it a
                // second entry and one more synchronisation.
                if (!isWatched(sub))
                    watchLinkedCollection(sub->ownReference(), guarded);
            }
        }
    }
    scheduleSyncNext();
}

// Adds files that have been left alone for five seconds and puts the rest off for ten. A file
// changed at 12:00:00 and looked at three seconds later is recent; the retry at about 12:00:13
// adds it if it was last written by 12:00:08, and otherwise puts it off again.
void addSettledFiles(LinkedCollectionAsset* collection, const QList<QUrl>& urls)
{
    if (!collection)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    QList<QUrl> recent;
    QList<QUrl> ready;
    for (const QUrl& url : urls) {
        if (now < QFileInfo(url.toLocalFile()).lastModified().addSecs(5))
            recent << url;
        else
            ready << url;
    }
    // Adding can turn the event loop and the collection may be deleted meanwhile, so it is tested
    // again before the retry is set. The retry timer also belongs to the collection and ends with
    // it.
    const QPointer<LinkedCollectionAsset> guarded(collection);
    if (!ready.isEmpty())
        MaterialCollectionControl::addFiles(collection, ready, QRegularExpression(collection->filter.value()), false);
    if (!recent.isEmpty() && guarded) {
        // Files still being written are tried again once they had time to settle.
        QTimer::singleShot(10000, collection, [guarded, recent] { addSettledFiles(guarded, recent); });
    }
}

} // namespace Tev::MaterialUtils
