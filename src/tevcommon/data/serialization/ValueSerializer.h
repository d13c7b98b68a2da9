// The document form of single values: each supported type writes itself into a
// node as a typed value node and reads itself back after a class check.
// Modules add value structures of their own by specialising ValueSerializer;
// one with a writeText function also writes its members straight to document
// text, the others are written through a node of their own.
#pragma once

#include "data/serialization/SerializationNode.h"
#include "data/serialization/TextWriter.h"

#include "core/Exception.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QPair>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVector2D>
#include <QVector3D>
#include <QVector4D>
#include <QVector>

#include <type_traits>

namespace Tev::Data::Serialization {

template <typename T, typename Enable = void>
struct ValueSerializer;

#define TEV_DATA_VALUE_SERIALIZER(Type)                                                                               \
    template <>                                                                                                       \
    struct ValueSerializer<Type> {                                                                                    \
        static void write(Node& node, const Type& value);                                                            \
        static void writeText(TextWriter& writer, const Type& value);                                                \
        static void read(Node& node, Type& value);                                                                   \
    };

TEV_DATA_VALUE_SERIALIZER(int)
TEV_DATA_VALUE_SERIALIZER(unsigned int)
TEV_DATA_VALUE_SERIALIZER(unsigned long)
TEV_DATA_VALUE_SERIALIZER(float)
TEV_DATA_VALUE_SERIALIZER(bool)
TEV_DATA_VALUE_SERIALIZER(QString)
TEV_DATA_VALUE_SERIALIZER(QByteArray)
TEV_DATA_VALUE_SERIALIZER(QColor)
TEV_DATA_VALUE_SERIALIZER(QDateTime)
TEV_DATA_VALUE_SERIALIZER(QUrl)
TEV_DATA_VALUE_SERIALIZER(QSize)
TEV_DATA_VALUE_SERIALIZER(QImage)
TEV_DATA_VALUE_SERIALIZER(QVector2D)
TEV_DATA_VALUE_SERIALIZER(QVector3D)
TEV_DATA_VALUE_SERIALIZER(QVector4D)
TEV_DATA_VALUE_SERIALIZER(QStringList)
TEV_DATA_VALUE_SERIALIZER(QList<QByteArray>)
TEV_DATA_VALUE_SERIALIZER(QVariant)

#undef TEV_DATA_VALUE_SERIALIZER

template <typename T>
void writeValue(Node& node, const T& value)
{
    ValueSerializer<T>::write(node, value);
}

template <typename T>
void readValue(Node& node, T& value)
{
    ValueSerializer<T>::read(node, value);
}

namespace Detail {

template <typename T, typename = void>
struct HasTextForm : std::false_type {};
template <typename T>
struct HasTextForm<T, std::void_t<decltype(ValueSerializer<T>::writeText(std::declval<TextWriter&>(),
                                                                           std::declval<const T&>()))>>
    : std::true_type {};

// "className" and, when the class has one, "classVersion": the first members
// of a typed value in key order.
void writeClassInfoText(TextWriter& writer, const QString& className);

} // namespace Detail

// Writes `value` as one whole value: the same text as writeValue into a new node.
template <typename T>
void writeValueText(TextWriter& writer, const T& value)
{
    if constexpr (Detail::HasTextForm<T>::value) {
        writer.beginObject();
        ValueSerializer<T>::writeText(writer, value);
        writer.endObject();
    } else {
        Node node;
        ValueSerializer<T>::write(node, value);
        node.writeText(writer);
    }
}

// Enumerations are stored as their int value node.
template <typename T>
struct ValueSerializer<T, std::enable_if_t<std::is_enum_v<T>>> {
    static void write(Node& node, const T& value) { writeValue(node, static_cast<int>(value)); }
    static void writeText(TextWriter& writer, const T& value)
    {
        ValueSerializer<int>::writeText(writer, static_cast<int>(value));
    }
    static void read(Node& node, T& value)
    {
        int number = 0;
        readValue(node, number);
        value = static_cast<T>(number);
    }
};

namespace Detail {
const QString& pairListClassName();
const QString& pairListMember();
} // namespace Detail

// Lists of pairs: {"content": {"className": "QVector", "value": [{"first", "second"}...]}}.
template <typename A, typename B>
struct ValueSerializer<QVector<QPair<A, B>>> {
    static void write(Node& node, const QVector<QPair<A, B>>& pairs)
    {
        Node array = node.createValueSubnode(Detail::pairListMember(), Detail::pairListClassName());
        for (const QPair<A, B>& pair : pairs) {
            Node element = node.create();
            {
                Node firstNode = element.subnode(QStringLiteral("first"));
                writeValue(firstNode, pair.first);
                Node secondNode = element.subnode(QStringLiteral("second"));
                writeValue(secondNode, pair.second);
            }
            array.append(std::move(element));
        }
    }
    static void writeText(TextWriter& writer, const QVector<QPair<A, B>>& pairs)
    {
        writer.key(Detail::pairListMember());
        writer.beginObject();
        Detail::writeClassInfoText(writer, Detail::pairListClassName());
        writer.key(std::string_view("value"));
        writer.beginArray();
        for (const QPair<A, B>& pair : pairs) {
            writer.beginObject();
            writer.key(std::string_view("first"));
            writeValueText(writer, pair.first);
            writer.key(std::string_view("second"));
            writeValueText(writer, pair.second);
            writer.endObject();
        }
        writer.endArray();
        writer.endObject();
    }
    static void read(Node& node, QVector<QPair<A, B>>& pairs)
    {
        pairs.clear();
        Node array = node.findArraySubnode(Detail::pairListMember(), Detail::pairListClassName());
        array.forEachArrayItem([&pairs](Node& element) {
            QPair<A, B> pair;
            readMember(element, QStringLiteral("first"), pair.first);
            readMember(element, QStringLiteral("second"), pair.second);
            pairs.append(pair);
        });
    }

private:
    template <typename V>
    static void readMember(Node& element, const QString& name, V& value)
    {
        std::unique_ptr<Node> member = element.childNode(name);
        if (!member)
            missingMember(name);
        try {
            readValue(*member, value);
        } catch (Tev::Exception::Data::SerializationException& error) {
            error.addContext(name.toStdString());
            throw;
        }
    }
    [[noreturn]] static void missingMember(const QString& name);
};

namespace Detail {
[[noreturn]] void throwMemberNotFound(const QString& name);
} // namespace Detail

template <typename A, typename B>
void ValueSerializer<QVector<QPair<A, B>>>::missingMember(const QString& name)
{
    Detail::throwMemberNotFound(name);
}

} // namespace Tev::Data::Serialization
