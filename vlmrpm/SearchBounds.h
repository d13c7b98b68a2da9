// The rectangle a synthesis needs to see around a hole.
#pragma once

#include "kir/Geometry.h"

namespace Velmora::PM {

// The hole's box grown on every side by (cropFactor - 1) / 2 of its larger
// side, and by at least MinimumMargin pixels, inside the mask. An empty box
// gives (0, 0, 0, 0). x0 <= x1 and y0 <= y1 always hold.
KIR::Rect ProposeSearchBounds(const KIR::Point2<unsigned int>& maskSize, const KIR::Rect& holeBounds, float cropFactor);

constexpr int MinimumSearchMargin = 16;

} // namespace Velmora::PM
