// Format updater 1.1.0.20176: the binary 'psdExporter' option of graphs
// becomes one readable "psd/<path>" option per leaf of its settings tree.
#pragma once

#include "vgrdatacontrol/updaters/format/FormatUpdaterBase.h"

#include <QByteArray>
#include <QMap>
#include <QVariant>

namespace Tev::VGRDataControl {

// The leaves of one decoded 'psdExporter' value by path, in path order; a
// preview pixmap is held as the bytes that the pixmap streams.
QMap<QString, QVariant> psdExporterEntries(const QByteArray& base64);
// The text of an option value: Base64 for bytes, else the plain text form.
QString psdOptionText(const QVariant& value);

class VGRFormatUpdater20176 : public FormatUpdaterBase {
public:
    VGRFormatUpdater20176(const Version& version, int flags);
    QString title() const override;
    QString description() const override;

protected:
    bool rewrite(QDomDocument& document, const QSharedPointer<Tev::Core::Report>& item) override;
    QString parseFailureText(int line, int column, const QString& message) const override;
};

} // namespace Tev::VGRDataControl
