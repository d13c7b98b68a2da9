#include "core/values/ExtensionsVersion.h"

#include <QStringList>

namespace Tev::Core::Extensions {

bool parseVersion(Version& version, const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 4)
        return false;
    uint32_t values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts.at(i).toUInt(&ok, 10);
        if (!ok)
            return false;
    }
    version = Version{values[0], values[1], values[2], values[3]};
    return true;
}

} // namespace Tev::Core::Extensions
