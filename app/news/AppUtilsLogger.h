// The "AppUtils" module Logger of the application layer (release notes).
#pragma once

#include "core/logging/Logger.h"

namespace Tev::AppUtils {

Tev::Logger& appUtilsLogger();

} // namespace Tev::AppUtils
