// The receiver of the colour engines' messages (complete texts, no trailing
// line feed). The engines send only info and error.
#pragma once

#include <memory>
#include <string>

namespace Tev::ColorManagement {

class LogHandler {
public:
    virtual ~LogHandler() = default;
    virtual void info(const std::string& message) = 0;
    virtual void warning(const std::string& message) = 0;
    virtual void error(const std::string& message) = 0;
    virtual void debug(const std::string& message) = 0;
};

using LogHandlerSPtr = std::shared_ptr<LogHandler>;

} // namespace Tev::ColorManagement
