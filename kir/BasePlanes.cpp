/*
 * Gives a plane set its geometry and its own view, and leaves the memory itself to recreateStorage
 * in derived classes. create, resizeWith and allocate follow one order: storage first, then the
 * optional lock, then the view fields. setGeometry works out the row, plane and margin offsets.
 * Each entry of `plane` addresses the first pixel inside the margins, so the copy and fill methods
 * step back by originOffset to reach the start of a plane's buffer.
 */
#include "kir/BasePlanes.h"

#include "kir/KIRException.h"
#include "kir/TileIterator.h"

#include <cstring>

namespace Velmora::KIR {

// Planar puts each channel in a plane of its own and ignores pixelStride: 3 channels give {1, 3,
// 0}. Otherwise one plane holds all the channels, and what the stride has beyond them is extra: 3
// one-byte channels with a stride of 4 give {3, 1, 1}. A stride below the sample bytes gives 0
// extra, where the plain unsigned subtraction would wrap.
DerivedGeometry deriveGeometry(PlaneLayout layout, std::size_t channels, std::size_t pixelStride,
                               std::size_t bytesPerSample)
{
    if (layout == PlaneLayout::Planar)
        return {1, channels, 0};
    const std::size_t sampleBytes = bytesPerSample * channels;
    return {channels, 1, pixelStride > sampleBytes ? pixelStride - sampleBytes : 0};
}

BasePlanes::BasePlanes()
{
    // The view refers back to the set by address, so the set has to stay where it was built for as
    // long as the view is used.
    view.planes = this;
}

BasePlanes::~BasePlanes() = default;

std::unique_ptr<PlaneTileIteratorBase> BasePlanes::createTileIterator(const View& source, const Rect& region,
                                                                      std::int32_t planeIndex, std::uint32_t tileWidth,
                                                                      std::uint32_t tileHeight,
                                                                      std::uint32_t accessMode,
                                                                      PlaneLayout wantedLayout)
{
    return std::make_unique<KIRPlaneTileIterator>(source, region, planeIndex, tileWidth, tileHeight, accessMode,
                                                  wantedLayout);
}

// Judges by the geometry and not by the plane pointers. Both values start at zero, and a height of
// 0 without top and bottom margins also makes planeBytes 0, so such a set counts as invalid.
bool BasePlanes::isValid() const
{
    return rowStride != 0 && planeBytes != 0;
}

// Takes no layout, range or pixel stride and writes none into the view here; allocate is the path
// that sets them. The last argument of recreateStorage is 0, so pixels have no bytes beyond their
// samples.
void BasePlanes::create(Size2 size, std::size_t bytesPerSample, std::size_t samplesPerPixel, std::size_t planeCount,
                        bool lockIt, Margins2 marginLo, Margins2 marginHi, Origin2 origin)
{
    recreateStorage(size, bytesPerSample, samplesPerPixel, planeCount, marginLo, marginHi, DefaultGuardBytes, true, 0);
    // Locking comes after the storage is made because a locked set may refuse to be re-created, as
    // the recycled CPU kind does through canRecreate.
    if (lockIt)
        lock();
    view.width = size.x;
    view.height = size.y;
    view.originX = origin.x;
    view.originY = origin.y;
    view.parentX = view.parentY = view.rootX = view.rootY = 0;
    view.byteOffset = 0;
}

void BasePlanes::createLike(const View& source)
{
    createLikeSized(source, {source.width, source.height});
}

// Takes over the layout, range, origin, margins and lock state, but copies no pixels. A view
// without a plane set behind it gives empty margins and an unlocked result.
void BasePlanes::createLikeSized(const View& source, Size2 size)
{
    const BasePlanes* sourcePlanes = source.planes;
    const Margins2 lo = sourcePlanes ? sourcePlanes->marginLo() : Margins2{};
    const Margins2 hi = sourcePlanes ? sourcePlanes->marginHi() : Margins2{};
    const bool sourceLocked = sourcePlanes && sourcePlanes->isLocked();
    allocate(source.layout, size, source.range, source.pixelStride, source.bytesPerSample, source.channelCount(),
             sourceLocked, lo, hi, {source.originX, source.originY}, DefaultGuardBytes, true);
}

void BasePlanes::resize(Size2 size)
{
    resizeWith(size, isLocked(), {view.originX, view.originY}, marginLo(), marginHi());
}

void BasePlanes::resizeWith(Size2 size, bool lockIt, Origin2 origin, Margins2 marginLo, Margins2 marginHi)
{
    // Recovers the padding per pixel from the view so that it survives the resize: 3 samples of 4
    // bytes with a stride of 16 give 16 - 12 = 4. Planar views, and strides below the sample
    // bytes, give 0 and so avoid an unsigned wrap.
    const std::size_t sampleBytes = view.bytesPerSample * view.samplesPerPixel;
    const std::size_t extra = view.layout == PlaneLayout::Planar || view.pixelStride < sampleBytes
        ? 0
        : view.pixelStride - sampleBytes;
    recreateStorage(size, view.bytesPerSample, view.samplesPerPixel, view.planeCount, marginLo, marginHi,
                    DefaultGuardBytes, true, extra);
    if (lockIt)
        lock();
    view.width = size.x;
    view.height = size.y;
    view.originX = origin.x;
    view.originY = origin.y;
    view.parentX = view.parentY = view.rootX = view.rootY = 0;
    view.byteOffset = 0;
}

void BasePlanes::createFor(PlaneLayout layout, const View& source, Size2 size, bool lockIt, Margins2 marginLo,
                           Margins2 marginHi)
{
    const std::size_t channels = source.channelCount();
    std::size_t stride = source.pixelStride;
    // A stride is only meaningful within its own layout, so a change of layout computes it afresh
    // and drops padding. With 4 channels of 2 bytes, going to interleaved gives 8 and going to
    // planar gives 2. An unchanged layout keeps the source stride, padding included.
    if (layout != source.layout)
        stride = layout == PlaneLayout::Interleaved ? channels * source.bytesPerSample : source.bytesPerSample;
    allocate(layout, size, source.range, stride, source.bytesPerSample, channels, lockIt, marginLo, marginHi, {0, 0},
             DefaultGuardBytes, true);
}

void BasePlanes::allocate(PlaneLayout layout, Size2 size, const SampleRange& range, std::size_t pixelStride,
                          std::size_t bytesPerSample, std::size_t channels, bool lockIt, Margins2 marginLo,
                          Margins2 marginHi, Origin2 origin, std::size_t guard, bool contiguousPlanes)
{
    // The storage is sized from the samples plus the extra bytes, while the view receives
    // pixelStride itself. The two agree as long as an interleaved stride is at least the sample
    // bytes and a planar one equals bytesPerSample.
    const DerivedGeometry geometry = deriveGeometry(layout, channels, pixelStride, bytesPerSample);
    recreateStorage(size, bytesPerSample, geometry.samplesPerPixel, geometry.planeCount, marginLo, marginHi, guard,
                    contiguousPlanes, geometry.extraPerPixel);
    if (lockIt)
        lock();
    fillView(layout, size, range, pixelStride, bytesPerSample, geometry.samplesPerPixel, geometry.planeCount, origin);
}

void BasePlanes::createFrom(const View& source, bool includeMargins)
{
    createLike(source);
    view.copyPixels(source, includeMargins);
}

// Drops the plane pointers and recorded sizes but frees nothing: `allocation` is left alone, so
// giving the memory back is up to the class that drew it. Even with clearView the view keeps its
// layout, range and strides.
void BasePlanes::reset(bool clearView)
{
    for (std::size_t i = 0; i < MaxPlanes; ++i) {
        plane[i] = nullptr;
        capacity[i] = 0;
        requested[i] = 0;
    }
    if (clearView) {
        view.width = view.height = 0;
        view.parentX = view.parentY = view.rootX = view.rootY = 0;
        view.byteOffset = 0;
        view.originX = view.originY = 0;
    }
}

std::size_t BasePlanes::totalBytes() const
{
    return planeBytes * usedPlaneCount();
}

std::size_t BasePlanes::getPlaneBytes() const
{
    return planeBytes;
}

// A sum of 0 means that no per-plane capacity was recorded, and the size implied by the geometry
// stands in for it. requestedBytes falls back the same way, so spareBytes is 0 when neither was
// recorded.
std::size_t BasePlanes::capacityBytes() const
{
    std::size_t sum = 0;
    for (std::size_t value : capacity)
        sum += value;
    return sum != 0 ? sum : totalBytes();
}

std::size_t BasePlanes::requestedBytes() const
{
    std::size_t sum = 0;
    for (std::size_t value : requested)
        sum += value;
    return sum != 0 ? sum : totalBytes();
}

std::size_t BasePlanes::spareBytes() const
{
    // Unsigned, so it relies on the capacity being at least the request: 4096 held and 3000
    // requested leave 1096.
    return capacityBytes() - requestedBytes();
}

// An index past the array gives planeBytes instead of reading beyond it, as does a plane with no
// recorded capacity.
std::size_t BasePlanes::planeCapacity(std::size_t index) const
{
    return index < MaxPlanes && capacity[index] != 0 ? capacity[index] : planeBytes;
}

std::size_t BasePlanes::planeRequested(std::size_t index) const
{
    return index < MaxPlanes && requested[index] != 0 ? requested[index] : planeBytes;
}

// A plain set cannot be locked: lock and unlock do nothing here, and asking create for a lock has
// no effect unless a derived class overrides these three together.
bool BasePlanes::isLocked() const
{
    return false;
}

void BasePlanes::lock() {}

void BasePlanes::unlock() {}

void BasePlanes::setGeometry(std::uint32_t height, std::size_t bytesPerSample, std::size_t samplesPerPixel,
                             std::size_t planeCount, Margins2 marginLo, Margins2 marginHi, std::size_t guard,
                             bool contiguousPlanes, std::size_t stride, std::size_t extraPerPixel)
{
    rowStride = stride;
    // The first cast makes the whole sum size_t, so large margins and heights do not overflow 32
    // bits. Height 100 with margins of 2 above and below and a stride of 64 gives 104 * 64 = 6656.
    planeBytes = (std::size_t(marginLo.y) + marginHi.y + height) * rowStride;
    contiguous = contiguousPlanes;
    guardBytes = guard;
    const std::size_t pixel = extraPerPixel + bytesPerSample * samplesPerPixel;
    // Distance from the start of a plane's buffer to its first view pixel. With a stride of 64,
    // 4-byte pixels and a low margin of x 3, y 2 it is 2 * 64 + 3 * 4 = 140.
    originOffset = std::size_t(marginLo.y) * rowStride + std::size_t(marginLo.x) * pixel;
    endOffset = std::size_t(marginHi.y) * rowStride + std::size_t(marginHi.x) * pixel;
    // Only single-sample planes share one allocation; chaining others would
    // point outside their own allocations.
    if (contiguous && samplesPerPixel == 1 && plane[0]) {
        // plane[0] must already point at its first view pixel; adding planeBytes then lands on the
        // same pixel of the next plane. The loop stops before the last entry, which it leaves as
        // the null that ends the list.
        for (std::size_t i = 1; i < planeCount && i < MaxPlanes - 1; ++i)
            plane[i] = plane[i - 1] + planeBytes;
    }
}

void BasePlanes::copyPlanesFrom(const BasePlanes& other, bool includeMargins)
{
    const View& from = other.view;
    // Checked before a byte is written, so a mismatch in the views throws with the target
    // unchanged.
    if (from.width != view.width || from.height != view.height || from.bytesPerSample != view.bytesPerSample
        || from.pixelStride != view.pixelStride || from.planeCount != view.planeCount)
        throw MismatchedImageCopyPixelsError();
    const std::size_t planes = usedPlaneCount() < other.usedPlaneCount() ? usedPlaneCount() : other.usedPlaneCount();
    if (!includeMargins) {
        // Copying by rows lets the two sets differ in row stride and margins. The stride covers
        // bytes beyond the samples, so pixel padding is copied too.
        const std::size_t rowBytes = std::size_t(view.width) * view.pixelStride;
        for (std::size_t i = 0; i < planes; ++i)
            for (std::uint32_t y = 0; y < view.height; ++y)
                std::memcpy(view.rowAt(y, i), from.rowAt(y, i), rowBytes);
        return;
    }
    const bool sameMargins = marginLeft == other.marginLeft && marginTop == other.marginTop
        && marginRight == other.marginRight && marginBottom == other.marginBottom;
    // With equal heights and margins, equal planeBytes also means equal row strides, so one memcpy
    // per plane puts each pixel in its place.
    if (!hasMargins() || !other.hasMargins() || !sameMargins || planeBytes != other.planeBytes)
        throw MismatchedImageCopyPixelsError();
    for (std::size_t i = 0; i < planes; ++i)
        std::memcpy(plane[i] - originOffset, other.plane[i] - other.originOffset, planeBytes);
}

void BasePlanes::fillPlanes(std::uint8_t byte, bool includeMargins)
{
    if (!includeMargins) {
        view.fillBytes(byte);
        return;
    }
    // Overwrites the whole buffer of each plane, including the padding at the ends of rows.
    for (std::size_t i = 0; i < usedPlaneCount(); ++i)
        std::memset(plane[i] - originOffset, byte, planeBytes);
}

std::size_t BasePlanes::bytesNeededFor(PlaneLayout layout, const View& source, Size2 size, Margins2 marginLo,
                                       Margins2 marginHi) const
{
    return bytesNeeded(layout, size, source.pixelStride, source.bytesPerSample, source.channelCount(), marginLo,
                       marginHi, DefaultGuardBytes, true);
}

std::size_t BasePlanes::usedPlaneCount() const
{
    std::size_t count = 0;
    while (count < MaxPlanes && plane[count])
        ++count;
    return count;
}

void BasePlanes::storeMargins(Margins2 marginLo, Margins2 marginHi)
{
    marginLeft = marginLo.x;
    marginTop = marginLo.y;
    marginRight = marginHi.x;
    marginBottom = marginHi.y;
}

void BasePlanes::fillView(PlaneLayout layout, Size2 size, const SampleRange& range, std::size_t pixelStride,
                          std::size_t bytesPerSample, std::size_t samplesPerPixel, std::size_t planeCount,
                          Origin2 origin)
{
    view.layout = layout;
    view.range = range;
    view.planes = this;
    view.pixelStride = pixelStride;
    view.bytesPerSample = bytesPerSample;
    view.samplesPerPixel = samplesPerPixel;
    view.planeCount = planeCount;
    view.width = size.x;
    view.height = size.y;
    view.parentX = view.parentY = view.rootX = view.rootY = 0;
    view.byteOffset = 0;
    view.originX = origin.x;
    view.originY = origin.y;
}

} // namespace Velmora::KIR
