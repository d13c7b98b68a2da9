// Reading typed values back from their text form, for an expected type or
// for the type the text names itself. Never throws on bad text: a refusal
// sets ok to false and gives no payload.
#pragma once

#include "module/Enum.h"
#include "module/Matrix.h"
#include "module/Payloads.h"
#include "module/Struct.h"
#include "module/Type.h"
#include "module/Value.h"

#include <memory>
#include <string>

namespace Tev::Module {

// The payload read from `text`; an annotation such as "float(1.5)" wins over
// the expected type, and an expected type of id 0 asks the text to name its
// own. No payload both on refusal and for "void" (then ok is true).
std::unique_ptr<Value::Data> valueFromText(const std::string& text, const Type& expectedType, bool* ok = nullptr);
// The same operation, for callers outside the module.
std::unique_ptr<Value::Data> parseValue(const std::string& text, const Type& expectedType, bool* ok = nullptr);

// A list of element id Id; empty on failure (a bad item fails the whole list).
template <std::uint32_t Id>
ListPayload<Id> listFromText(const std::string& text, const Type& elementType, bool* ok = nullptr);

// rows x columns items; an unreadable element keeps its default.
Matrix matrixFromText(const std::string& text, const Type& type, bool* ok = nullptr);
// "name=type(value)" items; members are given fresh value objects, so the
// defaults of the struct's description never change.
Struct structFromText(const std::string& text, const Type& type, bool* ok = nullptr);
// A decimal value; entry names are not accepted.
Enum enumFromText(const std::string& text, const Type& type, bool* ok = nullptr);

} // namespace Tev::Module
