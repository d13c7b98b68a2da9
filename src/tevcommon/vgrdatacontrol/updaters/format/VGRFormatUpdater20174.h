// Format updater 1.1.0.20174: material program URLs in the 'scene' option of
// resources that point at another installation's shader folder are pointed
// at the running application's shader folder.
#pragma once

#include "vgrdatacontrol/updaters/format/FormatUpdaterBase.h"

namespace Tev::Core {
class VariantSettings;
}

namespace Tev::VGRDataControl {

class VGRFormatUpdater20174 : public FormatUpdaterBase {
public:
    VGRFormatUpdater20174(const Version& version, int flags);
    QString title() const override;
    QString description() const override;

    static bool fixProgramUrls(Tev::Core::VariantSettings& settings, const QSharedPointer<Tev::Core::Report>& item);

protected:
    bool rewrite(QDomDocument& document, const QSharedPointer<Tev::Core::Report>& item) override;
    QString parseFailureText(int line, int column, const QString& message) const override;

private:
    bool fixMeshProgramUrls(QDomDocument& document, const QSharedPointer<Tev::Core::Report>& item);
};

} // namespace Tev::VGRDataControl
