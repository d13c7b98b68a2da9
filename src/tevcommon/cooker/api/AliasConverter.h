// The include folders of a cook as URL conversions while a package is read:
// "alias://rest" becomes rest inside the alias's folder. A rest that climbs
// out of that folder is left unconverted, so the cook never reads it.
#pragma once

#include "core/urls/XmlValueConverter.h"

#include <QDir>
#include <QString>

namespace Tev::Cooker {

class AliasConverter : public Tev::Core::IXmlValueConverter {
public:
    AliasConverter(const QString& alias, const QDir& folder);
    bool convert(const QString& value, QString& output) const override;

private:
    QString m_prefix;
    QString m_folder;
};

} // namespace Tev::Cooker
