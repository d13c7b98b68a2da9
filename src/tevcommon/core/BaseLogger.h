// The "Base" module Logger of the base library (file, URL and cache helpers).
#pragma once

#include "core/logging/Logger.h"

namespace Tev::CrucBase {

Tev::Logger& baseLogger();

} // namespace Tev::CrucBase
