// Whether users other than this process's and root may add, remove or rename
// the entries of a folder: by its mode, by its group when that group is
// shared with another user, or by an entry of its access list. Safe to call
// from several threads.
#pragma once

#include <QByteArray>

#include <sys/stat.h>
#include <sys/types.h>

namespace Tev::CrucBase {

enum class FolderWriters {
    OwnOnly, // this user and root alone
    Others,  // another user too (the sticky bit is not taken into account)
    Unknown, // the access list could not be read; errno says why
};

// `info` is what lstat() said of the folder at `path`.
FolderWriters folderWriters(const QByteArray& path, const struct stat& info);

// True when a user other than `self` and root belongs to `group`, named in
// the group's list or with it as their primary group.
bool groupHasOtherMember(gid_t group, uid_t self);

} // namespace Tev::CrucBase
