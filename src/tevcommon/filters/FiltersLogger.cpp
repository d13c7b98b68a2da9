/*
 * Hands out one logger, constructed on the first call.
 */
#include "filters/FiltersLogger.h"

namespace Tev::Filters {

Tev::Logger& filtersLogger()
{
    static Tev::Logger logger;
    return logger;
}

} // namespace Tev::Filters
