/*
 * Holds one logger, built on the first call and shared by later ones.
 */
#include "renderablebase/RenderableBaseLogger.h"

namespace Tev::RenderableBase {

Tev::Logger& renderableBaseLogger()
{
    static Tev::Logger logger;
    return logger;
}

} // namespace Tev::RenderableBase
