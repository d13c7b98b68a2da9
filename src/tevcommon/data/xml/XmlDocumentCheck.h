// Screens XML from outside, and builds a tree from the same reading. A DOM
// parser expands every entity a document declares and builds and frees its
// tree one level per call, so entity-laden or very deeply nested bytes are
// refused here, before they can take gigabytes or the stack; and since a
// parser of its own could read the bytes otherwise than the screening did,
// trees are built from the screening's own reading (readUntrustedXml).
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
    // The XML declaration, comments and the processing instructions the
    // reading takes: for trees that keep them.
    virtual void declaration(const QXmlStreamReader& reader) { static_cast<void>(reader); }
    virtual void comment(const QXmlStreamReader& reader) { static_cast<void>(reader); }
    virtual void processingInstruction(const QXmlStreamReader& reader) { static_cast<void>(reader); }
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

} // namespace Tev::Data
