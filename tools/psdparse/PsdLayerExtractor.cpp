/*
 * Turns the planes that a PsdFileReader decodes into image files in one output folder, and writes
 * psd.xml, which describes them. The description and the images are separate calls tied together
 * by ids: both sides derive an id from the layer's index and a path from that id, so these
 * derivations must stay in step. Colour goes out as PNG, or as raw float planes when isRaw()
 * holds, whereas masks are PNG in either case. Every file passes through QSaveFile, so a failure
 * throws and leaves no half-written file under the final name.
 */
#include "PsdLayerExtractor.h"

#include <QImage>
#include <QSaveFile>
#include <QXmlStreamWriter>

#include <cstring>
#include <stdexcept>

namespace PsdParse {

namespace {

// Reads one big-endian sample from a tightly packed plane: bytes 12 34 (hex) give 0x1234 on any
// host. `index` counts samples, not bytes, and is not checked, so the caller must keep it inside
// the plane.
uint16_t sample16(const QByteArray& plane, size_t index)
{
    // QByteArray hands out plain char, which may be signed; without the cast a byte above 0x7F
    // would sign-extend and spoil the combined value.
    const auto* p = reinterpret_cast<const uint8_t*>(plane.constData()) + index * 2;
    return uint16_t((p[0] << 8) | p[1]);
}

// The big-endian counterpart for floats: bytes 3F 80 00 00 give 1.0. The bits are copied with
// memcpy since reading them through a float pointer would break the aliasing rules.
float sample32(const QByteArray& plane, size_t index)
{
    const auto* p = reinterpret_cast<const uint8_t*>(plane.constData()) + index * 4;
    const uint32_t bits = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// QSaveFile gathers the data in a temporary file and puts it in place here. An earlier failed
// write also makes commit() fail, which is how callers that ignore the result of write() still
// report a full disk.
void commit(QSaveFile& file, const QString& path)
{
    if (!file.commit())
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
}

void saveImage(const QImage& image, const QString& path)
{
    // QImage comes back null when its pixels cannot be allocated. The loops that fill images skip
    // their rows in that case and leave the report to this check.
    if (image.isNull())
        throw std::runtime_error("not enough memory for the image " + path.toStdString());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG")) {
        file.cancelWriting();
        throw std::runtime_error("cannot write " + path.toStdString());
    }
    commit(file, path);
}

// A layer name as the description can carry it: XML holds no control
// characters nor lone surrogates, and a name that the archive turns into an
// entry must not name a folder or a step out of one.
QString cleanLayerName(const QString& stored)
{
    QString name;
    name.reserve(stored.size());
    for (int i = 0; i < stored.size(); ++i) {
        const QChar c = stored[i];
        // A valid pair is copied whole, and the inner ++i consumes its low half. This test must
        // come before the next one, which replaces any surrogate it sees as a lone one.
        if (c.isHighSurrogate() && i + 1 < stored.size() && stored[i + 1].isLowSurrogate()) {
            name.append(c).append(stored[++i]);
        } else if (c.isSurrogate() || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF) {
            name.append(QChar(QChar::ReplacementCharacter));
        } else if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F)) {
            name.append(QLatin1Char(' '));
        } else if (c == QLatin1Char('/') || c == QLatin1Char('\\')) {
            name.append(QLatin1Char('_'));
        } else {
            name.append(c);
        }
    }
    // Must follow the replacements, since control characters have become spaces by now: a name
    // made only of them shrinks to nothing and ends as "_". Trimming also uncovers " .. " as "..",
    // which the next test catches.
    name = name.simplified();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("_");
    return name;
}

} // namespace

PsdLayerExtractor::PsdLayerExtractor(const PsdFileReader& reader, const QDir& outputFolder)
    : m_reader(reader), m_outputFolder(outputFolder)
{
    // Layers are written as grey or RGB images; the reader's indexed and
    // CMYK documents are read only as merged photographs.
    if (reader.colorMode() != ModeGrayscale && reader.colorMode() != ModeRgb)
        throw PsdFormatError("the layers of a document in indexed or CMYK colour are not split");
}

