// Entry point of the desktop program.
#include "main/RunStage.h"
#include "main/Startup.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

// Published requests by which the drivers of hybrid-graphics machines run the
// program on the discrete GPU; read by the drivers, never written.
extern "C" {
__attribute__((visibility("default"))) std::int32_t NvOptimusEnablement = 1;
__attribute__((visibility("default"))) std::int32_t AmdPowerXpressRequestHighPerformance = 1;
}

int main(int argc, char** argv)
{
    try {
        return Tev::AppUtils::runApplication(argc, argv);
    } catch (const std::exception& error) {
        // Already logged where it was thrown; the process still ends in order.
        // The stage tells a start that failed from a run or a quit that did.
        const std::string line = Tev::AppUtils::stoppedLine(Tev::AppUtils::runStage(), error.what());
        std::fprintf(stderr, "%s\n", line.c_str());
        return 1;
    }
}
