// The "Settings" module Logger of the user settings and the resources
// pre-configuration.
#pragma once

#include "core/logging/Logger.h"

namespace Tev::Settings {

Tev::Logger& settingsLogger();

} // namespace Tev::Settings
