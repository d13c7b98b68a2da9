// TGA files of 16-bit grey and alpha pixels (image types 3 and 11, eight
// alpha bits), which the FreeImage decoder takes for damaged.
#pragma once

#include <FreeImage.h>

#include <QIODevice>
#include <QString>

namespace Tev::Image::Plugins {

// Whether the TGA at the device's position (left where it was) is one.
bool tgaGreyAlphaDecoderTakes(QIODevice& device);

// The image as a 32-bit FreeImage bitmap, or null with the reason; reads
// from the device's position.
FIBITMAP* decodeTgaGreyAlpha(QIODevice& device, QString& reason);

} // namespace Tev::Image::Plugins
