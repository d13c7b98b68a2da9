// Set-up of the patch-match library and the allocator it draws every block
// from. The installed allocator is process-wide: synthesis runs must not
// overlap (the allocator itself may be called from any thread).
#pragma once

#include "kir/MemoryAllocator.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace Velmora::PM {

// Reads "-max_simd" (the widest instruction set the distance kernels may
// use: "none", "SSE4", "AVX2"), "-cores" (oneTBB workers of a run, at least
// 1); "-increase_details" is read from each run's options, since the
// filters switch it between runs. Returns the worker count. `allocator` becomes the installed allocator.
std::uint64_t PM2_Initialize(std::map<std::string, std::string>* options, KIR::LimitedByteMemoryAllocatorBase* allocator);
// The allocator of every following block; null: the library's own pool.
void PM2_SetMemoryAllocator(KIR::LimitedByteMemoryAllocatorBase* allocator);
void PM2_Terminate();

enum class SimdLevel { Scalar = 0, SSE = 1, AVX2 = 2 };

// What the set-up chose, read at the start of each run.
struct LibrarySettings {
    unsigned cores = 1;
    SimdLevel simd = SimdLevel::Scalar;
};
LibrarySettings librarySettings();
SimdLevel simdLevelFor(const std::string& name);

// The installed allocator, or the library's own pool.
KIR::LimitedByteMemoryAllocatorBase& libraryAllocator();
KIR::LimitedAlignedByteMemoryAllocator& libraryDefaultPool();

// A standard allocator over the allocator installed when it was made; the
// blocks go back to that same allocator.
template <typename T>
class BlockAllocator {
public:
    using value_type = T;

    BlockAllocator() : m_target(&libraryAllocator()) {}
    template <typename U>
    BlockAllocator(const BlockAllocator<U>& other) : m_target(other.target()) {}

    T* allocate(std::size_t count)
    {
        if (count > std::size_t(-1) / sizeof(T) / 2)
            throw std::bad_alloc();
        void* block = m_target->allocate(count * sizeof(T), 64);
        if (!block)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t count) { m_target->deallocate(block, count * sizeof(T)); }

    KIR::LimitedByteMemoryAllocatorBase* target() const { return m_target; }
    template <typename U>
    bool operator==(const BlockAllocator<U>& other) const { return m_target == other.target(); }
    template <typename U>
    bool operator!=(const BlockAllocator<U>& other) const { return m_target != other.target(); }

private:
    KIR::LimitedByteMemoryAllocatorBase* m_target;
};

} // namespace Velmora::PM
