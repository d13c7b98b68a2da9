// What the FreeImage decoders are shown of a file instead of what it holds,
// and what is then done to their image, for valid files they misread or
// crash on: a JPEG's EXIF blocks are hidden (the decoder's reader of them
// reads out of bounds on a damaged one, and nothing of the program uses
// them); a TGA file's version 2 footer is hidden (the decoder's reader of its
// postage stamp reads out of bounds on a damaged one), and its colour map of
// 15-bit entries is shown as the 16-bit one it is stored as (and one whose
// first index is not 0 is set right once read); a Radiance file stored
// bottom row first or right to left is shown as the one orientation the
// decoder takes, and its image flipped back (one of XYZ pixels is refused
// for them).
#pragma once

#include "image/codecs/header/PatchedDevice.h"

#include <FreeImage.h>

#include <QIODevice>
#include <QString>

#include <vector>

namespace Tev::Image::Plugins {

struct ReadLayout {
    std::vector<BytePatch> patches;
    bool flipRows = false;    // the decoder's top row is the image's bottom one
    bool flipColumns = false; // and its left column the image's right one
    QString refusal;          // a layout no patch can bring to the decoder
    // A TGA colour map whose first entry has an index above 0: the decoder
    // maps its entries to the wrong indexes and leaves its last ones out,
    // so its palette is set from these, the first at mapFirst, once read;
    // of a map of 32-bit entries their alpha too (in rgbReserved), where the
    // decoder gave the image the transparency of its entries.
    std::vector<RGBQUAD> mapEntries;
    unsigned mapFirst = 0;
    bool mapAlpha = false;
};

// From the device's position, which is left where it was.
ReadLayout readLayoutFor(FREE_IMAGE_FORMAT format, QIODevice& device);

} // namespace Tev::Image::Plugins
