/*
 * Fills and copies the fixed text buffer of the library's error, cutting longer texts.
 */
#include "vlmrpm/PMException.h"

#include <cstring>

namespace Velmora::PM {

Exception::Exception(const char* text)
{
    // Zeroing supplies the terminator, which strncpy omits for texts of 255 characters or more.
    std::memset(m_text, 0, BufferSize);
    if (text)
        std::strncpy(m_text, text, BufferSize - 1);
}

Exception::Exception(const Exception& other)
{
    std::memcpy(m_text, other.m_text, BufferSize);
}

Exception& Exception::operator=(const Exception& other)
{
    std::memcpy(m_text, other.m_text, BufferSize);
    return *this;
}

Exception::~Exception() = default;

} // namespace Velmora::PM
