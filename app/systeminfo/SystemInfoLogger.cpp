/*
 * Creates the shared logger on first use and returns that instance.
 */
#include "systeminfo/SystemInfoLogger.h"

namespace Tev::RuntimeInfo {

Tev::Logger& runtimeInfoLogger()
{
    static Tev::Logger logger;
    return logger;
}

} // namespace Tev::RuntimeInfo
