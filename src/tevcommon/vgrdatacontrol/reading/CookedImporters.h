// Import cooked content: a cooked archive with all its assemblies, or one
// cooked assembly with the description file beside it, into one package.
// Stateless, so one object serves any number of calls.
#pragma once

#include "vgrdatacontrol/reading/Extensions.h"

#include <QObject>

namespace Tev::VGRDataControl {

class VGRARImporter : public QObject, public ISorbexDataImporter {
public:
    bool isCompatible(const Version& hostInterfaceVersion) const override;
    bool canImport(const QUrl& url) const override;
    QIODevice* createDevice(const QUrl& url) const override;
    Version interfaceVersion() const override;
    Tev::Data::BaseObject* import(QIODevice* device, QSharedPointer<Tev::Core::Report>& report,
                                  Tev::Core::ProgressCB* progress) const override;
};

class VGRASMImporter : public QObject, public ISorbexDataImporter {
public:
    bool isCompatible(const Version& hostInterfaceVersion) const override;
    bool canImport(const QUrl& url) const override;
    QIODevice* createDevice(const QUrl& url) const override;
    Version interfaceVersion() const override;
    Tev::Data::BaseObject* import(QIODevice* device, QSharedPointer<Tev::Core::Report>& report,
                                  Tev::Core::ProgressCB* progress) const override;
};

// Cooked files carry no format version of their own: these answer 0.0.0.0.
class VGRARDataFormatVersionReader : public QObject, public Tev::Core::Extensions::IDataFormatVersionReader {
public:
    bool accepts(const Tev::Core::Extensions::IDataImporter* importer) const override;
    Version interfaceVersion() const override;
    bool readVersion(QIODevice* device, Version& version) const override;
};

class VGRASMDataFormatVersionReader : public QObject, public Tev::Core::Extensions::IDataFormatVersionReader {
public:
    bool accepts(const Tev::Core::Extensions::IDataImporter* importer) const override;
    Version interfaceVersion() const override;
    bool readVersion(QIODevice* device, Version& version) const override;
};

} // namespace Tev::VGRDataControl
