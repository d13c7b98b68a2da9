// Pixel layouts that a header declares and that the image decoder cannot
// take: it stops the whole program on them instead of failing the read, or
// fails it without saying why.
#pragma once

#include <FreeImage.h>

#include <QIODevice>
#include <QString>

namespace Tev::Image::Plugins {

// Why the decoder must not be given this file, or an empty text when it may:
// - TIFF whose first image is grey (white or black is zero, or no
//   photometric tag) with one-bit samples, several of them to a pixel: the
//   decoder asserts on the pixel size this gives; and whose compression
//   libtiff has no decoder for: the decoders fail every strip of it; and
//   whose tiles take more than 256 MiB each decoded: the decoder allocates
//   a whole tile whatever part of it the image covers.
// - TGA whose header states an image type, a colour map or a pixel depth the
//   format does not have, or no pixels: the decoder sizes its reads from
//   these fields and reads past its buffers.
// - ICO whose directory or first image lies past the end of the file, or
//   whose first image's header has a depth or planes an icon does not have:
//   the decoder writes past the bitmap it allocates.
// - BMP whose version 4 or 5 header declares a depth and a compression that
//   no decoder of the codec reads (2-bit pixels, colour masks of 24 bits,
//   run-length codes of other pixels, JPEG or PNG data).
// - PNM, PFM and Radiance whose header (a Radiance file's resolution line)
//   does not follow the format's grammar: the decoders read sizes out of
//   any bytes.
// The device position is left where it was.
QString undecodableLayoutReason(FREE_IMAGE_FORMAT format, QIODevice& device);

} // namespace Tev::Image::Plugins
