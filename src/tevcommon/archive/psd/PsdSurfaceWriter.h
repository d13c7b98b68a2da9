// Writes one surface as a layered PSD file: a single layer named "Layer"
// whose transparency becomes a layer mask, and the surface as the merged image.
#pragma once

#include "image/core/Surface.h"

class QIODevice;

namespace Tev::Archive {

// False for an empty pointer, a layer that cannot be added, or a failed write.
bool writeSurfaceAsPsd(QIODevice& device, const Tev::Surfaces::SurfaceSPtr& surface);

} // namespace Tev::Archive
