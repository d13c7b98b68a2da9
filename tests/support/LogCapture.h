// Keeps what a module Logger writes while it lives.
#pragma once

#include "core/logging/Logger.h"

#include <string>
#include <vector>

namespace Tev::Test {

class LogCapture {
public:
    struct Line {
        int severity;
        std::string tag;
        std::string message;
    };

    explicit LogCapture(Tev::Logger& logger)
        : m_logger(logger), m_saved(logger)
    {
        m_logger.setFunction([this](int severity, const std::string& tag, const std::string& message) {
            m_lines.push_back({severity, tag, message});
        });
    }
    ~LogCapture() { m_logger = m_saved; }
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
    void clear() { m_lines.clear(); }

private:
    Tev::Logger& m_logger;
    Tev::Logger m_saved;
    std::vector<Line> m_lines;
};

} // namespace Tev::Test
