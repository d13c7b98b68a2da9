// Format updater 1.1.0.201805: calls of the MDL 1.3 fresnel layer become
// calls of its MDL 1.4 colour form; a float weight becomes a grey colour,
// through a converter node when another node feeds it.
#pragma once

#include "vgrdatacontrol/updaters/format/FormatUpdaterBase.h"

namespace Tev::VGRDataControl {

class DocumentUidSet;

class VGRFormatUpdater201805MDL14FresnelLayer : public FormatUpdaterBase {
public:
    VGRFormatUpdater201805MDL14FresnelLayer(const Version& version, int flags);
    QString title() const override;
    QString description() const override;

    // True when at least one old call was found. A weight that is no number
    // throws std::invalid_argument or std::out_of_range.
    static bool migrateFresnelLayers(QDomDocument& document);
    static void migrateFresnelLayer(QDomDocument& document, QDomElement instance, DocumentUidSet& uids);

protected:
    bool rewrite(QDomDocument& document, const QSharedPointer<Tev::Core::Report>& item) override;
    QString parseFailureText(int line, int column, const QString& message) const override;
    QString writeFailureText() const override;
};

// The log tag of the MDL 1.4 migrations.
const QString& mdlUpdaterLogTag();

} // namespace Tev::VGRDataControl
