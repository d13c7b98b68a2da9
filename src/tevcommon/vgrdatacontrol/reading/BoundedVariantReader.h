// Reads values from a QDataStream in the form in which Qt writes them, for
// the binary option values of old project files. Unlike Qt's own readers it
// refuses any count or length that the bytes left cannot hold, so a hostile
// value never makes it allocate more than the value's own size, and it reads
// a pixmap as the image that the pixmap streamed, so that no GUI application
// is needed (the console cooker has none). Any failure leaves the stream's
// status at ReadCorruptData or ReadPastEnd.
#pragma once


#include <QByteArray>
#include <QDataStream>
#include <QImage>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <functional>

namespace Tev::VGRDataControl {

// What a streamed pixmap value becomes: the image it holds, never a QPixmap.
struct StreamedPixmap {
    QImage image;
};

class BoundedVariantReader {
public:
    // With pixmapsAsImages a pixmap comes out as a plain QImage value, which
    // streams back out again; otherwise as a StreamedPixmap.
    explicit BoundedVariantReader(QDataStream& stream, bool pixmapsAsImages = false)
        : m_stream(stream), m_pixmapsAsImages(pixmapsAsImages)
    {
    }

    bool readVariant(QVariant& value);
    bool readMap(QVariantMap& map);
    bool readList(QVariantList& list);
    bool readString(QString& text);
    bool readBytes(QByteArray& bytes);
    bool readInt(qint32& number);

    bool ok() const { return m_stream.status() == QDataStream::Ok; }

private:
    bool fail();
    qint64 bytesLeft() const;
    bool readCount(quint32& count);
    bool readBlock(QByteArray& bytes, bool& isNull, bool evenLength);
    bool readEntries(const std::function<bool()>& readEntry);
    bool readImage(QImage& image);
    bool readValueOfType(int typeId, QVariant& value);

    QDataStream& m_stream;
    bool m_pixmapsAsImages = false;
    int m_depth = 0;
};

// The bytes that writing the pixmap to a QDataStream of default settings
// gives: the stream form of its image (a null image for a null pixmap).
QByteArray pixmapStreamBytes(const QImage& image);

} // namespace Tev::VGRDataControl

Q_DECLARE_METATYPE(Tev::VGRDataControl::StreamedPixmap)
