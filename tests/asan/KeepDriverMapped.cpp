// Part of every test program of an address-sanitizer build.
//
// Mesa's GL front end unloads its driver when the last display closes, before
// the leak check runs at exit. The driver's one-time allocations are then
// reported with frames in "<unknown module>", which no suppression can match
// by library. Opening the driver once more with RTLD_NODELETE keeps it mapped
// to the end, so that its frames keep their library's name. Debian installs
// every Mesa driver as one file under several names, so this keeps whichever
// of them the front end picks.
#if defined(TEV_MESA_SOFTWARE_DRIVER)
#include <dlfcn.h>

namespace {

struct KeepDriverMapped {
    // The handle is never closed: the library stays for the process's life.
    KeepDriverMapped() { dlopen(TEV_MESA_SOFTWARE_DRIVER, RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE); }
};

const KeepDriverMapped keepDriverMapped;

} // namespace
#endif
