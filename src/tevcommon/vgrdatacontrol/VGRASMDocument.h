// A cooked assembly together with its parsed description, shared read-only by
// the graphs read from it; and the check that the two belong together.
#pragma once

#include <QByteArray>
#include <QDomDocument>

namespace Tev::VGRDataControl {

struct VGRASMDocument {
    QByteArray data;
    QDomDocument description;
};

// True when `data` starts with the assembly magic and its uid (offset 12)
// equals the decimal "asmuid" of the description's "vgrdescription" root.
bool isValidVGRASMDocument(const VGRASMDocument& document);

} // namespace Tev::VGRDataControl
