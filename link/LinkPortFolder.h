// The per-user port folder where every listener leaves an empty marker file
// named after its port, and the broadcast that connects to every port found
// there. Several processes use the folder at once without any locking.
//
// The folder is only ever used through a descriptor opened after checking it:
// a real directory (never a symbolic link), owned by this process's user and
// writable by nobody else. Anything else is refused, so a folder planted by
// another user can neither make us delete files nor learn our ports.
#pragma once

#include <cstdint>

namespace SorbexLink {

// The folder every peer of this user computes the same way:
// $XDG_DATA_HOME (when absolute), else ~/.local/share, then "sorbexlinkopentcp".
// A new block from the allocator hooks, or null.
char* buildPortFolderPath();

// Creates the folder (and missing parents) with mode 0700 when absent;
// 0 when it passes the check afterwards, else 1.
int ensurePortFolder();

// A null-terminated array of entry names, not starting with ".".
struct DirectoryList {
    char** names = nullptr;
    std::uint32_t count = 0;
    std::uint32_t capacity = 0;
};

// Lists an open folder descriptor (the descriptor stays open).
int listFolder(int folder, DirectoryList* list);
void releaseDirectoryList(DirectoryList* list);

// True for the names markers are given: a port from 1 to 65535 in decimal
// without leading zeros. Nothing else in the folder is ever deleted.
bool isMarkerName(const char* name);

int createMarker(std::uint16_t port);
int deleteMarker(std::uint16_t port);

// Connects to every announced port not yet known; the result is that of the
// last regular file handled (1 when there was none).
int broadcastTcp();

} // namespace SorbexLink
