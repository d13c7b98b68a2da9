// A window on the pixels of one plane set: the record every image operation
// of the library takes. A view owns no memory; copying one is cheap.
#pragma once

#include "kir/Geometry.h"
#include "kir/SampleRange.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Velmora::KIR {

class BasePlanes;
class PlaneTileIteratorBase;

struct View {
    PlaneLayout layout = PlaneLayout::Interleaved;
    SampleRange range;
    BasePlanes* planes = nullptr; // not owned
    std::size_t pixelStride = 0;
    std::size_t bytesPerSample = 0;
    std::size_t samplesPerPixel = 0; // the channel count when interleaved, 1 when planar
    std::size_t planeCount = 0;      // 1 when interleaved, the channel count when planar
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t parentX = 0;
    std::int32_t parentY = 0;
    std::int32_t rootX = 0;
    std::int32_t rootY = 0;
    std::int64_t byteOffset = 0; // from each plane's pixel (0, 0) to this view's first pixel
    std::int32_t originX = 0;    // coordinate of the first column
    std::int32_t originY = 0;    // coordinate of the first row

    std::size_t channelCount() const { return samplesPerPixel * planeCount; }

    // Addressing, in the view's own coordinates (through its origin).
    std::uint8_t* pixelAddress(std::int32_t x, std::int32_t y, std::size_t plane) const;
    std::uint8_t* rowAddress(std::int32_t y, std::size_t plane) const;
    // The allocation start of a plane shifted by this view's offset.
    std::uint8_t* marginCorner(std::size_t plane) const;
    // Row `index` counted from the view's first row, regardless of the origin.
    std::uint8_t* rowAt(std::size_t index, std::size_t plane) const;
    // The colour-space code of the view's format, or -1 when none fits.
    std::int32_t colorSpace() const;

    // Copies and fills.
    void copyPixels(const View& source, bool includeMargins);
    void fillBytes(std::uint8_t byte);
    void fillChannelBytes(std::uint8_t byte, std::size_t channel);
    void fillPixels(const void* pixel);
    void fillMargins(const void* pixel);
    void extendMargins();
    void readColumn(std::int32_t x, void* out) const;
    void swap(View& other);

    // Comparisons (plane 0 only).
    bool isUniform(const void* pixel) const;
    bool equals(const View& other, bool inverted = false, const View* mask = nullptr,
                std::uint8_t maskValue = 0) const;
    bool marginsEqual(const void* pixel) const;

    // Sub-views, in pixel indices (0 = first column or row).
    View subView(const Rect& rect) const;
    void resetToSubView(const Rect& rect, BasePlanes& storage);

    std::unique_ptr<PlaneTileIteratorBase> createTileIterator(const Rect& region, std::int32_t planeIndex,
                                                              std::uint32_t tileWidth, std::uint32_t tileHeight,
                                                              std::uint32_t accessMode, PlaneLayout wantedLayout) const;

private:
    bool isEmbeddedView() const;
    template <bool Extend>
    void writeMargins(const void* pixel);
};

static_assert(sizeof(View) == 120, "View is shared with the patch-match library");
static_assert(offsetof(View, range) == 8 && offsetof(View, planes) == 40 && offsetof(View, pixelStride) == 48
                  && offsetof(View, width) == 80 && offsetof(View, parentX) == 88 && offsetof(View, rootX) == 96
                  && offsetof(View, byteOffset) == 104 && offsetof(View, originX) == 112,
              "View field offsets are shared with the patch-match library");

} // namespace Velmora::KIR
