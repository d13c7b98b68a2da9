/*
 * Builds one logger on the first call and returns that same object afterwards.
 */
#include "graphics/GraphicsLogger.h"

namespace Tev::Graphics {

Tev::Logger& graphicsLogger()
{
    static Tev::Logger logger;
    return logger;
}

} // namespace Tev::Graphics
