#include "main/ExitInsideEventLoop.h"

#include "news/AppUtilsLogger.h"

#include "assets/AssetDatabaseService.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace Tev::AppUtils {

namespace {

enum State : int { Unguarded, Guarded, Ending };

std::atomic<int> state{Unguarded};
QtMessageHandler previousHandler = nullptr;

void endAtOnce()
{
    int expected = Guarded;
    if (!state.compare_exchange_strong(expected, Ending)) {
        // Another thread is ending the process: running the exit handlers
        // beside it would tear down what it still uses.
        if (expected == Ending)
            for (;;)
                pause();
        return;
    }
    // The handlers registered before this one, the services' destructors
    // among them, are not run: what the user changed in the library is
    // written first.
    appUtilsLogger().warning("Startup") << "A library ended the program from the event loop: the asset database "
                                           "is saved and the program ends at once";
    Tev::Assets::AssetDatabaseService::instance()->save();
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
