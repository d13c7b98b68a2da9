/*
 * Sizes, allocates, reuses and frees the buffers behind a plane set. recreateStorage drives it: it
 * asks needsReallocation, then either drops the old buffers and allocates new ones, or keeps them
 * and moves the plane starts inside them. Both paths size through allocationBytes, so the figures
 * reported by bytesNeeded follow the same arithmetic as a real allocation. capacity holds what was
 * allocated, while requested holds what the current geometry asks for and may change on reuse.
 */
#include "kir/StoragePlanes.h"

#include "kir/KIRException.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <new>

namespace Velmora::KIR {

namespace {

constexpr std::size_t MaxAllocationBytes = std::size_t(std::numeric_limits<std::int64_t>::max());
// Stands for a size that does not fit. add keeps it once reached, and it lies above
// MaxAllocationBytes, so a checked request cannot let it through.
constexpr std::size_t Overflow = std::numeric_limits<std::size_t>::max();

std::size_t multiply(std::size_t a, std::size_t b)
{
    std::size_t result = 0;
    return __builtin_mul_overflow(a, b, &result) ? Overflow : result;
}

std::size_t add(std::size_t a, std::size_t b)
{
    std::size_t result = 0;
    return __builtin_add_overflow(a, b, &result) ? Overflow : result;
}

} // namespace

std::size_t guardRowsFor(std::size_t rowBytes, std::size_t guardBytes)
{
    if (guardBytes == 0)
        return 0;
    std::size_t rows = 1;
    // The r != 0 test ends the loop for an empty row and for a doubling that wraps to zero.
    for (std::size_t r = rowBytes; r != 0 && r < guardBytes; r *= 2)
        ++rows;
    return rows;
}

StoragePlanes::~StoragePlanes() = default;

std::size_t StoragePlanes::bytesNeeded(PlaneLayout layout, Size2 size, std::size_t pixelStride,
                                       std::size_t bytesPerSample, std::size_t channels, Margins2 marginLo,
                                       Margins2 marginHi, std::size_t guard, bool contiguousPlanes) const
{
    // Nothing is allocated here: the layout is turned into plane and sample counts, and an empty
    // size yields 0.
    const DerivedGeometry geometry = deriveGeometry(layout, channels, pixelStride, bytesPerSample);
    StorageRequest request{size,     bytesPerSample, geometry.samplesPerPixel, geometry.planeCount,
                           marginLo, marginHi,       guard,                    contiguousPlanes,
                           geometry.extraPerPixel};
    std::size_t stride = 0;
    return sizeStorage(request, stride);
}

std::size_t StoragePlanes::allocationBytes(const StorageRequest& request, std::size_t index, std::size_t& stride,
                                           bool checked) const
{
    // Widening to size_t first keeps the 32-bit margins and size from wrapping when added. A width
    // of 100 with margins of 8 on both sides gives 116 pixels, or 464 bytes a row at 4 bytes each.
    const std::size_t paddedWidth = std::size_t(request.marginLo.x) + request.size.x + request.marginHi.x;
    const std::size_t paddedHeight = std::size_t(request.marginLo.y) + request.size.y + request.marginHi.y;
    const std::size_t rowBytes = multiply(request.pixelBytes(), paddedWidth);
    const std::size_t count = request.allocationCount();
    std::size_t rows = request.sharesOneAllocation() ? multiply(request.planeCount, paddedHeight) : paddedHeight;
    // Guard rows follow every separate allocation, or the last one shared.
    if (!request.sharesOneAllocation() || index + 1 == count)
        rows = add(rows, guardRowsFor(add(rowBytes, rowSlack), request.guardBytes));
    // An unchecked caller gets the overflow value back with stride untouched; a checked one gets
    // an exception before any buffer is requested.
    if (rowBytes == Overflow || rows == Overflow) {
        if (checked)
            throw std::bad_alloc();
        return Overflow;
    }
    const std::size_t bytes = planeAllocationBytes(rows, rowBytes, stride);
    if (checked && (bytes > MaxAllocationBytes || stride > std::size_t(std::numeric_limits<std::int32_t>::max())))
        throw std::bad_alloc();
    return bytes;
}

std::size_t StoragePlanes::sizeStorage(const StorageRequest& request, std::size_t& stride) const
{
    // stride is not written for an empty size, so callers must give it a value beforehand.
    if (request.size.x == 0 || request.size.y == 0)
        return 0;
    std::size_t total = 0;
    for (std::size_t i = 0; i < request.allocationCount(); ++i)
        total = add(total, allocationBytes(request, i, stride, false));
    return total;
}

std::size_t StoragePlanes::sizeStorage(SizingMode mode, const StorageRequest& request, std::size_t& stride)
{
    // Total only computes and leaves the members alone. PerPlane also rewrites requested, and the
    // remaining mode allocates, overwriting the allocation entries without freeing them, so the
    // old storage must be released first.
    if (mode == SizingMode::Total)
        return static_cast<const StoragePlanes*>(this)->sizeStorage(request, stride);
    if (request.planeCount == 0 || request.planeCount >= MaxPlanes)
        throw std::bad_alloc();
    const std::size_t count = request.allocationCount();
    if (mode == SizingMode::PerPlane) {
        // Cleared ahead of the empty-size return, so that no figure from an earlier geometry
        // survives.
        for (std::size_t& value : requested)
            value = 0;
        if (request.size.x == 0 || request.size.y == 0)
            return 0;
        std::size_t total = 0;
        for (std::size_t i = 0; i < count; ++i) {
            requested[i] = allocationBytes(request, i, stride, false);
            total = add(total, requested[i]);
        }
        return total;
    }

    const std::size_t firstPixel = request.marginLo.x * request.pixelBytes();
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t planeStride = 0;
        std::size_t bytes = 0;
        std::uint8_t* block = nullptr;
        try {
            bytes = allocationBytes(request, i, planeStride, true);
            // The set has a single rowStride for all its planes, so an allocation that came out
            // with a different stride cannot be used. The test precedes allocatePlane, so no
            // unrecorded block is lost.
            if (i > 0 && planeStride != stride)
                throw std::bad_alloc();
            block = allocatePlane(bytes, planeStride);
        } catch (...) {
            // Blocks from earlier rounds are already recorded in allocation, so abandonStorage can
            // free them before the error goes on to the caller.
            abandonStorage();
            throw;
        }
        if (!block) {
            abandonStorage();
            throw std::bad_alloc();
        }
        stride = planeStride;
        allocation[i] = block;
        capacity[i] = requested[i] = bytes;
        // Skips the top margin rows and the left margin pixels. With marginLo (8, 4), a stride of
        // 512 and 4-byte pixels this is 4 * 512 + 32 = 2080.
        planeOffset[i] = std::size_t(request.marginLo.y) * stride + firstPixel;
        plane[i] = block + planeOffset[i];
        total += bytes;
    }
    return total;
}

