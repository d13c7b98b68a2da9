// Screens XML from outside before a DOM is built from it. A DOM parser expands
// every entity a document declares and builds and frees its tree one level per
// call, so entity-laden or very deeply nested bytes are refused here, before
// they can take gigabytes or the stack.
#pragma once

#include <QByteArray>
#include <QString>

namespace Tev::Data {

struct XmlCheckFailure {
    // What was refused: text that is no XML, a document type declaration,
    // or nesting past the limit.
    enum Kind { Malformed, DocumentType, TooDeep };
    Kind kind = Malformed;
    QString message;
    qint64 line = 0;
    qint64 column = 0;
};

enum class DocumentTypePolicy {
    Refuse,
    // A declaration that only names its document type and an external
    // identifier passes; one with an internal subset (where entities are
    // declared) is still refused. The DOM parser never fetches the external
    // part.
    AllowExternalOnly,
};

// True when the bytes are well-formed XML without a document type declaration
// (and so without entity declarations) that nests no deeper than
// MaxXmlElementDepth elements; else false with the reason in failure.
bool checkUntrustedXml(const QByteArray& bytes, XmlCheckFailure* failure = nullptr,
                       DocumentTypePolicy policy = DocumentTypePolicy::Refuse);

// The same for documents written before their writers kept to XML's
// characters: old packages hold control characters (the unit separators of
// font data) that a DOM parser takes and the stream reader does not. They
// change no structure, so they are screened as blanks; everything else must
// pass as above.
bool checkUntrustedLegacyXml(const QByteArray& bytes, XmlCheckFailure* failure = nullptr);

// The bytes with every control character XML refuses (C0 but tab, line feed
// and carriage return) turned into a blank.
QByteArray blankedControlCharacters(const QByteArray& bytes);

} // namespace Tev::Data