// Used both for the FILE attributes and for the files themselves, so the two agree. Masks keep the
// png suffix in raw mode because writeMaskImage() converts float masks to 16-bit grey.
QString PsdLayerExtractor::imagePath(const QString& id, bool mask) const
{
    const QString suffix = (isRaw() && !mask) ? QStringLiteral("raw") : QStringLiteral("png");
    return QDir::toNativeSeparators(m_outputFolder.absoluteFilePath(id + QLatin1Char('.') + suffix));
}

// Writes only the description; the images it names come from writeComposite() and writeLayer().
// The COMPOSITE element is written whatever the flags say.
void PsdLayerExtractor::writeDescription(bool withLayers, bool withMasks) const
{
    const QString path = m_outputFolder.absoluteFilePath(QStringLiteral("psd.xml"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("PSD"));
    xml.writeAttribute(QStringLiteral("ROWS"), QString::number(m_reader.height()));
    xml.writeAttribute(QStringLiteral("COLUMNS"), QString::number(m_reader.width()));
    xml.writeAttribute(QStringLiteral("DEPTH"), QString::number(m_reader.depth()));

    const QString imageElement = isRaw() ? QStringLiteral("RAW") : QStringLiteral("PNG");
    // Raw output spreads grey over three planes, so a grey raw document is described with 3 colour
    // channels, or 4 with alpha.
    const uint32_t colorChannels = isRaw() ? 3 : m_reader.colorChannels();
    auto writeImage = [&](const QString& element, const QString& id, const QRect& rect, uint32_t channels, bool mask) {
        xml.writeStartElement(element);
        xml.writeAttribute(QStringLiteral("NAME"), id);
        xml.writeAttribute(QStringLiteral("ROWS"), QString::number(rect.height()));
        xml.writeAttribute(QStringLiteral("COLS"), QString::number(rect.width()));
        xml.writeAttribute(QStringLiteral("CHANNELS"), QString::number(channels));
        xml.writeAttribute(QStringLiteral("FILE"), imagePath(id, mask));
        xml.writeEndElement();
    };

    if (withLayers) {
        const std::vector<PsdLayerInfo>& layers = m_reader.layers();
        for (size_t index = 0; index < layers.size(); ++index) {
            const PsdLayerInfo& layer = layers[index];
            // Group markers are skipped but still use up an index. With a marker at 1, the layers
            // at 0 and 2 keep the ids of 0 and 2, as writeLayer() expects; renumbering here would
            // point ids at the wrong layers.
            if (layer.isGroupMarker())
                continue;
            xml.writeStartElement(QStringLiteral("LAYER"));
            xml.writeAttribute(QStringLiteral("NAME"), cleanLayerName(layer.name));
            xml.writeAttribute(QStringLiteral("LEFT"), QString::number(layer.rect.left()));
            xml.writeAttribute(QStringLiteral("TOP"), QString::number(layer.rect.top()));
            xml.writeAttribute(QStringLiteral("WIDTH"), QString::number(layer.rect.width()));
            xml.writeAttribute(QStringLiteral("HEIGHT"), QString::number(layer.rect.height()));
            // A layer without pixels still gets its LAYER element, but no image inside it, as
            // writeLayer() refuses to write one.
            if (!layer.rect.isEmpty()) {
                // In the PSD format channel -1 is the layer's transparency and -2 its mask.
                const uint32_t channels = colorChannels + (layer.channel(-1) ? 1 : 0);
                writeImage(imageElement, layerId(index), layer.rect, channels, false);
            }
            if (withMasks && layer.hasMask && layer.channel(-2) && !layer.maskRect.isEmpty()) {
                xml.writeStartElement(QStringLiteral("LAYERMASK"));
                xml.writeAttribute(QStringLiteral("LEFT"), QString::number(layer.maskRect.left()));
                xml.writeAttribute(QStringLiteral("TOP"), QString::number(layer.maskRect.top()));
                // RIGHT and BOTTOM are exclusive edges: left 10 and width 5 give 15, whereas
                // QRect::right() would give 14.
                xml.writeAttribute(QStringLiteral("RIGHT"), QString::number(layer.maskRect.left() + layer.maskRect.width()));
                xml.writeAttribute(QStringLiteral("BOTTOM"), QString::number(layer.maskRect.top() + layer.maskRect.height()));
                xml.writeAttribute(QStringLiteral("DEFAULTCOLOR"), QString::number(layer.maskDefaultColor));
                writeImage(QStringLiteral("PNG"), maskId(index), layer.maskRect, 1, true);
                xml.writeEndElement();
            }
            xml.writeEndElement();
        }
    }

    xml.writeStartElement(QStringLiteral("COMPOSITE"));
    const uint32_t compositeChannels = colorChannels + (m_reader.compositeHasAlpha() ? 1 : 0);
    writeImage(imageElement, compositeId(), QRect(0, 0, int(m_reader.width()), int(m_reader.height())),
               compositeChannels, false);
    xml.writeEndElement();

    xml.writeEndElement();
    xml.writeEndDocument();
    // Checked before the commit, so that a failed write throws while an existing psd.xml is still
    // untouched.
    if (xml.hasError())
        throw std::runtime_error("cannot write " + path.toStdString());
    commit(file, path);
}

void PsdLayerExtractor::writeComposite() const
{
    const std::vector<QByteArray> planes = m_reader.compositePlanes();
    writeColorImage(planes, m_reader.compositeHasAlpha(), m_reader.width(), m_reader.height(),
                    imagePath(compositeId(), false));
}

// Finds what an id stands for by rebuilding the composite, layer and mask ids in turn and
// comparing. Unknown ids, and ids of layers or masks with an empty rectangle, throw before any
// file is opened.
void PsdLayerExtractor::writeLayer(const QString& id) const
{
    if (id == compositeId()) {
        writeComposite();
        return;
    }
    const std::vector<PsdLayerInfo>& layers = m_reader.layers();
    for (size_t index = 0; index < layers.size(); ++index) {
        const PsdLayerInfo& layer = layers[index];
        if (layer.isGroupMarker())
            continue;
        if (id == layerId(index)) {
            if (layer.rect.isEmpty())
                throw PsdFormatError("the layer " + id.toStdString() + " has no pixels");
            bool hasAlpha = false;
            const std::vector<QByteArray> planes = m_reader.layerPlanes(layer, hasAlpha);
            writeColorImage(planes, hasAlpha, uint32_t(layer.rect.width()), uint32_t(layer.rect.height()),
                            imagePath(id, false));
            return;
        }
        if (id == maskId(index)) {
            if (layer.maskRect.isEmpty())
                throw PsdFormatError("the mask " + id.toStdString() + " has no pixels");
            writeMaskImage(m_reader.maskPlane(layer), uint32_t(layer.maskRect.width()),
                           uint32_t(layer.maskRect.height()), imagePath(id, true));
            return;
        }
    }
    throw PsdFormatError("the file has no layer " + id.toStdString());
}

// Expects the colour planes first and alpha, if present, last, each holding width * height packed
// samples. Grey supplies a single colour plane.
void PsdLayerExtractor::writeColorImage(const std::vector<QByteArray>& planes, bool hasAlpha, uint32_t width,
                                        uint32_t height, const QString& path) const
{
    const bool grey = m_reader.colorChannels() == 1;
    // Grey answers every colour index with plane 0, so the loops over three channels below serve
    // grey and RGB alike.
    auto channelOf = [&](int c) -> const QByteArray& { return planes[grey ? 0 : size_t(c)]; };
    const QByteArray* alpha = hasAlpha ? &planes.back() : nullptr;

    if (isRaw()) {
        // Big-endian float planes, as the file stores them; grey is spread to
        // three colour planes because the reader takes only RGB or RGBA.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
        // The planes follow one another whole, not interleaved per pixel, with alpha at the end.
        for (int c = 0; c < 3; ++c)
            file.write(channelOf(c));
        if (alpha)
            file.write(*alpha);
        commit(file, path);
        return;
    }

    QImage image;
    if (m_reader.depth() == 8) {
        // QImage has no format for grey with alpha, so that case takes the RGBA branch with equal
        // colour channels.
        if (grey && !alpha) {
            image = QImage(int(width), int(height), QImage::Format_Grayscale8);
            // Copied row by row because QImage pads scan lines to 4 bytes while the plane is
            // packed: at width 5 a line takes 8 bytes, and one single copy would skew the picture.
            for (uint32_t y = 0; y < height && !image.isNull(); ++y)
                std::memcpy(image.scanLine(int(y)), planes[0].constData() + size_t(y) * width, width);
        } else {
            image = QImage(int(width), int(height), alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
            const int stride = alpha ? 4 : 3;
            for (uint32_t y = 0; y < height && !image.isNull(); ++y) {
                uchar* line = image.scanLine(int(y));
                for (uint32_t x = 0; x < width; ++x) {
                    const size_t i = size_t(y) * width + x;
                    for (int c = 0; c < 3; ++c)
                        line[x * stride + c] = uchar(channelOf(c)[int(i)]);
                    if (alpha)
                        line[x * 4 + 3] = uchar((*alpha)[int(i)]);
                }
            }
        }
    } else {
        if (grey && !alpha) {
            image = QImage(int(width), int(height), QImage::Format_Grayscale16);
            for (uint32_t y = 0; y < height && !image.isNull(); ++y) {
                // QImage keeps 16-bit samples in the host's byte order, so each is converted
                // through sample16() rather than copied as a row.
                auto* line = reinterpret_cast<uint16_t*>(image.scanLine(int(y)));
                for (uint32_t x = 0; x < width; ++x)
                    line[x] = sample16(planes[0], size_t(y) * width + x);
            }
        } else {
            // Both formats have four 16-bit slots per pixel, so the step is 4 even without alpha,
            // unlike the 3 bytes of RGB888. The spare slot of RGBX64 must be opaque, hence the
            // 0xffff.
            image = QImage(int(width), int(height), alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
            for (uint32_t y = 0; y < height && !image.isNull(); ++y) {
                auto* line = reinterpret_cast<uint16_t*>(image.scanLine(int(y)));
                for (uint32_t x = 0; x < width; ++x) {
                    const size_t i = size_t(y) * width + x;
                    for (int c = 0; c < 3; ++c)
                        line[x * 4 + c] = sample16(channelOf(c), i);
                    line[x * 4 + 3] = alpha ? sample16(*alpha, i) : uint16_t(0xffff);
                }
            }
        }
    }
    saveImage(image, path);
}

// Writes a single plane as grey: 8-bit as it is, 16-bit with its bytes reordered, and any other
// depth read as 32-bit float and reduced to 16 bits.
void PsdLayerExtractor::writeMaskImage(const QByteArray& plane, uint32_t width, uint32_t height,
                                       const QString& path) const
{
    QImage image;
    if (m_reader.depth() == 8) {
        image = QImage(int(width), int(height), QImage::Format_Grayscale8);
        for (uint32_t y = 0; y < height && !image.isNull(); ++y)
            std::memcpy(image.scanLine(int(y)), plane.constData() + size_t(y) * width, width);
    } else {
        image = QImage(int(width), int(height), QImage::Format_Grayscale16);
        for (uint32_t y = 0; y < height && !image.isNull(); ++y) {
            auto* line = reinterpret_cast<uint16_t*>(image.scanLine(int(y)));
            for (uint32_t x = 0; x < width; ++x) {
                const size_t i = size_t(y) * width + x;
                if (m_reader.depth() == 16) {
                    line[x] = sample16(plane, i);
                } else {
                    const float value = sample32(plane, i);
                    // The clamp comes before the conversion because casting an out-of-range float
                    // to an integer is undefined. Not-a-number fails both comparisons and becomes
                    // 0.
                    const float clamped = value > 1.0f ? 1.0f : (value > 0.0f ? value : 0.0f);
                    // Adding 0.5 rounds to the nearest step instead of cutting off: 0.5 gives
                    // 32768, and 1.0 gives 65535.5, which truncates to 65535 and does not
                    // overflow.
                    line[x] = uint16_t(clamped * 65535.0f + 0.5f);
                }
            }
        }
    }
    saveImage(image, path);
}

} // namespace PsdParse
