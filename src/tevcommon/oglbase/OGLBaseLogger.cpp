/*
 * Builds the module's one Logger on the first call and returns it by reference ever after.
 */
#include "oglbase/OGLBaseLogger.h"

namespace Tev::OGLBase {

Tev::Logger& oglBaseLogger()
{
    static Tev::Logger logger;
    return logger;
}

} // namespace Tev::OGLBase
