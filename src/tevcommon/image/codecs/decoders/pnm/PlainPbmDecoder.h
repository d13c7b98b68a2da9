// Plain (text) PBM files, which the FreeImage decoder reads only with a
// space between the digits; netpbm writes each row's digits together.
#pragma once

#include <FreeImage.h>

#include <QIODevice>
#include <QString>

namespace Tev::Image::Plugins {

// Whether the file at the device's position (left where it was) is a plain PBM.
bool plainPbmDecoderTakes(QIODevice& device);

// The image as an 8-bit grey FreeImage bitmap (black 0, white 255), or null
// with the reason; reads from the device's position.
FIBITMAP* decodePlainPbm(QIODevice& device, QString& reason);

} // namespace Tev::Image::Plugins
