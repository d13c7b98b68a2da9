/*
 * Builds a DOM from the events of the screening stream reader, with DomTree as the receiver. A
 * document without control characters passes through unchanged. Otherwise each control byte is
 * replaced by a private use character before parsing, and DomTree turns it back while it builds
 * the tree. Both steps must use the same base, which is why it is handed through read(); base 0
 * means that nothing was replaced. On failure the caller's document is reset to null.
 */
#include "vgrdatacontrol/reading/ScreenedDom.h"

#include <QCoreApplication>
#include <QXmlStreamAttributes>
#include <QXmlStreamReader>

#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace Tev::VGRDataControl {

namespace {

// A control character c of an old package stands as base + c while it is
// read, base a block of 32 characters of the private use area that the
// document itself does not hold (raw or as a character reference), so that
// putting the controls back changes none of the document's own characters.
constexpr char32_t kFirstStandInBase = 0xE000;
// The last base, 0xF8E0, is the one whose 32 characters end exactly at 0xF8FF, so there are 200
// blocks to choose from.
constexpr char32_t kLastStandInBase = 0xF8FF - 0x1F;
constexpr char32_t kStandInCount = 0x20;

// Tab, line feed and carriage return are legal in XML and stay as they are. The parameter is
// unsigned because a signed char would make UTF-8 bytes from 0x80 up negative, and so count them
// as controls.
bool isLegacyControl(unsigned char code)
{
    return code < 0x20 && code != '\t' && code != '\n' && code != '\r';
}

// The stack of open nodes starts with the document itself, so whatever comes outside the root
// element is attached there. QDomNode is a handle to a shared node, so appending through the
// stack's copy changes the real tree.
class DomTree : public Tev::Data::XmlTreeBuilder {
public:
    DomTree(QDomDocument& document, char32_t standInBase)
        : m_document(document)
        , m_open{document}
        , m_standInBase(standInBase)
    {
    }

