#include "kir/View.h"

#include "kir/BasePlanes.h"
#include "kir/ColorSpace.h"
#include "kir/KIRException.h"
#include "kir/PixelReplication.h"
#include "kir/TileIterator.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstring>
#include <utility>

namespace Velmora::KIR {

namespace {

std::ptrdiff_t signedStride(std::size_t stride)
{
    return static_cast<std::ptrdiff_t>(stride);
}

} // namespace

std::uint8_t* View::pixelAddress(std::int32_t x, std::int32_t y, std::size_t index) const
{
    return planes->plane[index] + byteOffset + std::ptrdiff_t(y - originY) * signedStride(planes->rowStride)
        + std::ptrdiff_t(x - originX) * signedStride(pixelStride);
}

std::uint8_t* View::rowAddress(std::int32_t y, std::size_t index) const
{
    return planes->plane[index] + byteOffset + std::ptrdiff_t(y - originY) * signedStride(planes->rowStride);
}

std::uint8_t* View::marginCorner(std::size_t index) const
{
    return planes->plane[index] - planes->originOffset + byteOffset;
}

std::uint8_t* View::rowAt(std::size_t index, std::size_t planeIndex) const
{
    return planes->plane[planeIndex] + byteOffset + index * planes->rowStride;
}

std::int32_t View::colorSpace() const
{
    std::int32_t model = 0;
    if (layout == PlaneLayout::Interleaved) {
        switch (samplesPerPixel) {
        case 1: model = ColorModelLuminance; break;
        case 3: model = ColorModelRGB; break;
        case 4: model = ColorModelCMYK; break;
        default: return -1;
        }
    } else if (layout != PlaneLayout::Planar) {
        return -1;
    }
    const std::int32_t channels = model == ColorModelLuminance ? 1 : model == ColorModelRGB ? 3 : 4;
    std::int32_t depth = 0;
    switch (bytesPerSample) {
    case 1: depth = 8; break;
    case 2:
        depth = 16;
        if (layout == PlaneLayout::Interleaved && (range.maxValue & 0xFFFF) == 0x8000)
            depth |= ColorSpaceFlagPsRange;
        break;
    case 4: depth = 32 | ColorSpaceFlagFloat; break;
    default: return -1;
    }
    return depth | (model << 7) | (channels << 10);
}

void View::copyPixels(const View& source, bool includeMargins)
{
    if (width != source.width || height != source.height || bytesPerSample != source.bytesPerSample
        || pixelStride != source.pixelStride || planeCount != source.planeCount)
        throw MismatchedImageCopyPixelsError();

    if (layout != source.layout) {
        // Sample by sample on the calling thread; margins are not copied.
        if (source.layout == PlaneLayout::Planar) {
            for (std::uint32_t y = 0; y < height; ++y) {
                const std::uint8_t* from = source.rowAt(y, 0);
                std::uint8_t* to = rowAt(y, 0);
                for (std::uint32_t x = 0; x < width; ++x, from += source.bytesPerSample, to += pixelStride)
                    for (std::size_t k = 0; k < samplesPerPixel; ++k)
                        std::memcpy(to + k * bytesPerSample, from + k * source.planes->planeBytes, bytesPerSample);
            }
        } else {
            for (std::uint32_t y = 0; y < height; ++y) {
                const std::uint8_t* from = source.rowAt(y, 0);
                std::uint8_t* to = rowAt(y, 0);
                for (std::uint32_t x = 0; x < width; ++x, from += source.pixelStride, to += bytesPerSample)
                    for (std::size_t k = 0; k < planeCount; ++k)
                        std::memcpy(to + k * planes->planeBytes, from + k * source.bytesPerSample, bytesPerSample);
            }
        }
        return;
    }

    const std::size_t rowBytes = std::size_t(width) * pixelStride;
    for (std::size_t i = 0; i < planeCount; ++i) {
        tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, height), [&](const tbb::blocked_range<std::uint32_t>& rows) {
            for (std::uint32_t y = rows.begin(); y != rows.end(); ++y)
                std::memcpy(rowAt(y, i), source.rowAt(y, i), rowBytes);
        });
    }

    if (!includeMargins)
        return;
    const BasePlanes& from = *source.planes;
    const BasePlanes& to = *planes;
    const bool sameMargins = from.marginLeft == to.marginLeft && from.marginTop == to.marginTop
        && from.marginRight == to.marginRight && from.marginBottom == to.marginBottom;
    if (!from.hasMargins() || !to.hasMargins() || !sameMargins || source.layout == PlaneLayout::Planar)
        throw MismatchedImageCopyPixelsError();
    fillMargins(source.marginCorner(0));
}

