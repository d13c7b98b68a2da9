// Format updater 1.1.0.11000: dependencies on the five old library packages
// become dependencies on one library package per graph, and the instances of
// library graphs follow. The oldest updater of the chain: files older than
// its minimum version are refused.
#pragma once

#include "vgrdatacontrol/updaters/format/FormatUpdaterBase.h"

namespace Tev::VGRDataControl {

class VGRFormatUpdater11000 : public FormatUpdaterBase {
public:
    VGRFormatUpdater11000(const Version& version, const Version& minimumVersion, int flags);
    QString title() const override;
    QString description() const override;

    // All or nothing: on data it cannot follow it leaves the document as it
    // was and adds a warning, so that no package loses its old library
    // dependencies without getting the new ones. True when it rewrote.
    static bool updateLibraryDependencies(QDomDocument& document, const QSharedPointer<Tev::Core::Report>& item);

protected:
    // The document is written back whenever the rewrite went through.
    bool rewrite(QDomDocument& document, const QSharedPointer<Tev::Core::Report>& item) override;
    QString parseFailureText(int line, int column, const QString& message) const override;
};

} // namespace Tev::VGRDataControl
