#include "link/LinkPortFolder.h"

#include "link/LinkAllocator.h"
#include "link/LinkContexts.h"
#include "link/LinkModuleState.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SorbexLink {

namespace {

constexpr const char* kFolderName = "sorbexlinkopentcp";
constexpr mode_t kFolderMode = 0700;

// Joins texts with "/" into a new block.
char* joinPath(const char* const* parts, int count)
{
    std::size_t length = 0;
    for (int i = 0; i < count; ++i)
        length += std::strlen(parts[i]) + 1;
    auto* joined = static_cast<char*>(allocate(length + 1));
    if (!joined)
        return nullptr;
    joined[0] = '\0';
    char* end = joined;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            *end++ = '/';
        const std::size_t partLength = std::strlen(parts[i]);
        std::memcpy(end, parts[i], partLength);
        end += partLength;
    }
    *end = '\0';
    return joined;
}

const char* homeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    const passwd* entry = getpwuid(geteuid());
    return entry && entry->pw_dir && entry->pw_dir[0] == '/' ? entry->pw_dir : nullptr;
}

int makeFolderTree(const char* path)
{
    char* copy = duplicateText(path);
    if (!copy)
        return 1;
    for (char* cursor = copy + 1; *cursor; ++cursor) {
        if (*cursor != '/')
            continue;
        *cursor = '\0';
        mkdir(copy, kFolderMode);
        *cursor = '/';
    }
    const int result = mkdir(copy, kFolderMode) == 0 ? 0 : 1;
    release(copy);
    return result;
}

bool appendName(DirectoryList* list, const char* name)
{
    if (list->count + 1 >= list->capacity) {
        const std::uint32_t capacity = list->capacity ? list->capacity * 2 : 16;
        auto* names = static_cast<char**>(allocate(sizeof(char*) * capacity));
        if (!names)
            return false;
        for (std::uint32_t i = 0; i < list->count; ++i)
            names[i] = list->names[i];
        release(list->names);
        list->names = names;
        list->capacity = capacity;
    }
    char* copy = duplicateText(name);
    if (!copy)
        return false;
    list->names[list->count++] = copy;
    list->names[list->count] = nullptr;
    return true;
}

// The decimal number of a marker name; a name that is not a number reads as
// 0, a negative one as out of range.
long long portOfMarker(const char* name)
{
    errno = 0;
    const long long value = std::strtoll(name, nullptr, 10);
    if (errno == ERANGE || value < 0)
        return -1;
    return value;
}

void reportRefusedFolder(const char* path, const char* reason)
{
    std::fprintf(stderr, "sorbex_link: port folder %s refused: %s\n", path, reason);
}

// A descriptor of the port folder once it passed the check, else -1. Every
// later step works relative to this descriptor, so the folder cannot be
// swapped for another one between the check and the use.
int openCheckedFolder(bool reportMissing)
{
    const char* path = portFolderPath();
    if (!path)
        return -1;
    const int folder = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        struct stat status {};
        if (lstat(path, &status) == 0 && S_ISLNK(status.st_mode))
            reportRefusedFolder(path, "it is a symbolic link");
        else if (errno != ENOENT || reportMissing)
            reportRefusedFolder(path, "it is not a readable directory");
        return -1;
    }
    struct stat status {};
    const char* reason = nullptr;
    if (fstat(folder, &status) != 0 || !S_ISDIR(status.st_mode))
        reason = "it is not a directory";
    else if (status.st_uid != geteuid())
        reason = "it belongs to another user";
    else if (status.st_mode & (S_IWGRP | S_IWOTH))
        reason = "other users may write to it";
    if (reason) {
        reportRefusedFolder(path, reason);
        close(folder);
        return -1;
    }
    return folder;
}

bool isRegularFileIn(int folder, const char* name)
{
    struct stat status {};
    return fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode);
}

// Deletes a marker only: a regular file (not a link) with a port number as name.
int deleteMarkerIn(int folder, const char* name)
{
    if (!isMarkerName(name) || !isRegularFileIn(folder, name))
        return 1;
    return unlinkat(folder, name, 0) == 0 ? 0 : 1;
}

