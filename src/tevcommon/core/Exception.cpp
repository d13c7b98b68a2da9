/*
 * Keeps each error's message in a stream that addContext extends while the error travels outwards,
 * and turns it into a plain pointer in what(). The throw templates of the header come through
 * logThrow here, so the log line is written before the stack unwinds. The cancel signal at the end
 * is separate and supplies what QFuture needs to carry it between threads.
 */
#include "core/Exception.h"

namespace Tev::Exception {

// The ate mode starts writing behind the message; without it addContext would overwrite the
// beginning: "Bad value" plus the name "size" must give "Bad value <size".
BaseException::BaseException(const std::string& message)
    : m_stream(message, std::ios::in | std::ios::out | std::ios::ate)
{
}

// A string stream can't be copied, so the copy gets a new stream filled with the same text.
BaseException::BaseException(const BaseException& other)
    : std::exception(other)
    , m_stream(other.m_stream.str(), std::ios::in | std::ios::out | std::ios::ate)
    , m_text(other.m_text)
{
}

BaseException& BaseException::operator=(const BaseException& other)
{
    if (this != &other) {
        m_stream.str(other.m_stream.str());
        m_stream.seekp(0, std::ios::end);
        m_text = other.m_text;
    }
    return *this;
}

BaseException::~BaseException() = default;

const char* BaseException::what() const noexcept
{
    try {
        // str() returns a temporary, so the text is stored in a member to keep the returned
        // pointer valid after the call.
        m_text = m_stream.str();
    } catch (...) {
        // Out of memory: keep the previous text.
    }
    return m_text.c_str();
}

void BaseException::addContext(const std::string& name)
{
    m_stream << " <" << name;
}

namespace Data {

SerializationException::SerializationException(const std::string& message)
    : BaseException(message)
{
}

SerializationException::SerializationException(const std::string& message, const QString& fieldName)
    : BaseException(message)
    , m_fieldName(fieldName)
{
}

} // namespace Data

namespace Detail {

void logThrow(const Tev::Logger& logger, const std::string& tag, const std::string& message)
{
    logger.error(tag) << "Exception thrown: " << message;
}

} // namespace Detail

void throwVGRServiceException(const Tev::Logger& logger, const std::string& tag, const std::string& message)
{
    Detail::logThrow(logger, tag, message);
    throw VGRServiceException(message);
}

} // namespace Tev::Exception

namespace Tev::Async {

AsyncOperationCanceledException::~AsyncOperationCanceledException() = default;

void AsyncOperationCanceledException::raise() const
{
    // Throws with the exact type; the inherited raise() would throw a plain QException, which
    // handlers for cancellation don't match.
    throw *this;
}

AsyncOperationCanceledException* AsyncOperationCanceledException::clone() const
{
    return new AsyncOperationCanceledException(*this);
}

} // namespace Tev::Async
