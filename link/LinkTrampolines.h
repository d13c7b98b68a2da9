// The application's receive callbacks. Changed from the application's thread
// and walked from the dispatcher and poller threads, so the list has a lock;
// callbacks run on a snapshot, without the lock held.
#pragma once

#include "link/SorbexLink.h"

#include <cstdint>

namespace SorbexLink {

// 0, or 1 when memory runs out.
int addTrampoline(sorbex_link_trampoline callback);
// 0, or 7 when no node holds the callback.
int removeTrampoline(sorbex_link_trampoline callback);
void clearTrampolines();

// Calls every callback, the most recently added first.
void callTrampolines(std::uint32_t context, const std::uint32_t* id, const char* text);

} // namespace SorbexLink
