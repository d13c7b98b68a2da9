/*
 * Keeps one logger, built on the first call and shared afterwards.
 */
#include "metacompositing/MetaCompositingLogger.h"

namespace Tev::MetaCompositing {

Tev::Logger& metaCompositingLogger()
{
    static Tev::Logger logger;
    return logger;
}

} // namespace Tev::MetaCompositing
