/*
 * Creates the module's one Logger on first use and shares it.
 */
#include "vgrdatacontrol/VGRDataControlLogger.h"

namespace Tev::VGRDataControl {

Tev::Logger& logger()
{
    static Tev::Logger instance;
    return instance;
}

} // namespace Tev::VGRDataControl
