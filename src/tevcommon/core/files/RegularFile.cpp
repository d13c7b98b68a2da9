#include "core/files/RegularFile.h"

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

bool isOwnRegularFile(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && isOwnRegularStatus(info);
}

bool RegularFileDevice::open(OpenMode mode)
{
    // Checked through a descriptor of its own first, so that the device keeps
    // its file name (readers find files beside it by that name).
    QString error;
    QFile probe;
    if (!openRegularFile(probe, fileName(), mode, &error)) {
        setErrorString(error);
        return false;
    }
    return QFile::open(mode);
}

bool isRegularFile(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace Tev::CrucBase
