/*
 * Finds out whether a TIFF's colour is premultiplied, from its directory alone, and undoes that in
 * a decoded bitmap. The two halves share no state, so the caller has to ask the file and then
 * apply the division once: a second pass would divide again.
 */
#include "image/codecs/decoders/tiff/AssociatedAlpha.h"

#include "image/codecs/header/TiffDirectory.h"

#include <algorithm>
#include <cstdint>

namespace Tev::Image::Plugins {

namespace {

constexpr uint16_t ExtraSamplesTag = 338;
constexpr uint32_t AssociatedAlpha = 1;

// Alpha must not be 0. The added half makes the cast round to nearest: 64 under alpha 128 gives
// 127.5 + 0.5 = 128. 200 under alpha 100 would give 510 and is held at 255.
template <typename Sample>
Sample straightened(Sample colour, Sample alpha, double range)
{
    return Sample(std::min(range, double(colour) * range / double(alpha) + 0.5));
}

} // namespace

bool tiffStoresAssociatedAlpha(QIODevice& device)
{
    const qint64 start = device.pos();
    TiffDirectory directory(device);
    // A missing tag reads as 0, which is not associated alpha.
    const bool associated = directory.read() && directory.value(ExtraSamplesTag, 0) == AssociatedAlpha;
    device.seek(start);
    return associated;
}

void straightenAlpha(FIBITMAP* bitmap)
{
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(bitmap);
    const unsigned width = FreeImage_GetWidth(bitmap);
    const unsigned height = FreeImage_GetHeight(bitmap);
    for (unsigned y = 0; y < height; ++y) {
        BYTE* line = FreeImage_GetScanLine(bitmap, int(y));
        if (type == FIT_BITMAP && FreeImage_GetBPP(bitmap) == 32) {
            for (unsigned x = 0; x < width; ++x, line += 4) {
                const BYTE alpha = line[FI_RGBA_ALPHA];
                // There is nothing to divide by, so the stored colour stays.
                if (alpha == 0)
                    continue;
                for (const int c : {FI_RGBA_RED, FI_RGBA_GREEN, FI_RGBA_BLUE})
                    line[c] = straightened<BYTE>(line[c], alpha, 255.0);
            }
        } else if (type == FIT_RGBA16) {
            auto* pixel = reinterpret_cast<FIRGBA16*>(line);
            for (unsigned x = 0; x < width; ++x, ++pixel) {
                if (pixel->alpha == 0)
                    continue;
                pixel->red = straightened<WORD>(pixel->red, pixel->alpha, 65535.0);
                pixel->green = straightened<WORD>(pixel->green, pixel->alpha, 65535.0);
                pixel->blue = straightened<WORD>(pixel->blue, pixel->alpha, 65535.0);
            }
        } else if (type == FIT_RGBAF) {
            auto* pixel = reinterpret_cast<FIRGBAF*>(line);
            for (unsigned x = 0; x < width; ++x, ++pixel) {
                if (pixel->alpha > 0.0f) {
                    pixel->red /= pixel->alpha;
                    pixel->green /= pixel->alpha;
                    pixel->blue /= pixel->alpha;
                }
            }
        } else {
            // The type is the same for every row, so the first row already settles that there is
            // nothing to do.
            return;
        }
    }
}

} // namespace Tev::Image::Plugins
