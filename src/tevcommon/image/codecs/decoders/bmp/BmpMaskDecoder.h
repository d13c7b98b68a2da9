// BMP layouts the FreeImage decoder refuses: 16-bit and 32-bit pixels whose
// channels are given by colour masks (what ImageMagick writes for any RGBA
// BMP, with a V4 or V5 header), OS/2 2.x headers with uncompressed rows of
// 8, 24 or 32 bits, and V4 or V5 headers with uncompressed rows of 16, 24 or
// 32 bits.
#pragma once

#include <FreeImage.h>

#include <QIODevice>
#include <QString>

namespace Tev::Image::Plugins {

// Whether the BMP at the device's position (left where it was) has one of
// those layouts.
bool bmpMaskDecoderTakes(QIODevice& device);

// The image as a 24-bit (no alpha mask) or 32-bit FreeImage bitmap, or null
// with the reason; reads from the device's position.
FIBITMAP* decodeBmpWithMasks(QIODevice& device, QString& reason);

} // namespace Tev::Image::Plugins
