/*
 * Creates the shared logger on first use and returns it.
 */
#include "image/core/ImageLogger.h"

namespace Tev::Image {

Tev::Logger& imageLogger()
{
    static Tev::Logger logger;
    return logger;
}

} // namespace Tev::Image
