// Imports a graph project file (and its autosave copy) into a package.
#pragma once

#include "vgrdatacontrol/reading/Extensions.h"

#include <QObject>

namespace Tev::VGRDataControl {

class VGRImporter : public QObject, public ISorbexDataImporter {
public:
    bool isCompatible(const Version& hostInterfaceVersion) const override;
    bool canImport(const QUrl& url) const override;
    QIODevice* createDevice(const QUrl& url) const override;
    Version interfaceVersion() const override;
    Tev::Data::BaseObject* import(QIODevice* device, QSharedPointer<Tev::Core::Report>& report,
                                  Tev::Core::ProgressCB* progress) const override;
};

// A file device for "file" URLs, null for any other scheme.
QIODevice* createLocalFileDevice(const QUrl& url);

} // namespace Tev::VGRDataControl
