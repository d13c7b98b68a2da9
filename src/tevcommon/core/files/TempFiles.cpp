/*
 * Gives the process a folder of its own for temporary files and builds paths inside it. The first
 * use of the single instance checks the user's base folder, sweeps out folders of dead processes,
 * creates this process's folder and makes it current; path requests then resolve against the
 * current folder. If the base is refused or creation fails, the current folder stays empty and
 * path requests return empty texts until another folder is set. At exit the folder is removed if
 * it is still the current one.
 */
#include "core/files/TempFiles.h"

#include "core/application/ApplicationVersion.h"
#include "core/logging/Log.h"
#include "core/files/PrivateFolder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

namespace Tev::Core {

namespace {

const QString tag()
{
    return QStringLiteral("TempFiles");
}

bool processIsRunning(qint64 pid)
{
    // kill() takes 0 and negative ids as process groups, so they must not reach it.
    if (pid <= 0)
        return false;
    // Signal 0 delivers nothing; the call only checks that the process exists and may be
    // signalled.
    if (::kill(static_cast<pid_t>(pid), 0) == 0)
        return true;
    return errno == EPERM; // alive, owned by someone else
}

// A process folder is named after its process id, a dash and six random
// characters; the id alone would let anyone predict it.
QString processFolderPrefix()
{
    return QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-');
}

// The process id a folder name stands for, or 0 when it is no process folder.
qint64 processOfFolder(const QString& name)
{
    // "4711-aB3xZ9" gives 4711, while "4711" or "4711-abc" gives 0. A number too large for qint64
    // also gives 0, so such a folder is left alone.
    static const QRegularExpression pattern(QStringLiteral("^([1-9][0-9]*)-[A-Za-z0-9]{6}$"));
    const QRegularExpressionMatch match = pattern.match(name);
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

} // namespace

TempFiles::TempFiles()
{
    const QString base = applicationTemporaryDirectory();
    QString problem;
    if (!PrivateFolder::ensure(base, problem)) {
        Log::error(tag(), QStringLiteral("Refusing the temporary directory '%1': %2").arg(base, problem));
        return;
    }
    // This runs inside the initialisation of the static in instance(), so nothing called from here
    // may call instance() again.
    removeStaleProcessDirectories(QString());
    m_defaultPath = PrivateFolder::createUnique(base, processFolderPrefix(), problem);
    if (m_defaultPath.isEmpty()) {
        Log::error(tag(), QStringLiteral("Fail to create directory in '%1': %2").arg(base, problem));
        return;
    }
    setTemporaryDirectory(m_defaultPath);
}

TempFiles::~TempFiles()
{
    // After a switch to another folder neither is removed here: the chosen one is the caller's,
    // and the default one is left for the sweep of a later process.
    if (!m_current.isEmpty() && m_current == m_defaultPath)
        removeDirectory(m_current);
}

TempFiles& TempFiles::instance()
{
    // The constructor logs on each of its paths, so the log's registry is complete before this
    // object is and is destroyed after it; the destructor can therefore still log.
    static TempFiles files;
    return files;
}

QString TempFiles::applicationTemporaryDirectory()
{
    // One level directly in the system's temporary folder: a shared folder
    // of the organization above it could be held by another user.
    QStringList parts;
    // Names "A/B" and "Cooker" with user id 1000 give "A_B-Cooker-1000"; replacing the slash keeps
    // the folder at one level.
    for (const QString& part : {ApplicationVersion::organizationName(), ApplicationVersion::applicationName()}) {
        if (!part.isEmpty())
            parts << QString(part).replace(QLatin1Char('/'), QLatin1Char('_'));
    }
    // Without names the folder would be the system's temporary folder itself,
    // whose numbered folders belong to other programs.
    if (parts.isEmpty())
        parts << QStringLiteral("unnamed-application");
    parts << QString::number(::geteuid());
    return QDir::temp().absoluteFilePath(parts.join(QLatin1Char('-')));
}

QString TempFiles::defaultTemporaryDirectory()
{
    return instance().m_defaultPath;
}

void TempFiles::removeStaleProcessDirectories(const QString& keep)
{
    const QString basePath = applicationTemporaryDirectory();
    QString problem;
    // Checked here as well as in the constructor, because this function is static and can be
    // called without an instance.
    if (!PrivateFolder::isPrivate(basePath, problem)) {
        Log::warning(tag(), QStringLiteral("Not cleaning the temporary directory '%1': %2").arg(basePath, problem));
        return;
    }
    const QDir base(basePath);
    const QString kept = keep.isEmpty() ? QString() : QFileInfo(keep).absoluteFilePath();
    const QStringList names = base.entryList(QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : names) {
        const qint64 pid = processOfFolder(name);
        if (pid == 0)
            continue; // not a process folder: not ours to judge
        const QString path = base.absoluteFilePath(name);
        // The path comparison is textual, which is why `keep` was made absolute above. A leftover
        // folder bearing the id of a running process, this one included, stays until that id is
        // free.
        if (path == kept || processIsRunning(pid))
            continue;
        removeDirectory(path);
    }
}

bool TempFiles::setTemporaryDirectory(const QString& path)
{
    if (path.isEmpty()) {
        Log::warning(tag(), QStringLiteral("Can't set an empty path as temporary directory"));
        return false;
    }
    const QFileInfo info(path);
    const QString abs = info.absoluteFilePath();
    // Returns before looking at the disk; a current folder deleted meanwhile is made again by
    // temporaryPath().
    if (abs == m_current)
        return true;
    if (info.exists()) {
        if (!info.isDir()) {
            Log::warning(tag(), QStringLiteral("Can't set the file path '%1' as temporary directory").arg(abs));
            return false;
        }
        if (!info.isWritable()) {
            Log::warning(tag(), QStringLiteral("Can't set a non writable directory as temporary directory ('%1')").arg(abs));
            return false;
        }
    } else if (!QDir().mkpath(abs)) {
        Log::warning(tag(), QStringLiteral("Fail to create directory '%1'").arg(abs));
        return false;
    }
    m_current = abs;
    Log::info(tag(), QStringLiteral("Set new temporary directory to '%1'").arg(m_current));
    return true;
}

QString TempFiles::temporaryPath(const QString& subPath) const
{
    if (m_current.isEmpty()) {
        // An empty folder would resolve against the working folder.
        Log::error(tag(), QStringLiteral("Fail to create temp path '%1': no temporary directory").arg(subPath));
        return QString();
    }
    // The default empty `subPath` yields the current folder itself, and an absolute one is taken
    // as it is.
    const QString p = QDir(m_current).absoluteFilePath(subPath);
    if (QFileInfo(p).isDir() || QDir::root().mkpath(p))
        return p;
    Log::error(tag(), QStringLiteral("Fail to create temp path '%1'").arg(p));
    return QString();
}

QString TempFiles::temporaryFilePath(const QString& fileNameTemplate, const QString& subPath) const
{
    const QString folder = temporaryPath(subPath);
    if (folder.isEmpty())
        return QString();
    QString name = fileNameTemplate;
    const QString marker = QStringLiteral("%TIMESTAMP%");
    const int at = name.indexOf(marker);
    // At 1700000000000 ms, "mesh_%TIMESTAMP%.obj" becomes "mesh_18bcfe56800.obj". Only the path is
    // built, no file is created, so the same template within one millisecond gives the same path.
    if (at >= 0)
        name.replace(at, marker.size(), QString::number(QDateTime::currentMSecsSinceEpoch(), 16));
    return QDir(folder).absoluteFilePath(name);
}

bool TempFiles::removeDirectory(const QString& path)
{
    Log::info(tag(), QStringLiteral("Delete directory '%1'").arg(path));
    const bool removed = PrivateFolder::removeOwnedTree(path);
    Log::info(tag(), removed ? QStringLiteral("   Done.") : QStringLiteral("   Failed."));
    return removed;
}

} // namespace Tev::Core
