// The image codec front: any file the FreeImage codec recognises by its
// content (PNG, JPEG, EXR, TIFF, WebP, HDR, BMP...) decoded into a surface.
#include "FuzzSupport.h"

#include "image/codecs/FreeimageSurfaceCodecFactory.h"
#include "image/codecs/SurfaceCodec.h"
#include "image/core/Surface.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Tev::Image::Plugins::FreeimageSurfaceCodecFactory factory;
    QByteArray bytes = Tev::Fuzz::bytesOf(data, size);
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    factory.capabilities(&device, QByteArray());
    device.seek(0);
    const Tev::Image::Codec::SurfaceCodecSPtr codec = factory.create(&device, QByteArray());
    if (!codec)
        return 0;
    Tev::Surfaces::SurfaceSPtr surface;
    const bool read = codec->read(surface, nullptr);
    Tev::Fuzz::checkHeapAfterUninstrumentedCode();
    if (read)
        Tev::Fuzz::require(surface && surface->hasPixels(), "a successful read gives pixels");
    return 0;
}
