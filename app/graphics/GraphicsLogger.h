// The "Graphics" module Logger of the 2D image classes.
#pragma once

#include "core/logging/Logger.h"

namespace Tev::Graphics {

Tev::Logger& graphicsLogger();

} // namespace Tev::Graphics
