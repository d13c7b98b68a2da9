// Runs the real desktop program in a private home (settings, data and runtime
// folders of its own) and collects everything it writes.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace Tev::Test {

// The folders one or more program runs share.
class ProgramHome {
public:
    ProgramHome();
    QProcessEnvironment environment() const;
    QString dataFolder() const;
    QString path() const { return m_home.path(); }

private:
    QTemporaryDir m_home;
};

class ProgramProcess {
public:
    explicit ProgramProcess(const ProgramHome& home);
    ~ProgramProcess();

    // In place of the home's own environment (for the next start).
    void setEnvironment(const QProcessEnvironment& environment) { m_process.setProcessEnvironment(environment); }
    void setWorkingDirectory(const QString& folder) { m_process.setWorkingDirectory(folder); }
    void start(const QStringList& arguments);
    // True when the program ended within the time; its exit code is kept.
    // The times of both waits are those the machine answered in (a
    // Control's): a crowded machine or a stopped test adds nothing to them.
    // A wait that ends at its time says on the standard error what the
    // program was given meanwhile.
    bool waitForExit(int milliseconds);
    // Waits until the output holds `text`; false at the time-out or when
    // the program ended without writing it.
    bool waitForOutput(const QString& text, int milliseconds);
    void kill();

    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    qint64 pid() const { return m_process.processId(); }
    QString output();

    static QString programPath();
    static QString testResourcesFolder();

private:
    // The program's own processor time so far, -1 once it has ended.
    qint64 processorMs() const;
    QString stateText() const;

    QProcess m_process;
    QString m_output;
};

} // namespace Tev::Test
