// Sequence fields of persistent objects: VectorBase carries the change signal,
// Vector<T> holds values or owned persistent objects in order.
#pragma once

#include "data/serialization/ObjectSerialization.h"
#include "data/objects/SerializableData.h"
#include "data/objects/SerializableFieldBase.h"

#include <QMetaType>

#include <typeinfo>
#include <vector>

namespace Tev::Data {

class VectorBase : public SerializableFieldBase {
    Q_OBJECT
public:
    enum ChangeType { Reset = 0, AboutToReset = 1, Changed = 2, Inserted = 3, Removed = 4, AboutToInsert = 5,
                      AboutToRemove = 6 };
    struct ChangeEvent {
        int type = Reset;
        qint64 index = 0;
    };

    VectorBase(SerializableData* owner, const QString& name, Options options);
    ~VectorBase() override;

    // Tells the listeners that what the element at `index` names changed in
    // itself (an asset renamed, say) while the element stays.
    void announceChanged(qint64 index) { notify(Changed, index); }

signals:
    void changed(const Tev::Data::VectorBase::ChangeEvent& event);

protected:
    void notify(int type, qint64 index)
    {
        if (hasOption(SendEvent))
            emit changed(ChangeEvent{type, index});
    }
    void checkReadOnly() const { checkWritable(); }
};

namespace Detail {
template <typename T>
constexpr bool isObjectPointer = std::is_pointer_v<T> && std::is_base_of_v<SerializableData, std::remove_pointer_t<T>>;

[[noreturn]] void throwWrongElementClass(const QString& expected, const QString& found);
} // namespace Detail

template <typename T>
class Vector : public VectorBase {
public:
    using Container = std::vector<T>;

    Vector(SerializableData* owner, const QString& name, Options options = NoOption)
        : VectorBase(owner, name, options)
    {
    }

    void append(const T& value)
    {
        checkWritable();
        const qint64 index = qint64(m_values.size());
        notify(AboutToInsert, index);
        m_values.push_back(value);
        notify(Inserted, index);
    }

    void insert(qint64 index, const T& value)
    {
        checkWritable();
        if (index < 0 || index > qint64(m_values.size()))
            return;
        notify(AboutToInsert, index);
        m_values.insert(m_values.begin() + index, value);
        notify(Inserted, index);
    }

    void removeAt(qint64 index)
    {
        checkWritable();
        if (index < 0 || index >= qint64(m_values.size()))
            return;
        notify(AboutToRemove, index);
        m_values.erase(m_values.begin() + index);
        notify(Removed, index);
    }

    bool set(qint64 index, const T& value)
    {
        checkWritable();
        if (index < 0 || index >= qint64(m_values.size()))
            return false;
        if (!hasOption(DontCheckEquality) && m_values[std::size_t(index)] == value)
            return false;
        m_values[std::size_t(index)] = value;
        notify(Changed, index);
        return true;
    }

    void clear()
    {
        checkWritable();
        if (m_values.empty())
            return;
        notify(AboutToReset, 0);
        m_values.clear();
        notify(Reset, 0);
    }

    std::size_t size() const { return m_values.size(); }
    bool empty() const { return m_values.empty(); }
    const T& at(std::size_t index) const { return m_values.at(index); }
    const T& operator[](std::size_t index) const { return m_values[index]; }
    const Container& values() const { return m_values; }
    typename Container::const_iterator begin() const { return m_values.begin(); }
    typename Container::const_iterator end() const { return m_values.end(); }

    void reset() override { clear(); }

    void copyFrom(const SerializableFieldBase& other) override
    {
        checkWritable();
        const auto& source = dynamic_cast<const Vector<T>&>(other);
        Container copy;
        copy.reserve(source.m_values.size());
        for (const T& value : source.m_values) {
            if constexpr (Detail::isObjectPointer<T>) {
                T element = value ? qobject_cast<T>(value->clone(nullptr)) : nullptr;
                adopt(element);
                copy.push_back(element);
            } else {
                copy.push_back(value);
            }
        }
        m_values.swap(copy);
        notify(Reset, 0);
    }

    bool isEqual(const SerializableFieldBase& other) const override
    {
        if (typeid(other) != typeid(*this))
            return false;
        const Container& values = static_cast<const Vector<T>&>(other).m_values;
        if (values.size() != m_values.size())
            return false;
        for (std::size_t i = 0; i < values.size(); ++i) {
            if constexpr (Detail::isObjectPointer<T>) {
                if (!m_values[i] || !values[i]) {
                    if (m_values[i] || values[i])
                        return false;
                } else if (!m_values[i]->isEqual(*values[i])) {
                    return false;
                }
            } else if (!(m_values[i] == values[i])) {
                return false;
            }
        }
        return true;
    }

    void serialize(Serialization::Node& parent) const override
    {
        Serialization::Node array = parent.createValueSubnode(name(), Serialization::Names::fieldArray());
        for (const T& value : m_values) {
            Serialization::Node element = parent.create();
            if constexpr (Detail::isObjectPointer<T>)
                serializeObjectPointer(element, value);
            else
                Serialization::writeValue(element, value);
            array.append(std::move(element));
        }
    }
    void serializeText(Serialization::TextWriter& writer) const override
    {
        writer.key(name());
        writer.beginObject();
        Serialization::Detail::writeClassInfoText(writer, Serialization::Names::fieldArray());
        writer.key(std::string_view("value"));
        writer.beginArray();
        for (const T& value : m_values) {
            if constexpr (Detail::isObjectPointer<T>)
                writeObjectPointerText(writer, value);
            else
                Serialization::writeValueText(writer, value);
        }
        writer.endArray();
        writer.endObject();
    }

    void deserialize(Serialization::Node& parent) override
    {
        try {
            if constexpr (Detail::isObjectPointer<T>)
                readObjects(parent);
            else
                readValues(parent);
        } catch (Tev::Exception::Data::SerializationException& error) {
            error.addContext(name().toStdString());
            throw;
        }
    }

    void adoptObjects() override
    {
        if constexpr (Detail::isObjectPointer<T>) {
            for (T value : m_values)
                adoptWithItsObjects(value);
        }
    }

private:
    void readValues(Serialization::Node& parent)
    {
        if (!parent.hasArraySubnode(name(), Serialization::Names::fieldArray())) {
            reset();
            return;
        }
        clear();
        Serialization::Node array = parent.findArraySubnode(name(), Serialization::Names::fieldArray());
        array.forEachArrayItem([this](Serialization::Node& element) {
            T value{};
            Serialization::readValue(element, value);
            append(value);
        });
    }

    void readObjects(Serialization::Node& parent)
    {
        using Object = std::remove_pointer_t<T>;
        clear();
        if (!parent.hasArraySubnode(name(), Serialization::Names::fieldArray()))
            return;
        Serialization::Node array = parent.findArraySubnode(name(), Serialization::Names::fieldArray());
        array.forEachChild([this](Serialization::Node& element, Serialization::Node::ObjectPtr object) {
            T typed = nullptr;
            if (object) {
                // An element stored under another class must not end up in the vector.
                typed = qobject_cast<T>(object.get());
                if (!typed) {
                    Detail::throwWrongElementClass(QString::fromLatin1(Object::staticMetaObject.className()),
                                                   QString::fromLatin1(object->metaObject()->className()));
                }
                Serialization::deserializeObjectFields(element, *typed);
            }
            object.release();
            // Adopted at once, so elements read before a failure are not leaked.
            adopt(typed);
            append(typed);
        });
    }

    Container m_values;
};

} // namespace Tev::Data

Q_DECLARE_METATYPE(Tev::Data::VectorBase::ChangeEvent)
