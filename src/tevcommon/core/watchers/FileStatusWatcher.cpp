#include "core/watchers/FileStatusWatcher.h"

#include "core/watchers/FileSystemWatcher.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QSharedPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace Tev::Core {

namespace {

struct FileStatusData {
    bool exists = false;
    bool isWritable = true;
    QDateTime lastModified;
    qint64 size = -1;
};
using FileStatusDataSPtr = QSharedPointer<const FileStatusData>;

// What a missing file reads as.
void setMissing(FileStatusData& status)
{
    status.exists = false;
    status.isWritable = false;
    status.lastModified = QDateTime();
    status.size = 0;
}

// Runs on any thread: touches only its own copy of the path. The properties
// are not read in one system call, so a file that appears or goes while they
// are read would give a mixed status (missing, yet with a size); such a file
// is read as missing, and the next evaluation sees it whole.
FileStatusDataSPtr evalFileStatus(const QString& filePath)
{
    auto status = QSharedPointer<FileStatusData>::create();
    if (!filePath.isEmpty()) {
        QFileInfo info(filePath);
        if (!info.exists()) {
            setMissing(*status);
            return status;
        }
        status->exists = true;
        status->isWritable = info.isWritable();
        status->lastModified = info.lastModified();
        status->size = info.size();
        if (!QFileInfo::exists(filePath))
            setMissing(*status);
    }
    return status;
}

QString folderOf(const QString& filePath)
{
    return QFileInfo(filePath).absolutePath();
}

} // namespace

struct FileStatusWatcher::Private {
    QString filePath;
    FileStatusDataSPtr status;
    FileSystemWatcher watcher;
    bool busy = false;
    // Evaluations may finish out of order; an older one must not undo a newer one.
    quint64 startedEvaluations = 0;
    quint64 appliedEvaluation = 0;
};

FileStatusWatcher::FileStatusWatcher(const QString& filePath, QObject* parent) : FileStatusWatcher(parent)
{
    setFilePath(filePath);
}

FileStatusWatcher::FileStatusWatcher(QObject* parent) : QObject(parent), d(std::make_unique<Private>())
{
    connect(&d->watcher, &FileSystemWatcher::fileChanged, this, &FileStatusWatcher::onFileChanged);
    connect(&d->watcher, &FileSystemWatcher::directoryChanged, this, &FileStatusWatcher::onDirectoryChanged);
}

// Running evaluations are abandoned: their future watchers are children of
// this object and go with it.
FileStatusWatcher::~FileStatusWatcher() = default;

QString FileStatusWatcher::filePath() const
{
    return d->filePath;
}

void FileStatusWatcher::setFilePath(const QString& path)
{
    if (path == d->filePath)
        return;
    if (!d->filePath.isEmpty()) {
        d->watcher.removePath(d->filePath);
        d->watcher.removePath(folderOf(d->filePath));
    }
    d->filePath = path;
    watchFile();
    d->status = evalFileStatus(d->filePath);
    // Evaluations still running were made for the former path.
    d->appliedEvaluation = ++d->startedEvaluations;
}

void FileStatusWatcher::setDelay(int milliseconds)
{
    d->watcher.setDelay(milliseconds);
}

bool FileStatusWatcher::exist() const
{
    return d->status ? d->status->exists : true;
}

bool FileStatusWatcher::isWritable() const
{
    return d->status ? d->status->isWritable : true;
}

QDateTime FileStatusWatcher::lastModified() const
{
    return d->status ? d->status->lastModified : QDateTime();
}

qint64 FileStatusWatcher::fileSize() const
{
    return d->status ? d->status->size : -1;
}

void FileStatusWatcher::watchFile()
{
    if (d->filePath.isEmpty())
        return;
    d->watcher.addPath(d->filePath);
    d->watcher.addPath(folderOf(d->filePath));
}

void FileStatusWatcher::unwatchFile()
{
    if (d->filePath.isEmpty())
        return;
    d->watcher.removePath(d->filePath);
    d->watcher.removePath(folderOf(d->filePath));
}

void FileStatusWatcher::onFileChanged(const QString&)
{
    startEvalFileStatus();
    watchFile();
}

void FileStatusWatcher::onDirectoryChanged(const QString&)
{
    startEvalFileStatus();
    watchFile();
}

void FileStatusWatcher::startEvalFileStatus()
{
    auto* futureWatcher = new QFutureWatcher<FileStatusDataSPtr>(this);
    futureWatcher->setProperty("evaluation", ++d->startedEvaluations);
    connect(futureWatcher, &QFutureWatcherBase::finished, this, &FileStatusWatcher::onEvalFileStatusFinished,
            Qt::QueuedConnection);
    const QString path = d->filePath;
    futureWatcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [path] { return evalFileStatus(path); }));
}

void FileStatusWatcher::onEvalFileStatusFinished()
{
    auto* futureWatcher = dynamic_cast<QFutureWatcher<FileStatusDataSPtr>*>(sender());
    if (d->busy || !futureWatcher)
        return;
    const quint64 evaluation = futureWatcher->property("evaluation").toULongLong();
    if (evaluation < d->appliedEvaluation) {
        futureWatcher->deleteLater();
        return;
    }
    d->busy = true;
    d->appliedEvaluation = evaluation;
    const FileStatusDataSPtr next = futureWatcher->result();
    futureWatcher->deleteLater();

    const bool oldExist = exist();
    const bool oldWritable = isWritable();
    const QDateTime oldModified = lastModified();
    const qint64 oldSize = fileSize();
    d->status = next;
    const bool newExist = exist();
    const bool newWritable = isWritable();
    const QDateTime newModified = lastModified();
    const qint64 newSize = fileSize();

    if (newExist != oldExist)
        emit existChanged(newExist);
    if (newWritable != oldWritable)
        emit isWritableChanged(newWritable);
    const bool modifiedChanged = !(newModified == oldModified);
    if (modifiedChanged)
        emit lastModifiedChanged();
    if (newSize != oldSize) {
        emit fileSizeChanged(newSize);
        emit fileContentChanged();
    } else if (modifiedChanged) {
        emit fileContentChanged();
    }
    d->busy = false;
}

} // namespace Tev::Core
