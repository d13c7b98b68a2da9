/*
 * Answers whether a folder is private to the effective user, creates such folders, and deletes
 * trees the user owns. ensure() leaves the verdict to isPrivate(), so a folder that was already
 * there is judged like a new one. Deletion works on open descriptors: removeOwnedTree() opens the
 * parent, and removeEntry() recurses with each child named relative to its folder's descriptor, so
 * renaming a folder higher up cannot redirect it.
 */
#include "core/files/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace Tev::Core::PrivateFolder {

namespace {

// Sole owner of a descriptor; a negative value means there is nothing to close. Copying is
// disabled because two owners would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // Hands the descriptor over to an owner that closes it.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

struct DirectoryCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirectoryStream = std::unique_ptr<DIR, DirectoryCloser>;

// Reads errno, so call it before anything else can change that value.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The list is completed before the caller deletes anything, since POSIX leaves open what readdir()
// returns for entries removed during the scan.
std::vector<QByteArray> entryNames(DIR* dir)
{
    std::vector<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    return names;
}

// Removes the entry `name` of the open folder `parentFd`, looking at the entry
// itself and never at what a link points to.
bool removeEntry(int parentFd, const QByteArray& name)
{
    struct stat entry {};
    if (::fstatat(parentFd, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    // This also binds a process running as root, which the kernel would let delete other users'
    // entries.
    if (entry.st_uid != ::geteuid())
        return false;
    if (!S_ISDIR(entry.st_mode))
        return ::unlinkat(parentFd, name.constData(), 0) == 0 || errno == ENOENT;

    Descriptor folder(::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0)
        return false;
    // The folder opened must be the one inspected, not one swapped in since.
    struct stat opened {};
    if (::fstat(folder.get(), &opened) != 0 || opened.st_dev != entry.st_dev || opened.st_ino != entry.st_ino)
        return false;
    // Deleting children needs write and search permission on their folder; a mode of 0555 becomes
    // 0755 here.
    if ((opened.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmod(folder.get(), (opened.st_mode & 07777) | S_IRWXU);

    bool all = true;
    {
        DirectoryStream stream(::fdopendir(folder.get()));
        if (!stream)
            return false;
        // After a successful fdopendir() the stream closes the descriptor, so it is released to
        // avoid a second close. On failure the Descriptor still closes it.
        const int fd = folder.release();
        // The recursive call stands left of &&, so the remaining children are still removed after
        // one fails.
        for (const QByteArray& child : entryNames(stream.get()))
            all = removeEntry(fd, child) && all;
    }
    return all && (::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT);
}

} // namespace

bool isPrivate(const QString& path, QString& problem)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) {
        problem = QStringLiteral("it cannot be inspected (%1)").arg(systemError());
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        problem = QStringLiteral("it is a symbolic link");
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        problem = QStringLiteral("it is not a folder");
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        problem = QStringLiteral("it belongs to the user id %1").arg(info.st_uid);
        return false;
    }
    // Any group or other bit is enough: mode 0750 leaves 0050 and is reported as 0750.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        problem = QStringLiteral("other users have access to it (mode %1)").arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
        return false;
    }
    return true;
}

bool ensure(const QString& path, QString& problem)
{
    // EEXIST is not a failure yet: isPrivate() then decides whether the existing entry is
    // acceptable.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) {
        problem = QStringLiteral("it cannot be created (%1)").arg(systemError());
        return false;
    }
    return isPrivate(path, problem);
}

QString createUnique(const QString& parent, const QString& prefix, QString& problem)
{
    // mkdtemp() overwrites the six X characters in place, so `pattern` holds the real name
    // afterwards.
    QByteArray pattern = QFile::encodeName(QDir(parent).absoluteFilePath(prefix + QStringLiteral("XXXXXX")));
    if (!::mkdtemp(pattern.data())) {
        problem = systemError();
        return QString();
    }
    return QFile::decodeName(pattern);
}

bool removeOwnedTree(const QString& path)
{
    // Cleaning drops a trailing slash, which would otherwise give an empty file name: "/tmp/a/"
    // yields "a". The root folder still has no name and is refused below.
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QByteArray name = QFile::encodeName(info.fileName());
    if (path.isEmpty() || name.isEmpty())
        return false;
    Descriptor parent(::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0)
        return errno == ENOENT;
    return removeEntry(parent.get(), name);
}

} // namespace Tev::Core::PrivateFolder
