// An axis-aligned box: minimum and maximum corner and a validity flag; an
// invalid box extended by a point becomes that point.
#pragma once

#include <algorithm>
#include <array>

namespace Tev::SceneGraph {

struct BoundingBox {
    std::array<float, 3> minimum{0.f, 0.f, 0.f};
    std::array<float, 3> maximum{0.f, 0.f, 0.f};
    bool valid = false;

    bool isValid() const { return valid; }

    void extend(const std::array<float, 3>& point)
    {
        if (!valid) {
            minimum = point;
            maximum = point;
            valid = true;
            return;
        }
        for (std::size_t axis = 0; axis < 3; ++axis) {
            minimum[axis] = std::min(minimum[axis], point[axis]);
            maximum[axis] = std::max(maximum[axis], point[axis]);
        }
    }

    bool operator==(const BoundingBox& other) const
    {
        return valid == other.valid && (!valid || (minimum == other.minimum && maximum == other.maximum));
    }
    bool operator!=(const BoundingBox& other) const { return !(*this == other); }
};

} // namespace Tev::SceneGraph
