// The "Filters" module Logger of the built-in filters.
#pragma once

#include "core/logging/Logger.h"

namespace Tev::Filters {

Tev::Logger& filtersLogger();

} // namespace Tev::Filters
