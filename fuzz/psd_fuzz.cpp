// The PSD reader on one file held in memory (its structure, every layer's and
// mask's planes and the merged image), then the merged image through the PSD
// codec, written again by the layered PSD writer and read back unchanged.
#include "FuzzSupport.h"

#include "archive/psd/PSDSurfaceCodec.h"
#include "archive/psd/PsdSurfaceWriter.h"
#include "image/core/Surface.h"
#include "psdreader/PsdFileReader.h"

#include <QBuffer>

#include <cstring>

namespace {

// Only PsdFormatError is swallowed, since it is the reader's normal answer to malformed bytes;
// another exception type leaves this function and surfaces in the fuzzer.
void readStructure(const QByteArray& bytes)
{
    try {
        PsdParse::PsdFileReader reader(bytes);
        for (const PsdParse::PsdLayerInfo& layer : reader.layers()) {
            if (layer.isGroupMarker())
                continue;
            bool hasAlpha = false;
            reader.layerPlanes(layer, hasAlpha);
            if (layer.hasMask)
                reader.maskPlane(layer);
        }
        reader.compositePlanes();
    } catch (const PsdParse::PsdFormatError&) {
    }
}

// Gives null when the codec refuses the bytes. The parameter is not const because QBuffer takes a
// pointer to a mutable array, though the device is opened for reading only.
Tev::Surfaces::SurfaceSPtr readMerged(QByteArray& bytes)
{
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    Tev::Image::Codec::PSDSurfaceCodec codec(&device, "psd");
    Tev::Surfaces::SurfaceSPtr surface;
    if (!codec.read(surface, nullptr))
        return {};
    return surface;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes = Tev::Fuzz::bytesOf(data, size);
    readStructure(bytes);
    // Runs whatever readStructure met: a file whose layers fail to parse still goes through the
    // codec.
    const Tev::Surfaces::SurfaceSPtr surface = readMerged(bytes);
    if (!surface)
        return 0;

    QByteArray written;
    {
        // The inner block destroys the device before `written` is read again below.
        QBuffer device(&written);
        device.open(QIODevice::WriteOnly);
        // A surface the writer declines ends the run quietly; the requirements below bind only
        // files it reports as written.
        if (!Tev::Archive::writeSurfaceAsPsd(device, surface))
            return 0;
    }
    readStructure(written);
    const Tev::Surfaces::SurfaceSPtr again = readMerged(written);
    Tev::Fuzz::require(again != nullptr, "a written PSD file reads");
    // Must precede the pixel loop, which walks `again` by the height and row bytes of `surface`.
    Tev::Fuzz::require(again->width() == surface->width() && again->height() == surface->height() &&
                           again->pixelFormat() == surface->pixelFormat(),
                       "a PSD round trip keeps the layout");
    for (uint32_t y = 0; y < surface->height(); ++y)
        Tev::Fuzz::require(std::memcmp(again->row(y), surface->row(y), surface->rowBytes()) == 0,
                           "a PSD round trip keeps the pixels");
    return 0;
}
