/*
 * Acts on the file system as the account "nobody" and builds the fixtures that need it. A forked
 * child takes on that user, runs one action and hands back nothing but its exit status, which
 * becomes a bool. Groups and access lists are changed by running the system's own tools, whose
 * output is kept as the failure text. The fixture classes do their work in the constructor and
 * record whether every step succeeded, so a caller asks for that before relying on them.
 */
#include "support/OtherUser.h"

#include <QDir>
#include <QFile>
#include <QProcess>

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
    // Without a passwd entry the id falls back to 65534, the same value asOtherUser switches to,
    // so both agree on who owns what.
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
    // The child works on a copy of the parent's memory: a variable `action` sets is not changed in
    // the parent. It leaves by _exit so that the parent's exit handlers and buffered output are
    // not run a second time.
    if (child == 0) {
        // The order matters: once setuid has given up root, setgroups and setgid would be refused.
        // Exit code 3 reads as false in the parent, like an action that failed.
        if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0)
            ::_exit(3);
        ::_exit(action() ? 0 : 1);
    }
    int status = 0;
    // A signal handled during the wait interrupts it without the child having ended, so the wait
    // starts over.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {

// The command's exit status 0, or what it printed otherwise.
QString runCommand(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // False also for a program that could not be started, so a missing tool gives a message here
    // too.
    if (!process.waitForFinished(120000))
        return program + QStringLiteral(" did not finish");
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return QString();
    const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
    return program + QStringLiteral(" failed: ") + (output.isEmpty() ? process.errorString() : output);
}

} // namespace

bool addToAccessList(const QString& folder, const QString& entries)
{
    return runCommand(QStringLiteral("setfacl"), {QStringLiteral("-m"), entries, folder}).isEmpty();
}

// The process id in the name keeps test programs running at the same time from making the same
// group.
SharedGroup::SharedGroup()
    : m_name(QStringLiteral("tevshared%1").arg(::getpid()))
{
    m_failure = runCommand(QStringLiteral("groupadd"), {m_name});
    if (!m_failure.isEmpty())
        return;
    // Set before the later steps can fail, so the destructor removes the group even when the
    // lookup or usermod did not succeed.
    m_added = true;
    const QByteArray name = m_name.toLocal8Bit();
    const group* entry = ::getgrnam(name.constData());
    if (!entry) {
        m_failure = QStringLiteral("the group made is not found");
        return;
    }
    m_id = entry->gr_gid;
    m_failure = runCommand(QStringLiteral("usermod"), {QStringLiteral("-a"), QStringLiteral("-G"), m_name,
                                                       QStringLiteral("nobody")});
    m_made = m_failure.isEmpty();
}

SharedGroup::~SharedGroup()
{
    if (m_added)
        runCommand(QStringLiteral("groupdel"), {m_name});
}

EffectiveGroup::EffectiveGroup(gid_t group)
    : m_previous(::getegid())
{
    m_set = ::setegid(group) == 0;
}

EffectiveGroup::~EffectiveGroup()
{
    // Going on under the wrong group would falsify whatever runs next, so a failed restore ends
    // the process.
    if (m_set && ::setegid(m_previous) != 0)
        ::abort();
}

bool plantEmptyFile(const QByteArray& path)
{
    // O_EXCL makes the open fail on an existing name, even a dangling link. The fchmod is needed
    // because the umask cuts the mode given to open: with 022, 0666 becomes 0644.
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
    // Splits one number in two: a sticky folder's 041777 gives type 040000 and mode 01777.
    return {mode_t(info.st_mode & S_IFMT), info.st_uid, mode_t(info.st_mode & 07777)};
}

LedAwayFolders::LedAwayFolders()
{
    const auto setMode = [](const QString& path, mode_t mode) {
        return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
    };
    const QDir dir(m_base.path());
    m_own = dir.filePath(QStringLiteral("own"));
    m_theirs = dir.filePath(QStringLiteral("theirs"));
    const QString shared = dir.filePath(QStringLiteral("t1777"));
    m_link = shared + QStringLiteral("/nlink");
    const QByteArray linkTarget = QFile::encodeName(m_own + QStringLiteral("/inner"));
    const QByteArray linkName = QFile::encodeName(m_link);
    // Each step runs only if those before it succeeded. The base is opened to 0755 because
    // QTemporaryDir makes it 0700, which would keep the other user from reaching the folders
    // inside; the shared folder needs its mode before he can add the link.
    m_made = m_base.isValid() && setMode(m_base.path(), 0755)
             // The user's own folder, closed to everybody else, with two folders in it.
             && QDir().mkpath(m_own + QStringLiteral("/inner")) && QDir().mkpath(m_own + QStringLiteral("/kept"))
             && setMode(m_own, 0700)
             // A folder of the other user's that anybody may change.
             && QDir().mkdir(m_theirs)
             && ::chown(QFile::encodeName(m_theirs).constData(), otherUserId(), otherUserId()) == 0
             && setMode(m_theirs, 0777)
             // A folder all may add to, with his link to the user's folder.
             && QDir().mkdir(shared) && setMode(shared, 01777)
             && asOtherUser([&] { return ::symlink(linkTarget.constData(), linkName.constData()) == 0; });
}

std::vector<LedAwayFolders::Case> LedAwayFolders::cases() const
{
    return {
        {"his open folder", m_theirs, QStringLiteral("another user can change the folder '%1'").arg(m_theirs)},
        {"his link", m_link, QStringLiteral("the link '%1' is another user's").arg(m_link)},
        // Read as it is written, the path leads to t1777/kept, which is not
        // there; followed as the kernel follows it, to the user's own/kept.
        {"up from his link", m_link + QStringLiteral("/../kept"), QStringLiteral("No such file or directory")},
    };
}

QStringList LedAwayFolders::mustStayEmpty() const
{
    return {m_theirs, m_own + QStringLiteral("/inner"), m_own + QStringLiteral("/kept")};
}

} // namespace Tev::Test
