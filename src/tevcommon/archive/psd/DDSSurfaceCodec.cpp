#include "psd/DDSSurfaceCodec.h"

#include "psd/DdsFormat.h"

#include "image/core/ImageLogger.h"

#include <QIODevice>

#include <exception>

namespace Tev::Image::Codec {

bool DDSSurfaceCodec::read(Tev::Surfaces::SurfaceSPtr& surface, SurfaceCodecOptions*)
{
    // An allocation of a header's size may still fail; no exception leaves a codec.
    try {
        QString refusal;
        if (m_device && Tev::Archive::Dds::readDds(*m_device, surface, &refusal))
            return true;
        if (!refusal.isEmpty())
            noteReadFailure(refusal);
        return false;
    } catch (const std::exception& error) {
        Tev::Image::imageLogger().warning("DDS") << "DDSSurfaceCodec::read(): " << error.what();
    }
    return false;
}

bool DDSSurfaceCodec::write(const Tev::Surfaces::SurfaceSPtr& surface, const SurfaceCodecOptions*)
{
    try {
        return m_device && Tev::Archive::Dds::writeDds(*m_device, surface);
    } catch (const std::exception& error) {
        Tev::Image::imageLogger().warning("DDS") << "DDSSurfaceCodec::write(): " << error.what();
    }
    return false;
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
