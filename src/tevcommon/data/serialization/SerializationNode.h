// A handle on one JSON value inside an in-memory document, through which
// persistent objects are written and read; nodes derived from a node share its
// document. A document and its nodes are used by one thread at a time.
#pragma once

#include "data/QObjectDeleteLater.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class QObject;

namespace Tev::Data::Serialization {

class NodePrivate;
class TextWriter;

// Objects and arrays nest no deeper than this in a document that is read or
// written: writing recurses once per level, so a deeper document is refused
// with a typed error before it can exhaust the stack. It leaves room for the
// few levels each nested persistent object adds (MaxObjectDepth).
constexpr int MaxDocumentDepth = 1000;

// Replaces the local file atomically with `size` bytes of document text;
// every failure throws the IO exception and leaves the old file as it was.
void saveDocumentText(const char* text, std::size_t size, const QUrl& url);

class Node {
public:
    using ObjectPtr = std::unique_ptr<QObject, Tev::QObjectDeleteLater>;

    Node();
    Node(Node&& other) noexcept;
    Node& operator=(Node&& other) noexcept;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    virtual ~Node();

    // A node on a new, independent document (used to build array elements).
    Node create() const;

    // Reads a UTF-8 JSON document from a local file. Every failure, an
    // allocation or a document deeper than MaxDocumentDepth included, throws
    // the IO exception.
    static Node load(const QUrl& url);
    // What a reader allows a document it did not write: a larger file is
    // refused before it is read; a longer text value is cut at this many
    // bytes (at a character boundary), a longer member name refuses the
    // document. 0 is no limit.
    struct Limits {
        qint64 maximumFileSize = 0;
        std::size_t maximumTextLength = 0;
        // A member name twice in one object makes the document mean two
        // things (the parser keeps the last): refused instead of read as one.
        bool refuseRepeatedNames = false;
    };
    static Node load(const QUrl& url, const Limits& limits);
    // Replaces the local file atomically with the compact document text.
    void save(const QUrl& url) const;
    // Compact UTF-8 JSON text, members in key order; a value deeper than
    // MaxDocumentDepth throws the serialization exception.
    QByteArray toByteArray() const;
    // Writes this node's value to `writer` as one whole value; writeMembersText
    // writes the members of an object node into the object `writer` has open.
    // The nesting limit counts the levels already open in `writer`.
    void writeText(TextWriter& writer) const;
    void writeMembersText(TextWriter& writer) const;

    // The elements of an array or the members of an object; 0 for null, 1
    // for any other value.
    std::size_t size() const;

    Node subnode(const QString& name);
    // Turns a null value into an empty object.
    void ensureObject();
    std::unique_ptr<Node> childNode(const QString& name) const;
    Node createValueSubnode(const QString& name, const QString& className);
    Node findArraySubnode(const QString& name, const QString& className);
    bool hasArraySubnode(const QString& name, const QString& className, bool rethrow = false);

    // Supported: int, unsigned int, unsigned long, float, double, bool, QString, std::string.
    template <typename T>
    T getSubValue(const QString& name) const;

    std::unique_ptr<int> findInt(const QString& name) const;
    std::unique_ptr<bool> findBool(const QString& name) const;
    std::unique_ptr<QString> findQString(const QString& name) const;

    void setBool(const QString& name, bool value);
    void setInt(const QString& name, int value);
    void setUInt(const QString& name, unsigned int value);
    void setULong(const QString& name, unsigned long value);
    void setFloat(const QString& name, float value);
    void setDouble(const QString& name, double value);
    void setQString(const QString& name, const QString& value);
    void setString(const QString& name, const std::string& value);
    void setString(const QString& name, const char* value);

    bool renameSubnode(const QString& oldName, const QString& newName);

    QString getClassName() const;
    void writeClassInfo(const QString& className);
    void writeClassInfo(const QString& className, int version);

    void append(const Node& element);
    // Moves the element's value when it is a document of its own; the element
    // is left null.
    void append(Node&& element);
    void forEachArrayItem(const std::function<void(Node&)>& function);
    void forEachChild(const std::function<void(Node&, ObjectPtr)>& function);
    void swapArrayItems(std::size_t first, std::size_t second);

private:
    friend class NodePrivate;
    std::unique_ptr<NodePrivate> d;
};

} // namespace Tev::Data::Serialization
