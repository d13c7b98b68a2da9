/*
 * Starts the desktop program through QProcess with its per-user folders redirected into a
 * temporary directory, then waits for its end or for a text in its output. Everything read is
 * gathered in one growing string, which both waits keep up to date. They poll in steps of 100 ms
 * against a Control's clock, and on a time-out they report the program's processor time, taken
 * from /proc.
 */
#include "ProgramProcess.h"

#include "support/Control.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>

#include <chrono>
#include <cstdio>

#include <unistd.h>

namespace Tev::Test {

ProgramHome::ProgramHome()
{
    for (const char* folder : {"home", "config", "data", "runtime"})
        QDir(m_home.path()).mkpath(QString::fromLatin1(folder));
    // The XDG rules require the runtime folder to be accessible to its owner alone.
    QFile::setPermissions(m_home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QProcessEnvironment ProgramHome::environment() const
{
    // Starts from the caller's environment, so the search path and display settings stay; the
    // inserts replace only the names below.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_home.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("SORBEX_CRUCIVEL_SKIP_CHECK_FOR_UPDATES"), QStringLiteral("1"));
    environment.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
    return environment;
}

QString ProgramHome::dataFolder() const
{
    return m_home.filePath(QStringLiteral("data/Quorvane/Sorbex Crucivel"));
}

ProgramProcess::ProgramProcess(const ProgramHome& home)
{
    m_process.setProcessEnvironment(home.environment());
    // Puts the standard error into the same stream, so output() holds both.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

ProgramProcess::~ProgramProcess()
{
    if (m_process.state() != QProcess::NotRunning)
        kill();
}

void ProgramProcess::start(const QStringList& arguments)
{
    m_process.start(programPath(), arguments);
    m_process.waitForStarted(10000);
}

bool ProgramProcess::waitForExit(int milliseconds)
{
    const Control control;
    while (!m_process.waitForFinished(100)) {
        // waitForFinished returns false both at its time-out and when nothing is running; the
        // state tells the two apart.
        if (m_process.state() == QProcess::NotRunning)
            break;
        if (control.answered() >= std::chrono::milliseconds(milliseconds)) {
            std::fprintf(stderr, "The test waited for the program (pid %lld) to end; %s; %s\n",
                         static_cast<long long>(m_process.processId()), qPrintable(stateText()),
                         control.describe().c_str());
            output();
            return false;
        }
    }
    output();
    return true;
}

bool ProgramProcess::waitForOutput(const QString& text, int milliseconds)
{
    const Control control;
    while (!output().contains(text)) {
        // Reads once more, since the program may have written the text between the last read and
        // its end.
        if (m_process.state() == QProcess::NotRunning)
            return output().contains(text);
        if (control.answered() >= std::chrono::milliseconds(milliseconds)) {
            std::fprintf(stderr, "The test waited for the program (pid %lld) to write \"%s\"; %s; %s\n",
                         static_cast<long long>(m_process.processId()), qPrintable(text), qPrintable(stateText()),
                         control.describe().c_str());
            return output().contains(text);
        }
        m_process.waitForReadyRead(100);
    }
    return true;
}

qint64 ProgramProcess::processorMs() const
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(m_process.processId()));
    if (m_process.state() == QProcess::NotRunning || !stat.open(QIODevice::ReadOnly))
        return -1;
    // The fields after the command's name, which ends at the last ')'.
    const QByteArray line = stat.readAll();
    // The command's name may hold spaces and brackets, so counting starts after the last ')'.
    // Index 0 is then the state, the third field of the line, and 11 and 12 are user and system
    // time.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const qint64 ticks = fields[11].toLongLong() + fields[12].toLongLong();
    // Multiplies before dividing to keep the fraction: 7 ticks at 100 per second give 70 ms.
    return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

QString ProgramProcess::stateText() const
{
    const qint64 processor = processorMs();
    return processor < 0 ? QStringLiteral("it had ended")
                         : QStringLiteral("it had had %1 ms of processor time").arg(processor);
}

void ProgramProcess::kill()
{
    m_process.kill();
    // Waits for the end, so the exit state is settled on return.
    m_process.waitForFinished(10000);
}

QString ProgramProcess::output()
{
    // readAll hands out each byte once, so the text is accumulated; start does not clear it.
    m_output += QString::fromUtf8(m_process.readAll());
    return m_output;
}

QString ProgramProcess::programPath()
{
    return QStringLiteral(TEV_BINARY_DIR "/bin/sorbexcrucivel");
}

QString ProgramProcess::testResourcesFolder()
{
    return QStringLiteral(TEV_TEST_DATA_DIR "/app/resources");
}

} // namespace Tev::Test
