// Folders of the current user inside shared places such as the system's
// temporary folder, where other users may plant folders and symbolic links
// under the names the program is going to use. Owner and type are read with
// lstat, never through a link, and nothing here follows a link or touches an
// entry another user owns.
#pragma once

#include <QString>

namespace Tev::Core::PrivateFolder {

// True when `path` itself (not what a link points to) is a folder of the
// effective user that group and others cannot access; otherwise false, with
// the reason in `problem`.
bool isPrivate(const QString& path, QString& problem);

// Creates `path` (its parent must exist) with mode 0700 when it is missing,
// then answers as isPrivate.
bool ensure(const QString& path, QString& problem);

// A new folder of mode 0700 inside `parent`, named `prefix` followed by six
// random characters; empty on failure, with the reason in `problem`.
QString createUnique(const QString& parent, const QString& prefix, QString& problem);

// Removes `path` and its content without following symbolic links (a link is
// removed itself, its target stays). Entries of other users, and everything
// below a folder of another user, are left in place. True when nothing is left.
bool removeOwnedTree(const QString& path);

} // namespace Tev::Core::PrivateFolder
