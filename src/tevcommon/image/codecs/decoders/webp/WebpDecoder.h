// WebP files FreeImage's decoder misreads or refuses: an animation, of which
// it gives the first frame's bitstream alone, at the frame's size and
// without its place on the canvas (the check before decoding judged the
// canvas), and a file with bytes after its RIFF data (ImageMagick appends a
// second RIFF to every animation it writes), which it refuses as "Failed to
// create mux object from file". This decoder reads the RIFF data alone, and
// of an animation its first frame composed on its canvas, as other readers
// show it.
#pragma once

#include <FreeImage.h>

#include <QIODevice>
#include <QString>

namespace Tev::Image::Plugins {

// Whether the WebP at the device's position (left where it was) is one.
bool webpDecoderTakes(QIODevice& device);

// The image as a FreeImage bitmap (32 bits a pixel for an animation or an
// image with alpha, 24 otherwise, rows bottom up, with the file's colour
// profile), or null with the reason; reads from the device's position.
FIBITMAP* decodeWebp(QIODevice& device, QString& reason);

} // namespace Tev::Image::Plugins
