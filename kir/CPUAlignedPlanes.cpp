/*
 * Supplies plane memory from the current allocator with rows padded to the alignment, and adds a
 * recycled kind that tells whether its present buffers can serve a new request. That kind's lock
 * flag makes canRecreate answer false until unlock or reset clears it.
 */
#include "kir/CPUAlignedPlanes.h"

#include "kir/MemoryAllocator.h"

namespace Velmora::KIR {

CPUAlignedPlanes::CPUAlignedPlanes(std::size_t alignmentBytes)
    : alignment(alignmentBytes)
{
}

// Storage is released here because freePlane is virtual: in a base class destructor this override
// would no longer be reached.
CPUAlignedPlanes::~CPUAlignedPlanes()
{
    releaseStorage();
}

std::uint8_t* CPUAlignedPlanes::allocatePlane(std::size_t bytes, std::size_t)
{
    return static_cast<std::uint8_t*>(currentAllocator()->allocate(bytes, alignment));
}

std::size_t CPUAlignedPlanes::planeAllocationBytes(std::size_t rows, std::size_t rowBytes,
                                                   std::size_t& stride) const
{
    // Rounds up to a multiple of the alignment, which must be a power of two for the mask: 100
    // bytes at 32 become 128. A wrapped stride or product is reported as the largest size_t.
    stride = ((rowBytes + alignment - 1) & ~(alignment - 1)) + rowSlack;
    std::size_t bytes = 0;
    if (stride < rowBytes || __builtin_mul_overflow(rows, stride, &bytes))
        return ~std::size_t(0);
    return bytes;
}

void CPUAlignedPlanes::freePlane(std::uint8_t* address, std::size_t bytes)
{
    currentAllocator()->deallocate(address, bytes);
}

CPUAlignedRecycledPlanes::CPUAlignedRecycledPlanes()
    : CPUAlignedPlanes(32)
{
}

CPUAlignedRecycledPlanes::~CPUAlignedRecycledPlanes() = default;

void CPUAlignedRecycledPlanes::reset(bool clearView)
{
    unlock();
    CPUAlignedPlanes::reset(clearView);
}

bool CPUAlignedRecycledPlanes::isLocked() const
{
    return locked;
}

void CPUAlignedRecycledPlanes::lock()
{
    locked = true;
}

void CPUAlignedRecycledPlanes::unlock()
{
    locked = false;
}

bool CPUAlignedRecycledPlanes::canRecreate() const
{
    return !locked;
}

bool CPUAlignedRecycledPlanes::needsReallocation(const StorageRequest& request)
{
    std::size_t stride = 0;
    const std::size_t needed = sizeStorage(SizingMode::PerPlane, request, stride);
    if (capacityBytes() < needed)
        return true;
    // Every allocation must fit on its own, not only their sum.
    for (std::size_t i = 0; i < MaxPlanes; ++i) {
        if (requested[i] > capacity[i])
            return true;
        if (requested[i] != 0 && !allocation[i])
            return true;
    }
    return false;
}

} // namespace Velmora::KIR
