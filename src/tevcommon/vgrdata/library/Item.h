// A named value of an enumerated parameter, also used as an input connector of
// a function-node description.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace Tev::VGRData::Desc {

struct Item {
    // Item flags that mark the default item of an enumeration.
    static constexpr int32_t kDefaultItemFlags = 3072;

    QString identifier;
    int32_t value = 0;
    int32_t flags = 0;
    QString label;
    QString description;
};

using Items = std::vector<Item>;

// A copy of `items` with one more item whose value follows the last one (0 for
// the first): enumerations never give their values explicitly.
Items appendItem(Items items, const QString& label, const QString& description, const QString& identifier,
                 int32_t flags = 0);

} // namespace Tev::VGRData::Desc
