#include "psd/PSDSurfaceCodec.h"

#include "psd/PsdSurfaceWriter.h"

#include "image/codecs/header/DeclaredImageSize.h"
#include "image/codecs/header/ImageShapeRule.h"
#include "image/core/ImageLogger.h"
#include "psdreader/PsdFileReader.h"
#include "psdreader/PsdHeader.h"

#include <QIODevice>

#include <cstring>
#include <exception>
#include <new>

namespace Tev::Image::Codec {

using namespace Tev::Surfaces;

namespace {

// The signature and version of a PSD file (1) or of a large document (2).
bool looksLikePsd(QIODevice* device)
{
    if (!device || !device->isOpen() || !device->isReadable())
        return false;
    const QByteArray start = device->peek(6);
    return start.size() == 6 && start.startsWith("8BPS") && start[4] == 0 && (start[5] == 1 || start[5] == 2);
}

// Big-endian samples of one plane at the document depth, widened into the
// surface's component: 8-bit and 16-bit stay integers, 32-bit are floats.
void copyPlane(const QByteArray& plane, uint32_t depth, Surface& surface, uint32_t channel, uint32_t stride)
{
    const auto* from = reinterpret_cast<const uint8_t*>(plane.constData());
    const uint32_t width = surface.width();
    for (uint32_t y = 0; y < surface.height(); ++y) {
        uint8_t* row = surface.row(y);
        for (uint32_t x = 0; x < width; ++x) {
            const size_t index = size_t(y) * width + x;
            if (depth == 8) {
                row[x * stride + channel] = from[index];
            } else if (depth == 16) {
                const uint8_t* p = from + index * 2;
                reinterpret_cast<uint16_t*>(row)[x * stride + channel] = uint16_t((p[0] << 8) | p[1]);
            } else {
                const uint8_t* p = from + index * 4;
                const uint32_t bits = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
                float value;
                std::memcpy(&value, &bits, sizeof value);
                reinterpret_cast<float*>(row)[x * stride + channel] = value;
            }
        }
    }
}

void fillOpaque(Surface& surface, uint32_t depth, uint32_t channel, uint32_t stride)
{
    for (uint32_t y = 0; y < surface.height(); ++y) {
        uint8_t* row = surface.row(y);
        for (uint32_t x = 0; x < surface.width(); ++x) {
            if (depth == 8)
                row[x * stride + channel] = 0xFF;
            else if (depth == 16)
                reinterpret_cast<uint16_t*>(row)[x * stride + channel] = 0xFFFF;
            else
                reinterpret_cast<float*>(row)[x * stride + channel] = 1.0f;
        }
    }
}

// Indexed colour's indexes through its table into red, green and blue
// planes of 8 bits.
std::vector<QByteArray> paletteColours(const QByteArray& indexes, const QByteArray& palette)
{
    std::vector<QByteArray> colours(3, QByteArray(indexes.size(), '\0'));
    const auto* index = reinterpret_cast<const uint8_t*>(indexes.constData());
    for (int i = 0; i < indexes.size(); ++i) {
        for (int c = 0; c < 3; ++c)
            colours[size_t(c)][i] = palette[c * 256 + index[i]];
    }
    return colours;
}

// CMYK planes (stored with the highest value for no ink) into red, green and
// blue planes of the same depth: each colour is its ink's complement times
// black's.
std::vector<QByteArray> cmykColours(const std::vector<QByteArray>& planes, uint32_t depth)
{
    std::vector<QByteArray> colours(3, QByteArray(planes[0].size(), '\0'));
    const int bytes = int(depth / 8);
    const int count = planes[0].size() / bytes;
    auto sample = [bytes](const QByteArray& plane, int i) -> double {
        const auto* p = reinterpret_cast<const uint8_t*>(plane.constData()) + size_t(i) * size_t(bytes);
        if (bytes == 1)
            return p[0] / 255.0;
        if (bytes == 2)
            return ((p[0] << 8) | p[1]) / 65535.0;
        const uint32_t bits = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    };
    auto store = [bytes](QByteArray& plane, int i, double value) {
        auto* p = reinterpret_cast<uint8_t*>(plane.data()) + size_t(i) * size_t(bytes);
        if (bytes == 1) {
            p[0] = uint8_t(value * 255.0 + 0.5);
        } else if (bytes == 2) {
            const auto v = uint16_t(value * 65535.0 + 0.5);
            p[0] = uint8_t(v >> 8);
            p[1] = uint8_t(v);
        } else {
            const float single = float(value);
            uint32_t bits;
            std::memcpy(&bits, &single, sizeof bits);
            for (int b = 0; b < 4; ++b)
                p[b] = uint8_t(bits >> (24 - 8 * b));
        }
    };
    for (int i = 0; i < count; ++i) {
        const double black = sample(planes[3], i);
        for (size_t c = 0; c < 3; ++c)
            store(colours[c], i, sample(planes[c], i) * black);
    }
    return colours;
}

// The merged image of the document: grey without alpha stays one channel,
// everything else becomes four channels in the layouts the other codecs give.
SurfaceSPtr mergedImage(const PsdParse::PsdFileReader& reader)
{
    std::vector<QByteArray> planes = reader.compositePlanes();
    // Indexed and CMYK colour become RGB planes, their alpha (if any) after them.
    const bool alphaPlane = reader.compositeHasAlpha();
    if (reader.colorMode() == PsdParse::ModeIndexed || reader.colorMode() == PsdParse::ModeCmyk) {
        std::vector<QByteArray> colours = reader.colorMode() == PsdParse::ModeIndexed
                                              ? paletteColours(planes[0], reader.palette())
                                              : cmykColours(planes, reader.depth());
        if (alphaPlane)
            colours.push_back(planes.back());
        planes = std::move(colours);
    }
    const uint32_t depth = reader.depth();
    const bool grey = reader.colorMode() == PsdParse::ModeGrayscale;
    const bool alpha = alphaPlane;
    uint32_t format = PF_UNKNOWN;
    if (grey && !alpha)
        format = depth == 8 ? PF_LUM8 : depth == 16 ? PF_LUM16 : PF_LUM32F;
    else
        format = depth == 8 ? PF_BGRA8 : depth == 16 ? PF_RGBA16 : PF_RGBA32F;
    SurfaceDescription description(reader.width(), reader.height(), format);
    description.alphaFormat = alpha ? AF_STRAIGHT : AF_OPAQUE;
    Surface surface;
    surface.allocate(description);
    if (grey && !alpha) {
        copyPlane(planes[0], depth, surface, 0, 1);
        return makeSurfaceSPtr(surface);
    }
    // BGRA for 8 bits, RGBA for the deeper layouts.
    const uint32_t red = format == PF_BGRA8 ? 2 : 0;
    const uint32_t blue = format == PF_BGRA8 ? 0 : 2;
    const uint32_t targets[3] = {red, 1, blue};
    for (uint32_t c = 0; c < 3; ++c)
        copyPlane(planes[grey ? 0 : c], depth, surface, targets[c], 4);
    if (alpha)
        copyPlane(planes.back(), depth, surface, 3, 4);
    else
        fillOpaque(surface, depth, 3, 4);
    return makeSurfaceSPtr(surface);
}

// The reader's refusal in words for the user: a layout it knows and does
// not read is no damage, and a file that ends inside one of its sections is
// damaged; of the others it cannot tell.
QString readerRefusal(const PsdParse::PsdFormatError& error)
{
    const QString reason = QString::fromUtf8(error.what());
    if (reason.startsWith(QLatin1String("its colour mode is ")))
        return QStringLiteral("unsupported PSD file: %1").arg(reason);
    if (reason.startsWith(QLatin1String("the file ends inside ")))
        return QStringLiteral("damaged PSD file: %1").arg(reason);
    return QStringLiteral("damaged or unsupported PSD file: %1").arg(reason);
}

// Why a document of the header is refused before decoding, in words for
// the user; empty when it may be decoded. A file of a hundred bytes may
// declare 30000 x 30000 pixels of 56 channels: the merged image's bytes must
// be there, through its compression's densest coding, before the file is
// read whole and its planes are allocated.
QString refusalOf(const PsdParse::PsdHeader& header)
{
    const QString shape = imageShapeRefusal(header.width, header.height);
    if (!shape.isEmpty())
        return shape;
    if (!header.compositeCompressionRead)
        return QStringLiteral("damaged PSD file: the file ends inside the merged image data");
    const uint64_t needed = header.compositeMinimumFileBytes();
    if (needed == 0)
        return QStringLiteral("damaged or unsupported PSD file: unknown channel compression %1")
            .arg(header.compositeCompression);
    if (header.fileSize < needed)
        return QStringLiteral("the image declares more pixels than its %1 bytes can hold: it is too large for its "
                              "file, refused before decoding")
            .arg(header.fileSize);
    // What mergedImage holds at once: the decoded planes (compressed ones
    // every channel), the red, green and blue planes made of indexed or CMYK
    // colour, and the surface they are copied into.
    const PsdParse::PlaneGeometry planes = header.compositeGeometry();
    const bool converted = header.colorMode == PsdParse::ModeIndexed || header.colorMode == PsdParse::ModeCmyk;
    const uint64_t surfaceChannels =
        header.colorMode == PsdParse::ModeGrayscale && !header.compositeHasAlpha() ? 1 : 4;
    const uint64_t decoded = planes.totalBytes() + (converted ? 3 * planes.planeBytes() : 0)
        + surfaceChannels * planes.planeBytes();
    const uint64_t budget = Tev::Image::Plugins::decodedBytesBudget();
    if (decoded > budget)
        return QStringLiteral("the image declares %1 x %2 pixels, %3 MiB decoded, more than the %4 MiB this "
                              "machine's memory allows an image, refused before decoding")
            .arg(header.width)
            .arg(header.height)
            .arg(decoded >> 20)
            .arg(budget >> 20);
    return QString();
}

// The device is left where it was. A stream, whose sections cannot be
// stepped over, is weighed by the whole-file reader once read.
QString refusalBeforeDecoding(QIODevice& device)
{
    if (device.isSequential())
        return QString();
    const qint64 start = device.pos();
    QString refusal;
    try {
        refusal = refusalOf(PsdParse::readPsdHeader(device));
    } catch (const PsdParse::PsdFormatError& error) {
        refusal = readerRefusal(error);
    }
    device.seek(start);
    return refusal;
}

// The caller that asks why reports the refusal; else it is logged here.
void refuse(const QString& refusal)
{
    if (!SurfaceCodec::callerReportsReadFailures())
        Tev::Image::imageLogger().warning("PSD") << "PSDSurfaceCodec::read(): " << refusal;
    SurfaceCodec::noteReadFailure(refusal);
}

} // namespace

bool PSDSurfaceCodec::passesChecksBeforeDecoding()
{
    if (!m_device || !m_device->isOpen() || !m_device->isReadable())
        return false;
    const QString refusal = refusalBeforeDecoding(*m_device);
    if (!refusal.isEmpty())
        refuse(refusal);
    return refusal.isEmpty();
}

bool PSDSurfaceCodec::read(SurfaceSPtr& surface, SurfaceCodecOptions*)
{
    if (!m_device || !m_device->isOpen() || !m_device->isReadable())
        return false;
    if (!passesChecksBeforeDecoding())
        return false;
    // Nothing of a damaged file may escape as an exception or reach the caller
    // half-read: the surface is replaced only once it is whole.
    try {
        const PsdParse::PsdFileReader reader(m_device->readAll());
        SurfaceSPtr merged = mergedImage(reader);
        if (!merged || !merged->hasPixels())
            return false;
        surface = std::move(merged);
        return true;
    } catch (const PsdParse::PsdFormatError& error) {
        const QString refusal = readerRefusal(error);
        Tev::Image::imageLogger().warning("PSD") << "PSDSurfaceCodec::read(): " << refusal;
        noteReadFailure(refusal);
    } catch (const std::bad_alloc&) {
        Tev::Image::imageLogger().warning("PSD") << "PSDSurfaceCodec::read(): not enough memory for the image";
        noteReadFailure(QStringLiteral("not enough memory for the image"));
    } catch (const std::exception& error) {
        Tev::Image::imageLogger().warning("PSD") << "PSDSurfaceCodec::read(): " << error.what();
        noteReadFailure(QString::fromUtf8(error.what()));
    }
    return false;
}

bool PSDSurfaceCodec::write(const SurfaceSPtr& surface, const SurfaceCodecOptions*)
{
    try {
        return m_device && Tev::Archive::writeSurfaceAsPsd(*m_device, surface);
    } catch (const std::exception& error) {
        Tev::Image::imageLogger().warning("PSD") << "PSDSurfaceCodec::write(): " << error.what();
    }
    return false;
}

Capabilities PSDSurfaceCodecFactory::capabilities(QIODevice* device, const QByteArray& format) const
{
    Capabilities result = 0;
    if (format == "psd")
        result = CanRead | CanWrite;
    else if (format == "psb")
        result = CanRead;
    if (looksLikePsd(device))
        result |= CanRead;
    return result;
}

SurfaceCodecSPtr PSDSurfaceCodecFactory::create(QIODevice* device, const QByteArray& format) const
{
    return SurfaceCodecSPtr(new PSDSurfaceCodec(device, format));
}

FormatEntryList PSDSurfaceCodecFactory::readableFormats() const
{
    return writableFormats() << FormatEntry(QStringLiteral("psb"), QStringLiteral("Large PSD document"));
}

FormatEntryList PSDSurfaceCodecFactory::writableFormats() const
{
    return {FormatEntry(QStringLiteral("psd"), QStringLiteral("Layered PSD image"))};
}

} // namespace Tev::Image::Codec
