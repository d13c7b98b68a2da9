// A stand-in for the maker's launcher, run as a second process by the tests:
// it joins the live link under the name given, connects to every listening
// application, waits for the hello of "Sorbex Crucivel" and sends one
// load-archive message per further argument (the texts as given, UTF-8).
// Prints "SENT" and then keeps the link open until standard input closes.
#include "link/SorbexLink.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

const std::uint32_t kHelloId[4] = {0x02572BC5u, 0x2D84450Au, 0x9E01D22Cu, 0x66B1ABB1u};
const std::uint32_t kLoadArchiveId[4] = {0x72538D04u, 0x276F4254u, 0xA45BD365u, 0x4F705477u};

std::mutex g_mutex;
std::condition_variable g_greeted;
bool g_haveContext = false;
std::uint32_t g_context = 0;

void trampoline(std::uint32_t context, const std::uint32_t* id, const char* text)
{
    if (std::memcmp(id, kHelloId, 16) != 0 || std::strcmp(text, "Sorbex Crucivel") != 0)
        return;
    std::lock_guard<std::mutex> guard(g_mutex);
    g_context = context;
    g_haveContext = true;
    g_greeted.notify_all();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <name> <path>...\n", argv[0]);
        return 2;
    }
    if (sorbex_link_init(argv[1]) != 0 || sorbex_link_add_trampoline(&trampoline) != 0) {
        std::puts("FAILED init");
        return 1;
    }
    sorbex_link_broadcast_tcp();
    std::uint32_t context = 0;
    {
        std::unique_lock<std::mutex> lock(g_mutex);
        if (!g_greeted.wait_for(lock, std::chrono::seconds(10), [] { return g_haveContext; })) {
            std::puts("FAILED hello");
            sorbex_link_shutdown();
            return 1;
        }
        context = g_context;
    }
    for (int i = 2; i < argc; ++i)
        sorbex_link_write_message(context, kLoadArchiveId, argv[i]);
    std::puts("SENT");
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof(line), stdin)) {
    }
    sorbex_link_shutdown();
    return 0;
}
