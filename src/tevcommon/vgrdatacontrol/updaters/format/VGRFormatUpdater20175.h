// Format updater 1.1.0.20175: the binary 'scene' option of resources becomes
// one readable "scene/..." option per entry, and baking options are put
// under "baking/".
#pragma once

#include "vgrdatacontrol/updaters/format/FormatUpdaterBase.h"

#include <QVariantMap>

namespace Tev::VGRDataControl {

// The map of a binary 'scene' option value; empty when it does not decode.
QVariantMap decodeSceneOption(const QString& base64, bool pixmapsAsImages);

class VGRFormatUpdater20175 : public FormatUpdaterBase {
public:
    VGRFormatUpdater20175(const Version& version, int flags);
    QString title() const override;
    QString description() const override;

protected:
    bool rewrite(QDomDocument& document, const QSharedPointer<Tev::Core::Report>& item) override;
    QString parseFailureText(int line, int column, const QString& message) const override;

private:
    bool convertSceneOptions(QDomDocument& document, const QSharedPointer<Tev::Core::Report>& item);
    int insertSceneOptions(QDomDocument& document, QDomElement& options, const QDomElement& sceneOption,
                           const QVariantMap& map);
};

} // namespace Tev::VGRDataControl
