// The leak check at exit of a process whose threads, still running, hold
// dynamic thread-local blocks of a library loaded at run time (as each
// thread that compiles a shader through llvmpipe holds one of libLLVM's).
// The program passes when it ends with 0: the check ran to its end and found
// the memory those blocks point to. With the runtime's own record of such
// blocks (intercept_tls_get_addr, see tests/CMakeLists.txt) its tracer dies
// on a range read from the allocator's header: "Tracer caught signal 11".
#include <cstdio>
#include <thread>

#include <dlfcn.h>
#include <unistd.h>

namespace {

constexpr int threadCount = 64;

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <library with thread-local data>\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    using Touch = void* (*)();
    const auto touch = reinterpret_cast<Touch>(dlsym(library, "tev_touch_thread_local"));
    if (!touch) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    touch();
    // Each thread says through the pipe that it has its block, then waits
    // for a signal that never comes: nothing it waits on is destroyed at exit.
    int touched[2];
    if (pipe(touched) != 0)
        return 2;
    for (int i = 0; i < threadCount; ++i) {
        std::thread([touch, out = touched[1]] {
            touch();
            const char byte = 1;
            if (write(out, &byte, 1) != 1)
                return;
            for (;;)
                pause();
        }).detach();
    }
    for (int i = 0; i < threadCount; ++i) {
        char byte = 0;
        if (read(touched[0], &byte, 1) != 1)
            return 2;
    }
    std::printf("%d threads hold a thread-local block of %s\n", threadCount, argv[1]);
    return 0;
}
