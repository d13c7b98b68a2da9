/*
 * Fills, copies and returns the error text; setText writes the whole buffer, so the full-size
 * copies never read an unset byte.
 */
#include "kir/KIRException.h"

#include <cstring>

namespace Velmora::KIR {

KIRException::KIRException()
{
    setText("Unknown exception");
}

KIRException::KIRException(const char* text)
{
    setText(text);
}

KIRException::KIRException(const KIRException& other)
{
    std::memcpy(m_text, other.m_text, BufferSize);
}

KIRException& KIRException::operator=(const KIRException& other)
{
    std::memcpy(m_text, other.m_text, BufferSize);
    return *this;
}

KIRException::~KIRException() = default;

const char* KIRException::message() const
{
    return m_text;
}

void KIRException::setText(const char* text)
{
    std::memset(m_text, 0, BufferSize);
    // A null text leaves the message empty, and a longer one is cut to 255 characters.
    if (text)
        std::strncpy(m_text, text, BufferSize - 1);
    m_text[BufferSize - 1] = '\0';
}

} // namespace Velmora::KIR
