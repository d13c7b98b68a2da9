// Surfaces of the patch-match tests: photographs of the skimage data folder
// as 8-bit RGBA CPU surfaces, one-channel masks with painted boxes, the
// window's blank mask saved as a file, and readers of 16-bit four-channel
// results.
#pragma once

#include "renderablebase/CrucSurface.h"
#include "renderablebase/Usage.h"

#include "kir/Geometry.h"

#include <QString>

#include <cstdint>

namespace PatchMatchTest {

// `name` under the skimage data folder, cropped (or tiled when smaller) to
// width × height; null when the file is missing.
Tev::RenderableBase::CrucSurfaceSPtr photo(const char* name, uint32_t width, uint32_t height,
                                           const Tev::RenderableBase::Usage& usage);
// One-channel 8-bit surface, 255 inside the box, 0 elsewhere.
Tev::RenderableBase::CrucSurfaceSPtr maskSurface(uint32_t width, uint32_t height, const Velmora::KIR::Rect& box);
// The blank mask the window gives a fill layer without one (1024 x 1024,
// 8-bit RGB, as read back from its texture) written into the folder as a
// stack's save writes it; the file's path, empty when it was not written.
QString saveBlankMask(const QString& folder);
// A copy of a surface in `format`.
Tev::RenderableBase::CrucSurfaceSPtr converted(const Tev::RenderableBase::CrucSurfaceSPtr& surface, uint32_t format,
                                               const Tev::RenderableBase::Usage& usage);

inline const uint16_t* pixel16(const Tev::RenderableBase::CrucSurfaceSPtr& surface, uint32_t x, uint32_t y)
{
    return reinterpret_cast<const uint16_t*>(surface->getCPUSurface().row(y)) + std::size_t(x) * 4;
}

} // namespace PatchMatchTest
