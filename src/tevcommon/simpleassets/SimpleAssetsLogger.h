// The "SimpleAssets" module Logger of the image asset and versioned images.
#pragma once

#include "core/logging/Logger.h"

namespace Tev::SimpleAssets {

Tev::Logger& simpleAssetsLogger();

} // namespace Tev::SimpleAssets
