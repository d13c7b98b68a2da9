#include "core/files/SafeSaveFile.h"

#include "core/files/FolderWriters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tev::CrucBase {

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// A folder is ours when root or this process's user owns it, and nobody else
// may add or rename entries in it (by its mode, its group or its access
// list), or the sticky bit limits them to their own.
QString folderOwnershipReason(const QString& current, const struct stat& info, const QString& path)
{
    const uid_t self = ::geteuid();
    const bool ownedByOther = info.st_uid != self && info.st_uid != 0;
    if (ownedByOther)
        return QCoreApplication::translate("SafeSaveFile",
                                           "Refusing to write '%1': another user can change the folder '%2'")
            .arg(path, current);
    if ((info.st_mode & S_ISVTX) != 0)
        return QString();
    switch (folderWriters(QFile::encodeName(current), info)) {
    case FolderWriters::OwnOnly:
        return QString();
    case FolderWriters::Others:
        return QCoreApplication::translate("SafeSaveFile",
                                           "Refusing to write '%1': another user can change the folder '%2'")
            .arg(path, current);
    case FolderWriters::Unknown:
        break;
    }
    return QCoreApplication::translate("SafeSaveFile", "Cannot tell who may change the folder '%1': %2")
        .arg(current, systemError(errno));
}

// Every folder whose entries are looked up on the way to `folder` counts:
// whoever may rename an entry of one of them may put a link or a folder of
// their own in place of the rest of the way. The way is walked as the kernel
// walks it, a symbolic link at a time, so a link to a folder inside a folder
// anybody can change is judged where it really leads, not through stat().
QString untrustedFolderReason(const QString& folder, const QString& path)
{
    constexpr int MaximumLinks = 40; // the kernel's own bound on links in one path
    QStringList pending = QDir::cleanPath(QFileInfo(folder).absoluteFilePath())
                              .split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = QStringLiteral("/");
    int links = 0;
    struct stat info {};
    if (::lstat("/", &info) != 0)
        return QCoreApplication::translate("SafeSaveFile", "Cannot use the folder of '%1': %2")
            .arg(path, systemError(errno));
    QString reason = folderOwnershipReason(current, info, path);
    while (reason.isEmpty() && !pending.isEmpty()) {
        const QString entry = pending.takeFirst();
        if (entry == QLatin1String("."))
            continue;
        if (entry == QLatin1String("..")) {
            // `current` holds no link: its parent in text is its real parent.
            const int slash = current.lastIndexOf(QLatin1Char('/'));
            current = slash <= 0 ? QStringLiteral("/") : current.left(slash);
            continue;
        }
        const QString next = current == QLatin1String("/") ? current + entry : current + QLatin1Char('/') + entry;
        const QByteArray name = QFile::encodeName(next);
        if (::lstat(name.constData(), &info) != 0)
            return QCoreApplication::translate("SafeSaveFile", "Cannot use the folder of '%1': %2")
                .arg(path, systemError(errno));
        if (S_ISLNK(info.st_mode)) {
            // In a sticky folder another user's entries stay his: a link of
            // his may lead anywhere, and where it leads he may change.
            if (info.st_uid != ::geteuid() && info.st_uid != 0)
                return QCoreApplication::translate("SafeSaveFile",
                                                   "Refusing to write '%1': the link '%2' is another user's")
                    .arg(path, next);
            if (++links > MaximumLinks)
                return QCoreApplication::translate("SafeSaveFile", "Cannot use the folder of '%1': %2")
                    .arg(path, systemError(ELOOP));
            QByteArray target(PATH_MAX, '\0');
            const ssize_t length = ::readlink(name.constData(), target.data(), std::size_t(target.size()));
            if (length < 0 || length >= target.size())
                return QCoreApplication::translate("SafeSaveFile", "Cannot use the folder of '%1': %2")
                    .arg(path, systemError(length < 0 ? errno : ENAMETOOLONG));
            target.truncate(int(length));
            const QString text = QFile::decodeName(target);
            if (text.startsWith(QLatin1Char('/')))
                current = QStringLiteral("/");
            pending = text.split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
            continue;
        }
        if (!S_ISDIR(info.st_mode))
            return pending.isEmpty()
                       ? QCoreApplication::translate("SafeSaveFile", "The folder of '%1' is not a folder").arg(path)
                       : QCoreApplication::translate("SafeSaveFile", "'%1' is not a folder").arg(next);
        current = next;
        reason = folderOwnershipReason(current, info, path);
    }
    return reason;
}

} // namespace

