/*
 * Checks that an assembly and its description belong together, and parses the description that the
 * check relies on. readDescription fills the document's description and isValidVGRASMDocument then
 * compares it with the raw bytes, so the description has to be parsed first. Neither function
 * touches the stored assembly bytes.
 */
#include "vgrdatacontrol/reading/VGRASMDocument.h"

#include "vgrdatacontrol/reading/ScreenedDom.h"

#include <QBuffer>
#include <QDomElement>

#include <algorithm>

namespace Tev::VGRDataControl {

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
    // The uid is stored low byte first and put together by hand, so the result does not depend on
    // the host's byte order: bytes 01 02 00 00 give 513.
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
    // Digits beyond 4294967295 clear ok, while leading zeros are accepted: "007" matches uid 7.
    const uint asmUid = text.toUInt(&ok, 10);
    return ok && asmUid == uid;
}

bool readDescription(VGRASMDocument& document, const QByteArray& bytes, QString* errorMessage, int* errorLine,
                     int* errorColumn)
{
    Tev::Data::XmlCheckFailure failure;
    // The cooker writes every description with a declaration that names its
    // document type definition, and no processing instruction.
    if (bytes.size() > MaxDescriptionBytes)
        failure.message = QStringLiteral("the description is larger than %1 MiB").arg(MaxDescriptionBytes >> 20);
    else if (readScreenedDom(bytes, document.description, &failure, Tev::Data::DocumentTypePolicy::AllowExternalOnly,
                             Tev::Data::InstructionPolicy::Refuse))
        return true;
    // A failed parse may leave part of a tree, so the caller gets an empty description.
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
