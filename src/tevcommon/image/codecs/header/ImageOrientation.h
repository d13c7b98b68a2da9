// The orientation a photograph's tag gives its stored rows (a camera stores
// a portrait photograph on its side and says so): the EXIF Orientation of a
// JPEG's or WebP's EXIF block, a TIFF's Orientation tag. The image is turned
// as the tag says, as the photograph is shown.
#pragma once

#include <FreeImage.h>

#include <QByteArray>
#include <QIODevice>

namespace Tev::Image::Plugins {

// The tag's value, 1 to 8 (1: as stored), of the file at the device's
// position (left where it was); 1 for other formats, without a tag, or for
// one that does not read.
int storedOrientation(FREE_IMAGE_FORMAT format, QIODevice& device);

// The Orientation of TIFF-structured bytes (an EXIF block after its
// "Exif\0\0"): of its first directory; 1 when it does not read.
int tiffStructureOrientation(const QByteArray& bytes);

// The bitmap turned as the orientation says, a new bitmap; null for 1 or
// an orientation the bitmap's type cannot be turned in.
FIBITMAP* orientedBitmap(FIBITMAP* bitmap, int orientation);

} // namespace Tev::Image::Plugins
