// Format updater 1.1.0.201804: the flat "options" of resources, scene
// resources, MDL graphs and option-map entries become a settings "tree".
#pragma once

#include "vgrdatacontrol/updaters/format/FormatUpdaterBase.h"

namespace Tev::VGRDataControl {

class VGRFormatUpdater201804 : public FormatUpdaterBase {
public:
    VGRFormatUpdater201804(const Version& version, int flags);
    QString title() const override;
    QString description() const override;

protected:
    bool rewrite(QDomDocument& document, const QSharedPointer<Tev::Core::Report>& item) override;
    QString parseFailureText(int line, int column, const QString& message) const override;
    QString writeFailureText() const override;
};

} // namespace Tev::VGRDataControl
