// An 8-bit lookup table of a display transform, so that thumbnails are
// converted by one table lookup per byte instead of a colour transform per pixel.
#pragma once

#include "colormanagement/ColorSpaceTransform.h"

#include <cstdint>
#include <memory>

namespace Tev::ColorManagement {

class ThumbnailTransform {
public:
    // No table when the transform is a no-op.
    explicit ThumbnailTransform(const ColorSpaceTransform& transform);

    // Layout codes: 0 one byte, 2 three bytes, 4 four bytes with the fourth
    // kept, 6 four bytes with the first kept; other codes change nothing.
    void apply(uint32_t width, uint32_t height, uint32_t layout, int64_t rowPitch, uint8_t* pixels) const;
    bool isNoOp() const { return !m_table; }
    const uint8_t* table() const { return m_table.get(); }

private:
    std::unique_ptr<uint8_t[]> m_table;
};

using ThumbnailTransformSPtr = std::shared_ptr<ThumbnailTransform>;

} // namespace Tev::ColorManagement
