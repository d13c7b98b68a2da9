/*
 * Hands out one shared handle per watched path and keeps only a weak reference to it, so the last
 * client to let go triggers a custom deleter that takes the path out of the engine. Engine
 * notifications pass through Data, which registers dropped paths again before re-emitting them,
 * and the manager forwards them to its clients. The manager is meant to be obtained through
 * instance(), which creates it at most once.
 */
#include "core/watchers/FileSystemWatcherMgr.h"

#include "core/components/ComponentsTable.h"
#include "core/urls/UrlUtils.h"

#include <QMutexLocker>

#include <atomic>

namespace Tev::Core {

namespace {

QMutex& creationMutex()
{
    static QMutex mutex;
    return mutex;
}

bool managerCreated = false; // guarded by creationMutex(); never cleared

// Runs as the deleter once the last strong reference is gone, so the table's weak entry has
// already expired when unwatch looks at it. A null manager means ~Data has run and there is no
// table left to clean.
void releaseHandle(FileSystemWatcherMgr::WatchHandle* handle)
{
    if (handle->manager)
        handle->manager->unwatch(handle->path);
    delete handle;
}

bool atOrBelow(const QString& path, const QString& directory)
{
    return UrlUtils::isInFolder(UrlUtils::upperCaseDriveLetter(path), UrlUtils::upperCaseDriveLetter(directory));
}

} // namespace

FileSystemWatcherMgr::FileSystemWatcherMgr() : m_data(std::make_unique<Data>(this))
{
    connect(m_data.get(), &Data::fileChanged, this, &FileSystemWatcherMgr::fileChanged);
    connect(m_data.get(), &Data::directoryChanged, this, &FileSystemWatcherMgr::directoryChanged);
}

FileSystemWatcherMgr::~FileSystemWatcherMgr() = default;

QSharedPointer<FileSystemWatcherMgr> FileSystemWatcherMgr::instance()
{
    // Lookup, flag test and creation form one step, so threads asking at the
    // same moment all get the single manager.
    QMutexLocker creation(&creationMutex());
    LockedComponentsTable* record = ComponentsTable::instance();
    {
        QMutexLocker locker(&record->mutex);
        if (QSharedPointer<FileSystemWatcherMgr> found = record->table.componentList<FileSystemWatcherMgr>()->first())
            return found;
    }
    if (managerCreated)
        return {};
    managerCreated = true;
    auto* manager = new FileSystemWatcherMgr();
    QMutexLocker locker(&record->mutex);
    return record->table.addObject(manager);
}

FileSystemWatcherMgr::WatchHandleSPtr FileSystemWatcherMgr::watch(const QString& path)
{
    return m_data->watch(path);
}

void FileSystemWatcherMgr::unwatch(const QString& path)
{
    m_data->unwatch(path);
}

QStringList FileSystemWatcherMgr::files() const
{
    return m_data->engine()->files();
}

QStringList FileSystemWatcherMgr::directories() const
{
    return m_data->engine()->directories();
}

FileSystemWatcherMgr::Data::Data(FileSystemWatcherMgr* manager)
    : m_manager(manager), m_engine(new DefaultFileSystemWatcher())
{
    connect(m_engine.data(), &AbstractFileSystemWatcher::fileChanged, this, &Data::onFileChanged);
    connect(m_engine.data(), &AbstractFileSystemWatcher::directoryChanged, this, &Data::onDirectoryChanged);
}

FileSystemWatcherMgr::Data::~Data()
{
    QMutexLocker locker(&m_mutex);
    // Handles that outlive the manager are released without touching it.
    for (auto it = m_handles.begin(); it != m_handles.end(); ++it) {
        if (WatchHandleSPtr handle = it.value().toStrongRef())
            handle->manager = nullptr;
    }
    m_handles.clear();
}

FileSystemWatcherMgr::WatchHandleSPtr FileSystemWatcherMgr::Data::watch(const QString& path)
{
    QMutexLocker locker(&m_mutex);
    auto it = m_handles.constFind(path);
    if (it != m_handles.constEnd())
        return it.value().toStrongRef(); // null while the handle is being released
    // The engine reports nothing back if it cannot register the path, for instance because it does
    // not exist yet. The handle is handed out all the same, and onDirectoryChanged tries again
    // when a directory above it changes.
    m_engine->addPath(path);
    WatchHandleSPtr handle(new WatchHandle{m_manager, path}, &releaseHandle);
    m_handles.insert(path, handle.toWeakRef());
    return handle;
}

void FileSystemWatcherMgr::Data::unwatch(const QString& path)
{
    QMutexLocker locker(&m_mutex);
    // A new handle may have replaced the released one; only drop an expired entry.
    auto it = m_handles.find(path);
    // The temporary strong reference may turn out to be the last one; its deleter then re-enters
    // this method in the same thread, which only a recursive mutex allows.
    if (it != m_handles.end() && it.value().toStrongRef().isNull()) {
        m_handles.erase(it);
        m_engine->removePath(path);
    }
}

void FileSystemWatcherMgr::Data::onFileChanged(const QString& filePath)
{
    {
        QMutexLocker locker(&m_mutex);
        // Qt stops watching a file that is deleted or renamed, as happens when a program saves by
        // replacing it.
        if (!m_engine->files().contains(filePath))
            m_engine->addPath(filePath);
    }
    // Emitted after the lock is released, so directly connected slots do not run under the mutex.
    emit fileChanged(filePath);
}

void FileSystemWatcherMgr::Data::onDirectoryChanged(const QString& directoryPath)
{
    {
        QMutexLocker locker(&m_mutex);
        const QStringList directories = m_engine->directories();
        const QStringList files = m_engine->files();
        if (!directories.contains(directoryPath))
            m_engine->addPath(directoryPath);
        for (auto it = m_handles.constBegin(); it != m_handles.constEnd(); ++it) {
            const QString& path = it.key();
            // With a handle on /a/b.txt and a change in /a, b.txt is added again if the engine
            // lists it neither as a file nor as a directory.
            if (atOrBelow(path, directoryPath) && !directories.contains(path) && !files.contains(path))
                m_engine->addPath(path);
        }
    }
    emit directoryChanged(directoryPath);
}

} // namespace Tev::Core
