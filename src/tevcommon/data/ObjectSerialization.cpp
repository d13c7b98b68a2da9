/*
 * Stores an object as its class name plus a node holding one entry per field, and reads the same
 * layout back. The file functions wrap this in a root node and add the URL to serialization errors
 * raised while objects are converted. Transient fields are left out when writing and reset when
 * reading.
 */
#include "data/ObjectSerialization.h"

#include "data/DataLogger.h"
#include "data/ScopedOptionInhibitor.h"
#include "data/SerializableFieldBase.h"

namespace Tev::Data {

void serializeObjectFields(Serialization::Node& node, const SerializableData& object)
{
    node.writeClassInfo(QString::fromLatin1(object.metaObject()->className()));
    Serialization::Node fields = node.subnode(Serialization::Names::fields());
    // An object without written fields still gets an empty "Fields" object.
    fields.ensureObject();
    for (const QString& name : object.fieldNames()) {
        const SerializableFieldBase& field = object.getField(name);
        if (!field.hasOption(SerializableFieldBase::Transient))
            field.serialize(fields);
    }
}

void serializeObjectPointer(Serialization::Node& node, const SerializableData* object)
{
    // A null pointer is written as a flag alone, without class info or fields.
    if (!object)
        node.setBool(Serialization::Names::nullPointer(), true);
    else
        serializeObjectFields(node, *object);
}

void saveObjectToFile(const SerializableData& object, const QUrl& url)
{
    Serialization::Node document;
    try {
        Serialization::Node root = document.subnode(Serialization::Names::crucivelObject());
        serializeObjectFields(root, object);
    } catch (Tev::Exception::Data::SerializationException& error) {
        error.addContext(url.toString().toStdString());
        throw;
    }
    // Reached only once the whole object has been converted, so a field that fails to serialize
    // leaves an existing file at the URL untouched.
    document.save(url);
}

void loadObjectFromFile(const QUrl& url, SerializableData& object)
{
    Serialization::Node document = Serialization::Node::load(url);
    try {
        deserializeObjectFromSubnode(document, Serialization::Names::crucivelObject(), object, true);
    } catch (Tev::Exception::Data::SerializationException& error) {
        error.addContext(url.toString().toStdString());
        throw;
    }
}

namespace Serialization {

void deserializeObjectFields(Node& node, SerializableData& object)
{
    // Comes before any field is touched, so a class mismatch reported by an exception leaves the
    // object as it was.
    checkClassInfo(node, QString::fromLatin1(object.metaObject()->className()));
    std::unique_ptr<Node> fields = node.childNode(Names::fields());
    if (!fields) {
        Tev::Exception::throwSerializationException<3>(dataLogger(), "SerializableFieldBase",
                                                       "Malformed file structure: no Fields attribute");
    }
    {
        // Lifts the read-only option while stored values are put in place. The enclosing block
        // ends before onLoadedFromDisk, so that hook runs after the inhibitor is gone.
        ScopedOptionInhibitor writable(&object, ScopedOptionInhibitor::ReadOnly);
        for (const QString& name : object.fieldNames()) {
            SerializableFieldBase& field = object.getField(name);
            // A failing field ends the load: fields handled earlier keep their new values, and
            // onLoadedFromDisk is not called.
            try {
                if (field.hasOption(SerializableFieldBase::Transient))
                    field.reset();
                else
                    field.deserialize(*fields);
            } catch (Tev::Exception::Data::SerializationException& error) {
                error.addContext(Names::fields().toStdString());
                throw;
            }
        }
    }
    object.onLoadedFromDisk();
}

} // namespace Serialization

} // namespace Tev::Data
