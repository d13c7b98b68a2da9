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

// The decimal number after the last "/"; a name that is not a number reads
// as 0, a negative one as out of range.
long long portOfMarker(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    errno = 0;
    const long long value = std::strtoll(name, nullptr, 10);
    if (errno == ERANGE || value < 0)
        return -1;
    return value;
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
    const char* folder = portFolderPath();
    if (!folder)
        return 1;
    if (isDirectory(folder) != 0)
        makeFolderTree(folder);
    return isDirectory(folder);
}

int isDirectory(const char* path)
{
    struct stat status {};
    return path && stat(path, &status) == 0 && S_ISDIR(status.st_mode) ? 0 : 1;
}

int isRegularFile(const char* path)
{
    struct stat status {};
    return path && lstat(path, &status) == 0 && S_ISREG(status.st_mode) ? 0 : 1;
}

int deleteFile(const char* path)
{
    return path && unlink(path) == 0 ? 0 : 1;
}

int listFolder(const char* path, DirectoryList* list)
{
    if (!path || !list)
        return 1;
    DIR* folder = opendir(path);
    if (!folder)
        return 1;
    int result = 0;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        if (!appendName(list, entry->d_name)) {
            result = 1;
            break;
        }
    }
    closedir(folder);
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

char* markerPath(std::uint64_t port)
{
    const char* folder = portFolderPath();
    if (!folder)
        return nullptr;
    char decimal[24];
    std::snprintf(decimal, sizeof(decimal), "%llu", static_cast<unsigned long long>(port));
    const char* parts[] = {folder, decimal};
    return joinPath(parts, 2);
}

int createMarker(std::uint16_t port)
{
    char* path = markerPath(port);
    if (!path)
        return 1;
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    release(path);
    if (fd < 0)
        return 1;
    close(fd);
    return 0;
}

int deleteMarker(std::uint16_t port)
{
    char* path = markerPath(port);
    const int result = isRegularFile(path) == 0 ? deleteFile(path) : 1;
    release(path);
    return result;
}

int broadcastTcp()
{
    const char* folder = portFolderPath();
    if (isDirectory(folder) != 0)
        return 1;
    DirectoryList list;
    if (listFolder(folder, &list) != 0) {
        releaseDirectoryList(&list);
        return 1;
    }
    int result = 1;
    for (std::uint32_t i = 0; i < list.count; ++i) {
        const char* parts[] = {folder, list.names[i]};
        char* path = joinPath(parts, 2);
        if (!path || isRegularFile(path) != 0) {
            release(path);
            continue;
        }
        const long long port = portOfMarker(path);
        if (port < 0 || port > 65535) {
            result = 0;
        } else if (isKnownTcpPort(static_cast<std::uint64_t>(port))) {
            result = 0;
        } else {
            std::uint32_t index = 0;
            result = connectContext(kKindTcp, nullptr, static_cast<std::uint16_t>(port), &index);
            // Nobody answers there any more: the announcement is stale.
            if (result != 0)
                deleteFile(path);
        }
        release(path);
    }
    releaseDirectoryList(&list);
    return result;
}

} // namespace SorbexLink
