/*
 * Provides a plane set that uses memory it does not allocate. createInHost places the planes in
 * the spare bytes behind a host's own pixels, by way of recreateStorage, and wrap adopts addresses
 * given by the caller. In both cases the pixels live in someone else's memory, which must stay
 * valid while this object is used. The operations that would create, resize or reset storage throw
 * instead, as do the capacity queries and locking. bytesNeeded tells how much room a placement
 * takes.
 */
#include "kir/EndosymbiontPlane.h"

#include "kir/KIRException.h"
#include "kir/StoragePlanes.h"

#include <new>

namespace Velmora::KIR {

namespace {

// Marked noreturn so that methods with a return type can end in this call without a return
// statement.
[[noreturn]] void refuse()
{
    throw SymbioticPlaneInvalidOperationError();
}

// Bytes of each allocation with unaligned rows of `rowBytes`.
std::size_t unalignedAllocationBytes(std::size_t rowBytes, std::size_t paddedHeight, std::size_t planes,
                                     bool last, std::size_t guard)
{
    // The guard is counted in whole rows and added once, behind the last allocation. Three planes
    // of 10 rows of 100 bytes in one allocation take 3000 bytes plus the guard rows.
    std::size_t bytes = rowBytes * paddedHeight * planes;
    if (last)
        bytes += rowBytes * guardRowsFor(rowBytes, guard);
    return bytes;
}

} // namespace

EndosymbiontPlane::EndosymbiontPlane() = default;

EndosymbiontPlane::~EndosymbiontPlane() = default;

std::size_t EndosymbiontPlane::bytesNeeded(PlaneLayout layout, Size2 size, std::size_t pixelStride,
                                           std::size_t bytesPerSample, std::size_t channels, Margins2 marginLo,
                                           Margins2 marginHi, std::size_t guard, bool contiguousPlanes) const
{
    if (size.x == 0 || size.y == 0)
        return 0;
    const bool interleaved = layout == PlaneLayout::Interleaved;
    const std::size_t planes = interleaved ? 1 : channels;
    // Margins are counted in pixels and rows have no alignment padding. A width of 100 with
    // margins of 2 on both sides and a 3-byte pixel stride gives 104 * 3 = 312 bytes.
    const std::size_t rowBytes =
        (std::size_t(marginLo.x) + size.x + marginHi.x) * (interleaved ? pixelStride : bytesPerSample);
    const std::size_t paddedHeight = std::size_t(marginLo.y) + size.y + marginHi.y;
    const bool oneAllocation = interleaved || contiguousPlanes;
    // Interleaved or contiguous planes are counted as one allocation that holds them all.
    // Otherwise there is one allocation for each plane, and the last one carries the guard.
    const std::size_t count = oneAllocation ? 1 : planes;
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i)
        total += unalignedAllocationBytes(rowBytes, paddedHeight, oneAllocation ? planes : 1, i + 1 == count, guard);
    return total;
}

// This and the other refused operations throw before touching any state, so the present placement
// survives the call.
void EndosymbiontPlane::create(Size2, std::size_t, std::size_t, std::size_t, bool, Margins2, Margins2, Origin2)
{
    refuse();
}

void EndosymbiontPlane::createLike(const View&)
{
    refuse();
}

void EndosymbiontPlane::createLikeSized(const View&, Size2)
{
    refuse();
}

void EndosymbiontPlane::resize(Size2)
{
    refuse();
}

void EndosymbiontPlane::resizeWith(Size2, bool, Origin2, Margins2, Margins2)
{
    refuse();
}

void EndosymbiontPlane::createFor(PlaneLayout, const View&, Size2, bool, Margins2, Margins2)
{
    refuse();
}

void EndosymbiontPlane::allocate(PlaneLayout, Size2, const SampleRange&, std::size_t, std::size_t, std::size_t, bool,
                                 Margins2, Margins2, Origin2, std::size_t, bool)
{
    refuse();
}

void EndosymbiontPlane::createFrom(const View&, bool)
{
    refuse();
}

void EndosymbiontPlane::reset(bool)
{
    refuse();
}

std::size_t EndosymbiontPlane::capacityBytes() const
{
    refuse();
}

std::size_t EndosymbiontPlane::requestedBytes() const
{
    refuse();
}

std::size_t EndosymbiontPlane::planeCapacity(std::size_t) const
{
    refuse();
}

std::size_t EndosymbiontPlane::planeRequested(std::size_t) const
{
    refuse();
}

// Answers instead of throwing, so code that merely asks can treat this plane set like an unlocked
// one. lock and unlock themselves refuse.
bool EndosymbiontPlane::isLocked() const
{
    return false;
}

void EndosymbiontPlane::lock()
{
    refuse();
}

void EndosymbiontPlane::unlock()
{
    refuse();
}

