#include "support/OtherUser.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Tev::Test {

unsigned otherUserId()
{
    const passwd* entry = ::getpwnam("nobody");
    return entry ? entry->pw_uid : 65534u;
}

bool asOtherUser(const std::function<bool()>& action)
{
    const passwd* entry = ::getpwnam("nobody");
    const uid_t user = entry ? entry->pw_uid : 65534;
    const gid_t group = entry ? entry->pw_gid : 65534;
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0)
            ::_exit(3);
        ::_exit(action() ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool plantEmptyFile(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    const bool planted = fd >= 0 && ::fchmod(fd, 0666) == 0;
    if (fd >= 0)
        ::close(fd);
    return planted;
}

Entry entryAt(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {mode_t(info.st_mode & S_IFMT), info.st_uid, mode_t(info.st_mode & 07777)};
}

} // namespace Tev::Test
