// Screens XML from outside, and builds a tree from the same reading. A DOM
// parser expands every entity a document declares and builds and frees its
// tree one level per call, so entity-laden or very deeply nested bytes are
// refused here, before they can take gigabytes or the stack; and since a
// parser of its own could read the bytes otherwise than the screening did,
// trees are built from the screening's own reading (readUntrustedXml).
#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;
class QXmlStreamReader;

namespace Tev::Data {

// The most attributes one element of outside XML may carry. The stream
// reader compares each attribute of a tag with every one before it, and a
// tree built from the reading looks each one up among those its element
// already holds: a tag of n attributes costs n * n / 2 steps, and one of
// 200,000 (a document of 2 MB) took the reader over a minute.
constexpr int MaxXmlAttributes = 256;

struct XmlCheckFailure {
    // What was refused: text that is no XML, a document type declaration,
    // nesting past the limit, a processing instruction where none is taken,
    // or an element of more than MaxXmlAttributes attributes.
    enum Kind { Malformed, DocumentType, TooDeep, ProcessingInstruction, TooManyAttributes };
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
// MaxXmlElementDepth elements and has no element of more than
// MaxXmlAttributes attributes; else false with the reason in failure.
bool checkUntrustedXml(const QByteArray& bytes, XmlCheckFailure* failure = nullptr,
                       DocumentTypePolicy policy = DocumentTypePolicy::Refuse);

// Whether no start tag of the XML on the device carries more than
// MaxXmlAttributes attributes, in every decoding the stream reader may read
// it in: UTF-8, the encoding its byte-order mark or first bytes tell, and the
// one its declaration names (`declaredEncoding`, as the reader reported it
// at the start of the document). A tag holds no '<', not even in its quoted
// values, so the '=' outside quotes from a '<' up to the next '>' bound the
// attributes of the tag it may start, in one pass over the text before the
// reader ever compares them. The device is read from its start and left at
// its position; on false, `line` is the line of the first tag past the bound.
bool xmlAttributesWithinBound(QIODevice& device, const QString& declaredEncoding, qint64* line = nullptr);

} // namespace Tev::Data
