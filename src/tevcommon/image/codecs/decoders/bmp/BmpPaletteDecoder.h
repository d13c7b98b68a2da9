// BMP files of palette pixels that the FreeImage decoder refuses: rows of 1,
// 4 or 8 bits behind a version 4 or 5 header (it takes only version 3 ones
// for them), and run-length rows (RLE8, RLE4) of any Windows header, which
// it refuses when the last row ends with an end-of-line code before the end
// of the bitmap, as ImageMagick and GraphicsMagick write them.
#pragma once

#include <FreeImage.h>

#include <QIODevice>
#include <QString>

namespace Tev::Image::Plugins {

// Whether the BMP at the device's position (left where it was) is one.
bool bmpPaletteDecoderTakes(QIODevice& device);

// The image as a FreeImage bitmap of the file's palette, of 1, 4 or 8 bits
// as its rows are stored (8 for run-length ones), or null with the reason;
// reads from the device's position.
FIBITMAP* decodeBmpWithPalette(QIODevice& device, QString& reason);

} // namespace Tev::Image::Plugins