void EndosymbiontPlane::recreateStorage(Size2 size, std::size_t bytesPerSample, std::size_t samplesPerPixel,
                                        std::size_t planeCount, Margins2 marginLo, Margins2 marginHi,
                                        std::size_t guard, bool contiguousPlanes, std::size_t extraPerPixel)
{
    // Without a host that has a first plane there is nowhere to place anything. A planeCount equal
    // to MaxPlanes is refused as well.
    if (!host || !host->plane[0] || planeCount == 0 || planeCount >= MaxPlanes)
        throw std::bad_alloc();
    const StorageRequest request{size,     bytesPerSample, samplesPerPixel,  planeCount,   marginLo,
                                 marginHi, guard,          contiguousPlanes, extraPerPixel};
    const std::size_t pixel = request.pixelBytes();
    const std::size_t rowBytes = (std::size_t(marginLo.x) + size.x + marginHi.x) * pixel;
    const std::size_t paddedHeight = std::size_t(marginLo.y) + size.y + marginHi.y;
    const std::size_t count = request.allocationCount();
    std::size_t needed[MaxPlanes] = {};
    std::size_t total = 0;
    // An empty size needs no bytes, guard rows included, so needed and total stay 0.
    if (size.x != 0 && size.y != 0) {
        for (std::size_t i = 0; i < count; ++i) {
            needed[i] = unalignedAllocationBytes(rowBytes, paddedHeight,
                                                 request.sharesOneAllocation() ? planeCount : 1, i + 1 == count,
                                                 guard);
            total += needed[i];
        }
    }
    // The host is not grown to make room: a request beyond its spare bytes fails.
    if (total > host->spareBytes())
        throw std::bad_alloc();
    // A host's planes and their spare tails must exist for every plane placed.
    for (std::size_t i = 0; i < count; ++i)
        if (!host->plane[i])
            throw std::bad_alloc();

    // The refusals above come before this first write, so they leave the earlier placement intact.
    // Slots past the last allocation end up null with 0 bytes requested.
    for (std::size_t i = 0; i < MaxPlanes; ++i) {
        plane[i] = nullptr;
        requested[i] = needed[i];
    }
    for (std::size_t i = 0; i < count; ++i) {
        // Stepping back by originOffset gives the start of the host's allocation. The new plane
        // begins behind the bytes the host requested for itself, then skips its own low margins.
        // With 4096 host bytes, rows of 312, margins of 2 and 3-byte pixels, it starts at 4096 +
        // 624 + 6 = 4726.
        std::uint8_t* hostStart = host->plane[i] - host->originOffset;
        plane[i] = hostStart + host->planeRequested(i) + std::size_t(marginLo.y) * rowBytes + marginLo.x * pixel;
    }
    setGeometry(size.y, bytesPerSample, samplesPerPixel, planeCount, marginLo, marginHi, guard, contiguousPlanes,
                rowBytes, extraPerPixel);
    storeMargins(marginLo, marginHi);
}

bool EndosymbiontPlane::hasHost() const
{
    return host != nullptr;
}

void EndosymbiontPlane::createInHost(BasePlanes* hostPlanes, PlaneLayout layout, Size2 size,
                                     const SampleRange& range, std::size_t pixelStride, std::size_t bytesPerSample,
                                     std::size_t channels, Margins2 marginLo, Margins2 marginHi, Origin2 origin)
{
    // Set first because recreateStorage reads it. It stays set if the placement then throws.
    host = hostPlanes;
    const DerivedGeometry geometry = deriveGeometry(layout, channels, pixelStride, bytesPerSample);
    // Placement uses contiguous planes and the default guard, so a size from bytesNeeded matches
    // only when asked for with the same two values.
    recreateStorage(size, bytesPerSample, geometry.samplesPerPixel, geometry.planeCount, marginLo, marginHi,
                    DefaultGuardBytes, true, geometry.extraPerPixel);
    fillView(layout, size, range, pixelStride, bytesPerSample, geometry.samplesPerPixel, geometry.planeCount, origin);
}

void EndosymbiontPlane::wrap(std::uint8_t* const* planeAddresses, std::size_t stride, std::size_t bytes,
                             PlaneLayout layout, Size2 size, const SampleRange& range, std::size_t pixelStride,
                             std::size_t bytesPerSample, std::size_t channels, bool contiguousPlanes)
{
    // Clears what an earlier placement left behind. The allocation slots stay null and the
    // capacities 0, as the wrapped memory is not this object's own.
    for (std::size_t i = 0; i < MaxPlanes; ++i) {
        plane[i] = nullptr;
        allocation[i] = nullptr;
        planeOffset[i] = 0;
        capacity[i] = 0;
        requested[i] = 0;
    }
    contiguous = contiguousPlanes;
    rowStride = stride;
    planeBytes = bytes;
    // Wrapped memory has no guard and no margins, so each given address is taken as the first
    // pixel of its plane.
    guardBytes = 0;
    originOffset = 0;
    endOffset = 0;
    storeMargins({0, 0}, {0, 0});
    const bool interleaved = layout == PlaneLayout::Interleaved;
    const std::size_t count = interleaved ? 1 : channels;
    // The slots are already cleared here, so a refused call leaves the plane set without planes.
    if (count >= MaxPlanes)
        throw SymbioticPlaneInvalidOperationError("KIR: attempt to wrap more planes than a plane set holds");
    // The caller's array must hold at least count addresses: one for interleaved pixels, otherwise
    // one per channel.
    for (std::size_t i = 0; i < count; ++i)
        plane[i] = planeAddresses[i];
    // Three interleaved channels become 3 samples per pixel in 1 plane, while three planar ones
    // become 1 sample per pixel in 3 planes.
    fillView(layout, size, range, pixelStride, bytesPerSample, interleaved ? channels : 1, interleaved ? 1 : channels,
             {0, 0});
}

} // namespace Velmora::KIR
