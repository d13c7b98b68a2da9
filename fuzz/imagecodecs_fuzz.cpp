// The image codec front as the program reads a user's file: the FreeImage
// factory claims it by its content (PNG, JPEG, EXR, TIFF, WebP, HDR, BMP...)
// or, content it cannot tell, by the file's name, and only a claimed file is
// decoded into a surface. Content nothing claims is read under each name of
// a format the factory reads (TGA and others are told by their name alone).
#include "FuzzSupport.h"

#include "image/codecs/freeimage/FreeimageSurfaceCodecFactory.h"
#include "image/codecs/SurfaceCodec.h"
#include "image/core/Surface.h"

#include <QBuffer>

#include <vector>

namespace {

const Tev::Image::Plugins::FreeimageSurfaceCodecFactory& factory()
{
    static const Tev::Image::Plugins::FreeimageSurfaceCodecFactory instance;
    return instance;
}

// One file name suffix for each format the factory reads.
const std::vector<QByteArray>& readableSuffixes()
{
    static const std::vector<QByteArray> suffixes = [] {
        std::vector<QByteArray> list;
        QStringList formats;
        for (const Tev::Image::Codec::FormatEntry& entry : factory().readableFormats()) {
            if (formats.contains(entry.second))
                continue;
            formats.append(entry.second);
            list.push_back(entry.first.toUtf8());
        }
        return list;
    }();
    return suffixes;
}

// Reads the file as the program would under a name with that suffix; false
// when the factory does not claim it.
bool readAs(QBuffer& device, const QByteArray& suffix)
{
    device.seek(0);
    if (!(factory().capabilities(&device, suffix) & Tev::Image::Codec::CanRead))
        return false;
    device.seek(0);
    const Tev::Image::Codec::SurfaceCodecSPtr codec = factory().create(&device, suffix);
    Tev::Surfaces::SurfaceSPtr surface;
    const bool read = codec && codec->read(surface, nullptr);
    Tev::Fuzz::checkHeapAfterUninstrumentedCode();
    if (read)
        Tev::Fuzz::require(surface && surface->hasPixels(), "a successful read gives pixels");
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes = Tev::Fuzz::bytesOf(data, size);
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    // A name no format has: only the content decides.
    if (readAs(device, QByteArrayLiteral("unnamed")))
        return 0;
    for (const QByteArray& suffix : readableSuffixes())
        readAs(device, suffix);
    return 0;
}
