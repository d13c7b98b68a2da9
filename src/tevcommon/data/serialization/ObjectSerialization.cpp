/*
 * Writes persistent objects as a node tree or directly as text, and reads them back from a tree.
 * Both writers go through the object's fields, skip the transient ones and add the class
 * information; nested objects come back into the same functions, which a depth count per thread
 * keeps bounded. Reading first checks and upgrades the node, then fills the fields and finally
 * tells the object that it was loaded. Serialization errors gather context on their way out.
 */
#include "data/serialization/ObjectSerialization.h"

#include "data/DataLogger.h"
#include "data/objects/ScopedOptionInhibitor.h"
#include "data/objects/SerializableFieldBase.h"

namespace Tev::Data {

namespace {

// Counts the objects being written or read on this thread, one per nesting level.
class ObjectDepthGuard {
public:
    explicit ObjectDepthGuard(const char* operation)
    {
        // The test comes before the increment: with a limit of 200, the 200th nested object finds
        // a depth of 199 and passes, the next finds 200 and throws. A guard whose constructor
        // throws is never destroyed, so the count stays balanced.
        if (s_depth >= MaxObjectDepth) {
            Tev::Exception::throwSerializationException<4>(
                dataLogger(), "SerializableFieldBase",
                std::string(operation) + ": objects nested deeper than " + std::to_string(MaxObjectDepth));
        }
        ++s_depth;
    }
    ~ObjectDepthGuard() { --s_depth; }
    ObjectDepthGuard(const ObjectDepthGuard&) = delete;
    ObjectDepthGuard& operator=(const ObjectDepthGuard&) = delete;

private:
    // Reading and writing share this count, and threads do not affect each other.
    static thread_local int s_depth;
};

thread_local int ObjectDepthGuard::s_depth = 0;

} // namespace

void serializeObjectFields(Serialization::Node& node, const SerializableData& object)
{
    const ObjectDepthGuard depth("serializeObjectFields()");
    node.writeClassInfo(QString::fromLatin1(object.metaObject()->className()));
    Serialization::Node fields = node.subnode(Serialization::Names::fields());
    // An object without written fields still gets an empty "Fields" object.
    fields.ensureObject();
    // Members are written in key order whatever the order of the fields.
    object.forEachField([&fields](const SerializableFieldBase& field) {
        if (!field.hasOption(SerializableFieldBase::Transient))
            field.serialize(fields);
    });
}

void serializeObjectPointer(Serialization::Node& node, const SerializableData* object)
{
    if (!object)
        node.setBool(Serialization::Names::nullPointer(), true);
    else
        serializeObjectFields(node, *object);
}

void writeObjectText(Serialization::TextWriter& writer, const SerializableData& object)
{
    const ObjectDepthGuard depth("serializeObjectFields()");
    // Members in key order: "Fields" sorts before "className".
    writer.beginObject();
    writer.key(std::string_view("Fields"));
    writer.beginObject();
    // Text cannot be reordered once written, so the fields must already arrive in key order to
    // match the tree's output.
    for (const SerializableFieldBase* field : object.fieldsInKeyOrder()) {
        if (!field->hasOption(SerializableFieldBase::Transient))
            field->serializeText(writer);
    }
    writer.endObject();
    Serialization::Detail::writeClassInfoText(writer, QString::fromLatin1(object.metaObject()->className()));
    writer.endObject();
}

void writeObjectPointerText(Serialization::TextWriter& writer, const SerializableData* object)
{
    if (object) {
        writeObjectText(writer, *object);
        return;
    }
    writer.beginObject();
    writer.key(std::string_view("nullptr"));
    writer.boolValue(true);
    writer.endObject();
}

void saveObjectToFile(const SerializableData& object, const QUrl& url)
{
    // The whole text is built in memory before saveDocumentText is called, so an object that fails
    // to serialize leaves the file untouched.
    Serialization::TextWriter writer;
    try {
        writer.beginObject();
        writer.key(std::string_view("CrucivelObject"));
        writeObjectText(writer, object);
        writer.endObject();
    } catch (Tev::Exception::Data::SerializationException& error) {
        error.addContext(url.toString().toStdString());
        throw;
    }
    Serialization::saveDocumentText(writer.data(), writer.size(), url);
}

void loadObjectFromFile(const QUrl& url, SerializableData& object)
{
    loadObjectFromFile(url, object, Serialization::Node::Limits());
}

void loadObjectFromFile(const QUrl& url, SerializableData& object, const Serialization::Node::Limits& limits)
{
    Serialization::Node document = Serialization::Node::load(url, limits);
    try {
        // The last argument makes the member mandatory: a document without it throws instead of
        // leaving the object as it was.
        deserializeObjectFromSubnode(document, Serialization::Names::crucivelObject(), object, true);
    } catch (Tev::Exception::Data::SerializationException& error) {
        error.addContext(url.toString().toStdString());
        throw;
    }
}

namespace Serialization {

void deserializeObjectFields(Node& node, SerializableData& object)
{
    const ObjectDepthGuard depth("deserializeObjectFields()");
    // Comes before the look-up of the fields because an updater may replace or restructure them.
    checkClassInfo(node, QString::fromLatin1(object.metaObject()->className()));
    std::unique_ptr<Node> fields = node.childNode(Names::fields());
    if (!fields) {
        Tev::Exception::throwSerializationException<3>(dataLogger(), "SerializableFieldBase",
                                                       "Malformed file structure: no Fields attribute");
    }
    {
        // Loading has to set read-only fields too. The inner block ends the inhibitor before
        // onLoadedFromDisk is called.
        ScopedOptionInhibitor writable(&object, ScopedOptionInhibitor::ReadOnly);
        for (const QString& name : object.fieldNames()) {
            SerializableFieldBase& field = object.getField(name);
            try {
                // Transient fields are not in the document; resetting them keeps a reused object
                // from carrying over old values.
                if (field.hasOption(SerializableFieldBase::Transient))
                    field.reset();
                else
                    field.deserialize(*fields);
            } catch (Tev::Exception::Data::SerializationException& error) {
                // Context is added from the inside out: "Fields" here, then "CrucivelObject" in
                // deserializeObjectFromSubnode, then the URL in loadObjectFromFile.
                error.addContext(Names::fields().toStdString());
                throw;
            }
        }
    }
    // A failed read throws past this call, so the hook sees only objects whose fields were all
    // handled.
    object.onLoadedFromDisk();
}

} // namespace Serialization

} // namespace Tev::Data
