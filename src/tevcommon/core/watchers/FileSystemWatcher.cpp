#include "core/watchers/FileSystemWatcher.h"

#include <QCoreApplication>
#include <QTimerEvent>

namespace Tev::Core {

FileSystemWatcher::FileSystemWatcher(QObject* parent) : QObject(parent)
{
    if (!QCoreApplication::instance())
        return;
    if (QSharedPointer<FileSystemWatcherMgr> manager = FileSystemWatcherMgr::instance()) {
        connect(manager.data(), &FileSystemWatcherMgr::fileChanged, this, &FileSystemWatcher::onFileChanged);
        connect(manager.data(), &FileSystemWatcherMgr::directoryChanged, this,
                &FileSystemWatcher::onDirectoryChanged);
    }
}

FileSystemWatcher::~FileSystemWatcher()
{
    for (Entry& entry : m_paths)
        stopTimers(entry);
    m_paths.clear();
}

bool FileSystemWatcher::addPath(const QString& path)
{
    if (m_paths.contains(path))
        return true;
    QSharedPointer<FileSystemWatcherMgr> manager = FileSystemWatcherMgr::instance();
    if (!manager)
        return false;
    FileSystemWatcherMgr::WatchHandleSPtr handle = manager->watch(path);
    if (!handle)
        return false;
    m_paths.insert(path, Entry{handle, 0, 0});
    return true;
}

void FileSystemWatcher::addPaths(const QStringList& paths)
{
    for (const QString& path : paths)
        addPath(path);
}

void FileSystemWatcher::removePath(const QString& path)
{
    auto it = m_paths.find(path);
    if (it == m_paths.end())
        return;
    stopTimers(it.value());
    m_paths.erase(it);
}

void FileSystemWatcher::removePaths(const QStringList& paths)
{
    for (const QString& path : paths)
        removePath(path);
}

QStringList FileSystemWatcher::paths() const
{
    return m_paths.keys();
}

void FileSystemWatcher::setDelay(int milliseconds)
{
    m_delay = milliseconds;
}

void FileSystemWatcher::stopTimers(Entry& entry)
{
    if (entry.fileTimer != 0)
        killTimer(entry.fileTimer);
    if (entry.directoryTimer != 0)
        killTimer(entry.directoryTimer);
    entry.fileTimer = 0;
    entry.directoryTimer = 0;
}

void FileSystemWatcher::onFileChanged(const QString& filePath)
{
    notify(filePath, false);
}

void FileSystemWatcher::onDirectoryChanged(const QString& directoryPath)
{
    notify(directoryPath, true);
}

void FileSystemWatcher::notify(const QString& path, bool directory)
{
    auto it = m_paths.find(path);
    if (it == m_paths.end())
        return; // every client hears every path of the process
    if (m_delay > 0) {
        int& timer = directory ? it->directoryTimer : it->fileTimer;
        if (timer != 0)
            killTimer(timer);
        timer = startTimer(m_delay, Qt::CoarseTimer);
        if (timer != 0)
            return;
    }
    if (directory)
        emit directoryChanged(path);
    else
        emit fileChanged(path);
}

void FileSystemWatcher::timerEvent(QTimerEvent* event)
{
    const int id = event->timerId();
    for (auto it = m_paths.begin(); it != m_paths.end(); ++it) {
        if (it->fileTimer == id) {
            killTimer(id);
            it->fileTimer = 0;
            emit fileChanged(it.key());
            return;
        }
    }
    for (auto it = m_paths.begin(); it != m_paths.end(); ++it) {
        if (it->directoryTimer == id) {
            killTimer(id);
            it->directoryTimer = 0;
            emit directoryChanged(it.key());
            return;
        }
    }
}

} // namespace Tev::Core
