/*
 * Routes the framework's memory requests to the installed callback object, or to a lazily made
 * default while none is installed. The free functions in Details look that object up on each call,
 * so a block is freed through whichever object is installed then, not the one that allocated it.
 * The remaining default hooks do nothing or return an empty value, except renderAbandoned, which
 * writes to stderr.
 */
#include "nimbra/Memory.h"

#include "nimbra/GlobalCallbacks.h"
#include "nimbra/rendering/RenderCallbacks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace Nimbra {

namespace {

// Made on first use and never destroyed, so the hooks work from the first
// static initialiser of any translation unit to the last static destructor.
GlobalCallbacks* defaultCallbacks()
{
    static GlobalCallbacks* const callbacks = new GlobalCallbacks();
    return callbacks;
}

// Constant-initialised: null until a host installs its own object.
GlobalCallbacks* g_installed = nullptr;

} // namespace

GlobalCallbacks::~GlobalCallbacks() = default;

std::uint32_t GlobalCallbacks::getEnabledNotifications()
{
    // With bit 0 clear, the default object asks for no cache-item notifications.
    return 0;
}

void GlobalCallbacks::storeCacheItem(std::uint64_t, const void*, std::uint64_t) {}

void GlobalCallbacks::restoreCacheItem(std::uint64_t, void*, std::uint64_t) {}

void GlobalCallbacks::releaseCacheItem(std::uint64_t) {}

void* GlobalCallbacks::memoryAlloc(std::uint64_t size, std::uint64_t alignment)
{
    // posix_memalign accepts only powers of two that are multiples of the pointer size. The floor
    // of 16 lifts small requests: 4 becomes 16, while 64 stays 64. A larger value such as 24 is
    // refused, and the caller gets null.
    const std::uint64_t effective = std::max<std::uint64_t>(alignment, 16);
    void* block = nullptr;
    if (posix_memalign(&block, static_cast<std::size_t>(effective), static_cast<std::size_t>(size)) != 0)
        return nullptr;
    return block;
}

void GlobalCallbacks::memoryFree(void* pointer)
{
    // Pairs with posix_memalign above, so a host that overrides one of the two must override the
    // other.
    std::free(pointer);
}

void GlobalCallbacks::reservedHook() {}

std::string GlobalCallbacks::reservedText()
{
    return std::string();
}

void GlobalCallbacks::setInstance(GlobalCallbacks* callbacks)
{
    g_installed = callbacks;
}

GlobalCallbacks* GlobalCallbacks::getInstance()
{
    return g_installed ? g_installed : defaultCallbacks();
}

RenderCallbacks::~RenderCallbacks() = default;

void RenderCallbacks::outputComputed(std::uint32_t, std::uintptr_t, const GraphInstance*, OutputInstance*) {}

void RenderCallbacks::linkRefused(const char*, const char*) {}

void RenderCallbacks::imageRefused(std::uint32_t, const char*) {}

void RenderCallbacks::renderAbandoned(std::uint32_t runUid, const char* reason)
{
    std::fprintf(stderr, "Render %#x ended without its outputs: %s\n", unsigned(runUid), reason ? reason : "");
}

bool RenderCallbacks::runRenderProcess(RenderFunction, void*)
{
    return false;
}

void RenderCallbacks::fillPlatformData(std::uint32_t, unsigned char*) {}

void RenderCallbacks::engineStepping() {}

namespace Details {

void* memoryAlloc(std::uint64_t size, std::uint64_t alignment)
{
    return GlobalCallbacks::getInstance()->memoryAlloc(size, alignment);
}

void memoryFree(void* pointer)
{
    GlobalCallbacks::getInstance()->memoryFree(pointer);
}

} // namespace Details

} // namespace Nimbra
