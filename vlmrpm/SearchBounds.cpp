/*
 * Turns a hole's box into one margin for all four sides, then clips each edge to the mask
 * separately.
 */
#include "vlmrpm/SearchBounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Velmora::PM {

KIR::Rect ProposeSearchBounds(const KIR::Point2<unsigned int>& maskSize, const KIR::Rect& holeBounds, float cropFactor)
{
    if (holeBounds.x1 <= holeBounds.x0 || holeBounds.y1 <= holeBounds.y0)
        return {};
    const std::int64_t side = std::max<std::int64_t>(std::int64_t(holeBounds.x1) - holeBounds.x0,
                                                     std::int64_t(holeBounds.y1) - holeBounds.y0);
    // A 100 x 40 hole with factor 2 gets ceil(100 * 1 / 2) = 50; a NaN or infinite factor ends at
    // the minimum margin.
    double grow = std::isfinite(cropFactor) ? std::ceil(double(side) * (double(cropFactor) - 1.0) / 2.0) : 0.0;
    // The upper limit keeps a huge factor within what the integer conversion can hold.
    grow = std::clamp(grow, double(MinimumSearchMargin), double(1 << 30));
    const auto margin = std::int64_t(grow);
    const auto clampTo = [](std::int64_t value, std::uint32_t limit) {
        return std::int32_t(std::clamp<std::int64_t>(value, 0, std::min<std::int64_t>(limit, INT32_MAX)));
    };
    KIR::Rect bounds;
    // Clamping preserves order, so a box wholly outside the mask collapses to zero width or height
    // at its edge.
    bounds.x0 = clampTo(std::int64_t(holeBounds.x0) - margin, maskSize.x);
    bounds.y0 = clampTo(std::int64_t(holeBounds.y0) - margin, maskSize.y);
    bounds.x1 = clampTo(std::int64_t(holeBounds.x1) + margin, maskSize.x);
    bounds.y1 = clampTo(std::int64_t(holeBounds.y1) + margin, maskSize.y);
    return bounds;
}

} // namespace Velmora::PM
