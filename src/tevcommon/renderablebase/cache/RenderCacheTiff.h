// The pixels of one render-cache channel file: a TIFF that holds the
// surface's samples exactly as rendered, whatever its pixel format (1 to 4
// channels of 8-bit, 16-bit, half or float components), so that a channel
// read back is the channel that was stored, format and bytes alike.
//
// Files are written to a temporary name beside the final one and renamed over the final name, so a
// reader never sees a half-written file. Files written by earlier versions
// through the image codecs (8-bit, 16-bit and float grey, RGB or RGBA) read
// back in the RGB-ordered format of their samples; any other TIFF layout is
// left to the image codecs by the caller. Stateless; safe from any thread.
#pragma once

#include "image/core/Surface.h"

#include <QString>

#include <optional>

namespace Tev::RenderableBase {

// False when the surface has no pixels or an unknown format, or the file
// cannot be written; no partial file is left behind.
bool writeCacheTiff(const Tev::Surfaces::Surface& surface, const QString& path);

// The pixels of the file, top-down; nothing when it is no TIFF of one of the
// layouts above, is damaged, or declares more than 4 GiB of pixels.
std::optional<Tev::Surfaces::Surface> readCacheTiff(const QString& path);

} // namespace Tev::RenderableBase
