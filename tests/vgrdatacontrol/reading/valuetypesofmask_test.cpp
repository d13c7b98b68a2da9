// The accepted types of a description's type mask.
#include "vgrdatacontrol/reading/ValueTypesOfMask.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Records = std::vector<std::pair<uint32_t, uint32_t>>;

// Reduces each type to its id and qualifier so that whole lists compare with ==, order included.
// The null meta is checked here because the pairs leave it out.
Records records(int32_t mask)
{
    Records result;
    for (const Tev::Module::Type& type : Tev::VGRDataControl::valueTypesOfMask(mask)) {
        EXPECT_EQ(type.meta, nullptr);
        result.emplace_back(type.id, type.qualifier);
    }
    return result;
}

TEST(ValueTypesOfMask, BitsGiveTheirRecordsInTableOrder)
{
    // Two bits may share one record: 0xC000 gives {26, 0} once, as 0x8000 does alone. Bits without
    // a record, such as the two of 0x2008, are passed over, so -1 gives just the fourteen known
    // ones.
    const std::pair<int32_t, Records> cases[] = {
        {0, {}},
        {0x102, {{14, 2}, {14, 0}}},
        {0xC000, {{26, 0}}},
        {0x8000, {{26, 0}}},
        {0xFF7, {{23, 2}, {14, 2}, {2, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {14, 0}, {15, 0}, {16, 0}, {17, 0}}},
        {0x11000, {{25, 0}, {1, 0}}},
        {0x20000, {}},
        {0x2008, {}},
        {-1, {{23, 2}, {14, 2}, {2, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {14, 0}, {15, 0}, {16, 0}, {17, 0},
              {25, 0}, {26, 0}, {1, 0}}},
    };
    for (const auto& [mask, expected] : cases)
        EXPECT_EQ(records(mask), expected) << std::hex << mask;
}

} // namespace
