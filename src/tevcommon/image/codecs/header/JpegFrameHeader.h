// The frame of a JPEG file as the decoder the FreeImage codec uses reads it:
// libjpeg parses the markers up to the first scan, going on past markers it
// does not know as that codec does, so that the size judged is the size the
// decoder will allocate for.
#pragma once

#include <QByteArray>
#include <QIODevice>

#include <cstdint>
#include <vector>

namespace Tev::Image::Plugins {

struct JpegFrameHeader {
    bool read = false; // false: the decoder refuses the file's header
    uint32_t width = 0;
    uint32_t height = 0;
    bool arithmetic = false;
    struct Component {
        unsigned horizontal = 1;
        unsigned vertical = 1;
    };
    std::vector<Component> components;
    // Its first APP1 segment of EXIF data, after the segment's "Exif\0\0",
    // as the decoder finds the markers (fill bytes before a marker, which
    // a walk of our own had taken for one, lost a photograph's orientation).
    QByteArray exif;
};

// Reads from the device's position; the position is left where it was.
JpegFrameHeader readJpegFrameHeader(QIODevice& device);

} // namespace Tev::Image::Plugins
