// Locale-free conversions between numbers and text, and splitting a text at
// a delimiter character. Readers never throw: they report through `ok`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Tev::Module {

// Appends the pieces between delimiters (a delimiter at the very end adds no
// empty piece; an empty text adds nothing).
void split(const std::string& text, char delimiter, bool skipEmpty, std::vector<std::string>& pieces);

// printf "%.<precision>g" with "." as decimal point; a negative precision means 18.
std::string doubleToText(double value, std::int32_t precision);
// The same for floats; a negative precision means 9 (10 for the largest float).
std::string floatToText(float value, std::int32_t precision);

// "1"/"true" and "0"/"false" exactly.
bool boolFromText(const std::string& text, bool* ok = nullptr);
// strtod / strtof / strtol / strtoul rules in the C locale: leading blanks,
// longest numeric prefix, rest ignored; no number or a range error fails.
double doubleFromText(const std::string& text, bool* ok = nullptr);
float floatFromText(const std::string& text, bool* ok = nullptr);
std::int32_t intFromText(const std::string& text, bool* ok = nullptr);
// A leading "-" negates modulo 2^32.
std::uint32_t uintFromText(const std::string& text, bool* ok = nullptr);

} // namespace Tev::Module
