// The module Logger of the data-control and package reading library.
#pragma once

#include "core/logging/Logger.h"

namespace Tev::VGRDataControl {

Tev::Logger& logger();

} // namespace Tev::VGRDataControl
