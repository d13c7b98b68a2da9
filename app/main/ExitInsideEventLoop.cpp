#include "main/ExitInsideEventLoop.h"

#include "news/AppUtilsLogger.h"

#include "assets/AssetDatabaseService.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace Tev::AppUtils {

namespace {

std::atomic<bool> guarded{false};

void endAtOnce()
{
    if (!guarded.exchange(false))
        return;
    // The handlers registered before this one, the services' destructors
    // among them, are not run: what the user changed in the library is
    // written first.
    appUtilsLogger().warning("Startup") << "A library ended the program from the event loop: the asset database "
                                           "is saved and the program ends at once";
    Tev::Assets::AssetDatabaseService::instance()->save();
    std::fflush(nullptr);
    std::_Exit(1);
}

} // namespace

ExitInsideEventLoop::ExitInsideEventLoop()
{
    // Registered once, after the process-wide services exist: exit() runs
    // it before their destructors.
    static const bool registered = std::atexit(endAtOnce) == 0;
    if (registered)
        guarded = true;
}

ExitInsideEventLoop::~ExitInsideEventLoop()
{
    guarded = false;
}

} // namespace Tev::AppUtils
