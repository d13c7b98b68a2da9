/*
 * Reads QVariant values from a QDataStream written by Qt 4 or Qt 5, holding lengths, counts and
 * image sizes against the bytes left before memory is reserved for them. readVariant takes the
 * type number and null flag, then readValueOfType picks the reader; maps and lists call
 * readVariant again for their elements. Failures are kept in the stream status and passed up as
 * false, so the first one ends the whole read. The stream's version and byte order must be set
 * beforehand, since they decide how numbers and layouts are understood.
 */
#include "vgrdatacontrol/reading/BoundedVariantReader.h"

#include <QBuffer>
#include <QIODevice>
#include <QImageReader>
#include <QImageWriter>
#include <QSize>
#include <QStringList>
#include <QUrl>
#include <QtEndian>

namespace Tev::VGRDataControl {

namespace {

// Nested maps and lists deeper than this are taken for hostile data.
constexpr int MaximumDepth = 64;
// A PNG stream inflates by at most about 1032 to 1, and one bit per pixel
// becomes four bytes of image: no honest image is larger than this many
// bytes per byte of its stream.
constexpr quint64 MaximumImageBytesPerStreamByte = 33u * 1032u;

const QByteArray& pngSignature()
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    return signature;
}

// Qt 4 streams numbered some types differently.
int currentTypeId(quint32 typeId, int version)
{
    if (version >= QDataStream::Qt_5_0)
        return int(typeId);
    if (typeId == 127)
        return QMetaType::User;
    // Qt 4's 128 becomes 31, 129 becomes 32, and so on.
    if (typeId >= 128)
        return int(typeId) - 97;
    if (typeId == 75)
        return QMetaType::QSizePolicy;
    // Number 75 left this range, so those after it moved down by one: 76 becomes 75 and 86 becomes
    // 85.
    if (typeId > 75 && typeId <= 86)
        return int(typeId) - 1;
    return int(typeId);
}

// Types whose stream form has a fixed size: Qt's own reader cannot be led
// into a large allocation by them.
bool isFixedSizeType(int typeId)
{
    switch (typeId) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QChar:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::SChar:
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QRect:
    case QMetaType::QRectF:
    case QMetaType::QSize:
    case QMetaType::QSizeF:
    case QMetaType::QLine:
    case QMetaType::QLineF:
    case QMetaType::QPoint:
    case QMetaType::QPointF:
    case QMetaType::QUuid:
    case QMetaType::QColor:
        return true;
    default:
        return false;
    }
}

} // namespace

// Returns false so that callers can end with "return fail()". An earlier error, such as reading
// past the end, stays as the recorded cause.
bool BoundedVariantReader::fail()
{
    if (m_stream.status() == QDataStream::Ok)
        m_stream.setStatus(QDataStream::ReadCorruptData);
    return false;
}

// Without a device this is 0, so any count or length above zero is refused. Bytes that a
// sequential device has not received yet count as missing, so the input should be complete before
// reading starts.
qint64 BoundedVariantReader::bytesLeft() const
{
    QIODevice* device = m_stream.device();
    return device ? device->bytesAvailable() : 0;
}

bool BoundedVariantReader::readInt(qint32& number)
{
    number = 0;
    m_stream >> number;
    return ok();
}

// Every element takes at least one byte, so a count beyond the bytes left
// cannot be honest.
bool BoundedVariantReader::readCount(quint32& count)
{
    count = 0;
    m_stream >> count;
    if (!ok())
        return false;
    // Widened to 64 bits because a 32-bit signed value would turn 0xffffffff into -1 and pass the
    // test.
    if (qint64(count) > bytesLeft())
        return fail();
    return true;
}

// A length-prefixed block as Qt streams bytes and text; `isNull` for the
// null marker, which carries no bytes.
bool BoundedVariantReader::readBlock(QByteArray& bytes, bool& isNull, bool evenLength)
{
    bytes.clear();
    isNull = false;
    quint32 length = 0;
    m_stream >> length;
    if (!ok())
        return false;
    // Must come before the length test: the marker is odd and huge, and would be refused there as
    // a bad length.
    if (length == 0xffffffffu) {
        isNull = true;
        return true;
    }
    // Text consists of two-byte units, so an odd length cannot be right. Checking before the
    // resize keeps a forged length from reserving more than the input holds.
    if ((evenLength && (length & 1u) != 0) || qint64(length) > bytesLeft())
        return fail();
    bytes.resize(int(length));
    if (m_stream.readRawData(bytes.data(), int(length)) != int(length)) {
        bytes.clear();
        return fail();
    }
    return true;
}

