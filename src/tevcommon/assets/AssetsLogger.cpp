/*
 * Makes the one shared logger on first use, thread-safely.
 */
#include "assets/AssetsLogger.h"

namespace Tev::Assets {

Tev::Logger& assetsLogger()
{
    static Tev::Logger logger;
    return logger;
}

} // namespace Tev::Assets
