// A plane set that allocates its own pixel memory, through the operations
// its subclasses supply, and sizes it with guard rows after the last row.
#pragma once

#include "kir/BasePlanes.h"

namespace Velmora::KIR {

// The geometry a storage is (re)made for.
struct StorageRequest {
    Size2 size;
    std::size_t bytesPerSample = 0;
    std::size_t samplesPerPixel = 0;
    std::size_t planeCount = 0;
    Margins2 marginLo;
    Margins2 marginHi;
    std::size_t guardBytes = 0;
    bool contiguous = true;
    std::size_t extraPerPixel = 0;

    std::size_t pixelBytes() const { return bytesPerSample * samplesPerPixel + extraPerPixel; }
    // Single-sample planes stacked in one allocation.
    bool sharesOneAllocation() const { return samplesPerPixel == 1 && contiguous; }
    std::size_t allocationCount() const { return sharesOneAllocation() ? 1 : planeCount; }
};

// Guard rows after a padded row of `rowBytes`: one, and one more for each
// doubling that keeps the row below the guard size.
std::size_t guardRowsFor(std::size_t rowBytes, std::size_t guardBytes);

class StoragePlanes : public BasePlanes {
public:
    enum class SizingMode { Allocating, PerPlane, Total };

    ~StoragePlanes() override;

    std::size_t bytesNeeded(PlaneLayout layout, Size2 size, std::size_t pixelStride, std::size_t bytesPerSample,
                            std::size_t channels, Margins2 marginLo, Margins2 marginHi, std::size_t guardBytes,
                            bool contiguous) const override;
    void reset(bool clearView) override;
    void recreateStorage(Size2 size, std::size_t bytesPerSample, std::size_t samplesPerPixel, std::size_t planeCount,
                         Margins2 marginLo, Margins2 marginHi, std::size_t guardBytes, bool contiguous,
                         std::size_t extraPerPixel) override;

    virtual std::uint8_t* allocatePlane(std::size_t bytes, std::size_t rowStride) = 0;
    // The size of one allocation of `rows` rows of `rowBytes` and its row stride.
    virtual std::size_t planeAllocationBytes(std::size_t rows, std::size_t rowBytes, std::size_t& rowStride) const = 0;
    virtual void freePlane(std::uint8_t* address, std::size_t bytes) = 0;
    virtual bool canRecreate() const;
    virtual bool needsReallocation(const StorageRequest& request);

protected:
    // The sizing rule. The per-plane mode records `requested`; the allocating
    // mode also makes the allocations. Returns the bytes of all allocations.
    std::size_t sizeStorage(SizingMode mode, const StorageRequest& request, std::size_t& rowStride);
    std::size_t sizeStorage(const StorageRequest& request, std::size_t& rowStride) const;
    // Gives every allocation back and clears the tables.
    void releaseStorage();
    // After a failed allocation: nothing held and no geometry left.
    void abandonStorage();

private:
    std::size_t allocationBytes(const StorageRequest& request, std::size_t allocation, std::size_t& rowStride,
                                bool checked) const;
};

static_assert(sizeof(StoragePlanes) == 440, "StoragePlanes is shared with the patch-match library");

} // namespace Velmora::KIR
