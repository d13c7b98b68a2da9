/*
 * Converts basic C++ and Qt values to and from their stored JSON form. Each type has three
 * matching operations: write() fills a node of the document tree, writeText() sends the same
 * members straight to a TextWriter, and read() takes them back from a node. The members are the
 * class name, a class version if there is one, and then "value" or members of the type's own;
 * lists keep their class name one object further down, and QVariant is handed to
 * QVariantSerializer. The two writing forms must be changed together, and writeText() needs an
 * object already open in the writer and its keys in ascending byte order.
 */
#include "data/serialization/ValueSerializer.h"

#include "data/serialization/ClassRegistry.h"
#include "data/DataLogger.h"
#include "data/serialization/DocumentNames.h"
#include "data/serialization/QVariantSerializer.h"

#include <QBuffer>

namespace Tev::Data::Serialization {

namespace {

const QString& valueKey()
{
    return Names::value();
}

template <typename T, typename Setter>
void writeSimple(Node& node, const QString& className, const T& value, Setter setter)
{
    // `setter` is a pointer to one of Node's typed set methods, so the caller picks how the value
    // is stored; `value` may be a converted form, such as the name of a colour.
    node.writeClassInfo(className);
    (node.*setter)(valueKey(), value);
}

// Members of a typed value: its class information, then "value".
void writeClassInfoAndValueKey(TextWriter& writer, const QString& className)
{
    Detail::writeClassInfoText(writer, className);
    // Leaves the key pending, so the caller's next call on the writer must write exactly one
    // value.
    writer.key(std::string_view("value"));
}

template <typename T>
T readSimple(Node& node, const QString& className)
{
    // The class information is checked before the member is read, so a node of another class is
    // not first interpreted as T.
    checkClassInfo(node, className);
    return node.getSubValue<T>(valueKey());
}

#define TEV_CLASS_NAME(function, text)                                                                                \
    const QString& function()                                                                                         \
    {                                                                                                                 \
        static const QString name = QStringLiteral(text);                                                             \
        return name;                                                                                                  \
    }

// These texts are part of the stored form. Writers and readers take them from the same functions,
// so changing one changes both what is written and what the class check is given for existing
// documents.
TEV_CLASS_NAME(intName, "int")
TEV_CLASS_NAME(unsignedIntName, "unsigned int")
TEV_CLASS_NAME(unsignedLongName, "unsigned long")
TEV_CLASS_NAME(floatName, "float")
TEV_CLASS_NAME(boolName, "bool")
TEV_CLASS_NAME(stringName, "QString")
TEV_CLASS_NAME(byteArrayName, "QByteArray")
TEV_CLASS_NAME(colorName, "QColor")
TEV_CLASS_NAME(dateTimeName, "QDateTime")
TEV_CLASS_NAME(urlName, "QUrl")
TEV_CLASS_NAME(sizeName, "QSize")
TEV_CLASS_NAME(imageName, "QImage")
TEV_CLASS_NAME(vector2DName, "QVector2D")
TEV_CLASS_NAME(vector3DName, "QVector3D")
TEV_CLASS_NAME(vector4DName, "QVector4D")
TEV_CLASS_NAME(stringListName, "QStringListContent")
TEV_CLASS_NAME(byteArrayListName, "QByteArrayListContent")

#undef TEV_CLASS_NAME

const QString& pngKey()
{
    static const QString name = QStringLiteral("png");
    return name;
}

QByteArray pngBytes(const QImage& image)
{
    // The image is encoded in memory. For a null image save() writes nothing, so the bytes stay
    // empty, and decoding empty bytes gives a null image again.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

template <typename List>
void writeList(Node& node, const QString& listClassName, const List& list)
{
    // The array sits inside an object of its own that carries the list's class name, under "value"
    // of `node`.
    Node array = node.createValueSubnode(valueKey(), listClassName);
    for (const auto& item : list) {
        // Each element is built as an independent document, which lets append() move its value
        // into the array instead of copying it.
        Node element = node.create();
        writeValue(element, item);
        array.append(std::move(element));
    }
}

template <typename List>
void writeListText(TextWriter& writer, const QString& listClassName, const List& list)
{
    // The outer object gets no class name, only "value". Leaving out class versions, a string list
    // holding "a" becomes
    // "value":{"className":"QStringListContent","value":[{"className":"QString","value":"a"}]}.
    writer.key(std::string_view("value"));
    writer.beginObject();
    writeClassInfoAndValueKey(writer, listClassName);
    writer.beginArray();
    for (const auto& item : list)
        writeValueText(writer, item);
    writer.endArray();
    writer.endObject();
}

template <typename List>
void readList(Node& node, const QString& listClassName, List& list)
{
    // The list is emptied before the lookup, so the old content is gone even if reading fails, and
    // a failure in a later element leaves the earlier ones in place.
    list.clear();
    Node array = node.findArraySubnode(valueKey(), listClassName);
    array.forEachArrayItem([&list](Node& element) {
        // A fresh item for each element, so nothing carries over from the one before.
        typename List::value_type item;
        readValue(element, item);
        list.append(item);
    });
}

} // namespace

namespace Detail {

const QString& pairListClassName()
{
    static const QString name = QStringLiteral("QVector");
    return name;
}

const QString& pairListMember()
{
    static const QString name = QStringLiteral("content");
    return name;
}

void writeClassInfoText(TextWriter& writer, const QString& className)
{
    // "className" sorts before "classVersion" because 'N' (0x4E) is below 'V' (0x56). Members
    // written after this must sort after "classVersion", as "height", "png", "value", "w" and "x"
    // do.
    writer.key(std::string_view("className"));
    writer.stringValue(className);
    const int version = writer.classVersion(className);
    // -1 stands for a class without a version: the member is then left out, not written as -1.
    if (version != -1) {
        writer.key(std::string_view("classVersion"));
        writer.intValue(version);
    }
}

void throwMemberNotFound(const QString& name)
{
    Tev::Exception::throwSerializationException<3>(
        dataLogger(), "Serialization", "deserializeObjectFromSubnode(): Node not found: " + name.toStdString());
}

} // namespace Detail

void ValueSerializer<int>::write(Node& node, const int& value)
{
    // The scalar types below follow this pattern: write() and writeText() must name the same class
    // and store the same number, since read() serves both.
    writeSimple(node, intName(), value, &Node::setInt);
}
void ValueSerializer<int>::writeText(TextWriter& writer, const int& value)
{
    writeClassInfoAndValueKey(writer, intName());
    writer.intValue(value);
}
void ValueSerializer<int>::read(Node& node, int& value)
{
    value = readSimple<int>(node, intName());
}

void ValueSerializer<unsigned int>::write(Node& node, const unsigned int& value)
{
    writeSimple(node, unsignedIntName(), value, &Node::setUInt);
}
void ValueSerializer<unsigned int>::writeText(TextWriter& writer, const unsigned int& value)
{
    writeClassInfoAndValueKey(writer, unsignedIntName());
    // Goes through the unsigned call so that values above the int range, such as 4294967295, keep
    // their sign and digits.
    writer.unsignedValue(value);
}
void ValueSerializer<unsigned int>::read(Node& node, unsigned int& value)
{
    value = readSimple<unsigned int>(node, unsignedIntName());
}

void ValueSerializer<unsigned long>::write(Node& node, const unsigned long& value)
{
    // The width of unsigned long depends on the platform (32 bits on Windows, 64 on 64-bit Linux),
    // so a document can hold a value that does not fit where it is read.
    writeSimple(node, unsignedLongName(), value, &Node::setULong);
}
void ValueSerializer<unsigned long>::writeText(TextWriter& writer, const unsigned long& value)
{
    writeClassInfoAndValueKey(writer, unsignedLongName());
    writer.unsignedValue(value);
}
void ValueSerializer<unsigned long>::read(Node& node, unsigned long& value)
{
    value = readSimple<unsigned long>(node, unsignedLongName());
}

void ValueSerializer<float>::write(Node& node, const float& value)
{
    writeSimple(node, floatName(), value, &Node::setFloat);
}
void ValueSerializer<float>::writeText(TextWriter& writer, const float& value)
{
    writeClassInfoAndValueKey(writer, floatName());
    // Widening to double is exact, but the digits are those of the double: 0.1f is written as
    // 0.10000000149011612. Narrowing that double gives the same float again. A value that is not
    // finite becomes null.
    writer.doubleValue(double(value));
}
void ValueSerializer<float>::read(Node& node, float& value)
{
    value = readSimple<float>(node, floatName());
}

void ValueSerializer<bool>::write(Node& node, const bool& value)
{
    writeSimple(node, boolName(), value, &Node::setBool);
}
void ValueSerializer<bool>::writeText(TextWriter& writer, const bool& value)
{
    writeClassInfoAndValueKey(writer, boolName());
    writer.boolValue(value);
}
void ValueSerializer<bool>::read(Node& node, bool& value)
{
    value = readSimple<bool>(node, boolName());
}

void ValueSerializer<QString>::write(Node& node, const QString& value)
{
    writeSimple(node, stringName(), value, &Node::setQString);
}
void ValueSerializer<QString>::writeText(TextWriter& writer, const QString& value)
{
    writeClassInfoAndValueKey(writer, stringName());
    // A null and an empty string both give "", so the text does not tell them apart.
    writer.stringValue(value);
}
void ValueSerializer<QString>::read(Node& node, QString& value)
{
    value = readSimple<QString>(node, stringName());
}

void ValueSerializer<QByteArray>::write(Node& node, const QByteArray& value)
{
    // toPercentEncoding keeps exactly the unreserved characters and writes
    // upper-case hexadecimal digits.
    node.writeClassInfo(byteArrayName());
    // Percent-encoding turns arbitrary bytes into plain ASCII that JSON can hold: the bytes 61 00
    // FF become "a%00%FF". An encoded byte takes three characters, so binary data can grow to
    // three times its size.
    node.setString(valueKey(), value.toPercentEncoding().toStdString());
}
void ValueSerializer<QByteArray>::writeText(TextWriter& writer, const QByteArray& value)
{
    writeClassInfoAndValueKey(writer, byteArrayName());
    // Kept in a local because the view passed on points into it.
    const QByteArray encoded = value.toPercentEncoding();
    writer.stringValue(std::string_view(encoded.constData(), std::size_t(encoded.size())));
}
void ValueSerializer<QByteArray>::read(Node& node, QByteArray& value)
{
    // A '%' in the original data was itself written as "%25", so decoding is unambiguous.
    value = QByteArray::fromPercentEncoding(readSimple<QString>(node, byteArrayName()).toUtf8());
}

void ValueSerializer<QColor>::write(Node& node, const QColor& value)
{
    // Qt names an unset colour "#ff000000", which would read back as opaque
    // black; an empty name reads back as an unset colour.
    writeSimple(node, colorName(), value.isValid() ? value.name(QColor::HexArgb) : QString(), &Node::setQString);
}
void ValueSerializer<QColor>::writeText(TextWriter& writer, const QColor& value)
{
    writeClassInfoAndValueKey(writer, colorName());
    // Alpha comes first: red at half opacity is "#80ff0000". The form holds 8 bits per channel, so
    // finer components are rounded, and a colour given as HSV or CMYK comes back as RGB.
    writer.stringValue(value.isValid() ? value.name(QColor::HexArgb) : QString());
}
void ValueSerializer<QColor>::read(Node& node, QColor& value)
{
    // Text that QColor cannot parse gives an invalid colour, not an exception.
    value = QColor(readSimple<QString>(node, colorName()));
}

void ValueSerializer<QDateTime>::write(Node& node, const QDateTime& value)
{
    // Qt::ISODate stops at whole seconds, so 12:30:15.250 comes back as 12:30:15. UTC times carry
    // a "Z"; local times carry no offset and are read as local time of the reading machine. An
    // invalid date gives an empty string.
    writeSimple(node, dateTimeName(), value.toString(Qt::ISODate), &Node::setQString);
}
void ValueSerializer<QDateTime>::writeText(TextWriter& writer, const QDateTime& value)
{
    writeClassInfoAndValueKey(writer, dateTimeName());
    writer.stringValue(value.toString(Qt::ISODate));
}
void ValueSerializer<QDateTime>::read(Node& node, QDateTime& value)
{
    // Text that does not parse gives an invalid QDateTime and no exception.
    value = QDateTime::fromString(readSimple<QString>(node, dateTimeName()), Qt::ISODate);
}

void ValueSerializer<QUrl>::write(Node& node, const QUrl& value)
{
    // toString() gives Qt's readable form, with most percent-encoded characters decoded; QUrl's
    // default tolerant parsing accepts that form when reading.
    writeSimple(node, urlName(), value.toString(), &Node::setQString);
}
void ValueSerializer<QUrl>::writeText(TextWriter& writer, const QUrl& value)
{
    writeClassInfoAndValueKey(writer, urlName());
    writer.stringValue(value.toString());
}
void ValueSerializer<QUrl>::read(Node& node, QUrl& value)
{
    value = QUrl(readSimple<QString>(node, urlName()));
}

void ValueSerializer<QSize>::write(Node& node, const QSize& value)
{
    node.writeClassInfo(sizeName());
    // The order of these calls is free, since the tree sorts its members; only the text form has
    // to order them itself.
    node.setInt(QStringLiteral("width"), value.width());
    node.setInt(QStringLiteral("height"), value.height());
}
void ValueSerializer<QSize>::writeText(TextWriter& writer, const QSize& value)
{
    Detail::writeClassInfoText(writer, sizeName());
    // "height" must precede "width" here, or the writer throws: 640 by 480 gives
    // "height":480,"width":640.
    writer.key(std::string_view("height"));
    writer.intValue(value.height());
    writer.key(std::string_view("width"));
    writer.intValue(value.width());
}
void ValueSerializer<QSize>::read(Node& node, QSize& value)
{
    checkClassInfo(node, sizeName());
    // Both members are read into locals first, so a failure leaves `value` unchanged.
    const int width = node.getSubValue<int>(QStringLiteral("width"));
    const int height = node.getSubValue<int>(QStringLiteral("height"));
    value = QSize(width, height);
}

void ValueSerializer<QImage>::write(Node& node, const QImage& value)
{
    const QByteArray png = pngBytes(value);
    node.writeClassInfo(imageName());
    Node pngNode = node.subnode(pngKey());
    // The bytes are stored as a typed QByteArray with its own class information, so the PNG data
    // ends up percent-encoded under "png" and then "value".
    writeValue(pngNode, png);
}
void ValueSerializer<QImage>::writeText(TextWriter& writer, const QImage& value)
{
    const QByteArray png = pngBytes(value);
    Detail::writeClassInfoText(writer, imageName());
    writer.key(pngKey());
    // writeValueText() supplies the inner typed object, matching the subnode that write() fills.
    writeValueText(writer, png);
}
void ValueSerializer<QImage>::read(Node& node, QImage& value)
{
    checkClassInfo(node, imageName());
    std::unique_ptr<Node> pngNode = node.childNode(pngKey());
    // The dereference below relies on this call not returning.
    if (!pngNode)
        Detail::throwMemberNotFound(pngKey());
    QByteArray png;
    try {
        readValue(*pngNode, png);
    } catch (Tev::Exception::Data::SerializationException& error) {
        // Adds the member name to the error and rethrows the same exception object, so the caller
        // can see that the failure lies inside "png".
        error.addContext(pngKey().toStdString());
        throw;
    }
    // Bytes that are not a readable PNG give a null image without an exception; only a missing or
    // malformed member throws.
    value = QImage::fromData(png, "PNG");
}

void ValueSerializer<QVector2D>::write(Node& node, const QVector2D& value)
{
    node.writeClassInfo(vector2DName());
    // Components are stored as separate members, not as an array, so each one is found by name.
    node.setFloat(QStringLiteral("x"), value.x());
    node.setFloat(QStringLiteral("y"), value.y());
}
void ValueSerializer<QVector2D>::writeText(TextWriter& writer, const QVector2D& value)
{
    Detail::writeClassInfoText(writer, vector2DName());
    writer.key(std::string_view("x"));
    // Widened as for a single float, so both kinds of value show the same digits.
    writer.doubleValue(double(value.x()));
    writer.key(std::string_view("y"));
    writer.doubleValue(double(value.y()));
}
void ValueSerializer<QVector2D>::read(Node& node, QVector2D& value)
{
    checkClassInfo(node, vector2DName());
    const float x = node.getSubValue<float>(QStringLiteral("x"));
    const float y = node.getSubValue<float>(QStringLiteral("y"));
    value = QVector2D(x, y);
}

void ValueSerializer<QVector3D>::write(Node& node, const QVector3D& value)
{
    node.writeClassInfo(vector3DName());
    node.setFloat(QStringLiteral("x"), value.x());
    node.setFloat(QStringLiteral("y"), value.y());
    node.setFloat(QStringLiteral("z"), value.z());
}
void ValueSerializer<QVector3D>::writeText(TextWriter& writer, const QVector3D& value)
{
    Detail::writeClassInfoText(writer, vector3DName());
    writer.key(std::string_view("x"));
    writer.doubleValue(double(value.x()));
    writer.key(std::string_view("y"));
    writer.doubleValue(double(value.y()));
    writer.key(std::string_view("z"));
    writer.doubleValue(double(value.z()));
}
void ValueSerializer<QVector3D>::read(Node& node, QVector3D& value)
{
    checkClassInfo(node, vector3DName());
    // `value` is assigned only after all components have been read, so it is never left half
    // updated.
    const float x = node.getSubValue<float>(QStringLiteral("x"));
    const float y = node.getSubValue<float>(QStringLiteral("y"));
    const float z = node.getSubValue<float>(QStringLiteral("z"));
    value = QVector3D(x, y, z);
}

void ValueSerializer<QVector4D>::write(Node& node, const QVector4D& value)
{
    node.writeClassInfo(vector4DName());
    node.setFloat(QStringLiteral("x"), value.x());
    node.setFloat(QStringLiteral("y"), value.y());
    node.setFloat(QStringLiteral("z"), value.z());
    // Set last here, yet the tree places "w" before "x"; writeText() has to reproduce that order
    // by hand.
    node.setFloat(QStringLiteral("w"), value.w());
}
void ValueSerializer<QVector4D>::writeText(TextWriter& writer, const QVector4D& value)
{
    // Members in key order: "w" comes before "x".
    Detail::writeClassInfoText(writer, vector4DName());
    writer.key(std::string_view("w"));
    writer.doubleValue(double(value.w()));
    writer.key(std::string_view("x"));
    writer.doubleValue(double(value.x()));
    writer.key(std::string_view("y"));
    writer.doubleValue(double(value.y()));
    writer.key(std::string_view("z"));
    writer.doubleValue(double(value.z()));
}
void ValueSerializer<QVector4D>::read(Node& node, QVector4D& value)
{
    checkClassInfo(node, vector4DName());
    const float x = node.getSubValue<float>(QStringLiteral("x"));
    const float y = node.getSubValue<float>(QStringLiteral("y"));
    const float z = node.getSubValue<float>(QStringLiteral("z"));
    const float w = node.getSubValue<float>(QStringLiteral("w"));
    // The constructor takes w last, whatever its place in the document.
    value = QVector4D(x, y, z, w);
}

void ValueSerializer<QStringList>::write(Node& node, const QStringList& value)
{
    // Each string becomes a typed QString element, so an empty list still writes its class name
    // with an empty array.
    writeList(node, stringListName(), value);
}
void ValueSerializer<QStringList>::writeText(TextWriter& writer, const QStringList& value)
{
    writeListText(writer, stringListName(), value);
}
void ValueSerializer<QStringList>::read(Node& node, QStringList& value)
{
    readList(node, stringListName(), value);
}

void ValueSerializer<QList<QByteArray>>::write(Node& node, const QList<QByteArray>& value)
{
    // Elements go through the QByteArray serializer and are percent-encoded one by one. The
    // separate class name keeps such a list distinct from a string list, whose elements are JSON
    // strings too.
    writeList(node, byteArrayListName(), value);
}
void ValueSerializer<QList<QByteArray>>::writeText(TextWriter& writer, const QList<QByteArray>& value)
{
    writeListText(writer, byteArrayListName(), value);
}
void ValueSerializer<QList<QByteArray>>::read(Node& node, QList<QByteArray>& value)
{
    readList(node, byteArrayListName(), value);
}

void ValueSerializer<QVariant>::write(Node& node, const QVariant& value)
{
    // No class information is added here: QVariantSerializer alone decides what the node holds, so
    // its node, text and reading forms have to agree among themselves.
    QVariantSerializer::instance().serializeToNode(node, value);
}
void ValueSerializer<QVariant>::writeText(TextWriter& writer, const QVariant& value)
{
    QVariantSerializer::instance().serializeToText(writer, value);
}
void ValueSerializer<QVariant>::read(Node& node, QVariant& value)
{
    QVariantSerializer::instance().deserializeFromNode(node, value);
}

} // namespace Tev::Data::Serialization
