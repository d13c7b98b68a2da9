// A second live-link process for the tests. Commands come one per line on
// standard input; events and results go to standard output, one per line:
//   open               -> PORT <context> <port>
//   broadcast          -> RESULT broadcast <code>
//   send <ctx> <count> -> count load-archive messages "0" .. "count-1", then RESULT send 0
//   shutdown           -> RESULT shutdown <code>
//   quit               -> exits
// Events: HELLO <ctx> <name>, MSG <ctx> <text>, CLOSED <ctx> <name>.
#include "link/SorbexLink.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <string>

namespace {

std::mutex g_outputMutex;

const std::uint32_t kHelloId[4] = {0x02572BC5u, 0x2D84450Au, 0x9E01D22Cu, 0x66B1ABB1u};
const std::uint32_t kClosedId[4] = {0x04705DDFu, 0x16D44489u, 0xAF6C6E3Au, 0x93F1959Du};
const std::uint32_t kLoadArchiveId[4] = {0x72538D04u, 0x276F4254u, 0xA45BD365u, 0x4F705477u};

void printLine(const std::string& line)
{
    std::lock_guard<std::mutex> guard(g_outputMutex);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void trampoline(std::uint32_t context, const std::uint32_t* id, const char* text)
{
    const char* kind = std::memcmp(id, kHelloId, 16) == 0      ? "HELLO"
                       : std::memcmp(id, kClosedId, 16) == 0    ? "CLOSED"
                       : std::memcmp(id, kLoadArchiveId, 16) == 0 ? "MSG"
                                                                  : "OTHER";
    printLine(std::string(kind) + " " + std::to_string(context) + " " + text);
}

std::string newestMarker(const std::string& folder, const std::string& before)
{
    std::string found;
    if (DIR* directory = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(directory)) {
            const std::string name = entry->d_name;
            if (name[0] != '.' && before.find(" " + name + " ") == std::string::npos)
                found = name;
        }
        closedir(directory);
    }
    return found;
}

std::string markerList(const std::string& folder)
{
    std::string names = " ";
    if (DIR* directory = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(directory))
            names += std::string(entry->d_name) + " ";
        closedir(directory);
    }
    return names;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <name>\n", argv[0]);
        return 2;
    }
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const std::string folder = std::string(dataHome ? dataHome : "") + "/sorbexlinkopentcp";
    if (sorbex_link_init(argv[1]) != 0 || sorbex_link_add_trampoline(&trampoline) != 0) {
        printLine("RESULT init 1");
        return 1;
    }
    printLine("READY");
    char line[256];
    while (std::fgets(line, sizeof(line), stdin)) {
        unsigned context = 0;
        unsigned count = 0;
        if (std::strncmp(line, "open", 4) == 0) {
            const std::string before = markerList(folder);
            std::uint32_t index = 0;
            const int result = sorbex_link_open_default_tcp(&index);
            printLine(result == 0 ? "PORT " + std::to_string(index) + " " + newestMarker(folder, before)
                                  : "RESULT open " + std::to_string(result));
        } else if (std::strncmp(line, "broadcast", 9) == 0) {
            printLine("RESULT broadcast " + std::to_string(sorbex_link_broadcast_tcp()));
        } else if (std::sscanf(line, "send %u %u", &context, &count) == 2) {
            for (unsigned i = 0; i < count; ++i)
                sorbex_link_write_message(context, kLoadArchiveId, std::to_string(i).c_str());
            printLine("RESULT send 0");
        } else if (std::strncmp(line, "shutdown", 8) == 0) {
            printLine("RESULT shutdown " + std::to_string(sorbex_link_shutdown()));
        } else if (std::strncmp(line, "quit", 4) == 0) {
            break;
        }
    }
    return 0;
}