namespace {

QString unsafeReason(const QString& path, bool linkAllowed)
{
    if (path.isEmpty())
        return QCoreApplication::translate("SafeSaveFile", "No output file name given");
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // The folder first: in one that another user can change, whatever is at
    // the path now says nothing about what will be there.
    const QString folderReason = untrustedFolderReason(QFileInfo(absolute).absolutePath(), path);
    if (!folderReason.isEmpty())
        return folderReason;
    struct stat info {};
    const QByteArray name = QFile::encodeName(absolute);
    if (::lstat(name.constData(), &info) == 0) {
        if (S_ISLNK(info.st_mode) && !linkAllowed)
            return QCoreApplication::translate("SafeSaveFile",
                                               "Refusing to write '%1': it is a symbolic link").arg(path);
        if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
            return QCoreApplication::translate("SafeSaveFile",
                                               "Refusing to write '%1': it is not a regular file").arg(path);
    }
    return QString();
}

// The rights of a file the user owns are his choice only when nobody else
// could have put it there: another user may hard-link a file of the user's
// (one he may write to, 0666 say) under a name in a folder they share, and
// a file with further names may be any of them.
bool rightsAreTheUsers(const struct stat& file, const QString& folder)
{
    if (file.st_nlink != 1)
        return false;
    const QByteArray name = QFile::encodeName(folder);
    struct stat info {};
    return ::stat(name.constData(), &info) == 0 && folderWriters(name, info) == FolderWriters::OwnOnly;
}

// ".<file name>." with the file name cut where the whole staging name would
// pass the longest name a folder takes: the final name may be near it.
QString stagingNamePrefix(const QString& fileName)
{
    // The random part takes at most 13 characters, ".tmp" 4 more.
    constexpr int Longest = NAME_MAX - 2 - 13 - 4;
    QString kept = fileName;
    while (!kept.isEmpty() && QFile::encodeName(kept).size() > Longest) {
        kept.chop(1);
        if (!kept.isEmpty() && kept.at(kept.size() - 1).isHighSurrogate())
            kept.chop(1);
    }
    return QLatin1Char('.') + kept + QLatin1Char('.');
}

} // namespace

QString unsafeOutputReason(const QString& path)
{
    return unsafeReason(path, false);
}

QString unsafeReplacementReason(const QString& path)
{
    return unsafeReason(path, true);
}

QString unsafeFolderReason(const QString& folder)
{
    return untrustedFolderReason(folder, folder);
}

SafeSaveFile::SafeSaveFile(const QString& path)
    : m_target(path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath())
{
}

SafeSaveFile::~SafeSaveFile()
{
    discardTemporary();
}

bool SafeSaveFile::open(OpenMode mode)
{
    if (isOpen() || !(mode & WriteOnly) || (mode & Append)) {
        setErrorString(QCoreApplication::translate("SafeSaveFile", "Unsupported open mode"));
        return false;
    }
    const QString reason = m_replaceSymbolicLink ? unsafeReplacementReason(m_target) : unsafeOutputReason(m_target);
    if (!reason.isEmpty()) {
        setErrorString(reason);
        return false;
    }
    // Kept with the rights of the file it replaces, like any save in place;
    // a link's target lends nothing, it may be anybody's file.
    struct stat previous {};
    const bool found = ::lstat(QFile::encodeName(m_target).constData(), &previous) == 0;
    m_replacingLink = found && S_ISLNK(previous.st_mode);
    const QFileInfo target(m_target);
    const bool lendsRights = m_keepRights && found && S_ISREG(previous.st_mode) && previous.st_uid == ::geteuid()
        && rightsAreTheUsers(previous, target.absolutePath());

    const QString stagingPrefix = stagingNamePrefix(target.fileName());
    for (int attempt = 0; attempt < 64; ++attempt) {
        const QString candidate = target.absolutePath() + QLatin1Char('/') + stagingPrefix
            + QString::number(QRandomGenerator::global()->generate64(), 36) + QLatin1String(".tmp");
        // Exclusive and not following links: a name planted beforehand is skipped.
        const int fd = ::open(QFile::encodeName(candidate).constData(),
                              ((mode & ReadOnly) ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST || errno == ELOOP)
                continue;
            setErrorString(systemError(errno));
            return false;
        }
        // Only a file of this user's lends its rights: one planted by another
        // user (mode 0666, say) must not make the new file anybody's to change.
        if (lendsRights && ::fchmod(fd, previous.st_mode & 07777) != 0) {
            // Not fatal: the new file keeps the default rights.
        }
        if (!QFile::open(fd, mode | WriteOnly, AutoCloseHandle)) {
            ::close(fd);
            ::unlink(QFile::encodeName(candidate).constData());
            return false;
        }
        m_temporary = candidate;
        m_cancelled = false;
        return true;
    }
    setErrorString(QCoreApplication::translate("SafeSaveFile", "Cannot create a temporary file beside '%1'")
                       .arg(m_target));
    return false;
}

bool SafeSaveFile::commit()
{
    if (!isOpen() || m_temporary.isEmpty()) {
        setErrorString(QCoreApplication::translate("SafeSaveFile", "The file is not open"));
        return false;
    }
    const bool flushed = flush() && error() == NoError && ::fsync(handle()) == 0;
    const QString flushError = errorString();
    close();
    if (m_cancelled || !flushed) {
        discardTemporary();
        setErrorString(m_cancelled ? QCoreApplication::translate("SafeSaveFile", "Writing canceled") : flushError);
        return false;
    }
    // rename() replaces a link at the target instead of following it.
    if (::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_target).constData()) != 0) {
        setErrorString(systemError(errno));
        discardTemporary();
        return false;
    }
    m_temporary.clear();
    return true;
}

void SafeSaveFile::cancelWriting()
{
    m_cancelled = true;
}

void SafeSaveFile::discardTemporary()
{
    if (isOpen())
        close();
    if (!m_temporary.isEmpty()) {
        ::unlink(QFile::encodeName(m_temporary).constData());
        m_temporary.clear();
    }
}

} // namespace Tev::CrucBase
