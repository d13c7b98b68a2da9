// The accepted value types, in the typed-value system's terms, of a graph
// description's type mask: what node input and output descriptions are built
// from.
#pragma once

#include "module/Type.h"

#include <cstdint>
#include <vector>

namespace Tev::VGRDataControl {

// One record per recognised bit, in a fixed bit order; image bits give
// varying records. Unknown bits give nothing.
std::vector<Tev::Module::Type> valueTypesOfMask(int32_t mask);

} // namespace Tev::VGRDataControl
