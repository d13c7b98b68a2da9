/*
 * Keeps one array that holds both the budget levels and the numbers they are derived from. The
 * constructor fills in the floors and the video memory first, then sizes the levels from them.
 * Later changes go through setMode and setValue, which pass the current level's bytes to the
 * callback. The levels are derived once, so changing a floor or the video memory afterwards leaves
 * them as they are.
 */
#include "sorbex/budget/BudgetTable.h"

#include "sorbex/Service.h"
#include "sorbex/SorbexLogger.h"

#include "core/Exception.h"

#include <algorithm>
#include <string>
#include <utility>

namespace Tev::Sorbex {

namespace {

constexpr uint64_t MiB = 1024ull * 1024ull;

const std::string& tag()
{
    static const std::string text("BudgetTable");
    return text;
}

BudgetTable::VideoMemoryQuery& videoMemoryQuery()
{
    static BudgetTable::VideoMemoryQuery query;
    return query;
}

// A fraction of the byte count, truncated, as the levels were always sized.
uint64_t fractionOf(uint64_t bytes, double fraction)
{
    return static_cast<uint64_t>(static_cast<double>(bytes) * fraction);
}

void checkIndex(int index, int last)
{
    if (index < 0 || index > last)
        Tev::Exception::throwParameterException<1>(sorbexLogger(), tag(),
                                                   "BudgetTable: index " + std::to_string(index) + " out of range");
}

} // namespace

BudgetTable::BudgetTable(uint64_t videoMemoryBytes, ApplyBudget applyBudget)
    : m_applyBudget(std::move(applyBudget))
{
    m_values[LowFloor] = 256 * MiB;
    m_values[MediumFloor] = 512 * MiB;
    m_values[HighFloor] = 512 * MiB;
    m_values[FullFloor] = 1024 * MiB;
    m_values[VideoMemory] = videoMemoryBytes != 0 ? videoMemoryBytes : 512 * MiB;
    const uint64_t memory = m_values[VideoMemory];
    m_values[Empty] = 0;
    m_values[Low] = std::max<uint64_t>(m_values[LowFloor], 128 * MiB);
    // With 8192 MiB of video memory the three levels become 1024, 2048 and 4096 MiB. With 2048 MiB
    // an eighth is only 256 MiB, so Medium stays at its floor of 512 MiB.
    m_values[Medium] = std::max(fractionOf(memory, 1.0 / 8.0), m_values[MediumFloor]);
    m_values[High] = std::max(fractionOf(memory, 1.0 / 4.0), m_values[HighFloor]);
    m_values[Full] = std::max(fractionOf(memory, 1.0 / 2.0), m_values[FullFloor]);
    m_values[NoLevel] = 0;
}

BudgetTable& BudgetTable::instance()
{
    // The query is read only here, on the first call; one installed later does not change the
    // table.
    static BudgetTable table(videoMemoryQuery() ? videoMemoryQuery()() : 0,
                             [](uint64_t bytes) { Service::instance().setMemoryBudget(bytes); });
    return table;
}

void BudgetTable::setVideoMemoryQuery(VideoMemoryQuery query)
{
    videoMemoryQuery() = std::move(query);
}

uint64_t BudgetTable::value(int index) const
{
    checkIndex(index, IndexCount - 1);
    return m_values[static_cast<size_t>(index)];
}

void BudgetTable::setMode(int level)
{
    checkIndex(level, Full);
    m_mode = level;
    applyBudget();
}

void BudgetTable::setValue(int index, uint64_t bytes)
{
    checkIndex(index, IndexCount - 1);
    m_values[static_cast<size_t>(index)] = bytes;
    // Any other entry is just stored; a level resized here reaches the callback once setMode
    // selects it.
    if (index == m_mode)
        applyBudget();
}

void BudgetTable::applyBudget()
{
    if (m_applyBudget)
        m_applyBudget(m_values[static_cast<size_t>(m_mode)]);
}

} // namespace Tev::Sorbex
