// The Logger of the colour variations, bound by start-up to the "Devazir"
// log category.
#pragma once

#include "core/logging/Logger.h"

namespace Tev::Devazir {

Tev::Logger& devazirLogger();

} // namespace Tev::Devazir
