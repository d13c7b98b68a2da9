// The common entry point of the test programs and the control of the timing
// tests, each seen from outside a child process of the probe program as
// CTest or the machine would treat it.
#include "support/Control.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/types.h>

namespace {

// Only ends a hang.
constexpr int kBoundMs = 600000;

QString probeProgram()
{
    return QStringLiteral(TEV_BINARY_DIR "/tests/support_probe");
}

// The value after `key ` on a line of the output.
QString valueOf(const QString& output, const QString& key)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^") + key + QStringLiteral(" (.*)$"), QRegularExpression::MultilineOption)
            .match(output);
    return match.hasMatch() ? match.captured(1) : QStringLiteral("<none>");
}

// Two test programs that CTest starts at once, in the same environment of
// one user (whose home is a folder of this test's), each keep their settings
// and data to themselves, and leave the user's own folders alone.
TEST(PrivateUserFolders, TwoTestProgramsAtOnceDoNotSeeEachOthersSettings)
{
    QTemporaryDir user;
    ASSERT_TRUE(user.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "MESA_SHADER_CACHE_DIR",
                             "SORBEX_TEST_USER_FOLDERS"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), user.path());

    QProcess writer;
    writer.setProcessEnvironment(environment);
    writer.start(probeProgram(), {QStringLiteral("--gtest_filter=Probe.WriteSettingsAndStay")});
    QString written;
    while (!written.contains(QStringLiteral("\nwritten\n")) && writer.waitForReadyRead(kBoundMs))
        written += QString::fromUtf8(writer.readAllStandardOutput());
    ASSERT_TRUE(written.contains(QStringLiteral("\nwritten\n"))) << written.toStdString();

    QProcess reader;
    reader.setProcessEnvironment(environment);
    reader.start(probeProgram(), {QStringLiteral("--gtest_filter=Probe.ReadSettings")});
    ASSERT_TRUE(reader.waitForFinished(kBoundMs)) << "the reader did not end";
    const QString read = QString::fromUtf8(reader.readAllStandardOutput());
    writer.closeWriteChannel();
    ASSERT_TRUE(writer.waitForFinished(kBoundMs)) << "the writer did not end once its input had";
    written += QString::fromUtf8(writer.readAllStandardOutput());
    EXPECT_EQ(writer.exitCode(), 0) << written.toStdString();
    EXPECT_EQ(reader.exitCode(), 0) << read.toStdString();

    EXPECT_EQ(valueOf(read, QStringLiteral("owner")), QString()) << "the reader saw the writer's setting";
    EXPECT_EQ(valueOf(read, QStringLiteral("file")), QStringLiteral("no")) << "the reader saw the writer's data";
    const QString settings = valueOf(written, QStringLiteral("settings"));
    EXPECT_NE(settings, valueOf(read, QStringLiteral("settings")));
    EXPECT_FALSE(settings.startsWith(user.path())) << settings.toStdString();
    EXPECT_TRUE(QDir(user.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        << "a test program wrote into the user's home";
    // The folders go with their program.
    EXPECT_FALSE(QFileInfo::exists(settings)) << settings.toStdString();
    EXPECT_FALSE(QFileInfo::exists(valueOf(written, QStringLiteral("data"))));
}

// A process stopped for a while (SIGSTOP, or a machine that gives it no
// processor) finds the time it stood still in its control's lateness, and
// out of the time the machine answered in.
TEST(Control, AStoppedProcessIsLateByTheStopAndAnsweredForTheRest)
{
    QProcess probe;
    probe.start(probeProgram(), {QStringLiteral("--gtest_filter=Probe.ControlOverAStop")});
    QString output;
    while (!output.contains(QStringLiteral("started\n")) && probe.waitForReadyRead(kBoundMs))
        output += QString::fromUtf8(probe.readAllStandardOutput());
    ASSERT_TRUE(output.contains(QStringLiteral("started\n"))) << output.toStdString();
    QThread::msleep(300);
    ASSERT_EQ(::kill(pid_t(probe.processId()), SIGSTOP), 0);
    const Tev::Test::Control stopped;
    QThread::msleep(1200);
    const qint64 stoppedMs = stopped.wall().count();
    ASSERT_EQ(::kill(pid_t(probe.processId()), SIGCONT), 0);
    ASSERT_TRUE(probe.waitForFinished(kBoundMs));
    output += QString::fromUtf8(probe.readAllStandardOutput());
    ASSERT_EQ(probe.exitCode(), 0) << output.toStdString();

    const QRegularExpressionMatch figures =
        QRegularExpression(QStringLiteral("wall (\\d+) answered (-?\\d+) longest (\\d+)")).match(output);
    ASSERT_TRUE(figures.hasMatch()) << output.toStdString();
    const qint64 wall = figures.captured(1).toLongLong();
    const qint64 answered = figures.captured(2).toLongLong();
    const qint64 longest = figures.captured(3).toLongLong();
    EXPECT_GE(longest, stoppedMs - 100) << output.toStdString();
    EXPECT_LE(answered, wall - stoppedMs + 100) << output.toStdString();
    EXPECT_GE(answered, 0) << output.toStdString();
}

// A test program that faults, or whose watched step does not end while its
// test captures its standard error, names the test it was in and shows the
// stack of each of its threads where CTest's log keeps it; before, the
// fault left the shell's "Segmentation fault" alone and the watch's failure
// went into the capture, so that the log ended at the test's first line.
TEST(FailureReport, AFaultOrAWatchedHangTellsTheTestAndEveryThreadsStack)
{
    const struct {
        const char* probe;
        QProcess::ExitStatus status;
        int code;
        const char* why;
        const char* step;
        // Whether the report is ours: a sanitizer build leaves a fault to
        // the sanitizer's own report, which shows the faulting thread only.
        bool ours;
    } cases[] = {
#if defined(__SANITIZE_ADDRESS__)
        {"FaultBesideAWaitingThread", QProcess::NormalExit, 1, "AddressSanitizer: SEGV", "probeStepThatFaults", false},
#else
        {"FaultBesideAWaitingThread", QProcess::CrashExit, SIGSEGV,
         "==== Fatal signal Segmentation fault (test: Probe.FaultBesideAWaitingThread, process ", "probeStepThatFaults",
         true},
#endif
        {"HangWatchWhileStderrIsCaptured", QProcess::NormalExit, 1,
         "==== Failure: the probe's step did not end within 300 ms (test: Probe.HangWatchWhileStderrIsCaptured, "
         "process ",
         "probeStepThatNeverReturns", true},
    };
    for (const auto& c : cases) {
        QProcess probe;
        probe.start(probeProgram(), {QStringLiteral("--gtest_filter=Probe.") + QLatin1String(c.probe)});
        ASSERT_TRUE(probe.waitForFinished(kBoundMs)) << c.probe;
        const QString said = QString::fromUtf8(probe.readAllStandardError());
        EXPECT_EQ(probe.exitStatus(), c.status) << c.probe;
        EXPECT_EQ(probe.exitCode(), c.code) << c.probe;
        EXPECT_TRUE(said.contains(QLatin1String(c.why))) << said.toStdString();
        EXPECT_TRUE(said.contains(QLatin1String(c.step))) << said.toStdString();
        if (!c.ours)
            continue;
        EXPECT_TRUE(said.contains(QLatin1String("probeThreadWaitingBesideTheFailure"))) << said.toStdString();
        EXPECT_TRUE(said.contains(QLatin1String("==== end of the report"))) << said.toStdString();
    }
}

// A program still running shortly before CTest's bound ends it shows every
// thread's stack and goes on; a death test's expected fault is reported by
// nobody, its parent judging it.
TEST(FailureReport, TheHangBoundTellsEveryThreadsStackAndADeathTestsFaultIsNotReported)
{
    QProcess running;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Told after half of it, a bound this short having no room for a margin.
    environment.insert(QStringLiteral("TEV_TEST_TIMEOUT"), QStringLiteral("2"));
    running.setProcessEnvironment(environment);
    running.setReadChannel(QProcess::StandardError);
    running.start(probeProgram(), {QStringLiteral("--gtest_filter=Probe.RunPastTheHangBound")});
    QString said;
    while (!said.contains(QLatin1String("==== end of the report")) && running.waitForReadyRead(kBoundMs))
        said += QString::fromUtf8(running.readAllStandardError());
    EXPECT_TRUE(said.contains(QLatin1String("==== Hang bound: the program is still running after 1 s of the 2 s CTest "
                                            "gives it (test: Probe.RunPastTheHangBound, process ")))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QLatin1String("probeThreadWaitingBesideTheFailure"))) << said.toStdString();
    running.closeWriteChannel();
    ASSERT_TRUE(running.waitForFinished(kBoundMs));
    EXPECT_EQ(running.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(running.exitCode(), 0) << said.toStdString();

    QProcess death;
    death.start(probeProgram(), {QStringLiteral("--gtest_filter=Probe.ADeathTestsExpectedFault")});
    ASSERT_TRUE(death.waitForFinished(kBoundMs));
    const QString output = QString::fromUtf8(death.readAllStandardOutput() + death.readAllStandardError());
    EXPECT_EQ(death.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("\njudged\n"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QLatin1String("\n==== "))) << output.toStdString();
}

} // namespace
