// The one-line text form of typed values: printers of every type id, the
// cutting of texts into items and type annotations, and the readers of
// vectors, colours, 3x3 matrices, transforms and strings. Number texts never
// depend on the process locale.
#pragma once

#include "module/Payloads.h"
#include "module/Type.h"
#include "module/Value.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tev::Module {

// The text of the payload alone: "1,2" for an int2 holding 1 and 2.
std::string valueToText(const Value& value, bool quoteStrings = false);
// Type text, "(", plain text, ")": "int2(1,2)". "" and found = false when empty.
std::string valueToTypedText(const Value& value, bool* found = nullptr, bool quoteStrings = false);
// typeText + "(" + text + ")", or the text alone when typeText is empty.
std::string typedText(const std::string& typeText, const std::string& text);
std::string typedTextById(std::uint32_t id, const std::string& text);
std::string boolToText(bool value);
// bool, int, uint, float, double and string: written without their type in lists.
bool isPlainType(std::uint32_t id);

// Element texts of a list payload of element id Id, joined by ",".
template <std::uint32_t Id>
std::string listToText(const ListPayload<Id>& list, const Type& elementType, bool typeElements);

// Cuts an annotation "name(inner)": no "(" gives an empty name and the whole
// text; a "(" without any ")" fails; bytes after the last ")" are dropped.
bool splitTypeAnnotation(const std::string& text, std::string& name, std::string& inner);
// splitTypeAnnotation, with the name read as a type text (id 0 when empty).
bool readTypeAnnotation(const std::string& text, Type& type, std::string& inner);
// The non-empty name before the first "(" of a text holding "(" and ")".
bool leadingTypeName(const std::string& text, std::string& name);
// Cuts at commas outside quotes and parentheses, trimming each item; fails on
// an empty text and on unbalanced parentheses.
bool splitItems(const std::string& text, std::vector<std::string>& items);
// Drops leading and trailing blanks unless the text is made only of blanks.
std::string trimBlanks(const std::string& text);

// Readers for the vector ids 3-5, 7-9, 11-13, 15-17 and 19-21: zeros on failure.
template <std::uint32_t Id>
Payload<Id> vectorFromText(const std::string& text, bool* ok = nullptr);
ColorRGB colorRGBFromText(const std::string& text, bool* ok = nullptr);
ColorRGBA colorRGBAFromText(const std::string& text, bool* ok = nullptr);
Matrix3f matrix3fFromText(const std::string& text, bool* ok = nullptr);
Transform transformFromText(const std::string& text, bool* ok = nullptr);
// Drops one leading and one trailing double quote; never fails.
std::string stringFromText(const std::string& text, bool* ok = nullptr);

} // namespace Tev::Module