void formatPort(std::uint16_t port, char (&decimal)[8])
{
    std::snprintf(decimal, sizeof(decimal), "%u", static_cast<unsigned>(port));
}

} // namespace

char* buildPortFolderPath()
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/') {
        const char* parts[] = {dataHome, kFolderName};
        return joinPath(parts, 2);
    }
    const char* home = homeFolder();
    if (!home)
        return nullptr;
    const char* parts[] = {home, ".local/share", kFolderName};
    return joinPath(parts, 3);
}

int ensurePortFolder()
{
    const char* path = portFolderPath();
    if (!path)
        return 1;
    struct stat status {};
    if (lstat(path, &status) != 0 && errno == ENOENT)
        makeFolderTree(path);
    const int folder = openCheckedFolder(true);
    if (folder < 0)
        return 1;
    close(folder);
    return 0;
}

int listFolder(int folder, DirectoryList* list)
{
    if (folder < 0 || !list)
        return 1;
    const int listing = dup(folder);
    if (listing < 0)
        return 1;
    DIR* entries = fdopendir(listing);
    if (!entries) {
        close(listing);
        return 1;
    }
    int result = 0;
    while (const dirent* entry = readdir(entries)) {
        if (entry->d_name[0] == '.')
            continue;
        if (!appendName(list, entry->d_name)) {
            result = 1;
            break;
        }
    }
    closedir(entries);
    if (result == 0 && !list->names) {
        // An empty folder still gives a terminated array.
        list->names = static_cast<char**>(allocateZeroed(sizeof(char*) * 16));
        list->capacity = 16;
        if (!list->names)
            result = 1;
    }
    return result;
}

void releaseDirectoryList(DirectoryList* list)
{
    if (!list)
        return;
    for (std::uint32_t i = 0; i < list->count; ++i)
        release(list->names[i]);
    release(list->names);
    *list = DirectoryList{};
}

bool isMarkerName(const char* name)
{
    if (!name || name[0] < '1' || name[0] > '9')
        return false;
    unsigned long value = 0;
    int digits = 0;
    for (const char* cursor = name; *cursor; ++cursor) {
        if (*cursor < '0' || *cursor > '9' || ++digits > 5)
            return false;
        value = value * 10 + static_cast<unsigned long>(*cursor - '0');
    }
    return value <= 65535;
}

int createMarker(std::uint16_t port)
{
    const int folder = openCheckedFolder(true);
    if (folder < 0)
        return 1;
    char name[8];
    formatPort(port, name);
    const int fd = openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    close(folder);
    if (fd < 0)
        return 1;
    close(fd);
    return 0;
}

int deleteMarker(std::uint16_t port)
{
    const int folder = openCheckedFolder(true);
    if (folder < 0)
        return 1;
    char name[8];
    formatPort(port, name);
    const int result = deleteMarkerIn(folder, name);
    close(folder);
    return result;
}

int broadcastTcp()
{
    const int folder = openCheckedFolder(false);
    if (folder < 0)
        return 1;
    DirectoryList list;
    if (listFolder(folder, &list) != 0) {
        releaseDirectoryList(&list);
        close(folder);
        return 1;
    }
    int result = 1;
    for (std::uint32_t i = 0; i < list.count; ++i) {
        const char* name = list.names[i];
        if (!isRegularFileIn(folder, name))
            continue;
        const long long port = portOfMarker(name);
        if (port < 0 || port > 65535) {
            result = 0;
        } else if (isKnownTcpPort(static_cast<std::uint64_t>(port))) {
            result = 0;
        } else {
            std::uint32_t index = 0;
            result = connectContext(kKindTcp, nullptr, static_cast<std::uint16_t>(port), &index);
            // Nobody answers there any more: the announcement is stale.
            if (result != 0)
                deleteMarkerIn(folder, name);
        }
    }
    releaseDirectoryList(&list);
    close(folder);
    return result;
}

} // namespace SorbexLink
