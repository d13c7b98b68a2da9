// The "SorbexService" module Logger of the engine service and graph assets.
#pragma once

#include "core/logging/Logger.h"

namespace Tev::Sorbex {

Tev::Logger& sorbexLogger();

} // namespace Tev::Sorbex
