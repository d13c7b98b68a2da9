// The Logger of the asset utilities, bound by start-up to the "CrucGUI" log
// category.
#pragma once

#include "core/logging/Logger.h"

namespace Tev::CrucGUI {

Tev::Logger& assetUtilsLogger();

} // namespace Tev::CrucGUI
