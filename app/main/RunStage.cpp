/*
 * Keeps one atomic stage for the whole process and words a given stage and reason as a single
 * line, without reading the stored stage for it.
 */
#include "main/RunStage.h"

#include <atomic>

namespace Tev::AppUtils {

namespace {

std::atomic<RunStage> g_stage{RunStage::Starting};

const char* whereStopped(RunStage stage)
{
    switch (stage) {
    case RunStage::Starting: return "at start-up";
    case RunStage::Running: return "while it ran";
    case RunStage::Quitting: return "at quit";
    }
    return "at start-up";
}

} // namespace

RunStage runStage()
{
    return g_stage.load();
}

void setRunStage(RunStage stage)
{
    g_stage.store(stage);
}

std::string stoppedLine(RunStage stage, const char* reason)
{
    // A null reason becomes empty text, since appending a null pointer to a std::string is
    // undefined.
    return std::string("Sorbex Crucivel stopped ") + whereStopped(stage) + ": " + (reason ? reason : "");
}

} // namespace Tev::AppUtils
