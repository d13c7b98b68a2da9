#include "vgrdatacontrol/reading/VGRASMDocument.h"

#include "data/xml/XmlDocumentCheck.h"

#include <QBuffer>
#include <QDomElement>
#include <QXmlStreamAttributes>
#include <QXmlStreamReader>

#include <algorithm>
#include <new>
#include <vector>

namespace Tev::VGRDataControl {

namespace {

// Builds the DOM from the reading that screens the description, so the tree
// holds what the screening saw and no second parser reads the bytes its own
// way: elements, their attributes and their text.
class DomTree : public Tev::Data::XmlTreeBuilder {
public:
    explicit DomTree(QDomDocument& document)
        : m_document(document)
        , m_open{document}
    {
    }

    void startElement(const QXmlStreamReader& reader) override
    {
        QDomElement element = m_document.createElement(reader.qualifiedName().toString());
        for (const QXmlStreamAttribute& attribute : reader.attributes())
            element.setAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
        m_open.back().appendChild(element);
        m_open.push_back(element);
    }
    void endElement() override { m_open.pop_back(); }
    void text(const QXmlStreamReader& reader) override
    {
        const QString text = reader.text().toString();
        m_open.back().appendChild(reader.isCDATA() ? QDomNode(m_document.createCDATASection(text))
                                                   : QDomNode(m_document.createTextNode(text)));
    }

private:
    QDomDocument& m_document;
    std::vector<QDomNode> m_open;
};

} // namespace

bool isValidVGRASMDocument(const VGRASMDocument& document)
{
    QBuffer buffer;
    buffer.setData(document.data);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    char magic[4];
    if (buffer.read(magic, 4) != 4 || QByteArray(magic, 4) != "VGAM")
        return false;
    unsigned char uidBytes[4];
    if (!buffer.seek(12) || buffer.read(reinterpret_cast<char*>(uidBytes), 4) != 4)
        return false;
    const uint32_t uid = uint32_t(uidBytes[0]) | (uint32_t(uidBytes[1]) << 8) | (uint32_t(uidBytes[2]) << 16)
                         | (uint32_t(uidBytes[3]) << 24);

    const QDomElement root = document.description.firstChildElement("vgrdescription");
    if (root.isNull() || !root.hasAttribute("asmuid"))
        return false;
    const QString text = root.attribute("asmuid");
    // Digits only: toUInt alone would also take signs and surrounding blanks.
    if (text.isEmpty() || std::any_of(text.begin(), text.end(), [](QChar c) { return c < '0' || c > '9'; }))
        return false;
    bool ok = false;
    const uint asmUid = text.toUInt(&ok, 10);
    return ok && asmUid == uid;
}

bool readDescription(VGRASMDocument& document, const QByteArray& bytes, QString* errorMessage, int* errorLine,
                     int* errorColumn)
{
    Tev::Data::XmlCheckFailure failure;
    if (bytes.size() > MaxDescriptionBytes) {
        failure.message = QStringLiteral("the description is larger than %1 MiB").arg(MaxDescriptionBytes >> 20);
        document.description.clear();
        if (errorMessage)
            *errorMessage = failure.message;
        if (errorLine)
            *errorLine = 0;
        if (errorColumn)
            *errorColumn = 0;
        return false;
    }
    // The cooker writes every description with a declaration that names its
    // document type definition, and no processing instruction.
    try {
        // A default-constructed document is null and takes no children.
        document.description = QDomDocument(QDomDocumentType());
        DomTree tree(document.description);
        if (Tev::Data::readUntrustedXml(bytes, tree, &failure, Tev::Data::DocumentTypePolicy::AllowExternalOnly,
                                        Tev::Data::InstructionPolicy::Refuse))
            return true;
    } catch (const std::bad_alloc&) {
        failure.message = QStringLiteral("out of memory");
        failure.line = failure.column = 0;
    }
    document.description.clear();
    if (errorMessage)
        *errorMessage = failure.message;
    if (errorLine)
        *errorLine = int(failure.line);
    if (errorColumn)
        *errorColumn = int(failure.column);
    return false;
}

} // namespace Tev::VGRDataControl