void View::fillBytes(std::uint8_t byte)
{
    const std::size_t rowBytes = std::size_t(width) * pixelStride;
    for (std::size_t i = 0; i < planeCount; ++i)
        for (std::uint32_t y = 0; y < height; ++y)
            std::memset(rowAt(y, i), byte, rowBytes);
}

void View::fillChannelBytes(std::uint8_t byte, std::size_t channel)
{
    if (layout == PlaneLayout::Planar) {
        if (channel >= planeCount)
            return;
        for (std::uint32_t y = 0; y < height; ++y)
            std::memset(rowAt(y, channel), byte, std::size_t(width) * pixelStride);
        return;
    }
    if (channel >= samplesPerPixel)
        return;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* pixel = rowAt(y, 0) + channel * bytesPerSample;
        for (std::uint32_t x = 0; x < width; ++x, pixel += pixelStride)
            std::memset(pixel, byte, bytesPerSample);
    }
}

void View::fillPixels(const void* pixel)
{
    const bool planar = layout == PlaneLayout::Planar;
    const std::size_t samples = planar ? 1 : samplesPerPixel;
    const std::size_t bytes = planar ? bytesPerSample : pixelStride;
    for (std::size_t i = 0; i < planeCount; ++i)
        for (std::uint32_t y = 0; y < height; ++y)
            replicatePixel(rowAt(y, i), pixel, width, samples, bytesPerSample, bytes);
}

template <bool Extend>
void View::writeMargins(const void* pixel)
{
    const BasePlanes& set = *planes;
    const bool planar = layout == PlaneLayout::Planar;
    const std::size_t n = planar ? bytesPerSample : pixelStride;
    const std::size_t samples = planar ? 1 : samplesPerPixel;
    const std::size_t stride = set.rowStride;
    const std::size_t viewRowBytes = std::size_t(width) * n;
    // Extending needs pixels to repeat.
    if (Extend && (width == 0 || height == 0))
        return;
    const std::size_t rows = std::size_t(set.marginTop) + height + set.marginBottom;
    for (std::size_t i = 0; i < planeCount; ++i) {
        std::uint8_t* corner = marginCorner(i);
        std::uint8_t* first = corner + std::size_t(set.marginTop) * stride + std::size_t(set.marginLeft) * n;
        std::uint8_t* last = first + std::size_t(height - (height ? 1 : 0)) * stride;
        for (std::size_t r = 0; r < set.marginTop; ++r) {
            std::uint8_t* row = corner + r * stride + std::size_t(set.marginLeft) * n;
            if (Extend)
                std::memcpy(row, first, viewRowBytes);
            else
                replicatePixel(row, pixel, width, samples, bytesPerSample, n);
        }
        for (std::size_t r = 0; r < set.marginBottom; ++r) {
            std::uint8_t* row = first + (std::size_t(height) + r) * stride;
            if (Extend)
                std::memcpy(row, last, viewRowBytes);
            else
                replicatePixel(row, pixel, width, samples, bytesPerSample, n);
        }
        for (std::size_t r = 0; r < rows; ++r) {
            std::uint8_t* row = corner + r * stride;
            std::uint8_t* right = row + (std::size_t(set.marginLeft) + width) * n;
            if (Extend) {
                replicatePixel(row, row + std::size_t(set.marginLeft) * n, set.marginLeft, samples, bytesPerSample, n);
                replicatePixel(right, right - n, set.marginRight, samples, bytesPerSample, n);
            } else {
                replicatePixel(row, pixel, set.marginLeft, samples, bytesPerSample, n);
                replicatePixel(right, pixel, set.marginRight, samples, bytesPerSample, n);
            }
        }
    }
}

void View::fillMargins(const void* pixel)
{
    writeMargins<false>(pixel);
}

void View::extendMargins()
{
    writeMargins<true>(nullptr);
}

bool View::marginsEqual(const void* pixel) const
{
    const BasePlanes& set = *planes;
    const bool planar = layout == PlaneLayout::Planar;
    const std::size_t n = planar ? bytesPerSample : pixelStride;
    const std::size_t stride = set.rowStride;
    const auto matches = [&](const std::uint8_t* from, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k, from += n)
            if (std::memcmp(from, pixel, n) != 0)
                return false;
        return true;
    };
    const std::size_t rows = std::size_t(set.marginTop) + height + set.marginBottom;
    for (std::size_t i = 0; i < planeCount; ++i) {
        const std::uint8_t* corner = marginCorner(i);
        const std::uint8_t* first = corner + std::size_t(set.marginTop) * stride + std::size_t(set.marginLeft) * n;
        for (std::size_t r = 0; r < set.marginTop; ++r)
            if (!matches(corner + r * stride + std::size_t(set.marginLeft) * n, width))
                return false;
        for (std::size_t r = 0; r < set.marginBottom; ++r)
            if (!matches(first + (std::size_t(height) + r) * stride, width))
                return false;
        for (std::size_t r = 0; r < rows; ++r) {
            const std::uint8_t* row = corner + r * stride;
            if (!matches(row, set.marginLeft)
                || !matches(row + (std::size_t(set.marginLeft) + width) * n, set.marginRight))
                return false;
        }
    }
    return true;
}

