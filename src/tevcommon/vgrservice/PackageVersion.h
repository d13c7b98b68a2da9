// A package format or updater version: four numbers, written "1.2.3.4".
#pragma once

#include <QString>

#include <cstdint>

namespace Tev::VGRDataControl {

struct PackageVersion {
    uint32_t first = 0;
    uint32_t second = 0;
    uint32_t third = 0;
    uint32_t fourth = 0;

    QString toString() const
    {
        return QStringLiteral("%1.%2.%3.%4").arg(first).arg(second).arg(third).arg(fourth);
    }
};

} // namespace Tev::VGRDataControl
