// Numeric values of input descriptions from the text of an XML attribute.
#pragma once

#include "nimbra/MathVector.h"

#include <cstdint>

namespace Nimbra::Details {

// Null, empty or unreadable text gives zero in every component; trailing
// blanks and tabs are cut, and text after the value is ignored. Numbers are
// read without the process locale. Instances: int, float, std::uint32_t (uids)
// and Vector2, Vector3, Vector4 of int and of float.
template <class T>
T textToValue(const char* text);

} // namespace Nimbra::Details
