// The one watching engine shared by every file-system watcher of the process:
// a path watched by several clients is registered once and stays registered
// until its last client lets go; paths the engine dropped are registered
// again. Registered in the components table; its Data mutex guards the handle
// table and every engine call, so any thread may watch and release paths.
#pragma once

#include "core/watchers/QtFileSystemWatcher.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QWeakPointer>

#include <memory>

namespace Tev::Core {

class FileSystemWatcherMgr : public QObject {
    Q_OBJECT
public:
    // One per watched path; the path stays registered while a client holds it.
    struct WatchHandle {
        FileSystemWatcherMgr* manager = nullptr;
        QString path;
    };
    using WatchHandleSPtr = QSharedPointer<WatchHandle>;

    class Data;

    FileSystemWatcherMgr();
    ~FileSystemWatcherMgr() override;

    // The process's manager, created on first demand; null once it has been
    // removed from the components table.
    static QSharedPointer<FileSystemWatcherMgr> instance();

    WatchHandleSPtr watch(const QString& path);
    void unwatch(const QString& path);
    QStringList files() const;
    QStringList directories() const;

signals:
    void directoryChanged(const QString& path);
    void fileChanged(const QString& path);

private:
    std::unique_ptr<Data> m_data;
};

class FileSystemWatcherMgr::Data : public QObject {
    Q_OBJECT
public:
    explicit Data(FileSystemWatcherMgr* manager);
    ~Data() override;

    WatchHandleSPtr watch(const QString& path);
    void unwatch(const QString& path);
    const QSharedPointer<AbstractFileSystemWatcher>& engine() const { return m_engine; }

signals:
    void directoryChanged(const QString& path);
    void fileChanged(const QString& path);

private slots:
    void onFileChanged(const QString& filePath);
    void onDirectoryChanged(const QString& directoryPath);

private:
    FileSystemWatcherMgr* m_manager;
    QMutex m_mutex{QMutex::Recursive}; // guards m_handles and every engine call
    QSharedPointer<AbstractFileSystemWatcher> m_engine;
    QHash<QString, QWeakPointer<WatchHandle>> m_handles;
};

} // namespace Tev::Core
