/*
 * Grows an enumeration by value: the list comes in, gains an item and is handed back, so calls can
 * be nested.
 */
#include "vgrdata/library/Item.h"

#include <utility>

namespace Tev::VGRData::Desc {

Items appendItem(Items items, const QString& label, const QString& description, const QString& identifier,
                 int32_t flags)
{
    // Only the last item counts: after values 0 and 1 the new item gets 2.
    const int32_t value = items.empty() ? 0 : items.back().value + 1;
    items.push_back(Item{identifier, value, flags, label, description});
    return items;
}

} // namespace Tev::VGRData::Desc
