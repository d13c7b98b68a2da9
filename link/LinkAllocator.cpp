/*
 * Sends allocation and release through two atomic function pointers that start at malloc and free.
 * The zeroing and text helpers build on allocate, so their blocks must go back through release
 * while the matching hook is installed.
 */
#include "link/LinkAllocator.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace SorbexLink {

namespace {

void* defaultAllocate(std::size_t size)
{
    return std::malloc(size);
}

void defaultRelease(void* block)
{
    std::free(block);
}

std::atomic<sorbex_link_allocate_hook> g_allocate{&defaultAllocate};
std::atomic<sorbex_link_release_hook> g_release{&defaultRelease};

} // namespace

void* allocate(std::size_t size)
{
    return g_allocate.load(std::memory_order_acquire)(size);
}

void release(void* block)
{
    if (block)
        g_release.load(std::memory_order_acquire)(block);
}

void* allocateZeroed(std::size_t size)
{
    void* block = allocate(size);
    if (block)
        std::memset(block, 0, size);
    return block;
}

char* duplicateText(const char* text, std::size_t length)
{
    if (!text)
        return nullptr;
    // One extra byte holds the terminator, so "abc" takes 4. The text must have at least `length`
    // readable bytes.
    char* copy = static_cast<char*>(allocate(length + 1));
    if (!copy)
        return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

char* duplicateText(const char* text)
{
    return text ? duplicateText(text, std::strlen(text)) : nullptr;
}

void setAllocatorHooks(sorbex_link_allocate_hook allocateHook, sorbex_link_release_hook releaseHook)
{
    // The two stores are separate steps: a thread running between them would pair the new allocate
    // with the old release.
    g_allocate.store(allocateHook, std::memory_order_release);
    g_release.store(releaseHook, std::memory_order_release);
}

void restoreDefaultAllocatorHooks()
{
    setAllocatorHooks(&defaultAllocate, &defaultRelease);
}

} // namespace SorbexLink
