/*
 * Runs the 256 possible byte values through a colour transform once, then maps thumbnail bytes in
 * place through the result.
 */
#include "colormanagement/ThumbnailTransform.h"

namespace Tev::ColorManagement {

ThumbnailTransform::ThumbnailTransform(const ColorSpaceTransform& transform)
{
    if (transform.isNoOp())
        return;
    m_table.reset(new uint8_t[256]);
    for (int i = 0; i < 256; ++i)
        m_table[i] = static_cast<uint8_t>(i);
    // The ramp goes in as one row of 256 values, so entry i comes back as the transformed value of
    // byte i.
    transform.applyToPixels(256, 1, 0, 0, 256, m_table.get());
}

void ThumbnailTransform::apply(uint32_t width, uint32_t height, uint32_t layout, int64_t rowPitch,
                               uint8_t* pixels) const
{
    if (!m_table)
        return;
    const uint8_t* table = m_table.get();
    size_t pixelBytes = 0;
    size_t first = 0;
    size_t count = 0;
    switch (layout) {
    case 0: pixelBytes = 1; first = 0; count = 1; break;
    case 2: pixelBytes = 3; first = 0; count = 3; break;
    case 4: pixelBytes = 4; first = 0; count = 3; break;
    case 6: pixelBytes = 4; first = 1; count = 3; break;
    default: return;
    }
    uint8_t* row = pixels;
    // The pitch is signed and added once per row: padding after the last pixel stays untouched,
    // and a negative pitch walks backwards through memory.
    for (uint32_t y = 0; y < height; ++y, row += rowPitch) {
        uint8_t* pixel = row;
        for (uint32_t x = 0; x < width; ++x, pixel += pixelBytes) {
            for (size_t c = first; c < first + count; ++c)
                pixel[c] = table[pixel[c]];
        }
    }
}

} // namespace Tev::ColorManagement
