// The "CrashReporter" module Logger of the crash capture and its start-up check.
#pragma once

#include "core/logging/Logger.h"

namespace Tev {

Tev::Logger& crashReporterLogger();

} // namespace Tev
