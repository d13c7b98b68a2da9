// The headers of an EXR file walked as the EXR reader takes them, before it
// runs: the reader takes a value of a fixed-size type at that size whatever
// size the attribute declares, walks a channel list to its end, and
// allocates the declared size of every other value before it reads a byte of
// it.
#pragma once

#include <QByteArray>
#include <QIODevice>

#include <cstdint>
#include <vector>

namespace Tev::Image::Plugins {

struct ExrChannel {
    QByteArray name;
    int32_t pixelType = 0; // 0 unsigned int, 1 half, 2 float
    int32_t xSampling = 1;
    int32_t ySampling = 1;
};

struct ExrHeader {
    // The headers were walked to their end and every value they declare lies
    // inside the file. False for bytes that are no EXR, for headers the
    // reader cannot read, and for a value larger than the rest of the file.
    bool fits = false;
    // Tiled, deep and multi-part files keep their chunks otherwise than a
    // single scan-line image.
    bool singleScanLineImage = false;
    // The first header's channels, data window and compression, as the
    // reader takes them: the entries of every `channels` attribute of the
    // header merged by name, a later entry of a name replacing the earlier
    // one, in the order of their names (the reader keeps one list and
    // inserts into it).
    std::vector<ExrChannel> channels;
    // xMin, yMin, xMax, yMax; a header that names no data window is read
    // with the reader's own default, 64 x 64 pixels.
    int32_t box[4] = {0, 0, 63, 63};
    // A header that names no compression is read as ZIP in blocks of 16
    // lines, the reader's own default.
    unsigned compression = 3;
    // A single-part tiled file's tile size, as the first header declares it.
    bool tiled = false;
    bool hasTiles = false;
    uint32_t tileSize[2] = {0, 0};
    // Where the headers end and the chunk offsets start, counted from the
    // device position.
    int64_t end = 0;
};

// Walks the headers from the device position, which is left where it was.
ExrHeader readExrHeader(QIODevice& device);

} // namespace Tev::Image::Plugins
