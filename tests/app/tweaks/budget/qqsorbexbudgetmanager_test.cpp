// The memory budget item over budget tables of known video memory: the level
// sizes in mebibytes, level changes that reach the engine with their signals,
// sizes set without a signal, and levels or sizes out of range refused.
#include "tweaks/budget/QQSorbexBudgetManager.h"

#include "sorbex/SorbexLogger.h"
#include "sorbex/budget/BudgetTable.h"

#include "support/LogCapture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <vector>

using Tev::Sorbex::BudgetTable;
using Budget = Tev::Sorbex::QQSorbexBudgetManager;

namespace {

// The 64-bit type matters: 8192 * MiB is 2^33 bytes, which does not fit into 32 bits.
constexpr uint64_t MiB = uint64_t(1) << 20;

// Stands in for the engine by recording each budget it is given, in bytes and in order. The
// function from apply() keeps a pointer to this object, so an Engine must be declared before the
// table that uses it and must not be moved.
struct Engine {
    std::vector<uint64_t> applied;
    BudgetTable::ApplyBudget apply()
    {
        return [this](uint64_t bytes) { applied.push_back(bytes); };
    }
};

} // namespace

TEST(BudgetManager, LevelsFollowTheVideoMemory)
{
    struct Case {
        uint64_t videoMemory;
        int vram, empty, low, medium, high, full;
    };
    // With 8192 MiB the upper levels are an eighth, a quarter and a half: 1024, 2048 and 4096.
    // With 0 the item reports 512 MiB of memory, and the same levels come to 512, 512 and 1024,
    // more than those fractions of 512 would give.
    for (const Case& c : {Case{8192 * MiB, 8192, 0, 256, 1024, 2048, 4096}, Case{0, 512, 0, 256, 512, 512, 1024}}) {
        Engine engine;
        BudgetTable table(c.videoMemory, engine.apply());
        Budget budget(table);
        EXPECT_EQ(budget.vramSizeInMb(), c.vram);
        EXPECT_EQ(budget.getBudgetValueInMb(Budget::Empty), c.empty);
        EXPECT_EQ(budget.getBudgetValueInMb(Budget::Low), c.low);
        EXPECT_EQ(budget.getBudgetValueInMb(Budget::Medium), c.medium);
        EXPECT_EQ(budget.getBudgetValueInMb(Budget::High), c.high);
        EXPECT_EQ(budget.getBudgetValueInMb(Budget::Full), c.full);
        EXPECT_EQ(budget.budgetMode(), Budget::Medium);
        EXPECT_EQ(budget.currentBudgetInMb(), c.medium);
        EXPECT_TRUE(engine.applied.empty()) << "making the table applies nothing";
    }
}

TEST(BudgetManager, ALevelChangeReachesTheEngineAndIsTold)
{
    Engine engine;
    BudgetTable table(8192 * MiB, engine.apply());
    Budget budget(table);
    QStringList order;
    // Both signals write into one list, so the test checks their order as well as their number:
    // the mode is told before the size.
    QObject::connect(&budget, &Budget::budgetModeChanged, [&order] { order << "mode"; });
    QObject::connect(&budget, &Budget::currentBudgetInMbChanged, [&order] { order << "budget"; });

    // A new table stands at Medium, so this call changes nothing and must stay silent.
    budget.setBudgetMode(Budget::Medium);
    EXPECT_TRUE(order.isEmpty()) << "the current level";
    budget.setBudgetMode(Budget::Full);
    EXPECT_EQ(order, (QStringList{"mode", "budget"}));
    EXPECT_EQ(engine.applied, std::vector<uint64_t>{4096 * MiB});

    order.clear();
    // Full is the current level by now, so the new size goes straight to the engine as a second
    // entry, yet neither signal is sent. The size of Low below is only stored, and the count stays
    // at 2.
    budget.setBudgetValueInMb(Budget::Full, 3000);
    EXPECT_EQ(engine.applied.back(), 3000 * MiB) << "the current level's size applies at once";
    EXPECT_TRUE(order.isEmpty());
    EXPECT_EQ(budget.currentBudgetInMb(), 3000);
    budget.setBudgetValueInMb(Budget::Low, 100);
    EXPECT_EQ(engine.applied.size(), 2u) << "another level's size waits";
    EXPECT_EQ(budget.getBudgetValueInMb(Budget::Low), 100);

    // The table is written directly and in bytes, past the item. One byte reads back as 1 MiB, and
    // MiB + 1 bytes as 2, while 0 stays 0.
    table.setValue(BudgetTable::High, 1);
    EXPECT_EQ(budget.getBudgetValueInMb(Budget::High), 1) << "bytes round up to whole mebibytes";
    EXPECT_EQ(Budget::toMebibytes(0), 0);
    EXPECT_EQ(Budget::toMebibytes(MiB + 1), 2);
}

TEST(BudgetManager, LevelsAndSizesOutOfRangeAreRefused)
{
    Engine engine;
    BudgetTable table(8192 * MiB, engine.apply());
    Budget budget(table);
    QSignalSpy modes(&budget, &Budget::budgetModeChanged);
    Tev::Test::LogCapture log(Tev::Sorbex::sorbexLogger());

    // Len is the first value past the real levels, and 9 lies well beyond it. Each of the four
    // setters here and the read of Len after them logs one line, which makes the five lines
    // counted below.
    budget.setBudgetMode(Budget::Len);
    budget.setBudgetMode(Budget::BudgetMode(9));
    budget.setBudgetValueInMb(Budget::Len, 10);
    budget.setBudgetValueInMb(Budget::High, -5);
    EXPECT_EQ(budget.getBudgetValueInMb(Budget::Len), 0);
    EXPECT_EQ(modes.count(), 0);
    EXPECT_EQ(budget.budgetMode(), Budget::Medium);
    EXPECT_EQ(budget.getBudgetValueInMb(Budget::High), 2048);
    EXPECT_TRUE(engine.applied.empty());
    ASSERT_EQ(log.lines().size(), 5u);
    for (const auto& line : log.lines())
        EXPECT_EQ(line.severity, 1) << line.message;
    // Index 3 is the fourth refused call, the negative size for High.
    EXPECT_EQ(log.lines().at(3).message,
              "Tev::Sorbex::QQSorbexBudgetManager::setBudgetValueInMb(): the size -5 MiB is negative; refused.");
}
