// Format updater 1.1.0.201803: the binary state of a graph's export dialog
// becomes readable "export/fromGraph/..." options.
#pragma once

#include "vgrdatacontrol/updaters/format/FormatUpdaterBase.h"

#include <QByteArray>
#include <QList>
#include <QPair>

namespace Tev::VGRDataControl {

// The readable options of one "export/dialogState" value, in their order;
// false when the value is cut short or corrupt.
bool exportDialogStateOptions(const QByteArray& base64, QList<QPair<QString, QString>>& options);

class VGRFormatUpdater201803 : public FormatUpdaterBase {
public:
    VGRFormatUpdater201803(const Version& version, int flags);
    QString title() const override;
    QString description() const override;

protected:
    bool rewrite(QDomDocument& document, const QSharedPointer<Tev::Core::Report>& item) override;
};

} // namespace Tev::VGRDataControl