    void startElement(const QXmlStreamReader& reader) override
    {
        QDomElement element = m_document.createElement(reader.qualifiedName().toString());
        // Only the value is restored; element and attribute names are taken as the reader gives
        // them.
        for (const QXmlStreamAttribute& attribute : reader.attributes())
            element.setAttribute(attribute.qualifiedName().toString(), restored(attribute.value().toString()));
        m_open.back().appendChild(element);
        m_open.push_back(element);
    }
    // Relies on the caller to pair each end with a start, otherwise the document at the bottom of
    // the stack would be popped.
    void endElement() override { m_open.pop_back(); }
    void text(const QXmlStreamReader& reader) override
    {
        const QString text = restored(reader.text().toString());
        // CDATA sections stay CDATA, so writing the tree out again keeps their form.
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
    // Works on single UTF-16 units, which is enough because the private use block lies below
    // 0x10000. With base 0xE000, U+E01F becomes U+001F.
    QString restored(QString text) const
    {
        if (m_standInBase == 0)
            return text;
        for (QChar& c : text) {
            if (c.unicode() >= m_standInBase && c.unicode() < m_standInBase + kStandInCount)
                c = QChar(ushort(c.unicode() - m_standInBase));
        }
        return text;
    }

    // Held by reference: the caller's document must outlive the tree builder.
    QDomDocument& m_document;
    std::vector<QDomNode> m_open;
    char32_t m_standInBase; // 0: nothing stands in
};

bool read(const QByteArray& bytes, QDomDocument& document, Tev::Data::XmlCheckFailure* failure,
          Tev::Data::DocumentTypePolicy policy, Tev::Data::InstructionPolicy instructions, char32_t standInBase)
{
    try {
        // A default-constructed document is null and takes no children.
        document = QDomDocument(QDomDocumentType());
        DomTree tree(document, standInBase);
        if (Tev::Data::readUntrustedXml(bytes, tree, failure, policy, instructions))
            return true;
    } catch (const std::bad_alloc&) {
        // Running out of memory is reported through the same failure record as bad XML; there is
        // no position to give, so line and column are 0.
        if (failure) {
            failure->kind = Tev::Data::XmlCheckFailure::Malformed;
            failure->message = QStringLiteral("out of memory");
            failure->line = failure->column = 0;
        }
    }
    // Reached after a refusal and after bad_alloc alike, so a half-built tree does not reach the
    // caller.
    document = QDomDocument();
    return false;
}

// The declared encoding, empty without a declaration.
QByteArray declaredEncoding(const QByteArray& bytes)
{
    // The declaration can only stand at the very start, so a short prefix is enough and the
    // cut-off rest does not matter.
    QXmlStreamReader reader(bytes.left(512));
    while (!reader.atEnd()) {
        // Upper case lets the caller compare names without regard to case. The token also comes
        // for a document without a declaration, and the encoding is then empty.
        if (reader.readNext() == QXmlStreamReader::StartDocument)
            return reader.documentEncoding().toLatin1().toUpper();
        if (reader.tokenType() != QXmlStreamReader::NoToken)
            break;
    }
    return {};
}

// Which characters of the private use area the document holds, raw in
// UTF-8 or as character references (a reference inside a comment counts
// too: better one block passed over than one character changed).
std::vector<bool> privateUseCharactersHeld(const QByteArray& bytes)
{
    // One flag for each character from 0xE000 to 0xF8FF, 6400 in all.
    std::vector<bool> held(kLastStandInBase + kStandInCount - kFirstStandInBase, false);
    const auto mark = [&held](char32_t code) {
        if (code >= kFirstStandInBase && code < kLastStandInBase + kStandInCount)
            held[code - kFirstStandInBase] = true;
    };
    // This range takes three bytes in UTF-8, from EE 80 80 to EF A3 BF, hence the two lead bytes.
    // EF also leads characters above 0xF8FF, which mark() ignores.
    for (int index = 0; index + 2 < bytes.size(); ++index) {
        const auto lead = static_cast<unsigned char>(bytes[index]);
        if (lead != 0xEE && lead != 0xEF)
            continue;
        const auto second = static_cast<unsigned char>(bytes[index + 1]);
        const auto third = static_cast<unsigned char>(bytes[index + 2]);
        if ((second & 0xC0) != 0x80 || (third & 0xC0) != 0x80)
            continue;
        // For example, EE 80 9F gives 0xE000 | 0 | 0x1F, which is U+E01F.
        mark((char32_t(lead & 0x0F) << 12) | (char32_t(second & 0x3F) << 6) | char32_t(third & 0x3F));
    }
    // A reference may write its number with any count of leading zeros
    // ("&#x00000000E000;" is U+E000): they are passed over before the digits
    // are counted.
    static const QRegularExpression reference(QStringLiteral("&#(?:x0*([0-9A-Fa-f]{1,8})|0*([0-9]{1,10}));"));
    // Latin-1 maps each byte to one character, so the ASCII references are found whatever bytes
    // surround them.
    QRegularExpressionMatchIterator found = reference.globalMatch(QString::fromLatin1(bytes));
    while (found.hasNext()) {
        const QRegularExpressionMatch match = found.next();
        const bool hex = match.capturedLength(1) > 0;
        bool ok = false;
        const qulonglong code = hex ? match.captured(1).toULongLong(&ok, 16) : match.captured(2).toULongLong(&ok, 10);
        // Ten decimal digits can exceed 32 bits, so the bound is tested on the 64-bit number
        // before it is narrowed.
        if (ok && code <= 0x10FFFF)
            mark(char32_t(code));
    }
    return held;
}

// The first block of stand-ins the document holds none of; 0 when every
// block is taken.
char32_t freeStandInBase(const QByteArray& bytes)
{
    const std::vector<bool> held = privateUseCharactersHeld(bytes);
    // One character in use rules out its whole block: a document that holds U+E005 gets base
    // 0xE020 if that block is free.
    for (char32_t base = kFirstStandInBase; base <= kLastStandInBase; base += kStandInCount) {
        const auto first = held.begin() + (base - kFirstStandInBase);
        if (std::none_of(first, first + kStandInCount, [](bool taken) { return taken; }))
            return base;
    }
    return 0;
}

} // namespace

bool readScreenedDom(const QByteArray& bytes, QDomDocument& document, Tev::Data::XmlCheckFailure* failure,
                     Tev::Data::DocumentTypePolicy policy, Tev::Data::InstructionPolicy instructions)
{
    return read(bytes, document, failure, policy, instructions, 0);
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
    const char32_t base = freeStandInBase(bytes);
    if (base == 0) {
        document = QDomDocument();
        if (failure) {
            failure->kind = Tev::Data::XmlCheckFailure::Malformed;
            failure->message = QCoreApplication::translate(
                "XmlDocumentCheck", "Control characters in a document that uses every private character");
            failure->line = failure->column = 0;
        }
        return false;
    }
    QByteArray standIns;
    // Each control grows from one byte to three, hence two extra bytes apiece.
    standIns.reserve(bytes.size() + 2 * int(controls));
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        if (isLegacyControl(code)) {
            // With base 0xE000 the unit separator 0x1F becomes U+E01F, written as EE 80 9F.
            const char32_t standIn = base + code;
            standIns += char(0xE0 | (standIn >> 12));
            standIns += char(0x80 | ((standIn >> 6) & 0x3F));
            standIns += char(0x80 | (standIn & 0x3F));
        } else {
            standIns += byte;
        }
    }
    // The base must be the one used for the replacement above. Line feeds were copied unchanged,
    // so a line number in the failure still fits the original bytes.
    return read(standIns, document, failure, Tev::Data::DocumentTypePolicy::Refuse,
                Tev::Data::InstructionPolicy::Allow, base);
}

} // namespace Tev::VGRDataControl
