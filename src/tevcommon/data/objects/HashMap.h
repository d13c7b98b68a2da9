// Keyed fields of persistent objects: HashMapBase carries the change signal,
// HashMap<K,V> maps QString or unsigned keys to values or owned persistent
// objects. Entries are written in ascending key order, so equal maps give
// byte-identical documents whatever order they were filled in.
#pragma once

#include "data/serialization/ObjectSerialization.h"
#include "data/objects/SerializableData.h"
#include "data/objects/SerializableFieldBase.h"
#include "data/objects/Vector.h"

#include <QHash>
#include <QMetaType>
#include <QVariant>

#include <algorithm>
#include <typeinfo>

namespace Tev::Data {

// The signal and its event type sit outside the template, because moc cannot process Q_OBJECT in
// class templates.
class HashMapBase : public SerializableFieldBase {
    Q_OBJECT
public:
    enum ChangeType { Reset = 0, Changed = 2, Inserted = 3, Removed = 4 };
    // The key is set for single-entry changes. For Reset it is an invalid QVariant, and listeners
    // should read the whole map again.
    struct ChangeEvent {
        int type = Reset;
        QVariant key;
    };

    HashMapBase(SerializableData* owner, const QString& name, Options options);
    ~HashMapBase() override;

signals:
    // The argument type is fully qualified because Qt's string-based connections match signatures
    // by their text.
    void changed(const Tev::Data::HashMapBase::ChangeEvent& event);

protected:
    void notify(int type, const QVariant& key)
    {
        if (hasOption(SendEvent))
            emit changed(ChangeEvent{type, key});
    }
};

template <typename K, typename V>
class HashMap : public HashMapBase {
    // Keys are sorted with operator< for writing and wrapped in a QVariant for events.
    static_assert(std::is_same_v<K, QString> || std::is_same_v<K, unsigned int>,
                  "map keys are QString or unsigned int");

public:
    using Container = QHash<K, V>;

    HashMap(SerializableData* owner, const QString& name, Options options = NoOption)
        : HashMapBase(owner, name, options)
    {
    }

    // insert() and set() store alike and differ in the event for an existing key. With a mapped to
    // 1, insert(a, 2) reports Inserted and set(a, 2) reports Changed; a new key is reported as
    // Inserted by both.
    void insert(const K& key, const V& value) { store(key, value, Inserted); }
    void set(const K& key, const V& value) { store(key, value, Changed); }

    bool remove(const K& key)
    {
        checkWritable();
        // An absent key gives false and no event. For object values only the pointer leaves the
        // map; the object is not deleted here.
        if (m_values.remove(key) == 0)
            return false;
        notify(Removed, QVariant::fromValue(key));
        return true;
    }

    void clear()
    {
        checkWritable();
        if (m_values.isEmpty())
            return;
        // Sends a single Reset instead of one Removed for each key, and nothing if the map was
        // empty already.
        m_values.clear();
        notify(Reset, QVariant());
    }

    bool contains(const K& key) const { return m_values.contains(key); }
    // In a map of objects the default fallback is null, so a missing key and a null entry look the
    // same; contains() tells them apart.
    V value(const K& key, const V& fallback = V()) const { return m_values.value(key, fallback); }
    int size() const { return m_values.size(); }
    bool isEmpty() const { return m_values.isEmpty(); }
    QList<K> keys() const { return m_values.keys(); }
    const Container& values() const { return m_values; }

    void reset() override { clear(); }

    void copyFrom(const SerializableFieldBase& other) override
    {
        checkWritable();
        const auto& source = dynamic_cast<const HashMap<K, V>&>(other);
        // The copy is built aside and swapped in at the end, so an exception while cloning leaves
        // the entries of this map as they were.
        Container copy;
        for (auto it = source.m_values.cbegin(); it != source.m_values.cend(); ++it) {
            // Objects are cloned and adopted so that the maps do not share them; null entries are
            // copied as null.
            if constexpr (Detail::isObjectPointer<V>) {
                V element = it.value() ? qobject_cast<V>(it.value()->clone(nullptr)) : nullptr;
                adopt(element);
                copy.insert(it.key(), element);
            } else {
                copy.insert(it.key(), it.value());
            }
        }
        m_values.swap(copy);
        // Sent even when the new contents equal the old ones, as the two are not compared.
        notify(Reset, QVariant());
    }

    bool isEqual(const SerializableFieldBase& other) const override
    {
        if (typeid(other) != typeid(*this))
            return false;
        const Container& values = static_cast<const HashMap<K, V>&>(other).m_values;
        // With equal sizes, finding each key of this map in the other one proves that the key sets
        // match, so no search in the other direction is needed.
        if (values.size() != m_values.size())
            return false;
        for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
            const auto found = values.constFind(it.key());
            if (found == values.cend())
                return false;
            if constexpr (Detail::isObjectPointer<V>) {
                // Two null entries match, and a null against an object does not. Past this test
                // both pointers can be dereferenced.
                if (!it.value() || !found.value()) {
                    if (it.value() || found.value())
                        return false;
                } else if (!it.value()->isEqual(*found.value())) {
                    return false;
                }
            } else if (!(it.value() == found.value())) {
                return false;
            }
        }
        return true;
    }

