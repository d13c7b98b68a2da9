// Names the fourth sample of a written RGBA TIFF as its straight alpha.
// FreeImage writes four float samples per pixel without the ExtraSamples tag,
// which leaves other readers to guess what the fourth one is (and warn).
#pragma once

#include <QtGlobal>

class QIODevice;

namespace Tev::Image::Plugins {

// Rewrites the directory of the TIFF file that starts at `start` in `device`
// (open for reading and writing, seekable) with ExtraSamples = unassociated
// alpha, unless it names its extra samples already; pixels and every other
// tag stay as they are. The device's position is at its end afterwards.
// False when the file does not read as TIFF or the directory does not write.
bool nameStraightAlphaSample(QIODevice& device, qint64 start);

} // namespace Tev::Image::Plugins
