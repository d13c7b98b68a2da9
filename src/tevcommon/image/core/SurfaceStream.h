// The binary stream of one surface (header and raw pixel block), as the
// surface disk cache writes and reads it.
#pragma once

#include "image/core/Surface.h"

class QIODevice;

namespace Tev::Surfaces {

constexpr uint32_t SurfaceStreamMagic = 0xA134568Au;
constexpr int8_t SurfaceStreamVersion = 1;

// A null pointer writes the header only.
bool writeSurface(QIODevice& device, const SurfaceSPtr& surface);
// False on a wrong magic, a newer version, a description that does not match
// the bytes the device still holds, or a short pixel block; `surface` is then
// unchanged. A stream that ends after its version stands for a null pointer.
bool readSurface(QIODevice& device, SurfaceSPtr& surface);
// Peeks at the next four bytes; the device position is unchanged.
bool isSurfaceStream(QIODevice& device);

} // namespace Tev::Surfaces
