/*
 * Gives its callers one shared logger, made on first use.
 */
#include "colorvariations/DevazirLogger.h"

namespace Tev::Devazir {

Tev::Logger& devazirLogger()
{
    static Tev::Logger logger;
    return logger;
}

} // namespace Tev::Devazir
