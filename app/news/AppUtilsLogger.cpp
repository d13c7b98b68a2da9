/*
 * Keeps the module's single logger in a function-local static object.
 */
#include "news/AppUtilsLogger.h"

namespace Tev::AppUtils {

Tev::Logger& appUtilsLogger()
{
    static Tev::Logger logger;
    return logger;
}

} // namespace Tev::AppUtils
