/*
 * Turns attribute text into numbers by cutting trailing blanks, then running one stream extraction
 * under the classic locale. The template's body is visible only here, so the instantiations at the
 * end decide which types callers can link against.
 */
#include "nimbra/description/TextToValue.h"

#include "nimbra/Memory.h"

#include <locale>
#include <sstream>

namespace Nimbra::Details {

namespace {

using StringStream = std::basic_istringstream<char, std::char_traits<char>, aligned_allocator<char>>;

String trimmedTrailingBlanks(const char* text)
{
    String trimmed(text);
    // For "0.5 \t" the last kept character is at 2, so erasing starts at 3; text of blanks alone
    // gives npos and is emptied.
    const auto end = trimmed.find_last_not_of(" \t");
    trimmed.erase(end == String::npos ? 0 : end + 1);
    return trimmed;
}

} // namespace

template <class T>
T textToValue(const char* text)
{
    T result{};
    if (!text)
        return result;
    // Empty text ends the extraction before it stores a number, so the zero of result{} comes
    // back.
    StringStream stream(trimmedTrailingBlanks(text));
    stream.imbue(std::locale::classic());
    stream >> result;
    return result;
}

template int textToValue<int>(const char*);
template float textToValue<float>(const char*);
template std::uint32_t textToValue<std::uint32_t>(const char*);
template Math::Vector2<int> textToValue<Math::Vector2<int>>(const char*);
template Math::Vector3<int> textToValue<Math::Vector3<int>>(const char*);
template Math::Vector4<int> textToValue<Math::Vector4<int>>(const char*);
template Math::Vector2<float> textToValue<Math::Vector2<float>>(const char*);
template Math::Vector3<float> textToValue<Math::Vector3<float>>(const char*);
template Math::Vector4<float> textToValue<Math::Vector4<float>>(const char*);

} // namespace Nimbra::Details
