// The readers that tell the package reader which format version and which
// updater version a project file carries before it is imported.
#pragma once

#include "vgrdatacontrol/reading/Extensions.h"

#include <QObject>

namespace Tev::VGRDataControl {

class VGRDataFormatVersionReader : public QObject, public Tev::Core::Extensions::IDataFormatVersionReader {
public:
    bool accepts(const Tev::Core::Extensions::IDataImporter* importer) const override;
    Version interfaceVersion() const override;
    bool readVersion(QIODevice* device, Version& version) const override;
};

class VGRUpdaterVersionReader : public QObject, public Tev::Core::Extensions::IUpdaterVersionReader {
public:
    bool accepts(const Tev::Core::Extensions::IDataImporter* importer) const override;
    Version interfaceVersion() const override;
    bool readVersion(QIODevice* device, Version& version) const override;
};

} // namespace Tev::VGRDataControl