// A null block also succeeds and leaves the bytes cleared; the caller is not told the difference.
bool BoundedVariantReader::readBytes(QByteArray& bytes)
{
    bool isNull = false;
    return readBlock(bytes, isNull, false);
}

bool BoundedVariantReader::readString(QString& text)
{
    text.clear();
    QByteArray bytes;
    bool isNull = false;
    if (!readBlock(bytes, isNull, true))
        return false;
    if (isNull) {
        text = QString();
        return true;
    }
    const int units = bytes.size() / 2;
    text.resize(units);
    const auto* source = reinterpret_cast<const uchar*>(bytes.constData());
    // The units follow the stream's byte order: bytes 00 41 are U+0041 in big endian but U+4100 in
    // little endian.
    const bool bigEndian = m_stream.byteOrder() == QDataStream::BigEndian;
    for (int index = 0; index < units; ++index) {
        const uchar* unit = source + 2 * index;
        text[index] = QChar(bigEndian ? qFromBigEndian<quint16>(unit) : qFromLittleEndian<quint16>(unit));
    }
    if (units == 0)
        text = QString(QLatin1String(""));
    return true;
}

// A count, then that many entries, each read by `readEntry`, one level of
// nesting deeper.
bool BoundedVariantReader::readEntries(const std::function<bool()>& readEntry)
{
    // Maps and lists share this counter, as they reach each other through readVariant. It is
    // lowered on both ways out, so sibling containers do not add up.
    if (++m_depth > MaximumDepth) {
        --m_depth;
        return fail();
    }
    quint32 count = 0;
    bool result = readCount(count);
    // Stops at the first entry that fails; the callers then drop what was gathered so far.
    for (quint32 index = 0; result && index < count; ++index)
        result = readEntry();
    --m_depth;
    return result;
}

bool BoundedVariantReader::readMap(QVariantMap& map)
{
    map.clear();
    const bool result = readEntries([&] {
        QString key;
        QVariant value;
        // The key precedes its value in the stream, so the order of these two reads matters.
        if (!readString(key) || !readVariant(value))
            return false;
        // A repeated key replaces the earlier value, so the map may end up smaller than the count.
        map.insert(key, value);
        return true;
    });
    if (!result)
        map.clear();
    return result;
}

bool BoundedVariantReader::readList(QVariantList& list)
{
    list.clear();
    const bool result = readEntries([&] {
        QVariant value;
        if (!readVariant(value))
            return false;
        list.append(value);
        return true;
    });
    if (!result)
        list.clear();
    return result;
}

bool BoundedVariantReader::readImage(QImage& image)
{
    image = QImage();
    qint32 marker = 0;
    if (!readInt(marker))
        return false;
    // Zero marks a null image with no data after it, which is a successful read.
    if (marker == 0)
        return true;
    QIODevice* device = m_stream.device();
    // Peeking leaves the position at the signature, where the image reader must start. The 24
    // bytes cover the signature (8), the chunk length (4), the chunk type at 12, the width at 16
    // and the height at 20.
    const QByteArray head = device->peek(24);
    if (head.size() < 24 || !head.startsWith(pngSignature()) || head.mid(12, 4) != "IHDR")
        return fail();
    const auto* bytes = reinterpret_cast<const uchar*>(head.constData());
    const quint64 width = qFromBigEndian<quint32>(bytes + 16);
    const quint64 height = qFromBigEndian<quint32>(bytes + 20);
    // Decided from the header, before any pixels are decoded. The factor is 34056, so 1000 bytes
    // left allow 34056000 image bytes: 2900 x 2900 passes with 33640000, 3000 x 3000 is refused
    // with 36000000. The bytes left include whatever follows the image.
    if (width * height * 4u > MaximumImageBytesPerStreamByte * quint64(bytesLeft()))
        return fail();
    QImageReader reader(device, "png");
    if (!reader.read(&image))
        return fail();
    return true;
}

