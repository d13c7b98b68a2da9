// A log handler that keeps the engines' messages for tests.
#pragma once

#include "colormanagement/LogHandler.h"

#include <string>
#include <vector>

namespace Tev::ColorManagement::Test {

// Messages are kept in the order they arrive. Infos and errors have lists of their own, while
// warnings and debug messages share one, so a test can't tell those two levels apart afterwards.
class CollectingLogHandler : public LogHandler {
public:
    void info(const std::string& message) override { infos.push_back(message); }
    void warning(const std::string& message) override { others.push_back(message); }
    void error(const std::string& message) override { errors.push_back(message); }
    void debug(const std::string& message) override { others.push_back(message); }

    std::vector<std::string> infos;
    std::vector<std::string> errors;
    std::vector<std::string> others;
};

} // namespace Tev::ColorManagement::Test
