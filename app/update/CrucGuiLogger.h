// The "CrucGUI" module Logger of the GUI shell's native items.
#pragma once

#include "core/logging/Logger.h"

namespace Tev::CrucGUI {

Tev::Logger& crucGuiLogger();

} // namespace Tev::CrucGUI
