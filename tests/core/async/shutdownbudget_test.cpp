// The one bound the program's end shares among its waits: waits one after
// the other draw on it, waits inside one another draw once, every wait gets
// at least the least share, and outside a shutdown each keeps its own bound.
#include "core/async/ShutdownBudget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using Tev::Core::ShutdownBudget;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Ends the budget however the case ends.
struct BudgetScope {
    explicit BudgetScope(std::chrono::milliseconds total) { ShutdownBudget::begin(total); }
    ~BudgetScope() { ShutdownBudget::end(); }
    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;
};

std::chrono::milliseconds since(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start) + 1ms;
}

} // namespace

TEST(ShutdownBudget, OutsideAShutdownEachWaitKeepsItsOwnBound)
{
    {
        const ShutdownBudget::Wait first(10000ms);
        std::this_thread::sleep_for(20ms);
    }
    const ShutdownBudget::Wait second(10000ms);
    EXPECT_EQ(second.bound(), 10000ms);
    const ShutdownBudget::Wait shorter(40ms);
    EXPECT_EQ(shorter.bound(), 40ms);
}

TEST(ShutdownBudget, WaitsOneAfterTheOtherShareTheBudgetAndInsideOneAnotherDrawOnce)
{
    const BudgetScope budget(1000ms);
    {
        const ShutdownBudget::Wait alone(5000ms);
        EXPECT_EQ(alone.bound(), 1000ms) << "the first gets all of it";
    }
    const ShutdownBudget::Wait shortOwn(100ms);
    EXPECT_EQ(shortOwn.bound(), 100ms) << "never more than its own bound";

    const Clock::time_point outerStart = Clock::now();
    {
        const ShutdownBudget::Wait outer(5000ms);
        std::this_thread::sleep_for(300ms);
        const ShutdownBudget::Wait inner(5000ms);
        EXPECT_LE(inner.bound(), 700ms) << "what the outer one has waited is gone";
        std::this_thread::sleep_for(200ms);
    }
    // At least as long as the outer wait, which began after it and ended before.
    const std::chrono::milliseconds outerTook = since(outerStart);
    const ShutdownBudget::Wait next(5000ms);
    EXPECT_GE(next.bound(), std::max(ShutdownBudget::Least, 1000ms - outerTook))
        << "the inner wait's time was drawn once, with the outer's";
    EXPECT_LE(next.bound(), 1000ms - 500ms);
}

TEST(ShutdownBudget, ASpentBudgetStillGivesTheLeastShareAndEndGivesEveryWaitItsOwnAgain)
{
    {
        const BudgetScope budget(50ms);
        {
            const ShutdownBudget::Wait spent(5000ms);
            std::this_thread::sleep_for(100ms);
        }
        const ShutdownBudget::Wait after(5000ms);
        EXPECT_EQ(after.bound(), ShutdownBudget::Least);
        const ShutdownBudget::Wait tiny(10ms);
        EXPECT_EQ(tiny.bound(), 10ms);
    }
    const ShutdownBudget::Wait own(5000ms);
    EXPECT_EQ(own.bound(), 5000ms);
}