bool BoundedVariantReader::readValueOfType(int typeId, QVariant& value)
{
    switch (typeId) {
    case QMetaType::UnknownType:
        value = QVariant();
        if (m_stream.version() < QDataStream::Qt_5_0) {
            // Qt 4 wrote an empty text after an invalid value.
            QString ignored;
            return readString(ignored);
        }
        return true;
    case QMetaType::QVariantMap: {
        QVariantMap map;
        if (!readMap(map))
            return false;
        value = map;
        return true;
    }
    // A hash is streamed like a map, as a count and key-value pairs, so readMap serves both and
    // its limits apply here too.
    case QMetaType::QVariantHash: {
        QVariantMap map;
        if (!readMap(map))
            return false;
        QVariantHash hash;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            hash.insert(it.key(), it.value());
        value = hash;
        return true;
    }
    case QMetaType::QVariantList: {
        QVariantList list;
        if (!readList(list))
            return false;
        value = list;
        return true;
    }
    case QMetaType::QString: {
        QString text;
        if (!readString(text))
            return false;
        value = text;
        return true;
    }
    case QMetaType::QStringList: {
        quint32 count = 0;
        if (!readCount(count))
            return false;
        QStringList texts;
        // Texts cannot nest, so this loop does without the depth count of readEntries.
        for (quint32 index = 0; index < count; ++index) {
            QString text;
            if (!readString(text))
                return false;
            texts.append(text);
        }
        value = texts;
        return true;
    }
    case QMetaType::QByteArray: {
        QByteArray bytes;
        if (!readBytes(bytes))
            return false;
        value = bytes;
        return true;
    }
    case QMetaType::QUrl: {
        QByteArray encoded;
        if (!readBytes(encoded))
            return false;
        // The result is not tested for validity: text that does not parse as a URL still counts as
        // read.
        value = QUrl(QString::fromLatin1(encoded));
        return true;
    }
    case QMetaType::QImage:
    case QMetaType::QPixmap:
    case QMetaType::QBitmap: {
        QImage image;
        if (!readImage(image))
            return false;
        // No QPixmap is made here: unless images are asked for, pixmaps and bitmaps come back as
        // an image wrapped in StreamedPixmap.
        if (typeId == QMetaType::QImage || m_pixmapsAsImages)
            value = image;
        else
            value = QVariant::fromValue(StreamedPixmap{image});
        return true;
    }
    default:
        break;
    }
    // This also stops numbers beyond the int range: in a Qt 5 stream 0xffffffff becomes -1, which
    // passes the user type test in readVariant.
    if (!isFixedSizeType(typeId))
        return fail();
    // Builds a default value of the type first, because load writes into existing storage.
    value = QVariant(typeId, nullptr);
    if (!QMetaType::load(m_stream, typeId, value.data())) {
        value = QVariant();
        return fail();
    }
    // load can report success although the stream ran short, so the stream status has the last
    // word.
    return ok();
}

bool BoundedVariantReader::readVariant(QVariant& value)
{
    value = QVariant();
    if (m_stream.version() < QDataStream::Qt_4_0)
        return fail();
    quint32 rawTypeId = 0;
    m_stream >> rawTypeId;
    if (!ok())
        return false;
    const int typeId = currentTypeId(rawTypeId, m_stream.version());
    qint8 isNull = 0;
    // The flag exists from Qt 4.2 on. It is read to keep the position right and has no effect on
    // the value.
    if (m_stream.version() >= QDataStream::Qt_4_2)
        m_stream >> isNull;
    if (!ok())
        return false;
    // Named user types could run any registered reader: not ours to run.
    if (typeId >= QMetaType::User)
        return fail();
    if (!readValueOfType(typeId, value)) {
        value = QVariant();
        return false;
    }
    return true;
}

// Writes the form readImage takes, a marker followed by PNG data. The stream keeps its default
// version and byte order, so a reader needs matching settings.
QByteArray pixmapStreamBytes(const QImage& image)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << image;
    return bytes;
}

} // namespace Tev::VGRDataControl
