// A client of the process's file-system watcher manager: the paths it added,
// reported through its own signals, each optionally held back until the path
// has been quiet for a set time. Lives in one thread; add, remove and delay
// calls are made there, and notifications arrive there.
#pragma once

#include "core/watchers/FileSystemWatcherMgr.h"

#include <QHash>
#include <QObject>
#include <QStringList>

namespace Tev::Core {

class FileSystemWatcher : public QObject {
    Q_OBJECT
public:
    explicit FileSystemWatcher(QObject* parent = nullptr);
    ~FileSystemWatcher() override;

    bool addPath(const QString& path);
    void addPaths(const QStringList& paths);
    void removePath(const QString& path);
    void removePaths(const QStringList& paths);
    QStringList paths() const;
    // Milliseconds of quiet before a notification goes out; 0 reports at once.
    void setDelay(int milliseconds);

signals:
    void directoryChanged(const QString& path);
    void fileChanged(const QString& path);

protected:
    void timerEvent(QTimerEvent* event) override;

private slots:
    void onFileChanged(const QString& filePath);
    void onDirectoryChanged(const QString& directoryPath);

private:
    struct Entry {
        FileSystemWatcherMgr::WatchHandleSPtr handle;
        int fileTimer = 0;
        int directoryTimer = 0;
    };
    void notify(const QString& path, bool directory);
    void stopTimers(Entry& entry);

    QHash<QString, Entry> m_paths;
    int m_delay = 0;
};

} // namespace Tev::Core
