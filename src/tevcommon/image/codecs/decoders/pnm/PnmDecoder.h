// PNM files of every kind (PBM, PGM and PPM, plain and raw) read from the
// header the check before decoding judged (readPnmHeader): FreeImage's
// decoder read its own numbers out of the same bytes, ending a number at a
// '#' glued to its digits and reading the comment's digits as the next
// one, so a file judged 64 x 1 was decoded as 64 x 64 (and a larger one made
// it read rows past the end of the file for minutes). It also read a plain
// PBM only with a space between the digits, where netpbm writes each row's
// digits together.
#pragma once

#include <FreeImage.h>

#include <QIODevice>
#include <QString>

namespace Tev::Image::Plugins {

// Whether the file at the device's position (left where it was) starts as a
// PNM file of one of the kinds P1 to P6.
bool pnmDecoderTakes(QIODevice& device);

// The image as FreeImage's decoder gave it (rows bottom up): bitmaps as
// 8-bit grey (black 0, white 255), grey as 8-bit grey or 16-bit samples,
// colour as 24-bit RGB or 16-bit RGB samples, each sample scaled from the
// header's largest value to the full range of its bits; or null with the
// reason. Reads from the device's position.
FIBITMAP* decodePnm(QIODevice& device, QString& reason);

} // namespace Tev::Image::Plugins
