/*
 * Opens files by descriptor, examines them with fstat() and only then hands them to a QFile, so
 * the type and owner tested belong to the file actually used. Until the QFile takes the descriptor
 * over, each error path closes it by hand; afterwards AutoCloseHandle does. The functions for the
 * program's own files share isOwnRegularStatus(), and in-place writing first consults
 * unsafeOutputReason(). Copying joins openRegularFile() for input to SafeSaveFile for output.
 * RegularFileDevice differs: it probes the file, then opens it again by name.
 */
#include "core/files/RegularFile.h"

#include "core/files/SafeSaveFile.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tev::CrucBase {

bool openRegularFile(QFile& file, const QString& path, QIODevice::OpenMode mode, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // ReadWrite contains the WriteOnly bit, so it is refused as well.
    if (mode & QIODevice::WriteOnly)
        return fail(QCoreApplication::translate("RegularFile", "'%1' can only be opened for reading").arg(path));
    // Non-blocking, so opening a FIFO returns at once instead of waiting for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(QCoreApplication::translate("RegularFile", "Cannot open '%1': %2")
                        .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(QCoreApplication::translate("RegularFile", "'%1' is not a regular file").arg(path));
    }
    // Non-blocking mode was wanted only for the open and is cleared before the QFile reads.
    // Failing to clear it is not treated as an error.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!file.open(fd, mode | QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(QCoreApplication::translate("RegularFile", "Cannot open '%1': %2").arg(path, file.errorString()));
    }
    return true;
}

namespace {

// A link count above 1 means the same file has another name, perhaps in a folder outside the
// program's control. A file deleted since it was opened has a count of 0 and fails too.
bool isOwnRegularStatus(const struct stat& info)
{
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1;
}

} // namespace

bool openOwnRegularFile(QFile& file, const QString& path, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // O_NOFOLLOW makes the open fail when the last part of the path is a link; links among the
    // folders before it are still followed.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fail(QCoreApplication::translate("RegularFile", "Cannot open '%1': %2")
                        .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !isOwnRegularStatus(info)) {
        ::close(fd);
        return fail(QCoreApplication::translate("RegularFile", "'%1' is not a regular file of this user").arg(path));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(QCoreApplication::translate("RegularFile", "Cannot open '%1': %2").arg(path, file.errorString()));
    }
    return true;
}

// Describes the entry only at the moment of the call; openOwnRegularFile() tests the opened file
// again. Any lstat() failure, such as a missing file, gives false.
bool isOwnRegularFile(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && isOwnRegularStatus(info);
}

bool openOwnFileForWriting(QFile& file, const QString& path, QIODevice::OpenMode mode, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!(mode & QIODevice::WriteOnly) || (mode & QIODevice::Append))
        return fail(QCoreApplication::translate("RegularFile", "'%1' can only be opened for writing in place").arg(path));
    // Has to come before the open, which may already create the file; the later fstat() says
    // nothing about the folder.
    const QString reason = unsafeOutputReason(path);
    if (!reason.isEmpty())
        return fail(reason);
    // Non-blocking, so that a FIFO swapped in meanwhile cannot hold the caller.
    const int access = (mode & QIODevice::ReadOnly) ? O_RDWR : O_WRONLY;
    // O_TRUNC is left out because it would empty the file before its owner and link count are
    // known. The 0666 is narrowed by the umask and matters only when the file is created.
    const int fd = ::open(QFile::encodeName(path).constData(), access | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC,
                          0666);
    if (fd < 0)
        return fail(QCoreApplication::translate("RegularFile", "Cannot open '%1': %2")
                        .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !isOwnRegularStatus(info)) {
        ::close(fd);
        return fail(QCoreApplication::translate("RegularFile", "Refusing to write '%1': it is not a regular file of this user")
                        .arg(path));
    }
    // Emptied only now that it is known to be ours.
    if ((mode & QIODevice::Truncate) && ::ftruncate(fd, 0) != 0) {
        // Saved because close() may overwrite errno before the message is built.
        const int code = errno;
        ::close(fd);
        return fail(QCoreApplication::translate("RegularFile", "Cannot empty '%1': %2")
                        .arg(path, QString::fromLocal8Bit(std::strerror(code))));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Truncate is dropped from the mode since ftruncate() has already done that work.
    if (!file.open(fd, mode & ~QIODevice::Truncate, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(QCoreApplication::translate("RegularFile", "Cannot open '%1': %2").arg(path, file.errorString()));
    }
    return true;
}

bool copyRegularFile(const QString& source, const QString& destination, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    QFile input;
    QString reason;
    if (!openRegularFile(input, source, QIODevice::ReadOnly, &reason))
        return fail(reason);
    SafeSaveFile output(destination);
    // Without this, SafeSaveFile could give the copy the mode of a file it replaces.
    output.setKeepRights(false);
    if (!output.open(QIODevice::WriteOnly))
        return fail(output.errorString());
    // Data moves in pieces of at most 65536 bytes. A source of 150000 bytes can arrive as 65536,
    // 65536 and 18928, after which a read of 0 ends the loop.
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 read = input.read(buffer.data(), buffer.size());
        if (read < 0) {
            // After cancelWriting(), commit() deletes the temporary file and returns false.
            // Committing without it could rename a partial copy over the destination.
            output.cancelWriting();
            output.commit();
            return fail(QCoreApplication::translate("RegularFile", "Cannot read '%1': %2")
                            .arg(source, input.errorString()));
        }
        if (read == 0)
            break;
        if (output.write(buffer.constData(), read) != read) {
            // Taken before commit(), which replaces the error text with its own message about
            // cancelling.
            const QString why = output.errorString();
            output.cancelWriting();
            output.commit();
            return fail(QCoreApplication::translate("RegularFile", "Cannot write '%1': %2").arg(destination, why));
        }
    }
    // commit() flushes and syncs before renaming, so write errors that surface late, such as a
    // full disk, are caught here.
    if (!output.commit())
        return fail(QCoreApplication::translate("RegularFile", "Cannot write '%1': %2")
                        .arg(destination, output.errorString()));
    return true;
}

bool RegularFileDevice::open(OpenMode mode)
{
    // Checked through a descriptor of its own first, so that the device keeps
    // its file name (readers find files beside it by that name).
    QString error;
    QFile probe;
    // The mode is checked by the same call, so a request to write is refused and the device stays
    // read-only.
    if (!openRegularFile(probe, fileName(), mode, &error)) {
        setErrorString(error);
        return false;
    }
    return QFile::open(mode);
}

// Uses stat(), so a link to a regular file counts, unlike in isOwnRegularFile(); a dangling link
// gives false.
bool isRegularFile(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace Tev::CrucBase
