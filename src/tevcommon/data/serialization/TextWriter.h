// Writes a document's compact JSON text in one pass, without building the
// document in memory first; the text is byte for byte what the document
// tree's compact dump gives for the same values. A writer is used by one
// thread at a time.
#pragma once

#include <QHash>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Tev::Data::Serialization {

class TextWriter {
public:
    TextWriter();
    ~TextWriter();
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;

    // Objects and arrays; nesting deeper than MaxDocumentDepth throws the
    // serialization exception, as the tree's dump does.
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // The members of one object must come in ascending UTF-8 byte order of
    // their keys, the order of the tree's dump; a key out of order throws
    // the serialization exception rather than write another text.
    void key(std::string_view utf8);
    void key(const QString& name);

    void boolValue(bool value);
    void intValue(std::int64_t value);
    void unsignedValue(std::uint64_t value);
    // Written as the tree writes its numbers; a value that is not finite is null.
    void doubleValue(double value);
    void stringValue(const QString& value);
    // Ill-formed UTF-8 throws the serialization exception with the text the
    // tree's dump gives.
    void stringValue(std::string_view utf8);
    // Compact text of one whole value, written by the document tree.
    void rawValue(std::string_view text);

    // The class version as the class registry gives it, looked up once per
    // class and writer: a save is one snapshot of the registry.
    int classVersion(const QString& className);

    // Levels of objects and arrays open now.
    int depth() const { return m_depth; }

    const char* data() const { return m_text.get(); }
    std::size_t size() const { return m_size; }

private:
    struct Level {
        bool object = false;
        bool empty = true;
        std::string lastKey;
    };

    void beginLevel(bool object, char opening);
    void endLevel(bool object, char closing);
    [[noreturn]] void misuse(const std::string& what) const;
    void beforeValue();
    void writeKey(std::string_view utf8);
    void appendEscaped(std::string_view utf8);
    // Room for `count` more bytes at the end of the text.
    char* reserve(std::size_t count);
    void append(std::string_view text);
    void append(char c);

    std::unique_ptr<char[]> m_text;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    // Levels are reused, so their key buffers keep their room; the first
    // m_depth are open.
    std::vector<Level> m_levels;
    int m_depth = 0;
    bool m_keyWritten = false;
    std::string m_keyScratch;
    QHash<QString, int> m_classVersions;
};

} // namespace Tev::Data::Serialization
