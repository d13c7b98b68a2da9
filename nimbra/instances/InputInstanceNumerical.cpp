/*
 * Gives numeric inputs their change test and their text form. The change test works on raw bytes
 * supplied by the caller, so no flag is kept here, unlike the image and text kinds. Text is
 * written and read through streams fixed to the classic locale, and a successful read goes through
 * setValue, which marks the affected outputs if the value differs.
 */
#include "nimbra/instances/InputInstanceNumerical.h"

#include <cstring>
#include <locale>
#include <sstream>

namespace Nimbra {

namespace {

using OutStream = std::basic_ostringstream<char, std::char_traits<char>, aligned_allocator<char>>;
using InStream = std::basic_istringstream<char, std::char_traits<char>, aligned_allocator<char>>;

template <class T>
void writeValue(std::ostream& stream, const T& value)
{
    stream << value;
}

template <class T>
void writeValue(std::ostream& stream, const Math::Vector2<T>& value)
{
    // The comma separates components, so the vector (1.5, 2) becomes "1.5,2"; a locale with a
    // decimal comma would turn that into "1,5,2".
    stream << value.x << ',' << value.y;
}

template <class T>
void writeValue(std::ostream& stream, const Math::Vector3<T>& value)
{
    stream << value.x << ',' << value.y << ',' << value.z;
}

template <class T>
void writeValue(std::ostream& stream, const Math::Vector4<T>& value)
{
    stream << value.x << ',' << value.y << ',' << value.z << ',' << value.w;
}

} // namespace

bool InputInstanceNumericalBase::isModified(const void* previousRaw)
{
    // With no earlier bytes to compare, the value counts as changed and gets sent.
    if (!previousRaw)
        return true;
    // Comparing bytes, not numbers, means a NaN with the same bits counts as unchanged.
    return std::memcmp(getRawData(), previousRaw, getRawSize()) != 0;
}

// Numbers that reach the engine or files never follow the process locale.
template <class T>
String InputInstanceNumerical<T>::toString() const
{
    OutStream stream;
    stream.imbue(std::locale::classic());
    writeValue(stream, m_value);
    return stream.str();
}

template <class T>
bool InputInstanceNumerical<T>::fromString(const String& text)
{
    InStream stream(text);
    stream.imbue(std::locale::classic());
    // Read into a local first, so a failed parse leaves m_value and the outputs untouched.
    T read{};
    stream >> read;
    if (stream.fail() || stream.bad())
        return false;
    setValue(read);
    return true;
}

// toString and fromString are defined only in this file, so a further T needs a line here and a
// matching extern line in the header.
template class InputInstanceNumerical<int>;
template class InputInstanceNumerical<float>;
template class InputInstanceNumerical<Math::Vector2<int>>;
template class InputInstanceNumerical<Math::Vector3<int>>;
template class InputInstanceNumerical<Math::Vector4<int>>;
template class InputInstanceNumerical<Math::Vector2<float>>;
template class InputInstanceNumerical<Math::Vector3<float>>;
template class InputInstanceNumerical<Math::Vector4<float>>;

} // namespace Nimbra
