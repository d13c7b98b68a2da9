#include "data/tree/Attribute.h"

#include "core/values/StringUtils.h"
#include "data/modifications/HistoryScratch.h"
#include "data/modifications/ModificationContext.h"

#include <boost/lexical_cast/bad_lexical_cast.hpp>

#include <QByteArray>

#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>

namespace Tev::Data {

namespace {

[[noreturn]] void failConversion()
{
    throw boost::bad_lexical_cast();
}

// The C locale's white space, whatever locale the program runs in.
bool isWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Text forms, written and read without the process locale.

std::string formatValue(unsigned int value)
{
    return std::to_string(value);
}

unsigned int parseValue(const std::string& text, unsigned int*)
{
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos == text.size())
        failConversion();
    quint64 magnitude = 0;
    for (; pos < text.size(); ++pos) {
        if (!isDigit(text[pos]))
            failConversion();
        magnitude = magnitude * 10 + quint64(text[pos] - '0');
        if (magnitude > std::numeric_limits<unsigned int>::max())
            failConversion();
    }
    const auto value = static_cast<unsigned int>(magnitude);
    // A leading minus wraps modulo 2^32, so "-1" reads as 4294967295.
    return negative ? 0u - value : value;
}

std::string formatValue(float value)
{
    if (std::isnan(value))
        return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value))
        return std::signbit(value) ? "-inf" : "inf";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, double(value), std::chars_format::general, 9);
    return std::string(buffer, result.ptr);
}

bool equalsIgnoringCase(const char* begin, const char* end, const char* word)
{
    for (; begin != end; ++begin, ++word) {
        if (*word == '\0' || (*begin | 0x20) != *word)
            return false;
    }
    return *word == '\0';
}

// "nan", "nan(...)", "inf" and "infinity" in any letter case after an
// optional sign; whatever stands between the parentheses is not looked at.
bool parseSpecialFloat(const std::string& text, float& value)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    const bool negative = begin != end && *begin == '-';
    if (begin != end && (*begin == '+' || *begin == '-'))
        ++begin;
    if (end - begin >= 3 && equalsIgnoringCase(begin, begin + 3, "nan") &&
        (end - begin == 3 || (begin[3] == '(' && end[-1] == ')'))) {
        value = std::numeric_limits<float>::quiet_NaN();
    } else if (equalsIgnoringCase(begin, end, "inf") || equalsIgnoringCase(begin, end, "infinity")) {
        value = std::numeric_limits<float>::infinity();
    } else {
        return false;
    }
    if (negative)
        value = -value;
    return true;
}

float parseFloatText(const std::string& text)
{
    if (text.empty())
        failConversion();
    float value = 0.0f;
    if (parseSpecialFloat(text, value))
        return value;
    const char last = text.back();
    if (last == '+' || last == '-' || last == 'e' || last == 'E')
        failConversion();
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (*begin == '+' && text.size() > 1 && text[1] != '-' && text[1] != '+')
        ++begin;
    // Decimal notation only: the special words were taken above.
    const char first = *begin == '-' && begin + 1 != end ? begin[1] : *begin;
    if (first != '.' && !isDigit(first))
        failConversion();
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != end)
        failConversion();
    return value;
}

float parseValue(const std::string& text, float*)
{
    return parseFloatText(text);
}

template <std::size_t N>
std::string formatValue(const Vec<int, N>& value)
{
    std::string text;
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0)
            text += ' ';
        text += std::to_string(value[i]);
    }
    return text;
}

template <std::size_t N>
Vec<int, N> parseValue(const std::string& text, Vec<int, N>*)
{
    Vec<int, N> value;
    std::size_t pos = 0;
    const char* data = text.data();
    // White space before each integer is skipped (files written by hand
    // line their numbers up); after the last integer only the one separating
    // character may follow.
    for (std::size_t i = 0; i < N; ++i) {
        while (pos < text.size() && isWhiteSpace(text[pos]))
            ++pos;
        if (pos < text.size() && text[pos] == '+' && pos + 1 < text.size() && isDigit(text[pos + 1]))
            ++pos;
        int component = 0;
        const auto result = std::from_chars(data + pos, data + text.size(), component, 10);
        if (result.ec != std::errc())
            failConversion();
        value[i] = component;
        pos = std::size_t(result.ptr - data);
        // One separating character follows each integer.
        if (pos < text.size())
            ++pos;
    }
    if (pos != text.size())
        failConversion();
    return value;
}

template <std::size_t N>
std::string formatValue(const Vec<float, N>& value)
{
    std::string text;
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0)
            text += ' ';
        text += Tev::Core::StringUtils::numberBytes(value[i]).toStdString();
    }
    return text;
}

template <std::size_t N>
Vec<float, N> parseValue(const std::string& text, Vec<float, N>*)
{
    Vec<float, N> value;
    std::istringstream stream(text);
    for (std::size_t i = 0; i < N; ++i) {
        bool ok = false;
        value[i] = Tev::Core::StringUtils::readFloat(stream, &ok);
        if (!ok)
            failConversion();
    }
    if (stream.peek() != std::char_traits<char>::eof())
        failConversion();
    return value;
}

std::string formatValue(bool value)
{
    return value ? "1" : "0";
}

bool parseValue(const std::string& text, bool*)
{
    if (text.empty())
        failConversion();
    const char last = text.back();
    if (last != '0' && last != '1')
        failConversion();
    std::size_t pos = 0;
    if (text[0] == '+' || (text[0] == '-' && last == '0'))
        pos = 1;
    if (pos + 1 > text.size())
        failConversion();
    for (; pos + 1 < text.size(); ++pos) {
        if (text[pos] != '0')
            failConversion();
    }
    return last == '1';
}

std::string formatValue(const std::string& value)
{
    return value;
}

std::string parseValue(const std::string& text, std::string*)
{
    return text;
}

} // namespace

template <class T>
std::string Attribute<T>::toString() const
{
    return formatValue(m_value);
}

template <class T>
void Attribute<T>::fromString(const std::string& text)
{
    m_value = parseValue(text, static_cast<T*>(nullptr));
}

template <class T>
void Attribute<T>::setValue(ModificationContext& context, const T& value)
{
    std::vector<ChangeRecord*> records{context.addChangeRecord(this, DataMessage::ValueChanged, nullptr, 0, 0)};
    context.scratch().recordAttribute<T>(this);
    m_value = value;
    ModificationContext::notifyContainerChange(this, &context, DataMessage::ValueChanged, std::move(records), nullptr);
}

template class Attribute<unsigned int>;
template class Attribute<float>;
template class Attribute<Vec<int, 1>>;
template class Attribute<Vec<int, 2>>;
template class Attribute<Vec<int, 3>>;
template class Attribute<Vec<int, 4>>;
template class Attribute<Vec<float, 1>>;
template class Attribute<Vec<float, 2>>;
template class Attribute<Vec<float, 3>>;
template class Attribute<Vec<float, 4>>;
template class Attribute<bool>;
template class Attribute<std::string>;

} // namespace Tev::Data
