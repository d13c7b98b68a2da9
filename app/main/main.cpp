// Entry point of the desktop program.
#include "main/Startup.h"

#include <cstdint>
#include <cstdio>
#include <exception>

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
        std::fprintf(stderr, "Sorbex Crucivel stopped at start-up: %s\n", error.what());
        return 1;
    }
}
