/*
 * Holds one logger, built at the first call and shared afterwards.
 */
#include "assets/materialutils/MaterialUtilsLogger.h"

namespace Tev::MaterialUtils {

Tev::Logger& materialUtilsLogger()
{
    static Tev::Logger logger;
    return logger;
}

} // namespace Tev::MaterialUtils
