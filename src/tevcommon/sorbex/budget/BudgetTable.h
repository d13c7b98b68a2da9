// The memory budget levels of the GPU engine: the byte count of each level
// (Empty, Low, Medium, High, Full), derived from the video memory with a floor
// per level, and the current level, whose byte count is handed to the engine
// whenever the level or its value changes. Creating the table applies
// nothing. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace Tev::Sorbex {

class BudgetTable {
public:
    enum Index : int {
        Empty = 0,
        Low = 1,
        Medium = 2,
        High = 3,
        Full = 4,
        NoLevel = 5,
        LowFloor = 6,
        MediumFloor = 7,
        HighFloor = 8,
        FullFloor = 9,
        VideoMemory = 10,
        IndexCount = 11
    };
    using ApplyBudget = std::function<void(uint64_t bytes)>;
    using VideoMemoryQuery = std::function<uint64_t()>;

    // `videoMemoryBytes` 0 means unknown: 512 MiB is assumed.
    BudgetTable(uint64_t videoMemoryBytes, ApplyBudget applyBudget);

    // Created on first use from the installed video memory query, applying
    // budgets to the engine service's GPU renderer.
    static BudgetTable& instance();
    // How the process-wide table learns the video memory of the default
    // adapter; without one the memory is unknown. Install it before the
    // table is first used.
    static void setVideoMemoryQuery(VideoMemoryQuery query);

    int mode() const { return m_mode; }
    // Throws Exception<1, ParameterException> outside 0 to 10.
    uint64_t value(int index) const;
    uint64_t videoMemory() const { return m_values[VideoMemory]; }

    // Throws Exception<1, ParameterException> for a level outside Empty to Full.
    void setMode(int level);
    // Throws Exception<1, ParameterException> outside 0 to 10.
    void setValue(int index, uint64_t bytes);

private:
    void applyBudget();

    int m_mode = Medium;
    std::array<uint64_t, IndexCount> m_values{};
    ApplyBudget m_applyBudget;
};

} // namespace Tev::Sorbex
