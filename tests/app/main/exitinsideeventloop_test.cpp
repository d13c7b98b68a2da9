// The end of the program when a library ends it from inside the event loop
// (the X11 platform, once its display has gone): only the GUI thread saves
// the library, whichever thread met the end. Each case is this program again,
// in a process of its own, since the case ends it.
#include "main/ExitInsideEventLoop.h"

#include "news/AppUtilsLogger.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

const char* const caseVariable = "TEV_EXIT_GUARD_CASE";

// What the platform says, on the thread that met the broken connection,
// right before it calls exit(1).
void meetTheBrokenDisplay()
{
    qWarning("The X11 connection broke (error 1). Did the X11 server die?");
    std::exit(1);
}

// The guarded event loop of the program, the end met on another thread;
// each line of the start-up log says the thread that wrote it. With
// `guiWaits`, the GUI thread waits for that thread, as a window's
// synchronisation waits for its render thread.
int runCase(int argc, char** argv, bool guiWaits)
{
    QCoreApplication application(argc, argv);
    QThread* const gui = QThread::currentThread();
    Tev::AppUtils::appUtilsLogger().setFunction([gui](int, const std::string&, const std::string& message) {
        std::printf("%s: %s\n", QThread::currentThread() == gui ? "gui" : "other", message.c_str());
        std::fflush(stdout);
    });
    const Tev::AppUtils::ExitInsideEventLoop guard;
    std::thread render([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        meetTheBrokenDisplay();
    });
    if (guiWaits)
        render.join();
    render.detach();
    return QCoreApplication::exec();
}

struct Ended {
    int exitCode;
    QString output;
};

Ended runInOwnProcess(const char* name)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(caseVariable), QString::fromLatin1(name));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QCoreApplication::applicationFilePath(), QStringList());
    // Only a bound for a hang: the waiting case ends after ten seconds.
    EXPECT_TRUE(process.waitForFinished(120000)) << name;
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

} // namespace

TEST(ExitInsideEventLoop, TheGuiThreadSavesWhenAnotherThreadMeetsTheEnd)
{
    const Ended ended = runInOwnProcess("render-thread");
    EXPECT_EQ(ended.exitCode, 1) << ended.output.toStdString();
    EXPECT_TRUE(ended.output.contains(QStringLiteral("gui: A library ended the program from the event loop: the "
                                                     "asset database is saved")))
        << ended.output.toStdString();
    EXPECT_FALSE(ended.output.contains(QStringLiteral("other: "))) << ended.output.toStdString();
}

TEST(ExitInsideEventLoop, AGuiThreadWaitingForThatThreadLetsItEndWithoutSaving)
{
    const Ended ended = runInOwnProcess("gui-waits");
    EXPECT_EQ(ended.exitCode, 1) << ended.output.toStdString();
    EXPECT_TRUE(ended.output.contains(QStringLiteral("other: A library ended the program from the event loop and "
                                                     "the GUI thread did not answer")))
        << ended.output.toStdString();
    EXPECT_FALSE(ended.output.contains(QStringLiteral("database is saved"))) << ended.output.toStdString();
}

int main(int argc, char** argv)
{
    const QByteArray name = qgetenv(caseVariable);
    if (name == "render-thread")
        return runCase(argc, argv, false);
    if (name == "gui-waits")
        return runCase(argc, argv, true);
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
