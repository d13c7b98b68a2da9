/*
 * Stores a QVariant as class information, a type id and content that depends on the type, and
 * reads it back. String lists and float vectors have layouts of their own, types registered by
 * name use their writer and reader on a subnode, and other types go through their string form.
 * serializeToNode and serializeToText make the same choices in the same order, and
 * deserializeFromNode mirrors them, so a change to one layout has to be made in all three. The
 * registered functions sit in one table behind a mutex.
 */
#include "data/serialization/QVariantSerializer.h"

#include "data/serialization/ClassRegistry.h"
#include "data/DataLogger.h"
#include "data/serialization/DocumentNames.h"
#include "data/serialization/SerializationNode.h"
#include "data/serialization/TextWriter.h"
#include "data/serialization/ValueSerializer.h"

#include "core/Exception.h"

#include <QMutexLocker>

#include <atomic>

namespace Tev::Data::Serialization {

namespace {

const QString& variantClassName()
{
    static const QString name = QStringLiteral("QVariant");
    return name;
}

const QString& typeIdKey()
{
    static const QString name = QStringLiteral("typeId");
    return name;
}

const QString& subNodeKey()
{
    static const QString name = QStringLiteral("variantSubNode");
    return name;
}

// Render surfaces are never stored: their variants are written as empty ones.
// The id is kept once known; until the owning module has registered the type
// there is nothing to recognise, and the look-up is repeated.
int surfaceTypeId()
{
    // Relaxed order is enough because the id guards no other data; two threads that both find it
    // unknown look up the same type and store the same value.
    static std::atomic<int> id{QMetaType::UnknownType};
    int known = id.load(std::memory_order_relaxed);
    if (known == QMetaType::UnknownType) {
        known = QMetaType::type("Tev::RenderableBase::CrucSurfaceSPtr");
        id.store(known, std::memory_order_relaxed);
    }
    return known;
}

// The stored type id: render surfaces are stored as empty variants.
int storedTypeId(const QVariant& variant)
{
    const int typeId = variant.userType();
    if (typeId == surfaceTypeId() && typeId != QMetaType::UnknownType)
        return QMetaType::UnknownType;
    return typeId;
}

// Widens to four components so that the writers need one code path. A QVector2D of (1, 2) becomes
// (1, 2, 0, 0), and the writers use the type id to leave out the padding.
QVector4D vectorOf(const QVariant& variant, int typeId)
{
    return typeId == QMetaType::QVector2D   ? QVector4D(variant.value<QVector2D>())
           : typeId == QMetaType::QVector3D ? QVector4D(variant.value<QVector3D>())
                                            : variant.value<QVector4D>();
}

QString textOf(const QVariant& variant, const QString& typeName)
{
    // convert changes the variant in place, so it works on a copy.
    QVariant text = variant;
    // The first test rules out types with no conversion to a string, the second catches a
    // conversion that fails for this value.
    if (!text.canConvert<QString>() || !text.convert(QMetaType::QString)) {
        Tev::Exception::throwSerializationException<4>(
            dataLogger(), "Serialization",
            "serializeToNode(): cannot serialize a QVariant containing a " + typeName.toStdString());
    }
    return text.toString();
}

} // namespace

QVariantSerializer& QVariantSerializer::instance()
{
    static QVariantSerializer serializer;
    return serializer;
}

QVariantSerializer::QVariantSerializer() = default;
QVariantSerializer::~QVariantSerializer() = default;

// Returns a copy of the function, empty for an unknown type. The caller runs it after the lock is
// released, so a writer may itself serialize variants without blocking on the mutex.
QVariantSerializer::Writer QVariantSerializer::writerFor(const QString& typeName) const
{
    QMutexLocker lock(&m_mutex);
    return m_entries.value(typeName).writer;
}

QVariantSerializer::Reader QVariantSerializer::readerFor(const QString& typeName) const
{
    QMutexLocker lock(&m_mutex);
    return m_entries.value(typeName).reader;
}

void QVariantSerializer::registerType(const QString& typeName, const Writer& writer, const Reader& reader)
{
    QMutexLocker lock(&m_mutex);
    // The first registration of a name stays; later ones are ignored, whereas a plain insert would
    // replace it.
    if (!m_entries.contains(typeName))
        m_entries.insert(typeName, Entry{writer, reader});
}

void QVariantSerializer::serializeToNode(Node& node, const QVariant& variant) const
{
    node.writeClassInfo(variantClassName());
    const int typeId = storedTypeId(variant);
    node.setInt(typeIdKey(), typeId);

    // The built-in layouts are tried before the registry, so a writer registered for one of these
    // types is not consulted.
    switch (typeId) {
    case QMetaType::UnknownType:
        // An empty variant consists of its class information and type id alone.
        return;
    case QMetaType::QStringList:
        writeValue(node, variant.toStringList());
        return;
    case QMetaType::QVector2D:
    case QMetaType::QVector3D:
    case QMetaType::QVector4D: {
        const QVector4D vector = vectorOf(variant, typeId);
        node.setFloat(QStringLiteral("x"), vector.x());
        node.setFloat(QStringLiteral("y"), vector.y());
        // z is written for three and four components, w for four, so the stored members match the
        // type id that selects them again on reading.
        if (typeId != QMetaType::QVector2D)
            node.setFloat(QStringLiteral("z"), vector.z());
        if (typeId == QMetaType::QVector4D)
            node.setFloat(QStringLiteral("w"), vector.w());
        return;
    }
    default:
        break;
    }

    const QString typeName = QString::fromLatin1(variant.typeName());
    // Looked up by name because the ids of registered types are assigned at run time.
    if (const Writer writer = writerFor(typeName)) {
        Node subNode = node.subnode(subNodeKey());
        writer(subNode, variant);
        return;
    }
    // An int of 42 is stored as type id 2 with the value "42"; reading converts the string back to
    // that type.
    node.setQString(Names::value(), textOf(variant, typeName));
}

// Writes members only and opens no object, so the caller has to surround the call with beginObject
// and endObject.
void QVariantSerializer::serializeToText(TextWriter& writer, const QVariant& variant) const
{
    // Members in key order: "typeId" and the components, with "w" before "x";
    // "value" and "variantSubNode" never come together.
    Detail::writeClassInfoText(writer, variantClassName());
    const int typeId = storedTypeId(variant);
    writer.key(typeIdKey());
    writer.intValue(typeId);

    switch (typeId) {
    case QMetaType::UnknownType:
        return;
    case QMetaType::QStringList:
        ValueSerializer<QStringList>::writeText(writer, variant.toStringList());
        return;
    case QMetaType::QVector2D:
    case QMetaType::QVector3D:
    case QMetaType::QVector4D: {
        const QVector4D vector = vectorOf(variant, typeId);
        if (typeId == QMetaType::QVector4D) {
            writer.key(std::string_view("w"));
            writer.doubleValue(double(vector.w()));
        }
        writer.key(std::string_view("x"));
        writer.doubleValue(double(vector.x()));
        writer.key(std::string_view("y"));
        writer.doubleValue(double(vector.y()));
        if (typeId != QMetaType::QVector2D) {
            writer.key(std::string_view("z"));
            writer.doubleValue(double(vector.z()));
        }
        return;
    }
    default:
        break;
    }

    const QString typeName = QString::fromLatin1(variant.typeName());
    if (const Writer registered = writerFor(typeName)) {
        // The application's own types write themselves into a node.
        Node subNode;
        // Registered writers know only nodes, so the content is built in a separate tree and then
        // copied into the text at the current position.
        registered(subNode, variant);
        writer.key(subNodeKey());
        subNode.writeText(writer);
        return;
    }
    writer.key(Names::value());
    writer.stringValue(textOf(variant, typeName));
}

void QVariantSerializer::deserializeFromNode(Node& node, QVariant& variant) const
{
    // Must precede all reads, as it may upgrade the node in place.
    checkClassInfo(node, variantClassName());
    const int typeId = node.getSubValue<int>(typeIdKey());
    // An id equal to this run's surface type also yields an empty variant, matching what
    // storedTypeId does on writing.
    if (typeId == QMetaType::UnknownType || typeId == surfaceTypeId()) {
        variant = QVariant();
        return;
    }
    if (typeId == QMetaType::QStringList) {
        QStringList list;
        readValue(node, list);
        variant = list;
        return;
    }
    if (typeId == QMetaType::QVector2D || typeId == QMetaType::QVector3D || typeId == QMetaType::QVector4D) {
        const float x = node.getSubValue<float>(QStringLiteral("x"));
        const float y = node.getSubValue<float>(QStringLiteral("y"));
        if (typeId == QMetaType::QVector2D) {
            variant = QVector2D(x, y);
            return;
        }
        const float z = node.getSubValue<float>(QStringLiteral("z"));
        if (typeId == QMetaType::QVector3D) {
            variant = QVector3D(x, y, z);
            return;
        }
        variant = QVector4D(x, y, z, node.getSubValue<float>(QStringLiteral("w")));
        return;
    }
    if (std::unique_ptr<Node> subNode = node.childNode(subNodeKey())) {
        // The subnode's own class name chooses the reader and the stored type id plays no part,
        // since that id may mean another type in this run. A reader must therefore be registered
        // under the resolved class name that its writer puts into the subnode.
        const QString className = resolveClassName(subNode->getClassName());
        // Without a matching reader, control goes on to the string form below.
        if (const Reader reader = readerFor(className)) {
            try {
                reader(*subNode, variant);
            } catch (Tev::Exception::Data::SerializationException& error) {
                error.addContext(subNodeKey().toStdString());
                throw;
            }
            return;
        }
    }
    // Conversion happens in a separate variant, so a failure throws before the caller's variant is
    // changed. With type id 2, the string "42" becomes the int 42, while "abc" is refused.
    QVariant converted(node.getSubValue<QString>(Names::value()));
    // Ids of the application's own types change between runs; an id this run
    // does not know cannot be converted.
    if (!QMetaType::isRegistered(typeId) || !converted.convert(typeId)) {
        Tev::Exception::throwSerializationException<4>(dataLogger(), "Serialization",
                                                       "deserializeFromNode(): cannot derialize a QVariant");
    }
    variant = converted;
}

} // namespace Tev::Data::Serialization
