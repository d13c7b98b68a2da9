// The "RenderableBase" module Logger of the renderable layer.
#pragma once

#include "core/logging/Logger.h"

namespace Tev::RenderableBase {

Tev::Logger& renderableBaseLogger();

} // namespace Tev::RenderableBase
