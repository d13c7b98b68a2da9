// The "MaterialUtils" module Logger of the material utilities.
#pragma once

#include "core/logging/Logger.h"

namespace Tev::MaterialUtils {

Tev::Logger& materialUtilsLogger();

} // namespace Tev::MaterialUtils
