// The other local user, "nobody", for tests of what another user of the
// machine can do to this one's files (the test programs run as root).
#pragma once

#include <QString>

#include <functional>

#include <sys/types.h>

namespace Tev::Test {

// Runs `action` in a child process as the other user (switching needs root).
// True when the child could switch and `action` returned true. The child is
// forked from a process with threads: `action` makes plain system calls only.
bool asOtherUser(const std::function<bool()>& action);
// The other user's id.
unsigned otherUserId();

// Plants an empty file at `path` with mode 0666 (as whoever runs it); false
// when something is there already.
bool plantEmptyFile(const QByteArray& path);

// The kind of file at a path (a link not followed), its owner and mode;
// all zero when nothing is there.
struct Entry {
    mode_t type = 0;
    uid_t owner = 0;
    mode_t mode = 0;
};
Entry entryAt(const QString& path);

} // namespace Tev::Test
