/*
 * Implements the device interface on ordinary host memory. Allocations pass through one of two
 * tables, device or pinned, which record sizes, feed the byte counters and decide whether a
 * pointer may be freed. Streams are small tagged objects that are checked but hold no work, since
 * a copy is finished before its call returns. Failures, including exceptions from the standard
 * library's allocations, come back as status codes.
 */
#include "unshader-cudnn-lib/compute.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

#include <unistd.h>

struct ComputeStreamObject {
    // Distinguishes a live stream from a stale or foreign pointer.
    std::uint32_t magic = 0x5354524d;
};

namespace {

// Wide enough for every vector instruction set the convolutions may pick.
constexpr std::size_t kAlignment = 64;

// Sizes of the live allocations, so a free returns exactly what was taken and
// a pointer that was never handed out is refused (as a device would).
class AllocationTable {
public:
    // The counter grows after the insertion, so an insertion that throws leaves it unchanged.
    void add(void* pointer, std::size_t bytes)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sizes.emplace(pointer, bytes);
        m_inUse += bytes;
    }

    bool remove(void* pointer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_sizes.find(pointer);
        if (it == m_sizes.end()) {
            return false;
        }
        m_inUse -= it->second;
        m_sizes.erase(it);
        return true;
    }

    // Takes no lock; the counter is atomic for this reason.
    std::size_t inUse() const { return m_inUse.load(); }

private:
    std::mutex m_mutex; // guards m_sizes
    std::unordered_map<void*, std::size_t> m_sizes;
    std::atomic<std::size_t> m_inUse{0};
};

// Device and pinned memory have separate tables, so a pointer from one is refused by the other's
// free function. The local static is built on first use, and the language makes that
// initialisation thread-safe.
AllocationTable& deviceTable()
{
    static AllocationTable table;
    return table;
}

AllocationTable& pinnedTable()
{
    static AllocationTable table;
    return table;
}

// On failure the caller's pointer is left null, provided the pointer argument itself is not null.
ComputeError allocate(AllocationTable& table, void** pointer, std::size_t bytes)
{
    if (pointer == nullptr) {
        return computeErrorInvalidValue;
    }
    *pointer = nullptr;
    // An empty request succeeds with a null pointer, which release accepts in turn.
    if (bytes == 0) {
        return computeSuccess;
    }
    // Besides refusing impossible requests, the limit keeps the rounding below from wrapping
    // around.
    if (bytes > computeDeviceMemoryBytes()) {
        return computeErrorMemoryAllocation;
    }
    // Rounds up to a multiple of the alignment, as std::aligned_alloc expects: 100 bytes give 163
    // / 64 = 2 blocks, so 128 bytes. The table still records the 100 requested.
    const std::size_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
    void* memory = std::aligned_alloc(kAlignment, rounded);
    if (memory == nullptr) {
        return computeErrorMemoryAllocation;
    }
    // Inserting into the table can itself run out of memory; the fresh block is then given back so
    // it does not leak.
    try {
        table.add(memory, bytes);
    } catch (const std::bad_alloc&) {
        std::free(memory);
        return computeErrorMemoryAllocation;
    }
    *pointer = memory;
    return computeSuccess;
}

ComputeError release(AllocationTable& table, void* pointer)
{
    if (pointer == nullptr) {
        return computeSuccess;
    }
    // The entry has to go before the memory does. If the block were freed first, another thread
    // could receive the same address and register it while the old entry was still present.
    if (!table.remove(pointer)) {
        return computeErrorInvalidDevicePointer;
    }
    std::free(pointer);
    return computeSuccess;
}

bool isValidStream(ComputeStream stream)
{
    // The null stream is the default stream, always valid.
    return stream == nullptr || stream->magic == ComputeStreamObject{}.magic;
}

} // namespace

const char* computeGetErrorString(ComputeError error)
{
    switch (error) {
    case computeSuccess:
        return "no error";
    case computeErrorInvalidValue:
        return "invalid argument";
    case computeErrorMemoryAllocation:
        return "out of memory";
    case computeErrorInvalidDevicePointer:
        return "invalid device pointer";
    case computeErrorInvalidMemcpyDirection:
        return "invalid copy direction for memcpy";
    case computeErrorInvalidResourceHandle:
        return "invalid resource handle";
    }
    return "unrecognized error code";
}

ComputeError computeGetDeviceCount(int* count)
{
    if (count == nullptr) {
        return computeErrorInvalidValue;
    }
    *count = 1;
    return computeSuccess;
}

std::size_t computeDeviceMemoryBytes()
{
    // Measured once and kept. If the system reports no usable figures, 4 GiB is assumed.
    static const std::size_t bytes = [] {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGESIZE);
        if (pages <= 0 || pageSize <= 0) {
            return std::size_t{1} << 32;
        }
        return static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize);
    }();
    return bytes;
}

std::size_t computeDeviceBytesInUse()
{
    return deviceTable().inUse();
}

std::size_t computePinnedBytesInUse()
{
    return pinnedTable().inUse();
}

ComputeError computeMalloc(void** pointer, std::size_t bytes)
{
    return allocate(deviceTable(), pointer, bytes);
}

ComputeError computeFree(void* pointer)
{
    return release(deviceTable(), pointer);
}

ComputeError computeHostAlloc(void** pointer, std::size_t bytes, unsigned flags)
{
    // No allocation flags are supported, so anything but 0 is refused before memory is taken.
    if (flags != 0) {
        return computeErrorInvalidValue;
    }
    return allocate(pinnedTable(), pointer, bytes);
}

ComputeError computeFreeHost(void* pointer)
{
    return release(pinnedTable(), pointer);
}

ComputeError computeStreamCreate(ComputeStream* stream)
{
    if (stream == nullptr) {
        return computeErrorInvalidValue;
    }
    *stream = nullptr;
    try {
        // Owned by the caller from here on, until computeStreamDestroy.
        *stream = std::make_unique<ComputeStreamObject>().release();
    } catch (const std::bad_alloc&) {
        return computeErrorMemoryAllocation;
    }
    return computeSuccess;
}

ComputeError computeStreamDestroy(ComputeStream stream)
{
    // The null stream is accepted for work but cannot be destroyed, as it has no object behind it.
    if (stream == nullptr || !isValidStream(stream)) {
        return computeErrorInvalidResourceHandle;
    }
    std::unique_ptr<ComputeStreamObject> owner(stream);
    owner->magic = 0;
    return computeSuccess;
}

ComputeError computeStreamSynchronize(ComputeStream stream)
{
    return isValidStream(stream) ? computeSuccess : computeErrorInvalidResourceHandle;
}

ComputeError computeDeviceSynchronize()
{
    return computeSuccess;
}

// The arguments are checked before the empty-copy shortcut, so a bad direction or stream is
// reported even for 0 bytes, while null pointers are accepted in that case.
ComputeError computeMemcpyAsync(void* destination, const void* source, std::size_t bytes,
                                ComputeMemcpyKind kind, ComputeStream stream)
{
    // The range test relies on the copy kinds being numbered without gaps.
    if (kind < computeMemcpyHostToHost || kind > computeMemcpyDeviceToDevice) {
        return computeErrorInvalidMemcpyDirection;
    }
    if (!isValidStream(stream)) {
        return computeErrorInvalidResourceHandle;
    }
    if (bytes == 0) {
        return computeSuccess;
    }
    if (destination == nullptr || source == nullptr) {
        return computeErrorInvalidValue;
    }
    // The direction does not alter the copy, since both kinds of memory are host memory.
    // Overlapping ranges are allowed.
    std::memmove(destination, source, bytes);
    return computeSuccess;
}
