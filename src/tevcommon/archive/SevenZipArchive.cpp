/*
 * Reads a 7z container and presents its contents as files and folders. The index is read once, on
 * construction, into a table of file names with entry numbers and a set of folder names; neither
 * changes afterwards, so lookups need no lock. Unpacking goes through the one shared reader and is
 * done under the mutex, into a buffer that belongs to the caller. A container that cannot be
 * opened leaves both tables empty, and lookups then find nothing.
 */
#include "archive/SevenZipArchive.h"

#include "archive/SevenZipReader.h"
#include "core/urls/UrlUtils.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QSet>

namespace Tev::Archive {

namespace {

// Entry names are relative, '/'-separated; the root is "", "." or "/".
QString keyOf(const QString& path)
{
    // "/a/b/" becomes "a/b", and "/" and "./" become the root's empty key. Names from the
    // container and paths from callers both pass through here, so that they compare equal.
    QString key = path;
    while (key.startsWith(QLatin1Char('/')))
        key.remove(0, 1);
    while (key.endsWith(QLatin1Char('/')))
        key.chop(1);
    return key == QLatin1String(".") ? QString() : key;
}

} // namespace

class SevenZipArchive::Impl {
public:
    Impl(IArchiveSPtr parentArchive, const QString& url) : parent(std::move(parentArchive))
    {
        if (parent) {
            const EntryInfoSPtr container = parent->entryInfo(url);
            if (container)
                lastModified = container->lastModified;
            device = parent->open(url);
        } else {
            // A container met directly on the disk.
            const QString path = Core::UrlUtils::toLocalFile(url);
            lastModified = uint32_t(QFileInfo(path).lastModified().toSecsSinceEpoch());
            auto file = QSharedPointer<QFile>::create(path);
            if (file->open(QIODevice::ReadOnly))
                device = file;
        }
        if (!device)
            return;
        // Entries are opened one by one, in any order, while the container
        // stays open: workers decoding ahead would hold folders' worth of
        // bytes nobody asked for.
        reader = std::make_unique<SevenZipReader>(device.data(), SevenZipReadOptions::onDemand());
        unsigned count = 0;
        if (!reader->open() || !reader->entryCount(count)) {
            reader.reset();
            return;
        }
        // The root is put in by hand, so a container without entries can still be listed.
        folders.insert(QString());
        for (unsigned index = 0; index < count; ++index) {
            QString name;
            bool directory = false;
            if (!reader->entryName(index, name) || !reader->entryIsDirectory(index, directory))
                continue;
            name = keyOf(name);
            if (name.isEmpty())
                continue;
            // A file name that occurs twice keeps the later index, because insert() replaces the
            // value.
            if (directory)
                folders.insert(name);
            else
                files.insert(name, index);
            // Adds the parent folders, which a container need not list itself: "a/b/c.png" gives
            // "a/b" and then "a". The test slash > 0 also keeps slash - 1 from becoming -1, which
            // lastIndexOf() takes as the end of the name.
            for (int slash = name.lastIndexOf(QLatin1Char('/')); slash > 0;
                 slash = name.lastIndexOf(QLatin1Char('/'), slash - 1))
                folders.insert(name.left(slash));
        }
    }

    IArchiveSPtr parent;
    uint32_t lastModified = 0;
    // Declared before the reader, which is built on a bare pointer to it, so that the device is
    // destroyed after the reader.
    QIODeviceSPtr device;
    std::unique_ptr<SevenZipReader> reader;
    QMap<QString, unsigned> files;
    QSet<QString> folders;
    QMutex lock; // guards the reader's extraction
};

SevenZipArchive::SevenZipArchive(IArchiveSPtr parent, const QString& url)
    : m_impl(std::make_unique<Impl>(std::move(parent), url))
{
}

SevenZipArchive::~SevenZipArchive() = default;

const char* SevenZipArchive::typeName() const
{
    return "SevenZipArchive";
}

IArchiveSPtr SevenZipArchive::parent() const
{
    return m_impl->parent;
}

QIODeviceSPtr SevenZipArchive::open(const QString& path)
{
    // Only the file table is searched, so opening a folder gives null.
    const auto found = m_impl->files.constFind(keyOf(path));
    if (found == m_impl->files.constEnd())
        return {};
    QByteArray bytes;
    {
        QMutexLocker locker(&m_impl->lock);
        if (!m_impl->reader || !m_impl->reader->extractEntry(found.value(), bytes))
            return {};
    }
    auto buffer = QSharedPointer<QBuffer>::create();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

// Collects the direct children by scanning both tables. Listing "a" uses the prefix "a/": "a/b"
// gives "b", "a/b/c.png" is too deep, and "ab" does not match.
QStringList SevenZipArchive::entryList(const QString& path)
{
    const QString key = keyOf(path);
    if (!m_impl->folders.contains(key))
        return {};
    const QString prefix = key.isEmpty() ? QString() : key + QLatin1Char('/');
    QStringList names;
    auto addChild = [&](const QString& name) {
        // The size test drops the root's own empty name when the root is listed.
        if (!name.startsWith(prefix) || name.size() == prefix.size())
            return;
        const QString rest = name.mid(prefix.size());
        if (!rest.contains(QLatin1Char('/')) && !names.contains(rest))
            names << rest;
    };
    for (auto it = m_impl->files.constBegin(); it != m_impl->files.constEnd(); ++it)
        addChild(it.key());
    for (const QString& folder : qAsConst(m_impl->folders))
        addChild(folder);
    names.sort();
    return names;
}

EntryInfoSPtr SevenZipArchive::entryInfo(const QString& path)
{
    if (!m_impl->reader)
        return {};
    const QString key = keyOf(path);
    const bool file = m_impl->files.contains(key);
    if (!file && !m_impl->folders.contains(key))
        return {};
    auto info = EntryInfoSPtr::create();
    const QFileInfo name(key);
    info->isFile = file;
    info->isDir = !file;
    // "a/photo.v2.png" gives the name "photo.v2" and the suffix "png", while a folder "v1.2" keeps
    // its whole name.
    info->name = file ? name.completeBaseName() : name.fileName();
    info->suffix = file ? name.suffix() : QString();
    // Entries carry the modification time of the container, not one of their own.
    info->lastModified = m_impl->lastModified;
    return info;
}

void SevenZipArchive::setListener(IArchiveListener*)
{
}

bool SevenZipArchiveFactory::canHandle(IArchiveSPtr parent, const QString& url)
{
    if (!url.endsWith(QLatin1String(".7z"), Qt::CaseInsensitive))
        return false;
    if (parent)
        return true;
    // Without a parent the container must be an existing file on disk; inside a parent the suffix
    // alone decides.
    const QString fixed = Core::UrlUtils::upperCaseDriveLetter(url);
    return Core::UrlUtils::isFileUrl(fixed) && QFileInfo(Core::UrlUtils::toLocalFile(fixed)).isFile();
}

IArchiveSPtr SevenZipArchiveFactory::create(IArchiveSPtr parent, const QString& url, const QString&, bool)
{
    return IArchiveSPtr(new SevenZipArchive(std::move(parent), url));
}

} // namespace Tev::Archive
