// A library loaded at run time with thread-local data of its own in the
// default model: each thread that touches it gets a block of dynamic
// thread-local storage from the C library.
#include <cstdlib>

namespace {

thread_local char scratch[48];
thread_local void* held = nullptr;

} // namespace

extern "C" __attribute__((visibility("default"))) void* tev_touch_thread_local()
{
    scratch[0] = 1;
    // Reachable only through this thread's block: the leak check must find
    // it there, or it would report it.
    if (!held)
        held = std::malloc(1000);
    return held;
}
