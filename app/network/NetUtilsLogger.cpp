/*
 * Hands every caller one shared logger, built at the first call.
 */
#include "network/NetUtilsLogger.h"

namespace Tev::NetUtils {

Tev::Logger& netUtilsLogger()
{
    static Tev::Logger logger;
    return logger;
}

} // namespace Tev::NetUtils
