// The per-user port folder where every listener leaves an empty marker file
// named after its port, and the broadcast that connects to every port found
// there. Several processes use the folder at once without any locking.
#pragma once

#include <cstdint>

namespace SorbexLink {

// The folder every peer of this user computes the same way:
// $XDG_DATA_HOME (when absolute), else ~/.local/share, then "sorbexlinkopentcp".
// A new block from the allocator hooks, or null.
char* buildPortFolderPath();

// Creates the folder (and missing parents) with mode 0700 when absent;
// 0 when it is a directory afterwards, else 1.
int ensurePortFolder();

int isDirectory(const char* path);
int isRegularFile(const char* path);
int deleteFile(const char* path);

// A null-terminated array of entry names, not starting with ".".
struct DirectoryList {
    char** names = nullptr;
    std::uint32_t count = 0;
    std::uint32_t capacity = 0;
};

int listFolder(const char* path, DirectoryList* list);
void releaseDirectoryList(DirectoryList* list);

// Marker path of a port: the folder joined with the port in decimal.
char* markerPath(std::uint64_t port);
int createMarker(std::uint16_t port);
int deleteMarker(std::uint16_t port);

// Connects to every announced port not yet known; the result is that of the
// last regular file handled (1 when there was none).
int broadcastTcp();

} // namespace SorbexLink
