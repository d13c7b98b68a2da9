#include "psd/DDSSurfaceCodec.h"

#include "psd/DdsFormat.h"

#include "image/codecs/header/DeclaredImageSize.h"
#include "image/codecs/header/ImageShapeRule.h"
#include "image/core/ImageLogger.h"

#include <QIODevice>

#include <exception>

namespace Tev::Image::Codec {

namespace {

// Why the file is refused from its header alone, in words for the user;
// empty when it may be decoded. The device is left where it was.
QString refusalBeforeDecoding(QIODevice& device)
{
    const Tev::Archive::Dds::DdsLayout layout = Tev::Archive::Dds::readDdsLayout(device);
    // An image the program cannot render is refused for its shape first, as
    // the other formats are, whatever else is wrong with the file.
    const QString shape = imageShapeRefusal(layout.info.width, layout.info.height);
    if (!shape.isEmpty())
        return shape;
    if (!layout.refusal.isEmpty())
        return layout.refusal;
    const uint64_t decoded = Tev::Image::Plugins::saturatingProduct(
        {layout.info.width, layout.info.height, Tev::Surfaces::bytesPerPixel(layout.format)});
    const uint64_t budget = Tev::Image::Plugins::decodedBytesBudget();
    if (decoded > budget)
        return QStringLiteral("the image declares %1 x %2 pixels, %3 MiB decoded, more than the %4 MiB this "
                              "machine's memory allows an image, refused before decoding")
            .arg(layout.info.width)
            .arg(layout.info.height)
            .arg(decoded >> 20)
            .arg(budget >> 20);
    return QString();
}

} // namespace

bool DDSSurfaceCodec::passesChecksBeforeDecoding()
{
    if (!m_device)
        return false;
    const QString refusal = refusalBeforeDecoding(*m_device);
    if (refusal.isEmpty())
        return true;
    // The caller that asks why reports the refusal; else it is logged here.
    if (!callerReportsReadFailures())
        Tev::Image::imageLogger().warning("DDS") << "DDSSurfaceCodec::read(): " << refusal;
    noteReadFailure(refusal);
    return false;
}

bool DDSSurfaceCodec::read(Tev::Surfaces::SurfaceSPtr& surface, SurfaceCodecOptions*)
{
    if (!passesChecksBeforeDecoding())
        return false;
    // An allocation of a header's size may still fail; no exception leaves a codec.
    try {
        QString refusal;
        if (Tev::Archive::Dds::readDds(*m_device, surface, &refusal))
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
