// The default value of every type: what a property, a struct member or a
// matrix element holds when nothing else is given.
#pragma once

#include "module/Type.h"
#include "module/Value.h"

namespace Tev::Module {

// Fills an empty handle with the default payload of the type, or leaves it
// empty when the type has none (id 0, ids above 31, lists of void, lists,
// enumerations, structs or matrices).
void buildDefaultData(Value& value, const Type& type);

} // namespace Tev::Module