void View::readColumn(std::int32_t x, void* out) const
{
    auto* to = static_cast<std::uint8_t*>(out);
    for (std::uint32_t y = 0; y < height; ++y, to += pixelStride)
        std::memcpy(to, pixelAddress(x, originY + std::int32_t(y), 0), pixelStride);
}

bool View::isEmbeddedView() const
{
    return planes && &planes->view == this;
}

void View::swap(View& other)
{
    const bool keepPlanes = isEmbeddedView() || other.isEmbeddedView();
    BasePlanes* mine = planes;
    BasePlanes* theirs = other.planes;
    std::swap(*this, other);
    if (keepPlanes) {
        planes = mine;
        other.planes = theirs;
    }
}

bool View::isUniform(const void* pixel) const
{
    const std::size_t bytes = samplesPerPixel * bytesPerSample;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* from = rowAt(y, 0);
        for (std::uint32_t x = 0; x < width; ++x, from += pixelStride)
            if (std::memcmp(from, pixel, bytes) != 0)
                return false;
    }
    return true;
}

bool View::equals(const View& other, bool inverted, const View* mask, std::uint8_t maskValue) const
{
    if (byteOffset != other.byteOffset || width != other.width || height != other.height)
        return false;
    const std::size_t bytes = samplesPerPixel * bytesPerSample;
    const std::uint8_t flip = inverted ? 0xFF : 0x00;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* mine = rowAt(y, 0);
        const std::uint8_t* theirs = other.rowAt(y, 0);
        const std::uint8_t* masked = mask ? mask->rowAt(y, 0) : nullptr;
        for (std::uint32_t x = 0; x < width; ++x, mine += pixelStride, theirs += other.pixelStride) {
            if (masked && masked[std::size_t(x) * mask->pixelStride] != maskValue)
                continue;
            for (std::size_t k = 0; k < bytes; ++k)
                if (mine[k] != std::uint8_t(theirs[k] ^ flip))
                    return false;
        }
    }
    return true;
}

View View::subView(const Rect& rect) const
{
    if (rect.x0 >= rect.x1 && rect.y0 >= rect.y1)
        return *this;
    if (rect.x0 < 0 || rect.y0 < 0 || rect.x1 > std::int64_t(width) || rect.y1 > std::int64_t(height)
        || rect.x1 < rect.x0 || rect.y1 < rect.y0)
        throw SubViewResetError();
    View result = *this;
    result.width = std::uint32_t(rect.x1 - rect.x0);
    result.height = std::uint32_t(rect.y1 - rect.y0);
    result.parentX = rect.x0;
    result.parentY = rect.y0;
    result.rootX = rootX + rect.x0;
    result.rootY = rootY + rect.y0;
    result.byteOffset = byteOffset + std::int64_t(rect.y0) * std::int64_t(planes->rowStride)
        + std::int64_t(rect.x0) * std::int64_t(pixelStride);
    result.originX = 0;
    result.originY = 0;
    return result;
}

void View::resetToSubView(const Rect& rect, BasePlanes& storage)
{
    if (rect.x0 >= rect.x1 && rect.y0 >= rect.y1)
        return;
    if (rect.x0 == 0 && rect.y0 == 0 && rect.x1 == std::int64_t(width) && rect.y1 == std::int64_t(height))
        return;
    // Negative extents would wrap into huge sizes.
    const Size2 size{rect.x1 > rect.x0 ? std::uint32_t(rect.x1 - rect.x0) : 0u,
                     rect.y1 > rect.y0 ? std::uint32_t(rect.y1 - rect.y0) : 0u};
    storage.createFor(layout, *this, size, planes->isLocked(), planes->marginLo(), planes->marginHi());
    if (rect.x0 < 0 || rect.y0 < 0 || rect.x1 > std::int64_t(width) || rect.y1 > std::int64_t(height)
        || rect.x1 < rect.x0 || rect.y1 < rect.y0)
        throw SubViewResetError();
    storage.view.copyPixels(subView(rect), false);
    *this = storage.view;
}

std::unique_ptr<PlaneTileIteratorBase> View::createTileIterator(const Rect& region, std::int32_t planeIndex,
                                                                std::uint32_t tileWidth, std::uint32_t tileHeight,
                                                                std::uint32_t accessMode,
                                                                PlaneLayout wantedLayout) const
{
    return planes->createTileIterator(*this, region, planeIndex, tileWidth, tileHeight, accessMode, wantedLayout);
}

} // namespace Velmora::KIR
