// The "OGLBase" module Logger of the OpenGL helpers.
#pragma once

#include "core/logging/Logger.h"

namespace Tev::OGLBase {

Tev::Logger& oglBaseLogger();

} // namespace Tev::OGLBase
