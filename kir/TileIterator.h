// Walks a rectangle of a view in tiles, left to right then top to bottom,
// and hands each tile out as an address with a row stride and as a plane set
// of its own; tiles in another layout than the view's are copied into a
// conversion buffer and back. An iterator belongs to one thread.
#pragma once

#include "kir/CPUAlignedPlanes.h"
#include "kir/EndosymbiontPlane.h"
#include "kir/Geometry.h"
#include "kir/View.h"

#include <cstdint>

namespace Velmora::KIR {

class TileBase {
public:
    virtual ~TileBase();

    std::uint8_t* data = nullptr; // first pixel of the tile in the plane addressed
    std::size_t rowStride = 0;    // bytes between the rows that `data` starts
    Rect rect;                    // in the view's coordinates
    bool writeBack = false;       // obtained for writing
};

class PlaneTileIteratorBase {
public:
    static constexpr std::uint32_t WriteBack = 1;

    PlaneTileIteratorBase(const Rect& region, std::int32_t planeIndex, std::uint32_t tileWidth,
                          std::uint32_t tileHeight, std::uint32_t accessMode, PlaneLayout wantedLayout);
    PlaneTileIteratorBase(const PlaneTileIteratorBase&) = delete;
    PlaneTileIteratorBase& operator=(const PlaneTileIteratorBase&) = delete;

    virtual ~PlaneTileIteratorBase();
    virtual bool needsConversion() const;
    virtual bool obtain() = 0;
    virtual bool isDone() const;
    virtual bool isLastTile() const;
    virtual bool obtainIfAny();
    virtual bool release() = 0;
    virtual void advance(std::int32_t dx, std::int32_t dy);
    virtual void next();
    virtual EndosymbiontPlane& tilePlanes();
    virtual TileBase& tile();
    virtual std::size_t pixelStride() const;
    virtual std::size_t bytesPerSample() const = 0;
    virtual std::size_t channelCount() const = 0;
    virtual SampleRange sampleRange() const = 0;

protected:
    // Sizes the first tile; subclasses call it once their view is known.
    void start(std::uint32_t maxWidth, std::uint32_t maxHeight);
    void prepareTile();

    TileBase m_tile;
    Rect m_region;
    std::int64_t m_planeIndex;
    std::uint32_t m_tileWidth;
    std::uint32_t m_tileHeight;
    std::uint32_t m_accessMode;
    PlaneLayout m_wantedLayout;
    EndosymbiontPlane m_tilePlanes;
    CPUAlignedPlanes m_conversionPlanes{64};
};

class KIRPlaneTileIterator : public PlaneTileIteratorBase {
public:
    // PlaneTileIteratorError for an inverted region. `view` must outlive the iterator.
    KIRPlaneTileIterator(const View& view, const Rect& region, std::int32_t planeIndex, std::uint32_t tileWidth,
                         std::uint32_t tileHeight, std::uint32_t accessMode, PlaneLayout wantedLayout);
    ~KIRPlaneTileIterator() override;

    bool needsConversion() const override;
    bool obtain() override;
    bool release() override;
    std::size_t bytesPerSample() const override;
    std::size_t channelCount() const override;
    SampleRange sampleRange() const override;

private:
    void wrapInPlace();

    const View& m_view;
};

} // namespace Velmora::KIR
