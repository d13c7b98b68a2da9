// TIFF layouts the FreeImage decoder refuses or misreads, read through
// libtiff itself: grey with an alpha sample (FreeImage gives one alpha value
// to each grey level), tiles of separate planes, 64-bit floating-point
// samples, 8-bit samples of a directory that does not say how many a pixel
// has (one; FreeImage reads four, a palette's index too), colour of 32-bit
// integers, as fractions of their range, and CMYK with an alpha sample
// (FreeImage reads neither). Integer
// samples of 8, 16 or 32 bits and float ones of 32 or 64, grey, RGB or CMYK
// (given as RGB, each colour (1 - ink) x (1 - black)), with or without an
// alpha sample, and 8-bit palette indexes.
#pragma once

#include <FreeImage.h>

#include <QIODevice>
#include <QString>

namespace Tev::Image::Plugins {

// Whether the TIFF at the device's position (left where it was) has one of
// those layouts.
bool libtiffTakesLayout(QIODevice& device);

// The first image as a FreeImage bitmap of the types the FreeImage codec
// makes (rows bottom up), or null with the reason; reads from the device's
// position.
FIBITMAP* decodeWithLibtiff(QIODevice& device, QString& reason);

} // namespace Tev::Image::Plugins
