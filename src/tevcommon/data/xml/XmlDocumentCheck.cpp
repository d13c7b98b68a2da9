/*
 * Reads XML bytes with a stream reader, refuses what breaks the limits or policies, and passes the
 * rest to a builder as it goes. After the first token, a separate scan over the same device counts
 * attributes in each encoding the reader might use, then puts the device back where the reader
 * left it. The main loop follows the tokens, keeps the element depth and calls the builder for
 * accepted ones. A refusal fills the failure, if there is one, and returns false.
 */
#include "data/xml/XmlDocumentCheck.h"

#include "data/xml/XmlObjectReader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QTextCodec>
#include <QTextDecoder>
#include <QXmlStreamReader>

#include <algorithm>
#include <vector>

namespace Tev::Data {

namespace {

bool fail(XmlCheckFailure* failure, const QXmlStreamReader& reader, XmlCheckFailure::Kind kind,
          const QString& message)
{
    if (failure) {
        failure->kind = kind;
        failure->message = message;
        failure->line = reader.lineNumber();
        failure->column = reader.columnNumber();
    }
    return false;
}

} // namespace

namespace {

bool isExternalOnly(const QXmlStreamReader& reader)
{
    // The bracket test catches an internal subset that declares neither entities nor notations,
    // such as one with only element declarations. It looks at the whole text, so a bracket inside
    // a quoted identifier is refused too.
    return reader.entityDeclarations().isEmpty() && reader.notationDeclarations().isEmpty() &&
           !reader.text().contains(QLatin1Char('['));
}

} // namespace

namespace {

// Counts the '=' outside quoted values of each tag the text may start, a
// piece of decoded text at a time.
class AttributeCount {
public:
    // False once a tag is past MaxXmlAttributes.
    bool feed(const QString& text)
    {
        for (const QChar character : text) {
            const ushort c = character.unicode();
            if (c == '\n')
                ++m_line;
            // Restarts the count in any state, even Quoted, so an unclosed quote cannot hide the
            // tags after it. For a tag with x="1=2" and y='3' the count is two, as the sign inside
            // the quotes is passed over.
            if (c == '<') {
                m_state = Opened;
                m_equals = 0;
                m_tagLine = m_line;
                continue;
            }
            switch (m_state) {
            case Outside:
                break;
            case Quoted:
                if (c == m_quote)
                    m_state = InTag;
                break;
            case Opened:
                // End tags, comments, sections, declarations and
                // instructions carry no attributes.
                if (c == '/' || c == '!' || c == '?') {
                    m_state = Outside;
                    break;
                }
                m_state = InTag;
                [[fallthrough]];
            case InTag:
                if (c == '"' || c == '\'') {
                    m_state = Quoted;
                    m_quote = c;
                } else if (c == '>') {
                    m_state = Outside;
                } else if (c == '=' && ++m_equals > MaxXmlAttributes) {
                    // The 256th sign still passes and the 257th ends the scan.
                    return false;
                }
                break;
            }
        }
        return true;
    }
    qint64 tagLine() const { return m_tagLine; }

private:
    enum State { Outside, Opened, InTag, Quoted };
    // State and counts outlive a call of feed, so a tag cut by the end of a piece goes on in the
    // next.
    State m_state = Outside;
    ushort m_quote = 0;
    int m_equals = 0;
    qint64 m_line = 1;
    qint64 m_tagLine = 1;
};

// The encoding the stream reader takes from a document's first bytes: a
// byte-order mark of UTF-16 or UTF-32, or a '<' of one of them.
QTextCodec* codecOfFirstBytes(const QByteArray& head)
{
    // A missing byte reads as 1, a value no test below looks for, so input shorter than four bytes
    // matches just the patterns it really holds.
    const auto at = [&head](int index) { return index < head.size() ? uchar(head[index]) : uchar(1); };
    int mib = 0;
    // The four-byte patterns go first because two of them begin like UTF-16 ones: FF FE 00 00
    // starts with the UTF-16 mark FF FE, and '<' 00 00 00 starts like UTF-16LE.
    if ((at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF)
        || (at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0))
        mib = 1017; // UTF-32 with its mark
    else if (at(0) == '<' && at(1) == 0 && at(2) == 0 && at(3) == 0)
        mib = 1019; // UTF-32LE
    else if (at(0) == 0 && at(1) == 0 && at(2) == 0 && at(3) == '<')
        mib = 1018; // UTF-32BE
    else if ((at(0) == 0xFE && at(1) == 0xFF) || (at(0) == 0xFF && at(1) == 0xFE))
        mib = 1015; // UTF-16 with its mark
    else if (at(0) == '<' && at(1) == 0)
        mib = 1014; // UTF-16LE
    else if (at(0) == 0 && at(1) == '<')
        mib = 1013; // UTF-16BE
    return mib == 0 ? nullptr : QTextCodec::codecForMib(mib);
}

bool attributesWithinBound(QIODevice& device, const QTextCodec& codec, qint64* line)
{
    if (!device.seek(0))
        return true;
    // The decoder keeps state between pieces, so a character split at a 65,536-byte boundary is
    // still decoded whole.
    QTextDecoder decoder(&codec);
    AttributeCount count;
    for (;;) {
        const QByteArray piece = device.read(1 << 16);
        if (piece.isEmpty())
            return true;
        if (!count.feed(decoder.toUnicode(piece))) {
            if (line)
                *line = count.tagLine();
            return false;
        }
    }
}

} // namespace

bool xmlAttributesWithinBound(QIODevice& device, const QString& declaredEncoding, qint64* line)
{
    const qint64 position = device.pos();
    if (!device.seek(0))
        return true;
    std::vector<const QTextCodec*> codecs;
    const auto add = [&codecs](const QTextCodec* codec) {
        // Passes over null, which stands for an encoding without a codec, and a codec already
        // listed, which would cost a second identical pass.
        if (codec && std::find(codecs.begin(), codecs.end(), codec) == codecs.end())
            codecs.push_back(codec);
    };
    add(QTextCodec::codecForMib(106)); // UTF-8
    add(codecOfFirstBytes(device.peek(4)));
    if (!declaredEncoding.isEmpty())
        add(QTextCodec::codecForName(declaredEncoding.toLatin1()));
    bool within = true;
    // The first encoding that goes past the bound stops the rest, so line keeps the value it set.
    for (const QTextCodec* codec : codecs)
        within = within && attributesWithinBound(device, *codec, line);
    // The stream reader goes on reading from this device; at another position it would lose or
    // repeat bytes.
    device.seek(position);
    return within;
}

bool readUntrustedXml(const QByteArray& bytes, XmlTreeBuilder& builder, XmlCheckFailure* failure,
                      DocumentTypePolicy policy, InstructionPolicy instructions)
{
    // Read through a device, the text is decoded a piece at a time; handed
    // the whole array, the reader decodes all of it at once, twice its size.
    QBuffer device;
    device.setData(bytes);
    device.open(QIODevice::ReadOnly);
    QXmlStreamReader reader(&device);
    int depth = 0;
    bool attributesCounted = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // Counted once the reader has read the declaration, whose encoding
        // it decodes the rest in, and before it has read a tag.
        if (!attributesCounted) {
            attributesCounted = true;
            qint64 line = 0;
            if (!xmlAttributesWithinBound(device, reader.documentEncoding().toString(), &line)) {
                // Filled by hand because fail would give the position of the reader, which has not
                // come to the tag yet; the scan knows the line but no column.
                if (failure) {
                    failure->kind = XmlCheckFailure::TooManyAttributes;
                    failure->message = QCoreApplication::translate("XmlDocumentCheck", "Elements with more than %1 attributes")
                                           .arg(MaxXmlAttributes);
                    failure->line = line;
                    failure->column = 0;
                }
                return false;
            }
        }
        switch (token) {
        case QXmlStreamReader::DTD:
            if (policy == DocumentTypePolicy::AllowExternalOnly && isExternalOnly(reader))
                break;
            return fail(failure, reader, XmlCheckFailure::DocumentType,
                        QCoreApplication::translate("XmlDocumentCheck",
                                                    "Document type declarations are not accepted"));
        case QXmlStreamReader::StartDocument:
            // The version is empty when the document has no XML declaration, and then the builder
            // hears nothing.
            if (!reader.documentVersion().isEmpty())
                builder.declaration(reader);
            break;
        case QXmlStreamReader::Comment:
            builder.comment(reader);
            break;
        case QXmlStreamReader::ProcessingInstruction:
            if (instructions == InstructionPolicy::Allow) {
                builder.processingInstruction(reader);
                break;
            }
            return fail(failure, reader, XmlCheckFailure::ProcessingInstruction,
                        QCoreApplication::translate("XmlDocumentCheck", "Processing instructions are not accepted"));
        case QXmlStreamReader::StartElement:
            // The root counts as depth 1, so an element at exactly MaxXmlElementDepth passes. The
            // test comes before startElement, so the builder never sees one deeper.
            if (++depth > MaxXmlElementDepth) {
                return fail(failure, reader, XmlCheckFailure::TooDeep,
                            QCoreApplication::translate("XmlDocumentCheck", "Elements nested deeper than %1")
                                .arg(MaxXmlElementDepth));
            }
            builder.startElement(reader);
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            builder.endElement();
            break;
        case QXmlStreamReader::Characters:
            if (!reader.isWhitespace())
                builder.text(reader);
            break;
        default:
            break;
        }
    }
    // An error makes atEnd true and ends the loop, so malformed or cut-off input is reported here,
    // after the builder has had what came before.
    if (reader.hasError())
        return fail(failure, reader, XmlCheckFailure::Malformed, reader.errorString());
    return true;
}

namespace {

class NoTree : public XmlTreeBuilder {
public:
    void startElement(const QXmlStreamReader&) override {}
    void endElement() override {}
    void text(const QXmlStreamReader&) override {}
};

} // namespace

bool checkUntrustedXml(const QByteArray& bytes, XmlCheckFailure* failure, DocumentTypePolicy policy)
{
    NoTree nothing;
    // The instruction policy keeps its default, so processing instructions pass this check.
    return readUntrustedXml(bytes, nothing, failure, policy);
}

} // namespace Tev::Data
