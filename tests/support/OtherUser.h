// The other local user, "nobody", for tests of what another user of the
// machine can do to this one's files (the test programs run as root).
#pragma once

#include <functional>

namespace Tev::Test {

// Runs `action` in a child process as the other user (switching needs root).
// True when the child could switch and `action` returned true. The child is
// forked from a process with threads: `action` makes plain system calls only.
bool asOtherUser(const std::function<bool()>& action);
// The other user's id.
unsigned otherUserId();

} // namespace Tev::Test
