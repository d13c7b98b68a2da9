#include "psd/DDSSurfaceCodec.h"

#include "psd/DdsFormat.h"

#include <QIODevice>

namespace Tev::Image::Codec {

bool DDSSurfaceCodec::read(Tev::Surfaces::SurfaceSPtr& surface, SurfaceCodecOptions*)
{
    return m_device && Tev::Archive::Dds::readDds(*m_device, surface);
}

bool DDSSurfaceCodec::write(const Tev::Surfaces::SurfaceSPtr& surface, const SurfaceCodecOptions*)
{
    return m_device && Tev::Archive::Dds::writeDds(*m_device, surface);
}

Capabilities DDSSurfaceCodecFactory::capabilities(QIODevice* device, const QByteArray& format) const
{
    return Tev::Archive::Dds::ddsCapabilities(device, format);
}

SurfaceCodecSPtr DDSSurfaceCodecFactory::create(QIODevice* device, const QByteArray& format) const
{
    return SurfaceCodecSPtr(new DDSSurfaceCodec(device, format));
}

FormatEntryList DDSSurfaceCodecFactory::readableFormats() const
{
    return {FormatEntry(QStringLiteral("dds"), QStringLiteral("DirectDraw Surface"))};
}

FormatEntryList DDSSurfaceCodecFactory::writableFormats() const
{
    return readableFormats();
}

} // namespace Tev::Image::Codec
