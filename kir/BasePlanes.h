// The abstract plane set: up to five planes of pixels with margins around
// them, and the set's own full view. One thread creates and re-creates a set;
// many threads may read and write disjoint pixels of it.
//
// The patch-match library is built against this layout: the fields, their
// order and the order of the virtual operations are part of its interface.
#pragma once

#include "kir/Geometry.h"
#include "kir/SampleRange.h"
#include "kir/View.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Velmora::KIR {

class PlaneTileIteratorBase;

class BasePlanes {
public:
    static constexpr std::size_t MaxPlanes = 6; // the list ends at the first null, so five are usable
    static constexpr std::size_t DefaultGuardBytes = 63;

    BasePlanes();
    BasePlanes(const BasePlanes&) = delete;
    BasePlanes& operator=(const BasePlanes&) = delete;

    virtual ~BasePlanes();
    virtual std::unique_ptr<PlaneTileIteratorBase> createTileIterator(const View& view, const Rect& region,
                                                                      std::int32_t planeIndex, std::uint32_t tileWidth,
                                                                      std::uint32_t tileHeight, std::uint32_t accessMode,
                                                                      PlaneLayout wantedLayout);
    virtual bool isValid() const;
    virtual std::size_t bytesNeeded(PlaneLayout layout, Size2 size, std::size_t pixelStride, std::size_t bytesPerSample,
                                    std::size_t channels, Margins2 marginLo, Margins2 marginHi, std::size_t guardBytes,
                                    bool contiguous) const = 0;
    virtual void create(Size2 size, std::size_t bytesPerSample, std::size_t samplesPerPixel, std::size_t planeCount,
                        bool lock, Margins2 marginLo, Margins2 marginHi, Origin2 origin);
    virtual void createLike(const View& view);
    virtual void createLikeSized(const View& view, Size2 size);
    virtual void resize(Size2 size);
    virtual void resizeWith(Size2 size, bool lock, Origin2 origin, Margins2 marginLo, Margins2 marginHi);
    virtual void createFor(PlaneLayout layout, const View& view, Size2 size, bool lock, Margins2 marginLo,
                           Margins2 marginHi);
    virtual void allocate(PlaneLayout layout, Size2 size, const SampleRange& range, std::size_t pixelStride,
                          std::size_t bytesPerSample, std::size_t channels, bool lock, Margins2 marginLo,
                          Margins2 marginHi, Origin2 origin, std::size_t guardBytes, bool contiguous);
    virtual void createFrom(const View& view, bool includeMargins);
    virtual void reset(bool clearView);
    virtual std::size_t totalBytes() const;
    virtual std::size_t getPlaneBytes() const;
    virtual std::size_t capacityBytes() const;
    virtual std::size_t requestedBytes() const;
    virtual std::size_t spareBytes() const;
    virtual std::size_t planeCapacity(std::size_t plane) const;
    virtual std::size_t planeRequested(std::size_t plane) const;
    virtual bool isLocked() const;
    virtual void lock();
    virtual void unlock();
    virtual void recreateStorage(Size2 size, std::size_t bytesPerSample, std::size_t samplesPerPixel,
                                 std::size_t planeCount, Margins2 marginLo, Margins2 marginHi, std::size_t guardBytes,
                                 bool contiguous, std::size_t extraPerPixel) = 0;
    virtual void setGeometry(std::uint32_t height, std::size_t bytesPerSample, std::size_t samplesPerPixel,
                             std::size_t planeCount, Margins2 marginLo, Margins2 marginHi, std::size_t guardBytes,
                             bool contiguous, std::size_t rowStride, std::size_t extraPerPixel);

    // Copies another set's pixels: the view rows, or the whole plane buffers
    // when both sets have the same non-empty margins.
    void copyPlanesFrom(const BasePlanes& other, bool includeMargins);
    void fillPlanes(std::uint8_t byte, bool includeMargins);
    std::size_t bytesNeededFor(PlaneLayout layout, const View& view, Size2 size, Margins2 marginLo,
                               Margins2 marginHi) const;

    // Planes in use: the entries of `plane` before the first null.
    std::size_t usedPlaneCount() const;
    bool hasMargins() const { return marginLeft != 0 || marginTop != 0 || marginBottom != 0; }
    Margins2 marginLo() const { return {marginLeft, marginTop}; }
    Margins2 marginHi() const { return {marginRight, marginBottom}; }

    std::uint8_t* plane[MaxPlanes] = {};
    std::uint8_t* allocation[MaxPlanes] = {};
    std::size_t planeOffset[MaxPlanes] = {};
    std::size_t guardBytes = 0;
    std::size_t rowStride = 0;
    std::size_t planeBytes = 0;
    bool contiguous = true;
    std::uint32_t marginLeft = 0;
    std::uint32_t marginTop = 0;
    std::uint32_t marginRight = 0;
    std::uint32_t marginBottom = 0;
    std::size_t originOffset = 0;
    std::size_t endOffset = 0;
    std::size_t capacity[MaxPlanes] = {};
    std::size_t requested[MaxPlanes] = {};
    std::size_t rowSlack = 0;
    View view;

protected:
    void storeMargins(Margins2 marginLo, Margins2 marginHi);
    // Fills the own view after the storage was (re)made.
    void fillView(PlaneLayout layout, Size2 size, const SampleRange& range, std::size_t pixelStride,
                  std::size_t bytesPerSample, std::size_t samplesPerPixel, std::size_t planeCount, Origin2 origin);
};

static_assert(sizeof(BasePlanes) == 440, "BasePlanes is shared with the patch-match library");

// The samples per pixel, plane count and bytes per pixel beyond the samples
// that a layout gives a channel count.
struct DerivedGeometry {
    std::size_t samplesPerPixel;
    std::size_t planeCount;
    std::size_t extraPerPixel;
};
DerivedGeometry deriveGeometry(PlaneLayout layout, std::size_t channels, std::size_t pixelStride,
                               std::size_t bytesPerSample);

} // namespace Velmora::KIR
