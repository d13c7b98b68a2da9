// The decoders of our own for valid layouts of the formats the FreeImage
// codec reads that FreeImage's decoders refuse or misread; they give the
// same bitmaps FreeImage would, so the codec treats them alike.
#pragma once

#include <FreeImage.h>

#include <QIODevice>
#include <QString>

namespace Tev::Image::Plugins {

// Whether a decoder of our own takes the file at the device's position (left
// where it was).
bool ownDecoderTakes(FREE_IMAGE_FORMAT format, QIODevice& device);

// Its bitmap (rows bottom up), or null with the reason.
FIBITMAP* decodeWithOwnDecoder(FREE_IMAGE_FORMAT format, QIODevice& device, QString& reason);

} // namespace Tev::Image::Plugins
