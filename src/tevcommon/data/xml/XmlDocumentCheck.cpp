#include "data/xml/XmlDocumentCheck.h"

#include "data/xml/XmlObjectReader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QXmlStreamReader>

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
    return reader.entityDeclarations().isEmpty() && reader.notationDeclarations().isEmpty() &&
           !reader.text().contains(QLatin1Char('['));
}

} // namespace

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
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            if (policy == DocumentTypePolicy::AllowExternalOnly && isExternalOnly(reader))
                break;
            return fail(failure, reader, XmlCheckFailure::DocumentType,
                        QCoreApplication::translate("XmlDocumentCheck",
                                                    "Document type declarations are not accepted"));
        case QXmlStreamReader::StartDocument:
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
    return readUntrustedXml(bytes, nothing, failure, policy);
}

} // namespace Tev::Data
