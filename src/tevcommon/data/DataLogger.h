// The "Data" module Logger of the persistent object model and its serialization.
#pragma once

#include "core/logging/Logger.h"

namespace Tev::Data {

Tev::Logger& dataLogger();

} // namespace Tev::Data
