// The replaceable allocator hooks through which every block of the library is
// allocated and released; read from every library thread, replaced only while
// the library is stopped.
#pragma once

#include "link/SorbexLink.h"

#include <cstddef>

namespace SorbexLink {

void* allocate(std::size_t size);
void release(void* block);

// Zero-filled block, or null.
void* allocateZeroed(std::size_t size);

// NUL-terminated copy of the first `length` bytes, or null.
char* duplicateText(const char* text, std::size_t length);
char* duplicateText(const char* text);

void setAllocatorHooks(sorbex_link_allocate_hook allocateHook, sorbex_link_release_hook releaseHook);
void restoreDefaultAllocatorHooks();

} // namespace SorbexLink
