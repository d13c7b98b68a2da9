// Keeps what a module Logger writes while it lives.
#pragma once

#include "core/logging/Logger.h"

#include <memory>
#include <mutex>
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

    // The filters and renders log from pool threads while a test reads the
    // lines: they are kept under a lock, in a state that a message still
    // being written when the capture ends keeps alive.
    explicit LogCapture(Tev::Logger& logger)
        : m_logger(logger), m_saved(logger), m_state(std::make_shared<State>())
    {
        m_logger.setFunction([state = m_state](int severity, const std::string& tag, const std::string& message) {
            const std::lock_guard<std::mutex> lock(state->mutex);
            state->lines.push_back({severity, tag, message});
        });
    }
    ~LogCapture() { m_logger = m_saved; }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // A copy of the lines so far.
    std::vector<Line> lines() const
    {
        const std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->lines;
    }
    std::vector<std::string> messages() const
    {
        std::vector<std::string> result;
        for (const Line& line : lines())
            result.push_back(line.message);
        return result;
    }
    void clear()
    {
        const std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->lines.clear();
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<Line> lines;
    };
    Tev::Logger& m_logger;
    Tev::Logger m_saved;
    std::shared_ptr<State> m_state;
};

} // namespace Tev::Test
