// Cases the support tests run in a child process of this program, started
// the way CTest starts a test program (support_test.cpp says how): each does
// one thing and tells the parent what it saw on its standard output.
#include "support/Control.h"
#include "support/HangWatch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Writes a setting and a data file, says where, and stays until its input
// ends: another program started meanwhile looks for them.
TEST(Probe, WriteSettingsAndStay)
{
    QSettings settings;
    settings.setValue(QStringLiteral("probe/owner"), QCoreApplication::applicationPid());
    settings.sync();
    ASSERT_EQ(settings.status(), QSettings::NoError);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    ASSERT_TRUE(QDir().mkpath(data));
    QFile file(QDir(data).filePath(QStringLiteral("probe.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("written");
    file.close();
    say(QStringLiteral("settings ") + settings.fileName());
    say(QStringLiteral("data ") + data);
    say(QStringLiteral("written"));
    QFile input;
    ASSERT_TRUE(input.open(stdin, QIODevice::ReadOnly));
    input.readAll();
}

TEST(Probe, ReadSettings)
{
    const QSettings settings;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    say(QStringLiteral("settings ") + settings.fileName());
    say(QStringLiteral("owner ") + settings.value(QStringLiteral("probe/owner")).toString());
    say(QStringLiteral("file ") + (QFile::exists(QDir(data).filePath(QStringLiteral("probe.txt"))) ? "yes" : "no"));
}

// A control over a span the parent stops the process in; the span ends
// after 2.5 s of the wall clock.
TEST(Probe, ControlOverAStop)
{
    const Tev::Test::Control control;
    say(QStringLiteral("started"));
    while (control.wall() < std::chrono::milliseconds(2500))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    say(QStringLiteral("wall %1 answered %2 longest %3")
            .arg(control.wall().count())
            .arg(control.answered().count())
            .arg(control.longestLateness().count()));
}

// The frames the parent looks for by name in the report of every thread's
// stack. Not inlined, so that each keeps a frame of its own.
__attribute__((noinline)) void probeThreadWaitingBesideTheFailure(const std::atomic<bool>& waiting)
{
    while (waiting.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

__attribute__((noinline)) int probeStepThatFaults()
{
    // A write through a pointer the compiler cannot know is null: the fault
    // is this function's own instruction.
    static int* volatile nowhere = nullptr;
    *nowhere = 1;
    return *nowhere;
}

__attribute__((noinline)) void probeStepThatNeverReturns()
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// A second thread, waiting, for as long as the process lives.
void startWaitingThread()
{
    static std::atomic<bool> waiting{true};
    std::thread([] { probeThreadWaitingBesideTheFailure(waiting); }).detach();
}

TEST(Probe, FaultBesideAWaitingThread)
{
    startWaitingThread();
    say(QStringLiteral("started"));
    probeStepThatFaults();
}

// The step's wait runs past its bound while the test captures its own
// standard error, as the export queue's end with a hung engine does.
TEST(Probe, HangWatchWhileStderrIsCaptured)
{
    startWaitingThread();
    testing::internal::CaptureStderr();
    const Tev::Test::HangWatch watch(std::chrono::milliseconds(300), "the probe's step");
    probeStepThatNeverReturns();
}

// Runs until the program's own hang bound has told every thread's stack,
// then until its input ends.
TEST(Probe, RunPastTheHangBound)
{
    startWaitingThread();
    say(QStringLiteral("started"));
    QFile input;
    ASSERT_TRUE(input.open(stdin, QIODevice::ReadOnly));
    input.readAll();
}

// The crash a death test expects is its child's to judge: no report of it.
TEST(Probe, ADeathTestsExpectedFault)
{
    EXPECT_DEATH(probeStepThatFaults(), "");
    say(QStringLiteral("judged"));
}

} // namespace
