// A host hook object that counts the framework's allocations and releases and
// can refuse allocations, for tests of where framework memory comes from.
#pragma once

#include "nimbra/GlobalCallbacks.h"

#include <cstdint>
#include <set>

namespace NimbraTest {

class CountingCallbacks : public Nimbra::GlobalCallbacks {
public:
    void* memoryAlloc(std::uint64_t size, std::uint64_t alignment) override
    {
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
        ++releases;
        if (live.erase(pointer) == 0)
            ++foreignReleases;
        GlobalCallbacks::memoryFree(pointer);
    }

    std::uint64_t allocations = 0;
    std::uint64_t releases = 0;
    std::uint64_t foreignReleases = 0;
    std::set<void*> live;
    bool refuse = false;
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
