// Plane sets whose rows are aligned CPU memory drawn from the current KIR
// allocator; the recycled kind keeps its buffers when re-created with a
// geometry that fits, and can be locked against reallocation.
#pragma once

#include "kir/StoragePlanes.h"

namespace Velmora::KIR {

class CPUAlignedPlanes : public StoragePlanes {
public:
    explicit CPUAlignedPlanes(std::size_t alignment = 32);
    ~CPUAlignedPlanes() override;

    std::uint8_t* allocatePlane(std::size_t bytes, std::size_t rowStride) override;
    std::size_t planeAllocationBytes(std::size_t rows, std::size_t rowBytes, std::size_t& rowStride) const override;
    void freePlane(std::uint8_t* address, std::size_t bytes) override;

    std::size_t alignment; // bytes, a power of two
};

class CPUAlignedRecycledPlanes : public CPUAlignedPlanes {
public:
    CPUAlignedRecycledPlanes();
    ~CPUAlignedRecycledPlanes() override;

    void reset(bool clearView) override;
    bool isLocked() const override;
    void lock() override;
    void unlock() override;
    bool canRecreate() const override;
    bool needsReallocation(const StorageRequest& request) override;

    bool locked = false;
};

static_assert(sizeof(CPUAlignedPlanes) == 448, "CPUAlignedPlanes is shared with the patch-match library");
static_assert(sizeof(CPUAlignedRecycledPlanes) == 456, "CPUAlignedRecycledPlanes is shared with the patch-match library");

} // namespace Velmora::KIR