void StoragePlanes::abandonStorage()
{
    releaseStorage();
    rowStride = 0;
    planeBytes = 0;
}

void StoragePlanes::releaseStorage()
{
    for (std::size_t i = 0; i < MaxPlanes; ++i) {
        // Freed with capacity rather than requested, which a reuse may have changed since the
        // allocation. Clearing the entries makes a second call harmless.
        if (allocation[i])
            freePlane(allocation[i], capacity[i]);
        allocation[i] = nullptr;
        plane[i] = nullptr;
        planeOffset[i] = 0;
        capacity[i] = 0;
        requested[i] = 0;
    }
}

void StoragePlanes::reset(bool clearView)
{
    releaseStorage();
    BasePlanes::reset(clearView);
}

bool StoragePlanes::canRecreate() const
{
    return true;
}

bool StoragePlanes::needsReallocation(const StorageRequest&)
{
    // This answer sends recreateStorage down the reallocating path; its reuse path needs a false.
    return true;
}

void StoragePlanes::recreateStorage(Size2 size, std::size_t bytesPerSample, std::size_t samplesPerPixel,
                                    std::size_t planeCount, Margins2 marginLo, Margins2 marginHi, std::size_t guard,
                                    bool contiguousPlanes, std::size_t extraPerPixel)
{
    const StorageRequest request{size,     bytesPerSample, samplesPerPixel,  planeCount,   marginLo,
                                 marginHi, guard,          contiguousPlanes, extraPerPixel};
    // needsReallocation is free to overwrite requested while it sizes the new geometry, so the old
    // figures are saved for the refusal below.
    std::size_t previouslyRequested[MaxPlanes];
    std::copy(std::begin(requested), std::end(requested), previouslyRequested);
    if (needsReallocation(request)) {
        if (!canRecreate()) {
            // The set keeps its old storage and geometry.
            std::copy(std::begin(previouslyRequested), std::end(previouslyRequested), requested);
            throw StoragePlanesRecreateError();
        }
        // The old pixels are gone from here on: if the sizing below throws, the set is left
        // without buffers.
        reset(false);
        std::size_t stride = 0;
        sizeStorage(SizingMode::Allocating, request, stride);
        setGeometry(size.y, bytesPerSample, samplesPerPixel, planeCount, marginLo, marginHi, guard, contiguousPlanes,
                    stride, extraPerPixel);
    } else {
        // The buffers are large enough: only the geometry moves inside them.
        std::size_t stride = 0;
        sizeStorage(SizingMode::PerPlane, request, stride);
        // An empty size leaves stride at 0, in which case the present row stride is kept.
        if (stride == 0)
            stride = rowStride;
        const std::size_t firstPixel = std::size_t(marginLo.y) * stride + marginLo.x * request.pixelBytes();
        for (std::size_t i = 0; i < MaxPlanes; ++i) {
            plane[i] = nullptr;
            // Planes without an allocation of their own, or beyond the new count, are left null by
            // this loop; their buffers stay owned in allocation.
            if (allocation[i] && i < planeCount) {
                planeOffset[i] = firstPixel;
                plane[i] = allocation[i] + firstPixel;
            }
        }
        setGeometry(size.y, bytesPerSample, samplesPerPixel, planeCount, marginLo, marginHi, guard, contiguousPlanes,
                    stride, extraPerPixel);
    }
    storeMargins(marginLo, marginHi);
}

} // namespace Velmora::KIR
