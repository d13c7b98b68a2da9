/*
 * Turns numbers into text and text into numbers independently of the process locale. The number
 * writers choose a digit count and share generalText. The number readers refuse empty text, run
 * the C library's parser and pass the result through report, which sets the optional flag and
 * replaces a failed value by zero.
 */
#include "module/TextConversion.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace Tev::Module {

namespace {

// The process locale may use a comma as decimal point; number texts never do.
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

template <typename T>
T report(bool* ok, bool success, T value)
{
    if (ok)
        *ok = success;
    return success ? value : T(0);
}

template <typename T>
std::string generalText(T value, int precision)
{
    // Room for 800 digits, the most the callers ask for, plus sign, point, leading zeros and
    // exponent.
    char buffer[1200];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, precision);
    if (result.ec != std::errc())
        return {};
    return std::string(buffer, result.ptr);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

void split(const std::string& text, char delimiter, bool skipEmpty, std::vector<std::string>& pieces)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(delimiter, start);
        if (end == std::string::npos)
            end = text.size();
        if (!skipEmpty || end > start)
            pieces.push_back(text.substr(start, end - start));
        // Steps over the delimiter; when that was the last character, the loop ends and no empty
        // piece follows. "a,,b" still gives "a", "" and "b" unless empty pieces are skipped.
        start = end + 1;
    }
}

std::string doubleToText(double value, std::int32_t precision)
{
    // Beyond 800 digits %g only adds zeros that it then drops.
    const int digits = precision < 0 ? 18 : std::min(precision, 800);
    return generalText(value, digits);
}

std::string floatToText(float value, std::int32_t precision)
{
    int digits = precision < 0 ? 9 : std::min(precision, 800);
    // At nine digits the largest float rounds up to 3.40282347e+38, above its true value; ten
    // digits give 3.402823466e+38, just below it.
    if (precision < 0 && !std::isnan(value) && std::fabs(value) == std::numeric_limits<float>::max())
        digits = 10;
    return generalText(value, digits);
}

bool boolFromText(const std::string& text, bool* ok)
{
    if (text == "1" || text == "true")
        return report(ok, true, true);
    if (text == "0" || text == "false")
        return report(ok, true, false);
    return report(ok, false, false);
}

double doubleFromText(const std::string& text, bool* ok)
{
    if (text.empty())
        return report(ok, false, 0.0);
    const char* begin = text.c_str();
    char* end = nullptr;
    // A successful parse does not reset errno, so an old ERANGE would make a good number fail.
    errno = 0;
    const double value = strtod_l(begin, &end, cLocale());
    // end stays at begin when no number was read. "2.5m" reads as 2.5 and succeeds; "1e999" fails
    // and gives 0.
    return report(ok, end != begin && errno != ERANGE, value);
}

float floatFromText(const std::string& text, bool* ok)
{
    if (text.empty())
        return report(ok, false, 0.0f);
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const float value = strtof_l(begin, &end, cLocale());
    return report(ok, end != begin && errno != ERANGE, value);
}

std::int32_t intFromText(const std::string& text, bool* ok)
{
    if (text.empty())
        return report<std::int32_t>(ok, false, 0);
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    // Read in a wider type so that a value just outside the result type is noticed: "2147483648"
    // parses, fails the range check and gives 0.
    const long long value = std::strtoll(begin, &end, 10);
    const bool inRange = errno != ERANGE && value >= std::numeric_limits<std::int32_t>::min()
        && value <= std::numeric_limits<std::int32_t>::max();
    return report(ok, end != begin && inRange, static_cast<std::int32_t>(value));
}

std::uint32_t uintFromText(const std::string& text, bool* ok)
{
    if (text.empty())
        return report<std::uint32_t>(ok, false, 0u);
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(begin, &end, 10);
    const char* sign = begin;
    // strtoull skips these blanks by itself; they are skipped again here only to find the sign.
    while (isBlank(*sign))
        ++sign;
    const bool negative = *sign == '-';
    // strtoull has already negated modulo 2^64; the magnitude decides the range.
    const unsigned long long magnitude = negative ? 0ull - value : value;
    // "-1" comes back as 2^64 - 1, its magnitude is 1, and the cast gives 4294967295;
    // "-4294967296" has too large a magnitude and fails.
    const bool inRange = errno != ERANGE && magnitude <= std::numeric_limits<std::uint32_t>::max();
    return report(ok, end != begin && inRange, static_cast<std::uint32_t>(value));
}

} // namespace Tev::Module
