#include "ProgramProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

namespace Tev::Test {

ProgramHome::ProgramHome()
{
    for (const char* folder : {"home", "config", "data", "runtime"})
        QDir(m_home.path()).mkpath(QString::fromLatin1(folder));
    QFile::setPermissions(m_home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QProcessEnvironment ProgramHome::environment() const
{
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
    const bool ended = m_process.waitForFinished(milliseconds);
    output();
    return ended;
}

bool ProgramProcess::waitForOutput(const QString& text, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!output().contains(text)) {
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return output().contains(text);
        m_process.waitForReadyRead(100);
    }
    return true;
}

void ProgramProcess::kill()
{
    m_process.kill();
    m_process.waitForFinished(10000);
}

QString ProgramProcess::output()
{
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
