// The "Assets" module Logger of the asset database.
#pragma once

#include "core/logging/Logger.h"

namespace Tev::Assets {

Tev::Logger& assetsLogger();

} // namespace Tev::Assets
