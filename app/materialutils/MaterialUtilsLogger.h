// The "MaterialUtils" module Logger of the asset lists, asset information
// items, material collections and linked folders.
#pragma once

#include "core/logging/Logger.h"

namespace Tev::MaterialUtils {

Tev::Logger& materialUtilsLogger();

} // namespace Tev::MaterialUtils
