// The headers of a Windows BMP file (an information header of 40 bytes or
// more: version 3, 4 or 5), read with every count checked against the file
// before a decoder trusts it.
#pragma once

#include <FreeImage.h>

#include <QIODevice>
#include <QString>

#include <cstdint>
#include <vector>

namespace Tev::Image::Plugins {

enum BmpCompression : uint32_t { BmpRgb = 0, BmpRle8 = 1, BmpRle4 = 2, BmpBitFields = 3, BmpAlphaBitFields = 6 };

struct BmpHeader {
    bool read = false;        // a Windows header of 40 bytes or more
    uint32_t headerSize = 0;  // of the information header
    uint32_t pixelsAt = 0;    // from the start of the file
    int64_t width = 0;
    int64_t height = 0;       // rows, whatever the order
    bool topDown = false;     // a negative height stores the top row first
    uint32_t bits = 0;
    uint32_t compression = BmpRgb;
    // The colour table of 1, 4 and 8-bit pixels, at most 2^bits entries and
    // only those the file holds before its pixels; missing ones are black.
    std::vector<RGBQUAD> palette;
    // Of that table: the entries the header declares (2^bits for none or
    // more than that) and those the file holds before its pixels.
    uint32_t declaredEntries = 0;
    uint32_t heldEntries = 0;
};

// Reads the headers at the device's position, which is left where it was.
BmpHeader readBmpHeader(QIODevice& device);

} // namespace Tev::Image::Plugins
