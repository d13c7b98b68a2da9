/*
 * Serves a local file or folder as an archive by mapping inner paths onto the root path and asking
 * Qt's file classes. Entries and listings are read from disk on each call, with nothing cached.
 * Opening a file also puts it on the watch list, and the watcher's notifications come back through
 * the listener as paths relative to the root.
 */
#include "archive/FileSystemArchive.h"

#include "archive/FileSystemArchiveImpl.h"

#include "core/urls/UrlUtils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Tev::Archive {

FileSystemArchive::Impl::Impl(FileSystemArchive* archive, const QString& root, bool listDirs)
    : rootPath(root)
    , listDirectories(listDirs)
    , m_archive(archive)
{
    // Queued, so the slot runs from the event loop of the thread this object lives in, whichever
    // thread the notification comes from.
    connect(&m_watcher, &Core::FileSystemWatcher::fileChanged, this, &Impl::onFileChanged, Qt::QueuedConnection);
    connect(&m_watcher, &Core::FileSystemWatcher::directoryChanged, this, &Impl::onFileChanged, Qt::QueuedConnection);
    watchPath(QFileInfo(rootPath));
}

QFileInfo FileSystemArchive::Impl::fileInfo(const QString& path) const
{
    if (path.isEmpty())
        return QFileInfo(rootPath);
    // An absolute path would make QFileInfo ignore the folder, so "/a.txt" is turned into
    // "./a.txt".
    const QString relative = path.startsWith(QLatin1Char('/')) ? QLatin1Char('.') + path : path;
    return QFileInfo(QDir(rootPath), relative);
}

void FileSystemArchive::Impl::watchPath(const QFileInfo& info)
{
    if (!info.isFile() && !info.isDir())
        return;
    QMutexLocker locker(&m_watchMutex);
    m_watcher.addPath(info.absoluteFilePath());
}

void FileSystemArchive::Impl::onFileChanged(const QString& path)
{
    // A file system may report names in decomposed Unicode form, an accented letter as letter plus
    // accent; both sides are composed so that the prefixes compare equal.
    const QString root = rootPath.normalized(QString::NormalizationForm_C);
    const QString changed = path.normalized(QString::NormalizationForm_C);
    const QString relative = QDir(root).relativeFilePath(changed);
    if (listener)
        listener->archiveChanged(m_archive, relative);
}

FileSystemArchive::FileSystemArchive(const QString& rootPath, bool listDirectories)
    : m_impl(std::make_unique<Impl>(this, rootPath, listDirectories))
{
}

FileSystemArchive::~FileSystemArchive() = default;

const char* FileSystemArchive::typeName() const
{
    return "FileSystemArchive";
}

IArchiveSPtr FileSystemArchive::parent() const
{
    return {};
}

QIODeviceSPtr FileSystemArchive::open(const QString& path)
{
    const QFileInfo info = m_impl->fileInfo(path);
    auto file = QSharedPointer<QFile>::create(info.absoluteFilePath());
    if (!file->open(QIODevice::ReadOnly))
        return {};
    // Only after a successful open, so failed requests add nothing to the watcher.
    m_impl->watchPath(info);
    return file;
}

QStringList FileSystemArchive::entryList(const QString& path)
{
    QDir dir(m_impl->rootPath);
    // When the root is a single file there are no children to list.
    if (!QFileInfo(m_impl->rootPath).isDir())
        return {};
    // Forces a relative form, since cd() would leave the root on a leading slash: "/sub" and "sub"
    // both become "./sub", and an empty path becomes ".".
    const QString target = path.startsWith(QLatin1Char('/')) || path.isEmpty() ? QLatin1Char('.') + path
                                                                                : QStringLiteral("./") + path;
    if (!dir.cd(target))
        return {};
    QDir::Filters filters = QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot;
    if (m_impl->listDirectories)
        filters |= QDir::Dirs;
    return dir.entryList(filters, QDir::NoSort);
}

EntryInfoSPtr FileSystemArchive::entryInfo(const QString& path)
{
    const QFileInfo info = m_impl->fileInfo(path);
    if (!info.exists())
        return {};
    auto entry = EntryInfoSPtr::create();
    entry->isDir = info.isDir();
    // Whatever is not a folder counts as a file. For "a.tar.gz" the name is "a.tar" and the suffix
    // "gz".
    entry->isFile = !entry->isDir;
    entry->name = entry->isDir ? info.fileName() : info.completeBaseName();
    entry->suffix = entry->isDir ? QString() : info.suffix();
    entry->lastModified = uint32_t(info.lastModified().toSecsSinceEpoch());
    return entry;
}

// The listener is not owned and must stay alive while it is set; null stops the reports.
void FileSystemArchive::setListener(IArchiveListener* listener)
{
    m_impl->listener = listener;
}

// The parent plays no part. Any existing local file qualifies, so a factory for a particular file
// format has to be registered earlier to be asked first.
bool FileSystemArchiveFactory::canHandle(IArchiveSPtr, const QString& url)
{
    const QString fixed = Core::UrlUtils::upperCaseDriveLetter(url);
    if (!Core::UrlUtils::isFileUrl(fixed))
        return false;
    const QFileInfo info(Core::UrlUtils::toLocalFile(fixed));
    return !info.filePath().isEmpty() && info.isAbsolute() && info.exists();
}

// Relies on canHandle having accepted the URL; the path is not checked again.
IArchiveSPtr FileSystemArchiveFactory::create(IArchiveSPtr, const QString& url, const QString&, bool listDirectories)
{
    const QString root = Core::UrlUtils::toLocalFile(Core::UrlUtils::upperCaseDriveLetter(url));
    return IArchiveSPtr(new FileSystemArchive(root, listDirectories));
}

} // namespace Tev::Archive
