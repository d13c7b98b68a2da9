// Writes a Qt variant into a document node as its meta-type id and a payload
// chosen by that type, and reads it back; holds the process-wide table of
// writers and readers of the application's own variant-carried value types.
// The table is filled at start-up and only read afterwards; its mutex makes
// late registrations safe, and look-ups copy the function out.
#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QVariant>

#include <functional>

namespace Tev::Data::Serialization {

class Node;
class TextWriter;

class QVariantSerializer {
public:
    using Writer = std::function<void(Node&, const QVariant&)>;
    using Reader = std::function<void(Node&, QVariant&)>;

    static QVariantSerializer& instance();

    virtual ~QVariantSerializer();
    virtual Writer writerFor(const QString& typeName) const;
    virtual Reader readerFor(const QString& typeName) const;

    // The first registration of a name stays.
    void registerType(const QString& typeName, const Writer& writer, const Reader& reader);

    void serializeToNode(Node& node, const QVariant& variant) const;
    // The same members written straight to the object `writer` has open.
    void serializeToText(TextWriter& writer, const QVariant& variant) const;
    void deserializeFromNode(Node& node, QVariant& variant) const;

private:
    QVariantSerializer();

    struct Entry {
        Writer writer;
        Reader reader;
    };
    mutable QMutex m_mutex; // guards m_entries
    QHash<QString, Entry> m_entries;
};

} // namespace Tev::Data::Serialization
