// The library's process-wide state: its lifecycle value, the module name sent
// in hellos and the port folder path. Both texts are set by init before any
// worker thread starts and released by shutdown after they all stopped.
#pragma once

#include <cstdint>

namespace SorbexLink {

enum ModuleState : std::int32_t {
    kStopped = 0,
    kStarting = 1,
    kRunning = 2,
    kStopping = 3,
    kSettingAllocators = 4,
    kInitFailed = 296,
};

bool isRunning();

const char* moduleName();
const char* portFolderPath();

} // namespace SorbexLink
