// The "RuntimeInfo" module Logger of the system report.
#pragma once

#include "core/logging/Logger.h"

namespace Tev::RuntimeInfo {

Tev::Logger& runtimeInfoLogger();

} // namespace Tev::RuntimeInfo
