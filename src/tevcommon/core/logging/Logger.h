// A module's log channel: hands out one StreamLogger per log statement.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <ostream>
#include <sstream>
#include <string>

namespace Tev {

namespace noncopyable_ {
class noncopyable {
protected:
    noncopyable() = default;
    ~noncopyable() = default;
    noncopyable(const noncopyable&) = delete;
    noncopyable& operator=(const noncopyable&) = delete;
    noncopyable(noncopyable&&) = default;
    noncopyable& operator=(noncopyable&&) = default;
};
} // namespace noncopyable_

// Collects the text of one log statement and hands it to its sink when the
// statement ends (the destructor), so a statement is always one message.
class StreamLogger : private noncopyable_::noncopyable {
public:
    using Sink = std::function<void(const std::string&)>;

    explicit StreamLogger(const Sink& sink);
    StreamLogger(StreamLogger&& other) noexcept;
    StreamLogger& operator=(StreamLogger&& other) noexcept;
    ~StreamLogger();

    template <typename T>
    StreamLogger& operator<<(const T& value)
    {
        m_stream << value;
        return *this;
    }
    StreamLogger& operator<<(const QString& text);
    StreamLogger& operator<<(const QByteArray& bytes);
    StreamLogger& operator<<(std::ostream& (*manipulator)(std::ostream&));

private:
    std::ostringstream m_stream;
    Sink m_sink;
};

// One per module; empty until start-up binds it to the log registry.
class Logger {
public:
    enum LogSeverity { Info = 0, Warning = 1, Error = 2 };
    using Function = std::function<void(int severity, const std::string& tag, const std::string& message)>;

    Logger() = default;
    explicit Logger(Function function);

    bool isBound() const { return static_cast<bool>(m_function); }
    void setFunction(Function function) { m_function = std::move(function); }

    StreamLogger stream(int severity, const std::string& tag) const;
    StreamLogger info(const std::string& tag) const { return stream(Info, tag); }
    StreamLogger warning(const std::string& tag) const { return stream(Warning, tag); }
    StreamLogger error(const std::string& tag) const { return stream(Error, tag); }
    void error(const std::string& tag, const std::string& message) const;

private:
    Function m_function;
};

} // namespace Tev
