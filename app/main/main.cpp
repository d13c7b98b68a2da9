// Entry point of the desktop program.
#include "main/Startup.h"

#include <cstdio>
#include <exception>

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
