/*
 * Builds a fixed table of variables and an index from name to table position, both filled once by
 * the constructor. A function-local pointer is the sole owner, so instance() lends out a pointer
 * that must not be kept past release(). A call to instance() after release() builds a new object.
 */
#include "vgrdata/library/StaticVariables.h"

#include "vgrdata/library/TypeEnum.h"

#include <memory>

namespace Tev::VGRData::Desc {

namespace {
std::unique_ptr<StaticVariables>& storage()
{
    static std::unique_ptr<StaticVariables> theInstance;
    return theInstance;
}
} // namespace

StaticVariables::StaticVariables()
{
    // Several variables share engine number 0: turning a number back into a
    // name takes the first entry, so "$time" must stay first.
    m_entries = {
        {QStringLiteral("$time"), Type::FLOAT1, 1, 0},
        {QStringLiteral("$size"), Type::FLOAT2, 1, 1},
        {QStringLiteral("$sizelog2"), Type::FLOAT2, 1, 3},
        {QStringLiteral("$normalformat"), Type::INTEGER1, 1, 5},
        {QStringLiteral("$uvtile"), Type::INTEGER2, 1, 0},
        {QStringLiteral("$tiling"), Type::INTEGER1, 1, 0},
        {QStringLiteral("$depth"), Type::FLOAT1, 2, 12},
        {QStringLiteral("$depthpow2"), Type::FLOAT1, 2, 11},
        {QStringLiteral("$number"), Type::FLOAT1, 2, 10},
        {QStringLiteral("$pos"), Type::FLOAT2, 6, 8},
        {QStringLiteral("$inheritedsizelog2"), Type::INTEGER2, 8, 0},
    };
    for (int i = 0; i < static_cast<int>(m_entries.size()); ++i) {
        // Keeps the first position if a name occurs twice; QHash::insert would replace it.
        if (!m_nameIndex.contains(m_entries[i].name))
            m_nameIndex.insert(m_entries[i].name, i);
    }
}

StaticVariables* StaticVariables::instance()
{
    auto& held = storage();
    // Uses new because std::make_unique cannot reach the private constructor.
    if (!held)
        held.reset(new StaticVariables());
    return held.get();
}

void StaticVariables::release()
{
    storage().reset();
}

} // namespace Tev::VGRData::Desc
