#include "vgrdatacontrol/reading/Extensions.h"

#include <tuple>

namespace Tev::VGRDataControl {

bool isZeroVersion(const Version& version)
{
    return version == Version();
}

bool versionLess(const Version& left, const Version& right)
{
    return std::tie(left.first, left.second, left.third, left.fourth) <
           std::tie(right.first, right.second, right.third, right.fourth);
}

QString versionText(const Version& version)
{
    return QStringLiteral("%1.%2.%3.%4").arg(version.first).arg(version.second).arg(version.third).arg(version.fourth);
}

} // namespace Tev::VGRDataControl
