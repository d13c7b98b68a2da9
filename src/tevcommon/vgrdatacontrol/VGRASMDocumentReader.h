// Turns the description of a cooked assembly into package content: groups,
// node-less graphs with their inputs, outputs, root outputs and presets.
// Made for one read call on the importer's thread.
#pragma once

#include "core/Report.h"
#include "vgrdatacontrol/VGRASMDocument.h"

#include <QObject>
#include <QSharedPointer>

#include <memory>

namespace Tev::VGRData::Content {
class Package;
}

namespace Tev::VGRDataControl {

class VGRASMDocumentReader : public QObject {
public:
    VGRASMDocumentReader(std::shared_ptr<VGRASMDocument> document, QSharedPointer<Tev::Core::Report> report);
    ~VGRASMDocumentReader() override;

    // True when every graph was read; on false exactly one error was added
    // to the report and what was read so far stays in the package.
    bool read(Tev::VGRData::Content::Package& package);

private:
    std::shared_ptr<VGRASMDocument> m_document;
    QSharedPointer<Tev::Core::Report> m_report;
};

// Description type number to value-type bit code; 0 when it has none.
unsigned int toValueType(unsigned int type);

} // namespace Tev::VGRDataControl
