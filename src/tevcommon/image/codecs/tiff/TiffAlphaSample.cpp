/*
 * Marks the first extra sample of a TIFF as straight alpha by editing the file in place through
 * libtiff. libtiff reaches the device through the callbacks here, which share one Window and
 * translate between device positions and offsets from the TIFF's first byte.
 * nameStraightAlphaSample opens the image, keeps a kind that is already stated, and otherwise sets
 * the tag and rewrites the directory.
 */
#include "image/codecs/tiff/TiffAlphaSample.h"

#include <QIODevice>

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <memory>

namespace Tev::Image::Plugins {

namespace {

// The file's own offsets count from its first byte, wherever it starts.
struct Window {
    QIODevice* device;
    qint64 start;
};

tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t size)
{
    const auto* window = static_cast<Window*>(handle);
    const qint64 got = window->device->read(static_cast<char*>(buffer), qint64(size));
    return got < 0 ? 0 : tmsize_t(got);
}

tmsize_t writeProc(thandle_t handle, void* buffer, tmsize_t size)
{
    const auto* window = static_cast<Window*>(handle);
    const qint64 put = window->device->write(static_cast<const char*>(buffer), qint64(size));
    return put < 0 ? 0 : tmsize_t(put);
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence)
{
    const auto* window = static_cast<Window*>(handle);
    QIODevice& device = *window->device;
    // With start at 100, an absolute seek to 8 puts the device at 108 and returns 8. A backward
    // relative offset arrives as a huge unsigned value and turns negative again in qint64.
    qint64 position = qint64(offset);
    if (whence == SEEK_CUR)
        position += device.pos() - window->start;
    else if (whence == SEEK_END)
        position += device.size() - window->start;
    if (position < 0 || !device.seek(window->start + position))
        return toff_t(-1);
    return toff_t(position);
}

int closeProc(thandle_t)
{
    // The device belongs to the caller, so closing the TIFF leaves it open.
    return 0;
}

toff_t sizeProc(thandle_t handle)
{
    const auto* window = static_cast<Window*>(handle);
    return toff_t(std::max<qint64>(0, window->device->size() - window->start));
}

// The warning this open always raises is about the very tag being added.
int quietWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

} // namespace

bool nameStraightAlphaSample(QIODevice& device, qint64 start)
{
    Window window{&device, start};
    if (!device.seek(start))
        return false;
    const std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                        TIFFOpenOptionsFree);
    if (!options)
        return false;
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &quietWarning, nullptr);
    bool written = false;
    {
        // The m in the mode turns off memory mapping, so the two mapping callbacks can be null.
        const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpenExt("image", "r+m", &window, readProc, writeProc,
                                                                       seekProc, closeProc, sizeProc, nullptr,
                                                                       nullptr, options.get()));
        if (!tiff)
            return false;
        uint16_t count = 0;
        uint16_t* kinds = nullptr;
        if (TIFFGetField(tiff.get(), TIFFTAG_EXTRASAMPLES, &count, &kinds) && count > 0 && kinds
            && kinds[0] != EXTRASAMPLE_UNSPECIFIED) {
            written = true;
        } else {
            const uint16_t straight = EXTRASAMPLE_UNASSALPHA;
            written = TIFFSetField(tiff.get(), TIFFTAG_EXTRASAMPLES, 1, &straight) == 1
                && TIFFRewriteDirectory(tiff.get()) == 1;
        }
    }
    // Done after the inner block, because closing the TIFF can still move the device. The caller
    // gets it back at the end of the file, behind a directory that was rewritten there.
    device.seek(device.size());
    return written;
}

} // namespace Tev::Image::Plugins
