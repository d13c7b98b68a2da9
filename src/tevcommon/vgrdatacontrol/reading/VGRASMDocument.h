// A cooked assembly together with its parsed description, shared read-only by
// the graphs read from it; the reading of a description and the check that
// the two belong together.
#pragma once

#include <QByteArray>
#include <QDomDocument>

namespace Tev::VGRDataControl {

// The largest description read, as the linker and the framework bound it: a
// few kilobytes of archive can declare hundreds of megabytes of it.
constexpr qint64 MaxDescriptionBytes = qint64(64) << 20;

struct VGRASMDocument {
    QByteArray data;
    QDomDocument description;
};

// True when `data` starts with the assembly magic and its uid (offset 12)
// equals the decimal "asmuid" of the description's "vgrdescription" root.
bool isValidVGRASMDocument(const VGRASMDocument& document);

// Parses description bytes into the document's description. Descriptions come
// from outside: a document type declaration with an internal subset, a
// processing instruction, nesting deeper than the object reader accepts and a
// failed allocation are refused like malformed XML, with the reason and
// position in the optional outputs, and so are more than MaxDescriptionBytes
// (at line and column 0). The tree is built from the reading that
// screens the bytes and holds elements, attributes and text.
// The plain declaration every cooked description starts with is accepted.
bool readDescription(VGRASMDocument& document, const QByteArray& bytes, QString* errorMessage = nullptr,
                     int* errorLine = nullptr, int* errorColumn = nullptr);

} // namespace Tev::VGRDataControl
