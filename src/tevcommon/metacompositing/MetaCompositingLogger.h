// The "MetaCompositing" module Logger of the material layer stack.
#pragma once

#include "core/logging/Logger.h"

namespace Tev::MetaCompositing {

Tev::Logger& metaCompositingLogger();

} // namespace Tev::MetaCompositing