    void serialize(Serialization::Node& parent) const override
    {
        Serialization::Node array = parent.createValueSubnode(name(), Serialization::Names::fieldHashMap());
        // QHash iterates in no defined order, hence the sorted key list. Unsigned keys sort by
        // number, 2 before 10, while string keys sort as text, "10" before "2".
        QList<K> sortedKeys = m_values.keys();
        std::sort(sortedKeys.begin(), sortedKeys.end());
        for (const K& key : sortedKeys) {
            Serialization::Node entry = parent.create();
            {
                // The inner block ends the life of the key and value nodes before their entry is
                // moved into the array.
                Serialization::Node keyNode = entry.subnode(Serialization::Names::first());
                Serialization::writeValue(keyNode, key);
                Serialization::Node valueNode = entry.subnode(Serialization::Names::second());
                if constexpr (Detail::isObjectPointer<V>)
                    serializeObjectPointer(valueNode, m_values.value(key));
                else
                    Serialization::writeValue(valueNode, m_values.value(key));
            }
            array.append(std::move(entry));
        }
    }
    void serializeText(Serialization::TextWriter& writer) const override
    {
        writer.key(name());
        // Writes an object with the class info and a "value" array, whose items are objects with
        // "first" and "second". Each begin needs its matching end, and the sort order must stay
        // the same as in serialize().
        writer.beginObject();
        Serialization::Detail::writeClassInfoText(writer, Serialization::Names::fieldHashMap());
        writer.key(std::string_view("value"));
        writer.beginArray();
        QList<K> sortedKeys = m_values.keys();
        std::sort(sortedKeys.begin(), sortedKeys.end());
        for (const K& key : sortedKeys) {
            writer.beginObject();
            writer.key(std::string_view("first"));
            Serialization::writeValueText(writer, key);
            writer.key(std::string_view("second"));
            if constexpr (Detail::isObjectPointer<V>)
                writeObjectPointerText(writer, m_values.value(key));
            else
                Serialization::writeValueText(writer, m_values.value(key));
            writer.endObject();
        }
        writer.endArray();
        writer.endObject();
    }

    void deserialize(Serialization::Node& parent) override
    {
        try {
            // A document without this map empties the field instead of leaving old entries in
            // place.
            if (!parent.hasArraySubnode(name(), Serialization::Names::fieldHashMap())) {
                reset();
                return;
            }
            // Old entries go first, so the result is not a mix of both. With SendEvent, listeners
            // get one Reset if there were entries, then Inserted for each new key.
            clear();
            Serialization::Node array = parent.findArraySubnode(name(), Serialization::Names::fieldHashMap());
            array.forEachArrayItem([this](Serialization::Node& entry) {
                K key{};
                deserializeObjectFromSubnode(entry, Serialization::Names::first(), key, true);
                V value{};
                deserializeObjectFromSubnode(entry, Serialization::Names::second(), value, true);
                // Adopted before the insert, so a handler of the Inserted event finds the object
                // already adopted.
                if constexpr (Detail::isObjectPointer<V>)
                    adopt(value);
                // If a key occurs twice in the document, the later value replaces the earlier one.
                insert(key, value);
            });
        } catch (Tev::Exception::Data::SerializationException& error) {
            // Adds the field name to the exception as it passes, so the final report tells where
            // reading failed.
            error.addContext(name().toStdString());
            // A bare throw passes on the same exception object, with its exact type and the
            // context just added.
            throw;
        }
    }

    void adoptObjects() override
    {
        // For plain values this leaves an empty function.
        if constexpr (Detail::isObjectPointer<V>) {
            for (V value : m_values)
                adoptWithItsObjects(value);
        }
    }

private:
    // Shared by insert() and set(); replaceType is the event reported when an existing key gets a
    // different value.
    void store(const K& key, const V& value, int replaceType)
    {
        checkWritable();
        const auto found = m_values.find(key);
        if (found == m_values.end()) {
            m_values.insert(key, value);
            notify(Inserted, QVariant::fromValue(key));
            return;
        }
        // An equal value is neither stored nor reported. Object values are compared by address, so
        // another object with equal contents replaces the old one.
        if (found.value() == value)
            return;
        found.value() = value;
        // Comes after the assignment, so a handler that looks up the key finds the new value.
        notify(replaceType, QVariant::fromValue(key));
    }

    Container m_values;
};

} // namespace Tev::Data

// The macro has to stand at global scope, outside the namespace, with the qualified type name.
Q_DECLARE_METATYPE(Tev::Data::HashMapBase::ChangeEvent)
