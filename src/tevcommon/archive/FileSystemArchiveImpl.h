// Private companion of FileSystemArchive: lives in the creating thread, owns
// the watcher and turns its notifications into listener calls.
#pragma once

#include "archive/FileSystemArchive.h"

#include "core/watchers/FileSystemWatcher.h"

#include <QFileInfo>
#include <QMutex>
#include <QObject>

namespace Tev::Archive {

class FileSystemArchive::Impl : public QObject {
    Q_OBJECT
public:
    Impl(FileSystemArchive* archive, const QString& rootPath, bool listDirectories);

    QFileInfo fileInfo(const QString& path) const;
    void watchPath(const QFileInfo& info);

    const QString rootPath;
    IArchiveListener* listener = nullptr;
    const bool listDirectories;

private slots:
    void onFileChanged(const QString& path);

private:
    QMutex m_watchMutex; // serialises additions to the watcher from several threads
    Tev::Core::FileSystemWatcher m_watcher;
    FileSystemArchive* m_archive;
};

} // namespace Tev::Archive
