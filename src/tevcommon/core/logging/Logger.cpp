#include "core/logging/Logger.h"

#include <locale>
#include <utility>

namespace Tev {

StreamLogger::StreamLogger(const Sink& sink)
    : m_sink(sink)
{
    // Numbers in log lines never follow the user's locale.
    m_stream.imbue(std::locale::classic());
}

StreamLogger::StreamLogger(StreamLogger&& other) noexcept
{
    m_stream.swap(other.m_stream);
    m_sink.swap(other.m_sink);
}

StreamLogger& StreamLogger::operator=(StreamLogger&& other) noexcept
{
    m_stream.swap(other.m_stream);
    m_sink.swap(other.m_sink);
    return *this;
}

StreamLogger::~StreamLogger()
{
    const std::string text = m_stream.str();
    if (m_sink && !text.empty()) {
        try {
            m_sink(text);
        } catch (...) {
            // A destructor must not throw; a failing sink loses this one line.
        }
    }
}

StreamLogger& StreamLogger::operator<<(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    m_stream.write(utf8.constData(), utf8.size());
    return *this;
}

StreamLogger& StreamLogger::operator<<(const QByteArray& bytes)
{
    m_stream.write(bytes.constData(), bytes.size());
    return *this;
}

StreamLogger& StreamLogger::operator<<(std::ostream& (*manipulator)(std::ostream&))
{
    manipulator(m_stream);
    return *this;
}

Logger::Logger(Function function)
    : m_function(std::move(function))
{
}

StreamLogger Logger::stream(int severity, const std::string& tag) const
{
    if (!m_function)
        return StreamLogger(StreamLogger::Sink());
    Function function = m_function;
    return StreamLogger([function, severity, tag](const std::string& message) {
        function(severity, tag, message);
    });
}

void Logger::error(const std::string& tag, const std::string& message) const
{
    error(tag) << message;
}

} // namespace Tev
