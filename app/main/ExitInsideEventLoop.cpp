#include "main/ExitInsideEventLoop.h"

#include "news/AppUtilsLogger.h"

#include "assets/AssetDatabaseService.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <QThread>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace Tev::AppUtils {

namespace {

enum State : int { Unguarded, Guarded, Ending };

std::atomic<int> state{Unguarded};
std::atomic<bool> saving{false};
QtMessageHandler previousHandler = nullptr;

// How long a thread that met the end waits for the GUI thread to save the
// library. The GUI thread may be waiting for that very thread (a window's
// synchronisation waits for its render thread): then it never comes.
constexpr int guiThreadWaitMs = 10000;

bool onGuiThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

[[noreturn]] void waitForTheEnd()
{
    for (;;)
        pause();
}

// On the GUI thread only: the library's save stops the GUI thread's save
// timer and reads the database, which nothing guards against other threads.
[[noreturn]] void saveAndEnd()
{
    if (saving.exchange(true))
        waitForTheEnd();
    appUtilsLogger().warning("Startup") << "A library ended the program from the event loop: the asset database "
                                           "is saved and the program ends at once";
    Tev::Assets::AssetDatabaseService::instance()->save();
    std::fflush(nullptr);
    std::_Exit(1);
}

void endAtOnce()
{
    int expected = Guarded;
    if (!state.compare_exchange_strong(expected, Ending)) {
        // Another thread is ending the program: running the exit handlers
        // beside it would tear down what it still uses. When that thread is
        // not the GUI thread, the GUI thread saves in its place.
        if (expected == Ending) {
            if (onGuiThread())
                saveAndEnd();
            waitForTheEnd();
        }
        return;
    }
    // The handlers registered before this one, the services' destructors
    // among them, are not run: what the user changed in the library is
    // written first, by the GUI thread.
    if (onGuiThread())
        saveAndEnd();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { saveAndEnd(); }, Qt::QueuedConnection);
    std::this_thread::sleep_for(std::chrono::milliseconds(guiThreadWaitMs));
    if (saving.load())
        waitForTheEnd();
    appUtilsLogger().warning("Startup") << "A library ended the program from the event loop and the GUI thread "
                                           "did not answer within "
                                        << guiThreadWaitMs / 1000
                                        << " s: the program ends at once without saving the asset database";
    std::fflush(nullptr);
    std::_Exit(1);
}

// The X11 platform says the connection broke, on the thread that met it,
// right before it calls exit(1): the GUI thread for its own connection, the
// render thread for the driver's calls. That thread ends the program here.
void watchForTheDisplaysEnd(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (previousHandler)
        previousHandler(type, context, message);
    if (type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke")))
        endAtOnce();
}

} // namespace

ExitInsideEventLoop::ExitInsideEventLoop()
{
    // Registered once, after the process-wide services exist: exit() runs
    // it before their destructors.
    static const bool registered = std::atexit(endAtOnce) == 0;
    if (!registered)
        return;
    state = Guarded;
    previousHandler = qInstallMessageHandler(&watchForTheDisplaysEnd);
}

ExitInsideEventLoop::~ExitInsideEventLoop()
{
    int expected = Guarded;
    if (state.compare_exchange_strong(expected, Unguarded))
        qInstallMessageHandler(previousHandler);
}

} // namespace Tev::AppUtils
