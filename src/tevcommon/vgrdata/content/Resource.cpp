/*
 * Builds resources and the two records that can hold their bytes, and turns embedded bytes into
 * text and back. encode compresses and then applies Base64; decode undoes both steps, checking the
 * sizes before it inflates, and decoded runs it on a record's own fields. The create functions
 * hand the caller sole ownership of a new object whose fields were set through assignDetached,
 * without a modification context.
 */
#include "vgrdata/content/ResourceScene.h"

#include <QtEndian>

namespace Tev::VGRData::Content {

namespace {

// A null error pointer just drops the text; callers still learn of the failure from the false they
// get back.
void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

std::unique_ptr<ExternalCopy> ExternalCopy::create(const QString& fileName)
{
    auto copy = std::make_unique<ExternalCopy>();
    assignDetached(copy->filename, fileName.toUtf8().toStdString());
    return copy;
}

std::unique_ptr<BinEmbedded> BinEmbedded::create(const QByteArray& data, unsigned int length)
{
    auto embedded = std::make_unique<BinEmbedded>();
    // This must be the size before compression, since decoded passes it on as the expected length:
    // for 1000 bytes given to encode it is 1000, whatever the length of the text.
    assignDetached(embedded->datalength, length);
    // Base64 is plain ASCII, so the trip through QString leaves it unchanged; raw bytes would not
    // survive, as invalid UTF-8 gets replaced.
    assignDetached(embedded->strdata, QString::fromUtf8(data).toUtf8().toStdString());
    return embedded;
}

QByteArray BinEmbedded::encode(const QByteArray& data)
{
    // qCompress turns empty input into a bare four-byte count, which decode would refuse as
    // shorter than five bytes.
    if (data.isEmpty())
        return QByteArray();
    // qCompress writes the big-endian count of the input before the stream.
    return qCompress(data).toBase64();
}

bool BinEmbedded::decode(const std::string& text, unsigned int expectedLength, QByteArray& data, QString* error)
{
    // Cleared first, so a caller never finds earlier content in data after a failure.
    data.clear();
    const QByteArray encoded = QByteArray::fromStdString(text);
    // Without the abort flag Qt skips invalid characters, and damaged text would decode to other
    // bytes instead of failing here.
    const auto decodedText = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decodedText) {
        setError(error, QStringLiteral("Embedded data is not valid Base64"));
        return false;
    }
    const QByteArray& packed = decodedText.decoded;
    if (packed.isEmpty()) {
        if (expectedLength != 0) {
            setError(error, QStringLiteral("Embedded data is empty but %1 bytes are declared").arg(expectedLength));
            return false;
        }
        return true;
    }
    // Four bytes of count and at least one byte of stream; the read of the count below relies on
    // this.
    if (packed.size() < 5) {
        setError(error, QStringLiteral("Embedded data is truncated"));
        return false;
    }
    // The count decides the allocation, so it is checked before inflating.
    const quint32 declared = qFromBigEndian<quint32>(packed.constData());
    if (declared != expectedLength) {
        setError(error, QStringLiteral("Embedded data declares %1 bytes, the resource %2").arg(declared).arg(expectedLength));
        return false;
    }
    // Exactly 536870912 bytes still pass. A zero count is refused because empty data is stored as
    // empty text and has already returned above.
    if (declared > maxDataLength || declared == 0) {
        setError(error, QStringLiteral("Embedded data length %1 is out of range").arg(declared));
        return false;
    }
    data = qUncompress(packed);
    // Catches both a failed inflate, which gives an empty array, and a stream of another size. The
    // cast cannot overflow, as declared is at most maxDataLength.
    if (data.size() != int(declared)) {
        data.clear();
        setError(error, QStringLiteral("Embedded data is corrupt"));
        return false;
    }
    return true;
}

bool BinEmbedded::decoded(QByteArray& data, QString* error) const
{
    return decode(strdata.value(), datalength.value(), data, error);
}

std::unique_ptr<Resource> Resource::create(const QString& identifier, const std::string& type,
                                           const std::string& format, unsigned int uid, const QString& filepath)
{
    std::unique_ptr<Resource> resource;
    // The class is fixed here: changing the type text later does not make a plain Resource a
    // ResourceScene, and isResourceScene looks at the class alone.
    if (type == "scene")
        resource = std::make_unique<ResourceScene>();
    else
        resource = std::make_unique<Resource>();
    assignDetached(resource->m_identifier, identifier.toUtf8().toStdString());
    assignDetached(resource->filepath, filepath.toUtf8().toStdString());
    assignDetached(resource->m_uid, uid);
    assignDetached(resource->type, type);
    assignDetached(resource->format, format);
    return resource;
}

} // namespace Tev::VGRData::Content
