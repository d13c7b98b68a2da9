// How far the program's run has come, so that the line written for an
// exception that leaves it says where it stopped: at start-up only while the
// start has not finished.
#pragma once

#include <string>

namespace Tev::AppUtils {

enum class RunStage {
    Starting, // before the event loop runs
    Running,  // inside the event loop
    Quitting, // after the event loop returned
};

// Starting until the start-up routine says otherwise; any thread may read it.
RunStage runStage();
void setRunStage(RunStage stage);

// "Sorbex Crucivel stopped <where>: <reason>" for an exception that left the
// run at that stage.
std::string stoppedLine(RunStage stage, const char* reason);

} // namespace Tev::AppUtils
