// The PNG writer of large images: the rows are filtered and deflated in bands
// on every core, and the bands are joined into one zlib stream (each band ends
// on a byte boundary and starts from the previous band's last 32 KiB as its
// dictionary), so the file is a plain PNG that any decoder reads, as small as
// a single-threaded deflate at the same level makes it within a fraction of a
// percent, and a 4096 x 4096 channel is written in a fraction of the time.
// It writes what FreeImage's PNG writer would for the bitmaps it takes: the
// resolution, the XMP packet and the comments; other bitmaps (palettes,
// transparency tables, background colours, ICC profiles, interlacing) stay
// with FreeImage.
#pragma once

#include <FreeImage.h>

#include <cstdint>

namespace Tev::Image::Plugins {

class PngBandWriter {
public:
    // True when the bitmap is one this writer takes with these FreeImage PNG
    // save flags.
    static bool canWrite(FIBITMAP* bitmap, int flags);
    // Writes the whole file through the handle; false when a write fell short
    // or the bitmap is not one it takes.
    static bool write(FIBITMAP* bitmap, int flags, FreeImageIO* io, fi_handle handle);

    // The zlib level FreeImage's flags ask for (0 to 9).
    static int compressionLevel(int flags);
    // Raw rows of about this many bytes make one band.
    static constexpr std::size_t BandBytes = std::size_t(1) << 20;
};

} // namespace Tev::Image::Plugins
