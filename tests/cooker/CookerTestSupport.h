// Shared helpers of the cooker tests: a listener that keeps the debug lines.
#pragma once

#include "image/core/DebugListener.h"

#include <string>
#include <vector>

namespace Tev::Cooker::Test {

struct DebugLine {
    uint32_t level = 0;
    std::string text;
    std::string sourceFile;
    int32_t line = 0;
};

class DebugCapture : public Tev::DebugListener {
public:
    void message(uint32_t level, const char* text, const char* sourceFile, int32_t line) override
    {
        lines.push_back({level, text ? text : "", sourceFile ? sourceFile : "", line});
    }
    std::vector<DebugLine> lines;
};

} // namespace Tev::Cooker::Test
