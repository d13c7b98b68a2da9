// The one bound on the shape of an image the program accepts: one it can
// render. The engine renders a texture of at most 16384 pixels a side (its
// largest texture level is 2^14, whatever the driver allows beyond; the 3D
// view's Mesa allows 16384 too), so an image with a longer side is nothing
// the program can show, however few its pixels: a stripe of 61 x 8,388,651
// pixels is no photograph. Within that side an image holds at most 2^28
// pixels, and its decoded bytes stay within the machine's memory budget
// (decodedBytesBudget), which each reader weighs with its pixel size.
#pragma once

#include <QString>

#include <cstdint>

namespace Tev::Image::Codec {

constexpr uint64_t MaximumImageSide = 16384;

// Why an image of the given shape is refused, in words for the user ("the
// image is 61 x 8388651 pixels: ..."), or empty when the program can render
// it.
QString imageShapeRefusal(uint64_t width, uint64_t height);

} // namespace Tev::Image::Codec
