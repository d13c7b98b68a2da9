/*
 * Hands out one function-local static logger, built on the first call.
 */
#include "sorbex/SorbexLogger.h"

namespace Tev::Sorbex {

Tev::Logger& sorbexLogger()
{
    static Tev::Logger logger;
    return logger;
}

} // namespace Tev::Sorbex
