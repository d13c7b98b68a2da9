// The bridge between surfaces and Qt's QImage; both directions copy pixels.
#pragma once

#include "image/core/Surface.h"

#include <QImage>

namespace Tev::Surfaces {

Surface surfaceFromQImage(const QImage& image);
// A null image when the surface has no pixels or no image format can hold it.
QImage surfaceToQImage(const Surface& surface);

} // namespace Tev::Surfaces
