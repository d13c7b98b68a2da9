// The TGA codec: a file named .tga read as the program reads it (through the
// FreeImage factory when it claims the file: content of another format it
// does not read stays unread), and a greyscale image it gives written again
// by our greyscale TGA writer (raw and run-length encoded) and read back
// unchanged.
#include "FuzzSupport.h"

#include "image/codecs/freeimage/FreeimageSurfaceCodecFactory.h"
#include "image/codecs/SurfaceCodec.h"
#include "image/codecs/SurfaceCodecOptions.h"
#include "image/core/Surface.h"

#include <QBuffer>

#include <cstring>

namespace {

const Tev::Image::Plugins::FreeimageSurfaceCodecFactory& factory()
{
    static const Tev::Image::Plugins::FreeimageSurfaceCodecFactory instance;
    return instance;
}

Tev::Surfaces::SurfaceSPtr readTga(QByteArray& bytes)
{
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    if (!(factory().capabilities(&device, "tga") & Tev::Image::Codec::CanRead))
        return {};
    device.seek(0);
    const Tev::Image::Codec::SurfaceCodecSPtr codec = factory().create(&device, "tga");
    Tev::Surfaces::SurfaceSPtr surface;
    const bool read = codec && codec->read(surface, nullptr);
    Tev::Fuzz::checkHeapAfterUninstrumentedCode();
    if (!read)
        return {};
    return surface;
}

void checkRoundTrip(const Tev::Surfaces::SurfaceSPtr& surface, const char* compression)
{
    QByteArray written;
    {
        QBuffer device(&written);
        device.open(QIODevice::WriteOnly);
        Tev::Image::Codec::SurfaceCodecOptions options;
        options.values.insert(QStringLiteral("tga_compression"), QString::fromLatin1(compression));
        const Tev::Image::Codec::SurfaceCodecSPtr codec = factory().create(&device, "tga");
        Tev::Fuzz::require(codec && codec->write(surface, &options), "a greyscale surface writes as TGA");
    }
    const Tev::Surfaces::SurfaceSPtr again = readTga(written);
    Tev::Fuzz::require(again != nullptr, "a written TGA file reads");
    Tev::Fuzz::require(again->width() == surface->width() && again->height() == surface->height() &&
                           again->pixelFormat() == surface->pixelFormat(),
                       "a TGA round trip keeps the layout");
    for (uint32_t y = 0; y < surface->height(); ++y)
        Tev::Fuzz::require(std::memcmp(again->row(y), surface->row(y), surface->rowBytes()) == 0,
                           "a TGA round trip keeps the pixels");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes = Tev::Fuzz::bytesOf(data, size);
    const Tev::Surfaces::SurfaceSPtr surface = readTga(bytes);
    if (!surface || surface->pixelFormat() != Tev::Surfaces::PF_LUM8)
        return 0;
    checkRoundTrip(surface, "none");
    checkRoundTrip(surface, "rle");
    return 0;
}
