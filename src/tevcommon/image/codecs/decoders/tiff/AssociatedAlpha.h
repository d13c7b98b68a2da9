// A TIFF whose extra sample is associated alpha stores its colour multiplied
// by alpha; it is given back straight, as every surface read from a file holds
// it. (An OpenEXR file's colour is taken as stored: the program writes its
// own straight, and reads them back as they were.)
#pragma once

#include <FreeImage.h>

#include <QIODevice>

namespace Tev::Image::Plugins {

// Whether the TIFF at the device's position (left where it was) names its
// first extra sample associated alpha.
bool tiffStoresAssociatedAlpha(QIODevice& device);

// Divides the colour of every pixel with some alpha by it, in place, for the
// bitmaps with alpha the codec makes: 32-bit BGRA, RGBA16 and RGBAF. Integer
// colour is rounded and held to its range; float colour is left unbounded
// (a premultiplied highlight may stand above 1). Colour under no alpha at all
// stays as stored. Other bitmaps are left alone.
void straightenAlpha(FIBITMAP* bitmap);

} // namespace Tev::Image::Plugins
