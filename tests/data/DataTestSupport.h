// Helpers of the data tests: documents from JSON text, log capture and
// checks of typed serialization errors.
#pragma once

#include "data/DataLogger.h"
#include "data/serialization/SerializationNode.h"

#include "core/Exception.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace Tev::DataTest {

// The ASSERT macros need a function that returns void. A failed one records a fatal failure and
// leaves this function only, so the caller runs on, for example parse() into its load.
inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The marker text keeps a file that can't be opened apart from an empty one, which gives an empty
// array; the test then fails on its comparison rather than here.
inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

// A document parsed from JSON text through a real file.
inline Tev::Data::Serialization::Node parse(const QByteArray& json)
{
    // The folder is removed with its file when the function returns, so the document is on disk
    // just for the load.
    QTemporaryDir dir;
    const QString path = dir.filePath("doc.json");
    writeBytes(path, json);
    return Tev::Data::Serialization::Node::load(QUrl::fromLocalFile(path));
}

// Records what the data module logs while it lives.
class LogCapture {
public:
    struct Line {
        int severity;
        std::string tag;
        std::string message;
    };

    // The whole logger is copied before its function is replaced, so the destructor can put back
    // what was there. Nested captures must end in reverse order, or an outer logger is restored
    // too early.
    LogCapture()
        : m_saved(Tev::Data::dataLogger())
    {
        Tev::Data::dataLogger().setFunction([this](int severity, const std::string& tag, const std::string& message) {
            m_lines.push_back({severity, tag, message});
        });
    }
    ~LogCapture() { Tev::Data::dataLogger() = m_saved; }
    // The installed function holds the address of this object. A copy would receive no lines, yet
    // its destructor would also write the logger back.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<Line>& lines() const { return m_lines; }
    std::vector<std::string> messages() const
    {
        std::vector<std::string> result;
        for (const Line& line : m_lines)
            result.push_back(line.message);
        return result;
    }

private:
    Tev::Logger m_saved;
    std::vector<Line> m_lines;
};

// Runs `action`, expects a serialization error of `code` and returns its text.
template <int code, typename Action>
std::string expectSerializationError(Action&& action)
{
    // The code is part of the exception's type, so the first handler takes this one code only.
    // Another std::exception, or none at all, records a non-fatal failure and gives an empty text;
    // anything not derived from std::exception passes through to the caller.
    try {
        action();
    } catch (const Tev::Exception::Exception<code, Tev::Exception::Data::SerializationException>& error) {
        return error.what();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "unexpected exception: " << error.what();
        return {};
    }
    ADD_FAILURE() << "no serialization error " << code;
    return {};
}

// Works as expectSerializationError() does, but the first handler wants the IOException kind, so a
// serialization error with the same number does not count.
template <int code, typename Action>
std::string expectIOError(Action&& action)
{
    try {
        action();
    } catch (const Tev::Exception::Exception<code, Tev::Exception::IOException>& error) {
        return error.what();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "unexpected exception: " << error.what();
        return {};
    }
    ADD_FAILURE() << "no I/O error " << code;
    return {};
}

} // namespace Tev::DataTest
