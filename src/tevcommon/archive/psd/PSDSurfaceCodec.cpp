#include "psd/PSDSurfaceCodec.h"

#include "psd/PsdSurfaceWriter.h"

#include <QIODevice>

namespace Tev::Image::Codec {

bool PSDSurfaceCodec::read(Tev::Surfaces::SurfaceSPtr&, SurfaceCodecOptions*)
{
    return false;
}

bool PSDSurfaceCodec::write(const Tev::Surfaces::SurfaceSPtr& surface, const SurfaceCodecOptions*)
{
    return m_device && Tev::Archive::writeSurfaceAsPsd(*m_device, surface);
}

Capabilities PSDSurfaceCodecFactory::capabilities(QIODevice*, const QByteArray& format) const
{
    return format == "psd" ? Capabilities(CanWrite) : Capabilities(0);
}

SurfaceCodecSPtr PSDSurfaceCodecFactory::create(QIODevice* device, const QByteArray& format) const
{
    return SurfaceCodecSPtr(new PSDSurfaceCodec(device, format));
}

FormatEntryList PSDSurfaceCodecFactory::readableFormats() const
{
    return writableFormats();
}

FormatEntryList PSDSurfaceCodecFactory::writableFormats() const
{
    return {FormatEntry(QStringLiteral("psd"), QStringLiteral("Layered PSD image"))};
}

} // namespace Tev::Image::Codec
