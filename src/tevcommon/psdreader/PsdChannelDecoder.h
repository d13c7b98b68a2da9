// Turns the stored bytes of PSD channel data (raw, PackBits, zlib with or
// without prediction) into planes of big-endian samples, refusing data that
// does not decode to exactly the expected size.
#pragma once

#include "psdreader/PsdFormatError.h"

#include <QByteArray>

#include <cstdint>

namespace PsdParse {

enum ChannelCompression : uint16_t { CompressionRaw = 0, CompressionRle = 1, CompressionZip = 2, CompressionZipPredicted = 3 };

// Geometry of a run of planes that share one compression field.
struct PlaneGeometry {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 8; // bits per sample: 8, 16 or 32
    uint32_t planes = 1;
    // Bytes of each stored row length of PackBits data: 2, or 4 in a large document.
    uint32_t rowLengthBytes = 2;

    uint64_t rowBytes() const { return uint64_t(width) * (depth / 8); }
    uint64_t planeBytes() const { return rowBytes() * height; }
    uint64_t totalBytes() const { return planeBytes() * planes; }
};

// The fewest stored bytes, after the compression field, that decode to the
// planes: every sample of raw planes; of PackBits the row lengths and each
// row at its densest (a run of 128 bytes in 2); of zip the expected bytes at
// deflate's densest (about 1032 bytes from one). 0 for an unknown
// compression. decodePlanes refuses data shorter than this before it
// allocates the planes.
uint64_t leastStoredBytes(uint16_t compression, const PlaneGeometry& geometry);

// `data` points after the compression field and holds `size` bytes. Throws
// PsdFormatError when the data is short, overruns or does not decompress.
QByteArray decodePlanes(const uint8_t* data, uint64_t size, uint16_t compression, const PlaneGeometry& geometry);

} // namespace PsdParse
