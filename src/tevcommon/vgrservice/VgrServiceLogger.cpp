/*
 * Keeps one logger for the whole process, built on first use.
 */
#include "vgrservice/VgrServiceLogger.h"

namespace Tev::Vgr {

Tev::Logger& logger()
{
    static Tev::Logger instance;
    return instance;
}

} // namespace Tev::Vgr
