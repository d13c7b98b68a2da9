// The layout of persistent objects in documents: an object node with its class
// information and one member per non-transient field, member reading with the
// path of the failing node, and the save and load of one object to a file.
#pragma once

#include "data/serialization/ClassRegistry.h"
#include "data/serialization/DocumentNames.h"
#include "data/objects/SerializableData.h"
#include "data/serialization/SerializationNode.h"
#include "data/serialization/TextWriter.h"
#include "data/serialization/ValueSerializer.h"

#include "core/Exception.h"

#include <QUrl>

#include <memory>
#include <type_traits>

namespace Tev::Data {

// Persistent objects nest no deeper than this inside one another when they
// are written (saving, hashing) or read: both recurse once per object, so a
// deeper chain is refused with the serialization exception before it can
// exhaust the stack.
constexpr int MaxObjectDepth = 200;

void serializeObjectFields(Serialization::Node& node, const SerializableData& object);
// A null pointer writes {"nullptr": true}.
void serializeObjectPointer(Serialization::Node& node, const SerializableData* object);
// The same documents written straight to text, as one whole value.
void writeObjectText(Serialization::TextWriter& writer, const SerializableData& object);
void writeObjectPointerText(Serialization::TextWriter& writer, const SerializableData* object);

// Writes the object's whole document to a file, its text streamed without a
// document tree; the bytes are those of the tree's compact dump.

void saveObjectToFile(const SerializableData& object, const QUrl& url);
void loadObjectFromFile(const QUrl& url, SerializableData& object);
// The same within the reading limits of a document of outside origin.
void loadObjectFromFile(const QUrl& url, SerializableData& object, const Serialization::Node::Limits& limits);

namespace Serialization {

void deserializeObjectFields(Node& node, SerializableData& object);

// Reads an object pointer node: null for a "nullptr" node or an object of
// another class than T; otherwise a new object owned by the caller.
template <class T>
T* readObjectPointer(Node& node)
{
    if (node.childNode(Names::nullPointer())) {
        // Its presence decides; a marker that is not a boolean is still a type error.
        node.findBool(Names::nullPointer());
        return nullptr;
    }
    std::unique_ptr<QObject, Tev::QObjectDeleteLater> created(newObjectInstance(node.getClassName()));
    auto* object = qobject_cast<SerializableData*>(created.get());
    if (!object)
        return nullptr;
    deserializeObjectFields(node, *object);
    T* typed = qobject_cast<T*>(object);
    if (typed)
        created.release();
    return typed;
}

template <typename T>
void readInto(Node& node, T& target)
{
    if constexpr (std::is_pointer_v<T>) {
        using Object = std::remove_pointer_t<T>;
        static_assert(std::is_base_of_v<SerializableData, Object>, "pointers must point to persistent objects");
        target = readObjectPointer<Object>(node);
    } else if constexpr (std::is_base_of_v<SerializableData, T>) {
        deserializeObjectFields(node, target);
    } else {
        readValue(node, target);
    }
}

} // namespace Serialization

// Reads member `name` of `parent` into `target`; false when the member is
// absent and not required.
template <typename T>
bool deserializeObjectFromSubnode(Serialization::Node& parent, const QString& name, T& target, bool mustExist)
{
    std::unique_ptr<Serialization::Node> member = parent.childNode(name);
    if (!member) {
        if (mustExist)
            Serialization::Detail::throwMemberNotFound(name);
        return false;
    }
    try {
        Serialization::readInto(*member, target);
    } catch (Tev::Exception::Data::SerializationException& error) {
        error.addContext(name.toStdString());
        throw;
    }
    return true;
}

} // namespace Tev::Data
