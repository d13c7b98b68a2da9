// The process-wide hook object through which a host takes over the framework's
// memory and receives the engine's cache-item notifications.
//
// Threads: the memory slots are called from every thread that touches the
// framework, so a host's overrides of them must be safe to call concurrently.
// The installed pointer itself is not synchronised: install the host's object
// before any other thread uses the framework.
#pragma once

#include <cstdint>
#include <string>

namespace Nimbra {

class GlobalCallbacks {
public:
    virtual ~GlobalCallbacks();

    // Bit 0 asks for storeCacheItem, restoreCacheItem and releaseCacheItem.
    virtual std::uint32_t getEnabledNotifications();
    // The key holds the engine binding's uid in its high half and the engine's
    // node index in its low half.
    virtual void storeCacheItem(std::uint64_t key, const void* data, std::uint64_t size);
    virtual void restoreCacheItem(std::uint64_t key, void* buffer, std::uint64_t size);
    virtual void releaseCacheItem(std::uint64_t key);
    // Null on failure. The default aligns to max(alignment, 16).
    virtual void* memoryAlloc(std::uint64_t size, std::uint64_t alignment);
    // Null does nothing.
    virtual void memoryFree(void* pointer);
    // Part of the interface hosts derive from; nothing in the framework calls them.
    virtual void reservedHook();
    virtual std::string reservedText();

    // The pointer is not owned; without any installation it is a default
    // object that lives for the whole run of the program.
    static void setInstance(GlobalCallbacks* callbacks);
    static GlobalCallbacks* getInstance();
};

} // namespace Nimbra
