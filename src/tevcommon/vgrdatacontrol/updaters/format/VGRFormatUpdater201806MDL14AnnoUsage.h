// Format updater 1.1.0.201806: the maker's own sampler usage annotation of
// MDL graphs becomes the standard MDL 1.4 usage annotation.
#pragma once

#include "vgrdatacontrol/updaters/format/FormatUpdaterBase.h"

namespace Tev::VGRDataControl {

class VGRFormatUpdater201806MDL14AnnoUsage : public FormatUpdaterBase {
public:
    VGRFormatUpdater201806MDL14AnnoUsage(const Version& version, int flags);
    QString title() const override;
    QString description() const override;

    static bool migrateSamplerUsageAnnotations(QDomDocument& document);
    static void migrateSamplerUsageAnnotation(QDomElement annotation);

protected:
    bool rewrite(QDomDocument& document, const QSharedPointer<Tev::Core::Report>& item) override;
    QString parseFailureText(int line, int column, const QString& message) const override;
    QString writeFailureText() const override;
};

} // namespace Tev::VGRDataControl
