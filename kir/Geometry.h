// The small geometry records of the planar image library: pairs, rectangles
// and the plane layout, shared with the patch-match library.
#pragma once

#include <cstdint>

namespace Velmora::KIR {

template <typename T>
struct Point2 {
    T x = 0;
    T y = 0;
};

// x1 and y1 are exclusive.
struct Rect {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
};

enum class PlaneLayout : std::uint32_t {
    Interleaved = 1, // all channels of a pixel side by side in one plane
    Planar = 2,      // one plane per channel
};

using Size2 = Point2<std::uint32_t>;
using Margins2 = Point2<std::uint32_t>;
using Origin2 = Point2<std::int32_t>;

} // namespace Velmora::KIR
