// Format updaters 1.1.0.201901 (new names of the baking properties kept in
// the settings tree of mesh resources) and 1.1.0.201902 (image inputs of
// graphs marked as connectable).
#pragma once

#include "vgrdatacontrol/updaters/format/FormatUpdaterBase.h"

#include <map>

namespace Tev::VGRDataControl {

class VGRFormatUpdater201901 : public FormatUpdaterBase {
public:
    VGRFormatUpdater201901(const Version& version, int flags);
    QString title() const override;
    QString description() const override;

    // Old property id to new property id, for the ids whose new name does not
    // depend on the baker.
    static const std::map<QString, QString>& bakingPropertyRenames();
    static int renameBakingProperties(QDomDocument& document);

protected:
    bool rewrite(QDomDocument& document, const QSharedPointer<Tev::Core::Report>& item) override;
    QString parseFailureText(int line, int column, const QString& message) const override;
    QString writeFailureText() const override;
};

class VGRFormatUpdater201902 : public FormatUpdaterBase {
public:
    VGRFormatUpdater201902(const Version& version, int flags);
    QString title() const override;
    QString description() const override;

    static bool addConnectableFlags(QDomDocument& document);

protected:
    bool rewrite(QDomDocument& document, const QSharedPointer<Tev::Core::Report>& item) override;
    QString parseFailureText(int line, int column, const QString& message) const override;
    QString writeFailureText() const override;
};

} // namespace Tev::VGRDataControl
