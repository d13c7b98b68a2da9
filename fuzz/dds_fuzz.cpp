// The DDS codec: a file read into a surface, and a surface it reads written
// again and read back unchanged.
#include "FuzzSupport.h"

#include "archive/psd/DdsFormat.h"
#include "image/core/Surface.h"

#include <QBuffer>

#include <cstring>

// Input the reader refuses, or a surface the writer does not take, ends the run with 0; once a
// write succeeds, a failed check on the copy read back aborts the process.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes = Tev::Fuzz::bytesOf(data, size);
    // The buffer points at bytes without copying them, so bytes must outlive it.
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    Tev::Archive::Dds::ddsCapabilities(&device, QByteArray());
    Tev::Surfaces::SurfaceSPtr surface;
    if (!Tev::Archive::Dds::readDds(device, surface) || !surface)
        return 0;

    QBuffer written;
    written.open(QIODevice::WriteOnly);
    if (!Tev::Archive::Dds::writeDds(written, surface))
        return 0;
    written.close();
    // Reopening puts the position back at 0, so the read starts at the first byte written.
    written.open(QIODevice::ReadOnly);
    Tev::Surfaces::SurfaceSPtr again;
    Tev::Fuzz::require(Tev::Archive::Dds::readDds(written, again) && again, "a written DDS file reads");
    // Must come before the loop, which uses the first surface's height and row size to read both.
    Tev::Fuzz::require(again->width() == surface->width() && again->height() == surface->height() &&
                           again->pixelFormat() == surface->pixelFormat(),
                       "a DDS round trip keeps the layout");
    for (uint32_t y = 0; y < surface->height(); ++y)
        Tev::Fuzz::require(std::memcmp(again->row(y), surface->row(y), surface->rowBytes()) == 0,
                           "a DDS round trip keeps the pixels");
    return 0;
}
