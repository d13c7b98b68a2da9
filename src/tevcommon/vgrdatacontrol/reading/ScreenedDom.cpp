#include "vgrdatacontrol/reading/ScreenedDom.h"

#include <QCoreApplication>
#include <QXmlStreamAttributes>
#include <QXmlStreamReader>

#include <algorithm>
#include <vector>

namespace Tev::VGRDataControl {

namespace {

// Where a control character of an old package stands while it is read.
constexpr ushort kControlStandIn = 0xE000;

bool isLegacyControl(unsigned char code)
{
    return code < 0x20 && code != '\t' && code != '\n' && code != '\r';
}

class DomTree : public Tev::Data::XmlTreeBuilder {
public:
    DomTree(QDomDocument& document, bool restoreControls)
        : m_document(document)
        , m_open{document}
        , m_restoreControls(restoreControls)
    {
    }

    void startElement(const QXmlStreamReader& reader) override
    {
        QDomElement element = m_document.createElement(reader.qualifiedName().toString());
        for (const QXmlStreamAttribute& attribute : reader.attributes())
            element.setAttribute(attribute.qualifiedName().toString(), restored(attribute.value().toString()));
        m_open.back().appendChild(element);
        m_open.push_back(element);
    }
    void endElement() override { m_open.pop_back(); }
    void text(const QXmlStreamReader& reader) override
    {
        const QString text = restored(reader.text().toString());
        m_open.back().appendChild(reader.isCDATA() ? QDomNode(m_document.createCDATASection(text))
                                                   : QDomNode(m_document.createTextNode(text)));
    }

    void declaration(const QXmlStreamReader& reader) override
    {
        // Written as the DOM parser wrote the declaration it read.
        QString data = QStringLiteral("version='%1'").arg(reader.documentVersion().toString());
        if (!reader.documentEncoding().isEmpty())
            data += QStringLiteral(" encoding='%1'").arg(reader.documentEncoding().toString());
        if (reader.isStandaloneDocument())
            data += QStringLiteral(" standalone='yes'");
        m_document.appendChild(m_document.createProcessingInstruction(QStringLiteral("xml"), data));
    }
    void comment(const QXmlStreamReader& reader) override
    {
        m_open.back().appendChild(m_document.createComment(restored(reader.text().toString())));
    }
    void processingInstruction(const QXmlStreamReader& reader) override
    {
        m_open.back().appendChild(m_document.createProcessingInstruction(
            reader.processingInstructionTarget().toString(), restored(reader.processingInstructionData().toString())));
    }

private:
    QString restored(QString text) const
    {
        if (!m_restoreControls)
            return text;
        for (QChar& c : text) {
            if (c.unicode() >= kControlStandIn && c.unicode() < kControlStandIn + 0x20)
                c = QChar(ushort(c.unicode() - kControlStandIn));
        }
        return text;
    }

    QDomDocument& m_document;
    std::vector<QDomNode> m_open;
    bool m_restoreControls;
};

bool read(const QByteArray& bytes, QDomDocument& document, Tev::Data::XmlCheckFailure* failure,
          Tev::Data::DocumentTypePolicy policy, Tev::Data::InstructionPolicy instructions, bool restoreControls)
{
    try {
        // A default-constructed document is null and takes no children.
        document = QDomDocument(QDomDocumentType());
        DomTree tree(document, restoreControls);
        if (Tev::Data::readUntrustedXml(bytes, tree, failure, policy, instructions))
            return true;
    } catch (const std::bad_alloc&) {
        if (failure) {
            failure->kind = Tev::Data::XmlCheckFailure::Malformed;
            failure->message = QStringLiteral("out of memory");
            failure->line = failure->column = 0;
        }
    }
    document = QDomDocument();
    return false;
}

// The declared encoding, empty without a declaration.
QByteArray declaredEncoding(const QByteArray& bytes)
{
    QXmlStreamReader reader(bytes.left(512));
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartDocument)
            return reader.documentEncoding().toLatin1().toUpper();
        if (reader.tokenType() != QXmlStreamReader::NoToken)
            break;
    }
    return {};
}

} // namespace

bool readScreenedDom(const QByteArray& bytes, QDomDocument& document, Tev::Data::XmlCheckFailure* failure,
                     Tev::Data::DocumentTypePolicy policy, Tev::Data::InstructionPolicy instructions)
{
    return read(bytes, document, failure, policy, instructions, false);
}

bool readScreenedLegacyDom(const QByteArray& bytes, QDomDocument& document, Tev::Data::XmlCheckFailure* failure)
{
    const auto controls = std::count_if(bytes.begin(), bytes.end(),
                                        [](char byte) { return isLegacyControl(static_cast<unsigned char>(byte)); });
    if (controls == 0)
        return readScreenedDom(bytes, document, failure);
    const QByteArray encoding = declaredEncoding(bytes);
    if (!encoding.isEmpty() && encoding != "UTF-8") {
        document = QDomDocument();
        if (failure) {
            failure->kind = Tev::Data::XmlCheckFailure::Malformed;
            failure->message = QCoreApplication::translate("XmlDocumentCheck",
                                                           "Control characters in a document that is not UTF-8");
            failure->line = failure->column = 0;
        }
        return false;
    }
    // U+E000 + c in UTF-8: EE 80 (80 + c).
    QByteArray standIns;
    standIns.reserve(bytes.size() + 2 * int(controls));
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        if (isLegacyControl(code)) {
            standIns += char(0xEE);
            standIns += char(0x80);
            standIns += char(0x80 + code);
        } else {
            standIns += byte;
        }
    }
    return read(standIns, document, failure, Tev::Data::DocumentTypePolicy::Refuse,
                Tev::Data::InstructionPolicy::Allow, true);
}

} // namespace Tev::VGRDataControl
