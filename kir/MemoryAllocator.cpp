/*
 * Hands out aligned heap blocks while counting their bytes against a limit. allocate and
 * deallocate take the process-wide spin lock, settle the counters and call doAllocate or doFree
 * with the lock still held. The lock is not recursive: a hook that called limit(), used() or
 * another locking method would spin forever. The current-allocator pointer sits behind the same
 * lock, which is released before the caller uses the allocator it got.
 */
#include "kir/MemoryAllocator.h"

#include "kir/KIRException.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <sys/mman.h>

namespace Velmora::KIR {

namespace {

std::atomic<std::uint8_t> allocatorLock{0};
LimitedByteMemoryAllocatorBase* installedAllocator = nullptr; // guarded by allocatorLock

inline void pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

void acquireAllocatorLock()
{
    unsigned backOff = 1;
    for (;;) {
        // A failed exchange overwrites expected with the value it saw, so it must be 0 again for
        // each try.
        std::uint8_t expected = 0;
        if (allocatorLock.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
            return;
        // Waits of 1, 2, 4, 8 and 16 pauses come first, 31 in all; after that each failed try
        // gives up the processor so the holder can run.
        if (backOff <= 16) {
            for (unsigned i = 0; i < backOff; ++i)
                pause();
            backOff *= 2;
        } else {
            sched_yield();
        }
    }
}

void releaseAllocatorLock()
{
    allocatorLock.store(0, std::memory_order_release);
}

// Large images are first touched by many threads at once: huge pages make
// that a few hundred page faults instead of hundreds of thousands contending
// in the kernel. Only whole huge pages inside the block are advised.
void adviseHugePages(std::uintptr_t start, std::size_t bytes)
{
    // Huge pages are 2 MiB and blocks under 8 MiB are skipped. The start is rounded up and the end
    // down: 8 MiB of block starting at the 3 MiB mark gives 4 to 10 MiB, so 6 MiB are advised.
    constexpr std::uintptr_t HugePage = std::uintptr_t(2) << 20;
    if (bytes < 4 * HugePage)
        return;
    const std::uintptr_t first = (start + HugePage - 1) & ~(HugePage - 1);
    const std::uintptr_t last = (start + bytes) & ~(HugePage - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

} // namespace

AllocatorLockGuard::AllocatorLockGuard()
{
    acquireAllocatorLock();
}

AllocatorLockGuard::~AllocatorLockGuard()
{
    releaseAllocatorLock();
}

LimitedByteMemoryAllocatorBase::LimitedByteMemoryAllocatorBase() = default;

LimitedByteMemoryAllocatorBase::~LimitedByteMemoryAllocatorBase() = default;

void* LimitedByteMemoryAllocatorBase::allocate(std::size_t size, std::size_t alignment)
{
    AllocatorLockGuard guard;
    std::uint64_t wanted = 0;
    // With NoLimit the comparison alone could never refuse, so a sum that wraps is caught
    // separately.
    if (__builtin_add_overflow(m_used, std::uint64_t(size), &wanted) || wanted > m_limit)
        throw LimitedByteAllocatorException("LimitedByteMemoryAllocatorBase has reached its limit");
    void* address = doAllocate(size, alignment);
    // The counters move only once the heap has delivered, so a null result leaves them as they
    // were.
    if (address) {
        m_used = wanted;
        if (wanted > m_peak)
            m_peak = wanted;
    }
    return address;
}

void LimitedByteMemoryAllocatorBase::deallocate(void* address, std::size_t size)
{
    AllocatorLockGuard guard;
    // A block that a counter reset forgot is still given back to the heap.
    if (m_used >= size)
        m_used -= size;
    doFree(address, size);
}

std::uint64_t LimitedByteMemoryAllocatorBase::remaining()
{
    AllocatorLockGuard guard;
    // This cannot wrap below zero, because allocate and setLimit both keep m_used at or below
    // m_limit.
    return m_limit - m_used;
}

void LimitedByteMemoryAllocatorBase::setName(const char* text)
{
    // The last byte is never written and stays zero from its initialiser, so a long name is cut to
    // 79 characters and still terminated.
    if (text)
        std::strncpy(m_name, text, NameSize - 1);
}

std::uint64_t LimitedByteMemoryAllocatorBase::limit() const
{
    AllocatorLockGuard guard;
    return m_limit;
}

std::uint64_t LimitedByteMemoryAllocatorBase::used() const
{
    AllocatorLockGuard guard;
    return m_used;
}

std::uint64_t LimitedByteMemoryAllocatorBase::peak() const
{
    AllocatorLockGuard guard;
    return m_peak;
}

void LimitedByteMemoryAllocatorBase::setLimit(std::uint64_t bytes, const char* refusal)
{
    AllocatorLockGuard guard;
    if (bytes < m_used)
        throw LimitedByteAllocatorException(refusal);
    m_limit = bytes;
}

void LimitedByteMemoryAllocatorBase::resetCounters()
{
    AllocatorLockGuard guard;
    m_peak = 0;
    m_used = 0;
    m_limit = NoLimit;
}

LimitedAlignedByteMemoryAllocator::~LimitedAlignedByteMemoryAllocator() = default;

void* LimitedAlignedByteMemoryAllocator::doAllocate(std::size_t size, std::size_t alignment)
{
    std::size_t bytes = 0;
    if (__builtin_add_overflow(size, alignment + 7, &bytes))
        return nullptr;
    void* block = std::malloc(bytes);
    if (!block)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    // The result lies at least 8 bytes above start, leaving room for the saved pointer. With start
    // 0x1010 and alignment 64, 0x1010 + 71 = 0x1057 rounds down to 0x1040, 48 bytes in.
    const std::uintptr_t aligned = (start + alignment + 7) & ~(std::uintptr_t(alignment) - 1);
    adviseHugePages(start, bytes);
    std::memcpy(reinterpret_cast<void*>(aligned - sizeof(void*)), &block, sizeof(void*));
    return reinterpret_cast<void*>(aligned);
}

void LimitedAlignedByteMemoryAllocator::doFree(void* address, std::size_t)
{
    if (!address)
        return;
    void* block = nullptr;
    std::memcpy(&block, static_cast<std::uint8_t*>(address) - sizeof(void*), sizeof(void*));
    std::free(block);
}

LimitedAlignedByteMemoryAllocator& defaultAllocator()
{
    struct DefaultPool : LimitedAlignedByteMemoryAllocator {
        DefaultPool() { setName("limited default pool"); }
    };
    static DefaultPool pool;
    return pool;
}

LimitedByteMemoryAllocatorBase* currentAllocator()
{
    // Fetched before the guard, so the pool's first-use construction does not run while other
    // threads spin on the lock.
    LimitedByteMemoryAllocatorBase& fallback = defaultAllocator();
    AllocatorLockGuard guard;
    return installedAllocator ? installedAllocator : &fallback;
}

void setCurrentAllocator(LimitedByteMemoryAllocatorBase* allocator)
{
    AllocatorLockGuard guard;
    installedAllocator = allocator;
}

} // namespace Velmora::KIR
