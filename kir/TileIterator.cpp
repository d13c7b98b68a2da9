#include "kir/TileIterator.h"

#include "kir/KIRException.h"

#include <algorithm>

namespace Velmora::KIR {

TileBase::~TileBase() = default;

PlaneTileIteratorBase::PlaneTileIteratorBase(const Rect& region, std::int32_t planeIndex, std::uint32_t tileWidth,
                                             std::uint32_t tileHeight, std::uint32_t accessMode,
                                             PlaneLayout wantedLayout)
    : m_region(region)
    , m_planeIndex(planeIndex)
    , m_tileWidth(tileWidth)
    , m_tileHeight(tileHeight)
    , m_accessMode(accessMode)
    , m_wantedLayout(wantedLayout)
{
    if (region.x0 > region.x1 || region.y0 > region.y1)
        throw PlaneTileIteratorError();
}

PlaneTileIteratorBase::~PlaneTileIteratorBase() = default;

void PlaneTileIteratorBase::start(std::uint32_t maxWidth, std::uint32_t maxHeight)
{
    if (m_region.y0 == m_region.y1 || m_region.x0 == m_region.x1)
        return;
    const auto regionWidth = std::uint32_t(m_region.x1 - m_region.x0);
    const auto regionHeight = std::uint32_t(m_region.y1 - m_region.y0);
    if (m_tileWidth == 0)
        m_tileWidth = regionWidth;
    if (m_tileHeight == 0)
        m_tileHeight = regionHeight;
    m_tileWidth = std::min({m_tileWidth, regionWidth, maxWidth});
    m_tileHeight = std::min({m_tileHeight, regionHeight, maxHeight});
    m_tile.rect = {m_region.x0, m_region.y0, m_region.x0 + std::int32_t(m_tileWidth),
                   m_region.y0 + std::int32_t(m_tileHeight)};
    prepareTile();
}

void PlaneTileIteratorBase::prepareTile()
{
    if (!needsConversion())
        return;
    const Size2 size{std::uint32_t(m_tile.rect.x1 - m_tile.rect.x0), std::uint32_t(m_tile.rect.y1 - m_tile.rect.y0)};
    m_conversionPlanes.allocate(m_wantedLayout, size, sampleRange(), pixelStride(), bytesPerSample(), channelCount(),
                                false, {0, 0}, {0, 0}, {0, 0}, BasePlanes::DefaultGuardBytes, true);
}

bool PlaneTileIteratorBase::needsConversion() const
{
    return false;
}

bool PlaneTileIteratorBase::isDone() const
{
    const Rect& r = m_tile.rect;
    return r.y0 >= m_region.y1 || r.x1 < r.x0 || r.y1 < r.y0 || (r.x0 == r.x1 && r.y0 == r.y1);
}

bool PlaneTileIteratorBase::isLastTile() const
{
    return m_tile.rect.x1 == m_region.x1 && m_tile.rect.y1 == m_region.y1;
}

bool PlaneTileIteratorBase::obtainIfAny()
{
    return isDone() ? false : obtain();
}

void PlaneTileIteratorBase::advance(std::int32_t dx, std::int32_t dy)
{
    release();
    Rect& r = m_tile.rect;
    r.x0 = std::clamp(r.x0 + dx, m_region.x0, m_region.x1);
    r.x1 = std::clamp(r.x1 + dx, m_region.x0, m_region.x1);
    if (r.x0 >= m_region.x1) {
        r.x0 = m_region.x0;
        r.x1 = m_region.x0 + std::int32_t(m_tileWidth);
        r.y0 = std::clamp(r.y0 + dy, m_region.y0, m_region.y1);
        r.y1 = std::clamp(r.y1 + dy, m_region.y0, m_region.y1);
    }
    prepareTile();
}

void PlaneTileIteratorBase::next()
{
    release();
    Rect& r = m_tile.rect;
    const auto width = std::int32_t(m_tileWidth);
    const auto height = std::int32_t(m_tileHeight);
    r.x0 = std::min(r.x0 + width, m_region.x1);
    r.x1 = std::min(r.x1 + width, m_region.x1);
    if (r.x0 >= m_region.x1) {
        r.x0 = m_region.x0;
        r.x1 = m_region.x0 + width;
        r.y0 = std::min(r.y0 + height, m_region.y1);
        r.y1 = std::min(r.y1 + height, m_region.y1);
    }
    prepareTile();
}

EndosymbiontPlane& PlaneTileIteratorBase::tilePlanes()
{
    return m_tilePlanes;
}

TileBase& PlaneTileIteratorBase::tile()
{
    return m_tile;
}

std::size_t PlaneTileIteratorBase::pixelStride() const
{
    return m_wantedLayout != PlaneLayout::Interleaved ? bytesPerSample() : channelCount() * bytesPerSample();
}

KIRPlaneTileIterator::KIRPlaneTileIterator(const View& view, const Rect& region, std::int32_t planeIndex,
                                           std::uint32_t tileWidth, std::uint32_t tileHeight,
                                           std::uint32_t accessMode, PlaneLayout wantedLayout)
    : PlaneTileIteratorBase(region, planeIndex, tileWidth, tileHeight, accessMode, wantedLayout)
    , m_view(view)
{
    m_tile.rowStride = view.planes->rowStride;
    start(view.width, view.height);
}

KIRPlaneTileIterator::~KIRPlaneTileIterator() = default;

bool KIRPlaneTileIterator::needsConversion() const
{
    return m_view.layout != m_wantedLayout;
}

void KIRPlaneTileIterator::wrapInPlace()
{
    const BasePlanes& viewed = *m_view.planes;
    const Rect& r = m_tile.rect;
    const bool interleaved = m_view.layout == PlaneLayout::Interleaved;
    const std::size_t channels = interleaved ? m_view.samplesPerPixel : m_view.planeCount;
    // Every plane of a planar view at the tile's position, so tilePlanes
    // presents all of its channels.
    std::uint8_t* addresses[BasePlanes::MaxPlanes] = {};
    for (std::size_t i = 0; i < m_view.planeCount && i < BasePlanes::MaxPlanes - 1; ++i)
        addresses[i] = m_view.pixelAddress(r.x0, r.y0, i);
    m_tile.data = m_view.pixelAddress(r.x0, r.y0, std::size_t(m_planeIndex));
    if (interleaved)
        addresses[0] = m_tile.data;
    m_tile.rowStride = viewed.rowStride;
    m_tilePlanes.wrap(addresses, viewed.rowStride, viewed.planeBytes, m_view.layout,
                      {std::uint32_t(r.x1 - r.x0), std::uint32_t(r.y1 - r.y0)}, m_view.range, m_view.pixelStride,
                      m_view.bytesPerSample, channels, viewed.contiguous);
}

bool KIRPlaneTileIterator::obtain()
{
    wrapInPlace();
    if (needsConversion()) {
        View& buffer = m_conversionPlanes.view;
        buffer.copyPixels(m_tilePlanes.view, false);
        const std::size_t plane = m_wantedLayout == PlaneLayout::Planar ? std::size_t(m_planeIndex) : 0;
        m_tile.data = m_conversionPlanes.plane[plane];
        // The buffer's rows are spaced by its own stride, not the view's.
        m_tile.rowStride = m_conversionPlanes.rowStride;
        std::uint8_t* addresses[BasePlanes::MaxPlanes] = {};
        for (std::size_t i = 0; i < buffer.planeCount && i < BasePlanes::MaxPlanes - 1; ++i)
            addresses[i] = m_conversionPlanes.plane[i];
        m_tilePlanes.wrap(addresses, m_conversionPlanes.rowStride, m_conversionPlanes.planeBytes, buffer.layout,
                          {buffer.width, buffer.height}, buffer.range, buffer.pixelStride, buffer.bytesPerSample,
                          buffer.channelCount(), m_conversionPlanes.contiguous);
    }
    m_tile.writeBack = m_accessMode == WriteBack;
    return true;
}

bool KIRPlaneTileIterator::release()
{
    if (needsConversion() && m_tile.writeBack) {
        const Rect& r = m_tile.rect;
        View target = m_view.subView({r.x0 - m_view.originX, r.y0 - m_view.originY, r.x1 - m_view.originX,
                                      r.y1 - m_view.originY});
        target.copyPixels(m_tilePlanes.view, false);
    }
    m_tile.writeBack = false;
    return true;
}

std::size_t KIRPlaneTileIterator::bytesPerSample() const
{
    return m_view.bytesPerSample;
}

std::size_t KIRPlaneTileIterator::channelCount() const
{
    return m_view.samplesPerPixel * m_view.planeCount;
}

SampleRange KIRPlaneTileIterator::sampleRange() const
{
    return m_view.range;
}

} // namespace Velmora::KIR
