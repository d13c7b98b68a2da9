// The first directory of a TIFF file, read through a device from its
// position: the few numbers the header checks need before any decoder runs.
// libtiff reads it, the library both TIFF decoders read the file with, so
// that a check judges the numbers the decoder will allocate for: a walk of
// our own had read only SHORT and LONG values of classic files, where libtiff
// also takes signed and 64-bit ones and BigTIFF (a 200-byte file whose sides
// were SSHORT passed as an image of no pixels and cost the decoder 770 MB).
#pragma once

#include <QIODevice>

#include <cstdint>
#include <map>

namespace Tev::Image::Plugins {

class TiffDirectory {
public:
    // Reads nothing yet; the device's position is where the file starts.
    explicit TiffDirectory(QIODevice& device);

    // Reads the first directory as the decoders do; false when libtiff does
    // not open the bytes as TIFF (the decoders refuse them then). libtiff's
    // messages are dropped: the decoder's own reading reports them. The
    // device position is left where it was.
    bool read();

    // The value libtiff reads for one of these tags (its first, for the
    // per-sample ones and for the offsets and ExtraSamples lists), or
    // `fallback` when the directory does not hold it: ImageWidth,
    // ImageLength, BitsPerSample, Compression, Photometric, StripOffsets,
    // Orientation, SamplesPerPixel, RowsPerStrip, PlanarConfig, TileWidth,
    // TileLength, TileOffsets, ExtraSamples, SampleFormat. Other tags are not
    // held. The offsets are those of a tiled image for TileOffsets, of a
    // stripped one for StripOffsets, as libtiff takes either tag for either.
    uint32_t value(uint16_t tag, uint32_t fallback) const;
    bool holds(uint16_t tag) const;

    // The lowest of StripOffsets' or TileOffsets' values (one above 2^32 - 1
    // is given as that); `fallback` as for value().
    uint32_t lowest(uint16_t tag, uint32_t fallback) const;

private:
    QIODevice& m_device;
    const qint64 m_start;
    std::map<uint16_t, uint32_t> m_values;
    uint32_t m_lowestOffset = 0;
};

} // namespace Tev::Image::Plugins
