/*
 * Opens the TIFF in place through TiffDevice and, unless its first extra sample already has a
 * kind, declares one of unassociated alpha and rewrites the directory. The handle lives in an
 * inner block, so libtiff has closed it before the device's position moves to the end.
 */
#include "image/codecs/decoders/tiff/TiffAlphaSample.h"

#include "image/codecs/decoders/tiff/TiffDevice.h"

#include <QIODevice>

#include <algorithm>
#include <cstdarg>
#include <memory>

namespace Tev::Image::Plugins {

namespace {

// The warning this open always raises is about the very tag being added.
int quietWarning(TIFF*, void*, const char*, const char*, va_list)
{
    // Non-zero tells libtiff the message is dealt with; zero would pass it on to the process-wide
    // handler too.
    return 1;
}

} // namespace

bool nameStraightAlphaSample(QIODevice& device, qint64 start)
{
    TiffDevice file(device, start);
    if (!device.seek(start))
        return false;
    const std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                        TIFFOpenOptionsFree);
    if (!options)
        return false;
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &quietWarning, nullptr);
    bool written = false;
    {
        const TiffHandle tiff = file.open("r+m", options.get());
        if (!tiff)
            return false;
        uint16_t count = 0;
        uint16_t* kinds = nullptr;
        if (TIFFGetField(tiff.get(), TIFFTAG_EXTRASAMPLES, &count, &kinds) && count > 0 && kinds
            && kinds[0] != EXTRASAMPLE_UNSPECIFIED) {
            written = true;
        } else {
            const uint16_t straight = EXTRASAMPLE_UNASSALPHA;
            // Setting the tag changes the directory in memory only; the rewrite then puts it at
            // the file's end, so the device grows.
            written = TIFFSetField(tiff.get(), TIFFTAG_EXTRASAMPLES, 1, &straight) == 1
                && TIFFRewriteDirectory(tiff.get()) == 1;
        }
    }
    device.seek(device.size());
    return written;
}

} // namespace Tev::Image::Plugins
