// A host hook object that counts the framework's allocations and releases and
// can refuse allocations, for tests of where framework memory comes from.
// Engines allocate through it from their render threads, so it locks.
#pragma once

#include "nimbra/GlobalCallbacks.h"

#include <cstdint>
#include <mutex>
#include <set>

namespace NimbraTest {

class CountingCallbacks : public Nimbra::GlobalCallbacks {
public:
    void* memoryAlloc(std::uint64_t size, std::uint64_t alignment) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++allocations;
        if (refuse)
            return nullptr;
        void* block = GlobalCallbacks::memoryAlloc(size, alignment);
        if (block)
            live.insert(block);
        return block;
    }

    void memoryFree(void* pointer) override
    {
        if (!pointer)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        ++releases;
        if (live.erase(pointer) == 0)
            ++foreignReleases;
        GlobalCallbacks::memoryFree(pointer);
    }

    // Whether a block handed out here has not come back yet.
    bool holds(const void* pointer) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return live.count(const_cast<void*>(pointer)) != 0;
    }

    std::uint64_t allocations = 0;
    std::uint64_t releases = 0;
    std::uint64_t foreignReleases = 0;
    std::set<void*> live;
    bool refuse = false;

private:
    mutable std::mutex m_mutex;
};

// Installs a hook object for a scope and restores the one before it.
class ScopedCallbacks {
public:
    explicit ScopedCallbacks(Nimbra::GlobalCallbacks* callbacks)
        : m_previous(Nimbra::GlobalCallbacks::getInstance())
    {
        Nimbra::GlobalCallbacks::setInstance(callbacks);
    }
    ~ScopedCallbacks() { Nimbra::GlobalCallbacks::setInstance(m_previous); }
    ScopedCallbacks(const ScopedCallbacks&) = delete;
    ScopedCallbacks& operator=(const ScopedCallbacks&) = delete;

private:
    Nimbra::GlobalCallbacks* m_previous;
};

} // namespace NimbraTest
