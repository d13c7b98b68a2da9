/*
 * Holds one Logger, built on the first call and shared by every caller.
 */
#include "core/BaseLogger.h"

namespace Tev::CrucBase {

Tev::Logger& baseLogger()
{
    static Tev::Logger logger;
    return logger;
}

} // namespace Tev::CrucBase
