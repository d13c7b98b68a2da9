#include "main/RunStage.h"

#include <gtest/gtest.h>

using Tev::AppUtils::RunStage;

// An exception that leaves the run is said with where it stopped it: "at
// start-up" only before the event loop ran, so a failure at quit is not
// taken for a start that never finished.
TEST(RunStage, TheStopLineSaysWhereTheRunStopped)
{
    EXPECT_EQ(Tev::AppUtils::runStage(), RunStage::Starting) << "a process starts at start-up";
    EXPECT_EQ(Tev::AppUtils::stoppedLine(Tev::AppUtils::runStage(), "no display"),
              "Sorbex Crucivel stopped at start-up: no display");
    const struct {
        RunStage stage;
        const char* line;
    } cases[] = {
        {RunStage::Running, "Sorbex Crucivel stopped while it ran: disk full"},
        {RunStage::Quitting, "Sorbex Crucivel stopped at quit: disk full"},
        {RunStage::Starting, "Sorbex Crucivel stopped at start-up: disk full"},
    };
    for (const auto& c : cases) {
        Tev::AppUtils::setRunStage(c.stage);
        EXPECT_EQ(Tev::AppUtils::stoppedLine(Tev::AppUtils::runStage(), "disk full"), c.line);
    }
    EXPECT_EQ(Tev::AppUtils::stoppedLine(RunStage::Quitting, nullptr), "Sorbex Crucivel stopped at quit: ");
}
