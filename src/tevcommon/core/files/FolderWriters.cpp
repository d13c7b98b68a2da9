#include "core/files/FolderWriters.h"

#include <cerrno>
#include <mutex>
#include <vector>

#include <acl/libacl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <unistd.h>

namespace Tev::CrucBase {

namespace {

bool isOtherUser(uid_t user, uid_t self)
{
    return user != self && user != 0;
}

// A group lets only this user in when it is the process's own group and
// nobody else belongs to it; any other group may hold a program running
// with it (set-group-ID) even without members.
bool groupLetsOthersIn(gid_t group)
{
    return group != ::getegid() || groupHasOtherMember(group, ::geteuid());
}

std::vector<char> lookupBuffer()
{
    const long suggested = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    return std::vector<char>(suggested > 0 ? std::size_t(suggested) : std::size_t(16384));
}

bool namedMemberIsOther(const group& entry, uid_t self)
{
    std::vector<char> buffer = lookupBuffer();
    for (char** name = entry.gr_mem; name && *name; ++name) {
        passwd user {};
        passwd* found = nullptr;
        int error = 0;
        while ((error = ::getpwnam_r(*name, &user, buffer.data(), buffer.size(), &found)) == ERANGE)
            buffer.resize(buffer.size() * 2);
        // A name no account answers to is nobody who could run a program.
        if (error == 0 && found && isOtherUser(found->pw_uid, self))
            return true;
    }
    return false;
}

// The user list is walked with the one cursor the C library keeps for it.
std::mutex userListMutex;

bool primaryMemberIsOther(gid_t group, uid_t self)
{
    const std::lock_guard<std::mutex> lock(userListMutex);
    std::vector<char> buffer = lookupBuffer();
    bool other = false;
    ::setpwent();
    for (;;) {
        passwd user {};
        passwd* found = nullptr;
        const int error = ::getpwent_r(&user, buffer.data(), buffer.size(), &found);
        if (error == ERANGE) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || !found)
            break;
        if (found->pw_gid == group && isOtherUser(found->pw_uid, self)) {
            other = true;
            break;
        }
    }
    ::endpwent();
    return other;
}

struct AclEntry {
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    unsigned id = 0; // the user or group of a named entry
    bool write = false;
};

// The entries of the folder's access list; false with errno set when it
// cannot be read, true with `supported` false where the file system keeps none.
bool readAccessList(const QByteArray& path, std::vector<AclEntry>& entries, bool& supported)
{
    supported = true;
    acl_t list = ::acl_get_file(path.constData(), ACL_TYPE_ACCESS);
    if (!list) {
        if (errno == ENOTSUP || errno == ENOSYS) {
            supported = false;
            return true;
        }
        return false;
    }
    acl_entry_t entry = nullptr;
    for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(list, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        AclEntry read;
        acl_permset_t permissions = nullptr;
        if (::acl_get_tag_type(entry, &read.tag) != 0 || ::acl_get_permset(entry, &permissions) != 0) {
            const int error = errno;
            ::acl_free(list);
            errno = error;
            return false;
        }
        read.write = ::acl_get_perm(permissions, ACL_WRITE) == 1;
        if (read.tag == ACL_USER || read.tag == ACL_GROUP) {
            void* qualifier = ::acl_get_qualifier(entry);
            if (!qualifier) {
                const int error = errno;
                ::acl_free(list);
                errno = error;
                return false;
            }
            read.id = read.tag == ACL_USER ? unsigned(*static_cast<uid_t*>(qualifier))
                                           : unsigned(*static_cast<gid_t*>(qualifier));
            ::acl_free(qualifier);
        }
        entries.push_back(read);
    }
    ::acl_free(list);
    return true;
}

} // namespace

bool groupHasOtherMember(gid_t group, uid_t self)
{
    std::vector<char> buffer = lookupBuffer();
    struct group entry {};
    struct group* found = nullptr;
    int error = 0;
    while ((error = ::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (error == 0 && found && namedMemberIsOther(*found, self))
        return true;
    return primaryMemberIsOther(group, self);
}

FolderWriters folderWriters(const QByteArray& path, const struct stat& info)
{
    std::vector<AclEntry> entries;
    bool supported = true;
    if (!readAccessList(path, entries, supported))
        return FolderWriters::Unknown;
    const uid_t self = ::geteuid();
    if (!supported) {
        const bool others = (info.st_mode & S_IWOTH) != 0
            || ((info.st_mode & S_IWGRP) != 0 && groupLetsOthersIn(info.st_gid));
        return others ? FolderWriters::Others : FolderWriters::OwnOnly;
    }
    // The mask limits every entry but the owner's and the others'.
    bool maskWrites = true;
    for (const AclEntry& entry : entries) {
        if (entry.tag == ACL_MASK)
            maskWrites = entry.write;
    }
    for (const AclEntry& entry : entries) {
        bool others = false;
        switch (entry.tag) {
        case ACL_OTHER:
            others = entry.write;
            break;
        case ACL_USER:
            others = entry.write && maskWrites && isOtherUser(uid_t(entry.id), self);
            break;
        case ACL_GROUP_OBJ:
            others = entry.write && maskWrites && groupLetsOthersIn(info.st_gid);
            break;
        case ACL_GROUP:
            others = entry.write && maskWrites && groupLetsOthersIn(gid_t(entry.id));
            break;
        default: // the owner is judged by the caller; the mask is read above
            break;
        }
        if (others)
            return FolderWriters::Others;
    }
    return FolderWriters::OwnOnly;
}

} // namespace Tev::CrucBase
