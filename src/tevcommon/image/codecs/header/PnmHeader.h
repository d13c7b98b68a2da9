// The header of a PNM file (PBM, PGM, PPM, plain or raw) read by the
// format's own grammar: the magic number, then the width, the height and,
// but for bitmaps, the largest sample value, each decimal and separated by
// white space and comments, then one white space character before the
// samples. A comment runs from a '#' (glued to a number's digits or not) to
// the next carriage return or line feed, and may stand between the last
// number and that white space character, which its line's end then is. The
// decoder (PnmDecoder) reads the samples from where this reading ends:
// FreeImage's decoder, which read its own numbers out of any bytes, made
// sizes of gigabytes (and writes past its buffers) out of bytes that are no
// header, and other sizes than those judged out of glued comments.
#pragma once

#include <QIODevice>

#include <cstdint>

namespace Tev::Image::Plugins {

struct PnmHeader {
    bool read = false; // the bytes follow the grammar
    int kind = 0;      // 1 to 6, as in "P1" to "P6"
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t largest = 1;
    qint64 samplesAt = 0; // from the device's position
};

// From the device's position, which is left where it was.
PnmHeader readPnmHeader(QIODevice& device);

} // namespace Tev::Image::Plugins
