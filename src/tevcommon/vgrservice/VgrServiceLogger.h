// The module Logger of the graph-file service (category "VgrService").
#pragma once

#include "core/logging/Logger.h"

namespace Tev::Vgr {

Tev::Logger& logger();

} // namespace Tev::Vgr
