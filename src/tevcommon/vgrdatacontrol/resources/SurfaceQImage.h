// Copies pixels between CPU surfaces and QImage; neither result shares
// memory with its source.
#pragma once

#include "image/core/Surface.h"

#include <QImage>

namespace Tev::VGRDataControl {

// Null for an empty pointer and for the formats Qt cannot show here
// (two-channel formats, 16-bit and half-float RGB); those are warned about.
QImage surfaceToQImage(const Tev::Surfaces::SurfaceSPtr& surface);
// An 8-bit RGBA surface; empty for a null image.
Tev::Surfaces::SurfaceSPtr qImageToSurface(const QImage& image);

} // namespace Tev::VGRDataControl
