// Format updater 1.1.0.201903: the split points of connections become chains
// of Dot nodes in compositing, function, FX-map and MDL graphs.
#pragma once

#include "vgrdatacontrol/updaters/format/FormatUpdaterBase.h"

namespace Tev::VGRDataControl {

class VGRFormatUpdater201903 : public FormatUpdaterBase {
public:
    VGRFormatUpdater201903(const Version& version, int flags);
    QString title() const override;
    QString description() const override;

    // True when at least one Dot node was made.
    static bool replaceSplitPoints(QDomDocument& document);

protected:
    bool rewrite(QDomDocument& document, const QSharedPointer<Tev::Core::Report>& item) override;
    QString parseFailureText(int line, int column, const QString& message) const override;
    QString writeFailureText() const override;
};

} // namespace Tev::VGRDataControl
