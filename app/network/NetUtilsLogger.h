// The "NetUtils" module Logger of the network service and the HTTP requests.
#pragma once

#include "core/logging/Logger.h"

namespace Tev::NetUtils {

Tev::Logger& netUtilsLogger();

} // namespace Tev::NetUtils
