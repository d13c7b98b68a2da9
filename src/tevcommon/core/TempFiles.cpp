/*
 * Manages a temporary folder named after the process id, such as /tmp/Org/App/4242. The first call
 * of instance() clears leftovers, removes the folders of dead processes and creates the own
 * folder; the destructor deletes that folder again. Later path requests build on m_current, which
 * changes only when setTemporaryDirectory succeeds. The organization and application names enter
 * the path at construction, so they must be set before the first use.
 */
#include "core/TempFiles.h"

#include "core/ApplicationVersion.h"
#include "core/Log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <signal.h>
#include <sys/types.h>

namespace Tev::Core {

namespace {

const QString tag()
{
    return QStringLiteral("TempFiles");
}

// A process folder is named after its process id.
bool processIsRunning(qint64 pid)
{
    // For kill(), zero and negative ids address process groups and not a single process, so they
    // must not reach the call.
    if (pid <= 0)
        return false;
    // Signal 0 delivers nothing; the call merely checks whether the process exists and may be
    // signalled.
    if (::kill(static_cast<pid_t>(pid), 0) == 0)
        return true;
    return errno == EPERM; // alive, owned by someone else
}

} // namespace

TempFiles::TempFiles() : m_defaultPath(defaultTemporaryDirectory())
{
    // A folder of our own id can only be left by a dead process that had it.
    if (QFileInfo::exists(m_defaultPath))
        removeDirectory(m_defaultPath);
    removeStaleProcessDirectories(m_defaultPath);
    // Runs after both clean-ups; removing the leftover folder later would delete the one just
    // created.
    setTemporaryDirectory(m_defaultPath);
}

TempFiles::~TempFiles()
{
    // Only the default folder is deleted. One chosen through setTemporaryDirectory may hold files
    // of others and stays.
    if (m_current == m_defaultPath)
        removeDirectory(m_current);
}

TempFiles& TempFiles::instance()
{
    static TempFiles files;
    return files;
}

QString TempFiles::applicationTemporaryDirectory()
{
    const QString systemTemp = QDir::temp().absolutePath();
    QString path = systemTemp;
    for (const QString& part : {ApplicationVersion::organizationName(), ApplicationVersion::applicationName()}) {
        // An empty name adds no level: with no organization the path is /tmp/App.
        if (!part.isEmpty())
            path = QDir(path).absoluteFilePath(part);
    }
    // Without names the folder would be the system's temporary folder itself,
    // whose numbered folders belong to other programs.
    if (path == systemTemp)
        path = QDir(path).absoluteFilePath(QStringLiteral("unnamed-application"));
    return path;
}

QString TempFiles::defaultTemporaryDirectory()
{
    return QDir(applicationTemporaryDirectory()).absoluteFilePath(QString::number(QCoreApplication::applicationPid()));
}

void TempFiles::removeStaleProcessDirectories(const QString& keep)
{
    const QDir base(applicationTemporaryDirectory());
    // Made absolute so that the comparison with the absolute paths built in the loop can match.
    const QString kept = QFileInfo(keep).absoluteFilePath();
    const QStringList names = base.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : names) {
        bool isNumber = false;
        const qint64 pid = name.toLongLong(&isNumber);
        // Converting back to text rejects names that merely parse as a number: "007" gives 7,
        // which reads "7", so that folder is left alone.
        if (!isNumber || QString::number(pid) != name)
            continue; // not a process folder: not ours to judge
        const QString path = base.absoluteFilePath(name);
        if (path == kept || processIsRunning(pid))
            continue;
        removeDirectory(path);
    }
}

bool TempFiles::setTemporaryDirectory(const QString& path)
{
    const QFileInfo info(path);
    const QString abs = info.absoluteFilePath();
    // Setting the current folder again succeeds at once, without checking the disk or logging.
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
    // Reached only after the checks or the creation succeeded; every failure above leaves the
    // previous folder in use.
    m_current = abs;
    Log::info(tag(), QStringLiteral("Set new temporary directory to '%1'").arg(m_current));
    return true;
}

QString TempFiles::temporaryPath(const QString& subPath) const
{
    const QString p = QDir(m_current).absoluteFilePath(subPath);
    if (QFileInfo(p).isDir() || QDir::root().mkpath(p))
        return p;
    Log::error(tag(), QStringLiteral("Fail to create temp path '%1'").arg(p));
    return QString();
}

QString TempFiles::temporaryFilePath(const QString& fileNameTemplate, const QString& subPath) const
{
    const QString folder = temporaryPath(subPath);
    QString name = fileNameTemplate;
    const QString marker = QStringLiteral("%TIMESTAMP%");
    const int at = name.indexOf(marker);
    // For example, at 1700000000000 ms "a_%TIMESTAMP%.tmp" becomes "a_18bcfe56800.tmp". A template
    // without the marker is used unchanged.
    if (at >= 0)
        name.replace(at, marker.size(), QString::number(QDateTime::currentMSecsSinceEpoch(), 16));
    return QDir(folder).absoluteFilePath(name);
}

bool TempFiles::removeDirectory(const QString& path)
{
    Log::info(tag(), QStringLiteral("Delete directory '%1'").arg(path));
    // A folder that doesn't exist counts as removed. When an entry can't be deleted, Qt still
    // tries the rest and then reports failure, so a false result can leave a partly emptied
    // folder.
    const bool removed = QDir(path).removeRecursively();
    Log::info(tag(), removed ? QStringLiteral("   Done.") : QStringLiteral("   Failed."));
    return removed;
}

} // namespace Tev::Core
