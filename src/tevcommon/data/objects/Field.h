// Single-valued fields of persistent objects: FieldBase carries the change
// signal, Field<T> holds one value, Field<T*> one owned persistent object.
#pragma once

#include "data/serialization/ObjectSerialization.h"
#include "data/objects/SerializableData.h"
#include "data/objects/SerializableFieldBase.h"

#include <typeinfo>

namespace Tev::Data {

// Qt's moc does not support Q_OBJECT in class templates, so the signal lives in this plain base
// class.
class FieldBase : public SerializableFieldBase {
    Q_OBJECT
public:
    FieldBase(SerializableData* owner, const QString& name, Options options);
    ~FieldBase() override;

signals:
    void changed();
};

template <typename T>
class Field : public FieldBase {
public:
    Field(SerializableData* owner, const QString& name, Options options = NoOption)
        : FieldBase(owner, name, options)
        , m_value()
    {
    }

    Field& operator=(const T& value)
    {
        // Comes before the comparison, so a read-only field is checked even when the new value
        // equals the stored one.
        checkWritable();
        // With 5 stored, assigning 5 does nothing and assigning 6 stores it and notifies. With
        // DontCheckEquality set, assigning 5 notifies as well.
        if (!hasOption(DontCheckEquality) && m_value == value)
            return *this;
        // Stored before the signal, so handlers read the new value.
        m_value = value;
        notify();
        return *this;
    }

    const T& value() const { return m_value; }

    void reset() override
    {
        checkWritable();
        // A field already at its default stays silent here, even with DontCheckEquality.
        if (m_value == T())
            return;
        *this = T();
    }

    void copyFrom(const SerializableFieldBase& other) override
    {
        checkWritable();
        // The cast to a reference throws std::bad_cast when the other field has a different type.
        const auto& source = dynamic_cast<const Field<T>&>(other);
        if (m_value == source.m_value)
            return;
        m_value = source.m_value;
        notify();
    }

    bool isEqual(const SerializableFieldBase& other) const override
    {
        // The exact type is compared first, which makes the static_cast below valid; fields of
        // different types are unequal rather than an error.
        if (typeid(other) != typeid(*this))
            return false;
        return m_value == static_cast<const Field<T>&>(other).m_value;
    }

    void serialize(Serialization::Node& parent) const override
    {
        Serialization::Node node = parent.subnode(name());
        Serialization::writeValue(node, m_value);
    }
    void serializeText(Serialization::TextWriter& writer) const override
    {
        writer.key(name());
        Serialization::writeValueText(writer, m_value);
    }

    void deserialize(Serialization::Node& parent) override
    {
        // Read into a copy, so a failure leaves the stored value as it was.
        T value = m_value;
        // When nothing is read, the field falls back to its default instead of keeping the old
        // value.
        if (!deserializeObjectFromSubnode(parent, name(), value, false)) {
            reset();
            return;
        }
        m_value = value;
        *this = m_value;
    }

    void adoptObjects() override {}

private:
    void notify()
    {
        if (hasOption(SendEvent))
            emit changed();
    }

    T m_value;
};

template <typename T>
class Field<T*> : public FieldBase {
    // Cloning, comparing and adopting below rely on the SerializableData interface.
    static_assert(std::is_base_of_v<SerializableData, T>, "object fields hold persistent objects");

public:
    Field(SerializableData* owner, const QString& name, Options options = NoOption)
        : FieldBase(owner, name, options)
    {
    }

    // Dropping a held object only drops the pointer: the object stays a child of the owner.
    Field& operator=(T* value)
    {
        checkWritable();
        // Compares addresses, not contents: a different object with equal contents counts as a
        // change.
        if (!hasOption(DontCheckEquality) && m_value == value)
            return *this;
        m_value = value;
        notify();
        return *this;
    }

    T* value() const { return m_value; }
    // Returns null for an empty field, so check value() before using the arrow.
    T* operator->() const { return m_value; }

    void reset() override
    {
        checkWritable();
        if (m_value)
            *this = nullptr;
    }

    void copyFrom(const SerializableFieldBase& other) override
    {
        checkWritable();
        const auto& source = dynamic_cast<const Field<T*>&>(other);
        // Makes a deep copy, so the two fields do not share an object. The clone is made without a
        // parent and then adopted, before handlers can see it.
        T* copy = source.m_value ? qobject_cast<T*>(source.m_value->clone(nullptr)) : nullptr;
        adopt(copy);
        // A fresh clone has its own address, so this holds in practice when both sides are null;
        // copying an equal object still notifies.
        if (copy == m_value)
            return;
        m_value = copy;
        notify();
    }

    bool isEqual(const SerializableFieldBase& other) const override
    {
        if (typeid(other) != typeid(*this))
            return false;
        const T* otherValue = static_cast<const Field<T*>&>(other).m_value;
        // Two empty fields are equal and an empty one differs from a filled one; two objects are
        // compared by content.
        if (!m_value || !otherValue)
            return !m_value && !otherValue;
        return m_value->isEqual(*otherValue);
    }

    void serialize(Serialization::Node& parent) const override
    {
        Serialization::Node node = parent.subnode(name());
        serializeObjectPointer(node, m_value);
    }
    void serializeText(Serialization::TextWriter& writer) const override
    {
        writer.key(name());
        writeObjectPointerText(writer, m_value);
    }

    void deserialize(Serialization::Node& parent) override
    {
        T* object = nullptr;
        if (!deserializeObjectFromSubnode(parent, name(), object, false)) {
            reset();
            return;
        }
        m_value = object;
        adopt(object);
        *this = m_value;
    }

    void adoptObjects() override { adoptWithItsObjects(m_value); }

private:
    void notify()
    {
        if (hasOption(SendEvent))
            emit changed();
    }

    T* m_value = nullptr;
};

} // namespace Tev::Data
