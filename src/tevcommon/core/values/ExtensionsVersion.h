// Four-part dotted version numbers of package format and updater versions.
#pragma once

#include <QString>

#include <cstdint>

namespace Tev::Core::Extensions {

struct Version {
    uint32_t first = 0;
    uint32_t second = 0;
    uint32_t third = 0;
    uint32_t fourth = 0;

    bool operator==(const Version& other) const
    {
        return first == other.first && second == other.second && third == other.third && fourth == other.fourth;
    }
    bool operator!=(const Version& other) const { return !(*this == other); }
};

// Fills `version` only when `text` is exactly four base-10 parts separated by dots.
bool parseVersion(Version& version, const QString& text);

} // namespace Tev::Core::Extensions
