/*
 * Creates the module's one logger on first use, shared by reference.
 */
#include "update/CrucGuiLogger.h"

namespace Tev::CrucGUI {

Tev::Logger& crucGuiLogger()
{
    static Tev::Logger logger;
    return logger;
}

} // namespace Tev::CrucGUI
