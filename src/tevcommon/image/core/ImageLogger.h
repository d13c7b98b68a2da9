// The "Image" module Logger of the image surfaces library.
#pragma once

#include "core/logging/Logger.h"

namespace Tev::Image {

Tev::Logger& imageLogger();

} // namespace Tev::Image
