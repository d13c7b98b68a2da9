/*
 * Scans a document once as a token stream, without building a tree, and stops at the first
 * document type declaration, excessive nesting or syntax error. The optional failure record
 * receives the message and the reader's position.
 */
#include "data/XmlDocumentCheck.h"

#include "data/XmlObjectReader.h"

#include <QCoreApplication>
#include <QXmlStreamReader>

namespace Tev::Data {

namespace {

bool fail(XmlCheckFailure* failure, const QXmlStreamReader& reader, const QString& message)
{
    if (failure) {
        failure->message = message;
        failure->line = reader.lineNumber();
        failure->column = reader.columnNumber();
    }
    return false;
}

} // namespace

bool checkUntrustedXml(const QByteArray& bytes, XmlCheckFailure* failure)
{
    QXmlStreamReader reader(bytes);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            return fail(failure, reader,
                        QCoreApplication::translate("XmlDocumentCheck",
                                                    "Document type declarations are not accepted"));
        case QXmlStreamReader::StartElement:
            // Counts open elements only, so siblings do not add up. With a limit of 3, three
            // nested elements pass and a fourth fails.
            if (++depth > MaxXmlElementDepth) {
                return fail(failure, reader,
                            QCoreApplication::translate("XmlDocumentCheck", "Elements nested deeper than %1")
                                .arg(MaxXmlElementDepth));
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    // atEnd() also turns true on a parse error, so malformed or truncated input leaves the loop
    // normally and is told apart only here.
    if (reader.hasError())
        return fail(failure, reader, reader.errorString());
    return true;
}

} // namespace Tev::Data
