/*
 * Creates the module's logger on first use; later calls share it.
 */
#include "data/DataLogger.h"

namespace Tev::Data {

Tev::Logger& dataLogger()
{
    static Tev::Logger logger;
    return logger;
}

} // namespace Tev::Data
