// Screens XML from outside before a DOM is built from it. A DOM parser expands
// every entity a document declares and builds and frees its tree one level per
// call, so entity-laden or very deeply nested bytes are refused here, before
// they can take gigabytes or the stack.
#pragma once

#include <QByteArray>
#include <QString>

class QXmlStreamReader;

namespace Tev::Data {

struct XmlCheckFailure {
    // What was refused: text that is no XML, a document type declaration,
    // nesting past the limit, or a processing instruction where none is taken.
    enum Kind { Malformed, DocumentType, TooDeep, ProcessingInstruction };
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

enum class InstructionPolicy {
    Allow,
    // For documents whose writers never put one: parsers end an instruction
    // at different places, so one is refused rather than read past.
    Refuse,
};

// Takes what the one reading that screens a document finds, so that a tree is
// built from exactly what was screened. A DOM parser that read the bytes
// again could end a construct elsewhere than the screening did and find
// nesting the screening never saw.
class XmlTreeBuilder {
public:
    virtual ~XmlTreeBuilder() = default;
    // The reader stands at the start element: its name and attributes.
    virtual void startElement(const QXmlStreamReader& reader) = 0;
    virtual void endElement() = 0;
    // Character data that is not only white space, and CDATA sections.
    virtual void text(const QXmlStreamReader& reader) = 0;
};

// Screens the bytes as checkUntrustedXml does and hands every element and
// text to the builder as it reads them; on false the builder has been given
// a part of the document, which the caller throws away.
bool readUntrustedXml(const QByteArray& bytes, XmlTreeBuilder& builder, XmlCheckFailure* failure = nullptr,
                      DocumentTypePolicy policy = DocumentTypePolicy::Refuse,
                      InstructionPolicy instructions = InstructionPolicy::Allow);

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
