// Byte allocators that count what they hand out and refuse requests beyond a
// limit, and the process-wide current allocator the plane sets draw from.
// Every allocator, and the current-allocator pointer, is serialised by one
// process-wide spin lock: any thread may allocate and free at any time.
//
// The patch-match library calls these objects' virtual operations by
// position: the fields and the order of the operations are its interface.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Velmora::KIR {

class LimitedByteMemoryAllocatorBase {
public:
    static constexpr std::size_t NameSize = 80;
    static constexpr std::uint64_t NoLimit = ~std::uint64_t(0);

    LimitedByteMemoryAllocatorBase();
    LimitedByteMemoryAllocatorBase(const LimitedByteMemoryAllocatorBase&) = delete;
    LimitedByteMemoryAllocatorBase& operator=(const LimitedByteMemoryAllocatorBase&) = delete;

    virtual ~LimitedByteMemoryAllocatorBase();
    // An address aligned to `alignment` (a power of two), or null when the
    // heap refuses; LimitedByteAllocatorException past the limit.
    virtual void* allocate(std::size_t size, std::size_t alignment);
    // `size` is the size given to allocate for that address.
    virtual void deallocate(void* address, std::size_t size);
    virtual std::uint64_t remaining();
    virtual void* doAllocate(std::size_t size, std::size_t alignment) = 0;
    virtual void doFree(void* address, std::size_t size) = 0;

    void setName(const char* text);
    const char* name() const { return m_name; }

    // Counters, read under the allocator lock.
    std::uint64_t limit() const;
    std::uint64_t used() const;
    std::uint64_t peak() const;
    // Sets the limit; LimitedByteAllocatorException with `refusal` when it is
    // below the bytes outstanding (the limit is then unchanged).
    void setLimit(std::uint64_t bytes, const char* refusal);
    // Forgets every outstanding block and lifts the limit (after a synthesis run).
    void resetCounters();

private:
    std::uint64_t m_limit = NoLimit;
    std::uint64_t m_used = 0;
    std::uint64_t m_peak = 0;
    char m_name[NameSize] = {};
};

// Aligned blocks from the C heap; the start of the heap block is kept in the
// eight bytes below the address handed out.
class LimitedAlignedByteMemoryAllocator : public LimitedByteMemoryAllocatorBase {
public:
    ~LimitedAlignedByteMemoryAllocator() override;
    void* doAllocate(std::size_t size, std::size_t alignment) override;
    void doFree(void* address, std::size_t size) override;
};

static_assert(sizeof(LimitedByteMemoryAllocatorBase) == 112, "allocators are shared with the patch-match library");
static_assert(sizeof(LimitedAlignedByteMemoryAllocator) == 112, "allocators are shared with the patch-match library");

// The allocator every plane set draws from; null restores the default.
LimitedByteMemoryAllocatorBase* currentAllocator();
void setCurrentAllocator(LimitedByteMemoryAllocatorBase* allocator);
// The process-wide "limited default pool".
LimitedAlignedByteMemoryAllocator& defaultAllocator();

// Holds the process-wide allocator lock for a scope.
class AllocatorLockGuard {
public:
    AllocatorLockGuard();
    ~AllocatorLockGuard();
    AllocatorLockGuard(const AllocatorLockGuard&) = delete;
    AllocatorLockGuard& operator=(const AllocatorLockGuard&) = delete;
};

} // namespace Velmora::KIR
