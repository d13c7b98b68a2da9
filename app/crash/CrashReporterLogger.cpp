/*
 * Creates one logger on the first call and returns that same object afterwards.
 */
#include "crash/CrashReporterLogger.h"

namespace Tev {

Tev::Logger& crashReporterLogger()
{
    static Tev::Logger logger;
    return logger;
}

} // namespace Tev
