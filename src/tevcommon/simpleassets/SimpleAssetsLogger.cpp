/*
 * Creates the module's one logger at its first use.
 */
#include "simpleassets/SimpleAssetsLogger.h"

namespace Tev::SimpleAssets {

Tev::Logger& simpleAssetsLogger()
{
    static Tev::Logger logger;
    return logger;
}

} // namespace Tev::SimpleAssets
