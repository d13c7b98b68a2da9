// Entry point of the desktop program.
#include "main/RunStage.h"
#include "main/Startup.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include <malloc.h>

// Published requests by which the drivers of hybrid-graphics machines run the
// program on the discrete GPU; read by the drivers, never written.
extern "C" {
__attribute__((visibility("default"))) std::int32_t NvOptimusEnablement = 1;
__attribute__((visibility("default"))) std::int32_t AmdPowerXpressRequestHighPerformance = 1;
}

namespace {

// glibc gives each thread that allocates while another holds the heap an
// arena of its own, up to eight a processor, and an arena keeps what was
// freed in it for the threads to come: the render, engine and loader threads
// of work made and discarded left their arenas holding it, so that the
// program grew by the work's size every few cycles (some 120 MB over ten
// stacks made and discarded on 16 processors, with the bytes in use flat).
// Two arenas let the next work take what the last freed. Nothing freed is
// given back to the system on the way, so freed blocks stay mapped as the
// software renderer's walk over other contexts expects. An arena count the
// user sets (GLIBC_TUNABLES) stays.
void boundHeapArenas()
{
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (!tunables || !std::strstr(tunables, "arena_max"))
        mallopt(M_ARENA_MAX, 2);
}

} // namespace

int main(int argc, char** argv)
{
    // Before any thread has an arena.
    boundHeapArenas();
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
