// The memory budget levels: byte counts from the video memory with their
// floors, which changes reach the engine and which do not, and the
// process-wide table handing its levels to the GPU renderer of the engine
// service.
#include "SorbexTestKit.h"

#include "sorbex/Renderer.h"
#include "sorbex/Service.h"
#include "sorbex/budget/BudgetTable.h"

#include "core/Exception.h"
#include "core/async/AsyncEventDispatcher.h"
#include "renderablebase/CrucSurfaceService.h"

#include "support/QtGlContext.h"

#include <gtest/gtest.h>

#include <vector>

using Tev::Sorbex::BudgetTable;
using ParameterError = Tev::Exception::Exception<1, Tev::Exception::ParameterException>;

namespace {

// The ull suffix makes the products built on this constant 64-bit: 8 * GiB is 8589934592, which a
// 32-bit type could not hold.
constexpr uint64_t MiB = 1048576ull;
constexpr uint64_t GiB = 1024ull * MiB;

// One row: the byte count given to the constructor, the video memory the table should then report,
// and the four levels expected from it, all in bytes.
struct BudgetCase {
    uint64_t reported;
    uint64_t videoMemory;
    uint64_t low;
    uint64_t medium;
    uint64_t high;
    uint64_t full;
};

} // namespace

TEST(BudgetTable, LevelsFollowTheVideoMemoryAboveTheirFloors)
{
    // In the 8 GiB row the medium, high and full levels are an eighth, a quarter and a half of the
    // memory. At 2 GiB an eighth would be 256 MiB, so the medium floor of 512 MiB wins. The low
    // level stands at its 256 MiB floor in all four rows. The last row shows the truncation: of
    // the 7 extra bytes an eighth keeps 0, a quarter 1 and a half 3.
    const BudgetCase cases[] = {
        {8 * GiB, 8 * GiB, 256 * MiB, 1 * GiB, 2 * GiB, 4 * GiB},
        {2 * GiB, 2 * GiB, 256 * MiB, 512 * MiB, 512 * MiB, 1 * GiB},
        // No GPU reported: 512 MiB assumed.
        {0, 512 * MiB, 256 * MiB, 512 * MiB, 512 * MiB, 1 * GiB},
        // Fractions are truncated before the floor is compared.
        {8 * GiB + 7, 8 * GiB + 7, 256 * MiB, 1 * GiB, 2 * GiB + 1, 4 * GiB + 3},
    };
    for (const BudgetCase& c : cases) {
        const BudgetTable table(c.reported, {});
        SCOPED_TRACE(c.reported);
        EXPECT_EQ(table.mode(), BudgetTable::Medium);
        EXPECT_EQ(table.videoMemory(), c.videoMemory);
        EXPECT_EQ(table.value(BudgetTable::Empty), 0u);
        EXPECT_EQ(table.value(BudgetTable::Low), c.low);
        EXPECT_EQ(table.value(BudgetTable::Medium), c.medium);
        EXPECT_EQ(table.value(BudgetTable::High), c.high);
        EXPECT_EQ(table.value(BudgetTable::Full), c.full);
        // NoLevel can be read like the other indices and holds 0, though setMode() refuses it. The
        // floors share the same index space, so value() reads them too.
        EXPECT_EQ(table.value(BudgetTable::NoLevel), 0u);
        EXPECT_EQ(table.value(BudgetTable::LowFloor), 256 * MiB);
        EXPECT_EQ(table.value(BudgetTable::MediumFloor), 512 * MiB);
        EXPECT_EQ(table.value(BudgetTable::HighFloor), 512 * MiB);
        EXPECT_EQ(table.value(BudgetTable::FullFloor), 1 * GiB);
    }
}

TEST(BudgetTable, OnlyTheCurrentLevelReachesTheEngine)
{
    // Declared before the table because the callback refers to it and must not outlive it.
    std::vector<uint64_t> applied;
    BudgetTable table(8 * GiB, [&](uint64_t bytes) { applied.push_back(bytes); });
    // Creation applies nothing.
    EXPECT_TRUE(applied.empty());

    // Medium is current here, so the new High value is stored and waits for setMode(High) to send
    // it.
    table.setValue(BudgetTable::High, 3 * GiB);
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(table.value(BudgetTable::High), 3 * GiB);

    // Three calls, three deliveries: the switch sends the stored 3 GiB, the change to the now
    // current level sends 1500 MiB at once, and Empty sends 0.
    table.setMode(BudgetTable::High);
    table.setValue(BudgetTable::High, 1500 * MiB);
    table.setMode(BudgetTable::Empty);
    EXPECT_EQ(applied, (std::vector<uint64_t>{3 * GiB, 1500 * MiB, 0}));
    EXPECT_EQ(table.mode(), BudgetTable::Empty);
}

TEST(BudgetTable, IndicesOutsideTheTableAreRefused)
{
    std::vector<uint64_t> applied;
    BudgetTable table(2 * GiB, [&](uint64_t bytes) { applied.push_back(bytes); });
    EXPECT_THROW(table.value(-1), ParameterError);
    // IndexCount is one past the last index, so it and -1 test both ends of the range.
    EXPECT_THROW(table.value(BudgetTable::IndexCount), ParameterError);
    EXPECT_THROW(table.setValue(BudgetTable::IndexCount, 1), ParameterError);
    // Only the five levels can be current.
    EXPECT_THROW(table.setMode(BudgetTable::NoLevel), ParameterError);
    EXPECT_THROW(table.setMode(-1), ParameterError);
    // A refused call changes nothing: the mode is still the one set at creation and the callback
    // has not run.
    EXPECT_EQ(table.mode(), BudgetTable::Medium);
    EXPECT_TRUE(applied.empty());
}

TEST(BudgetTable, TheProcessTableSetsTheGpuRendererBudget)
{
    ASSERT_TRUE(SorbexTest::contextsShared());
    SorbexTest::ScopedLinker linker;
    // Registered below by plain pointer, so it has to live until setDispatcher(nullptr) at the end
    // of the test.
    Tev::CrucBase::AsyncEventDispatcher_ dispatcher;
    Tev::Async::setDispatcher(&dispatcher);
    Tev::RenderableBase::CrucSurfaceService surfaceService;
    Tev::Test::QtGlContext glContext;
    Tev::Sorbex::Renderer::setEngineLibraryFolder(QStringLiteral(TEV_BINARY_DIR "/bin"));
    Tev::Sorbex::Service& service = Tev::Sorbex::Service::instance();
    service.initRenderer();
    // Read before the first use of the table here, so the later comparison shows that creating the
    // table leaves the service's budget as it was.
    const uint64_t initial = service.memoryBudget();

    BudgetTable& table = BudgetTable::instance();
    EXPECT_EQ(&table, &BudgetTable::instance());
    // No video memory query is installed here: the no-GPU levels.
    EXPECT_EQ(table.videoMemory(), 512 * MiB);
    EXPECT_EQ(service.memoryBudget(), initial);

    // Half of 512 MiB is 256 MiB, so the full level is at its 1 GiB floor. Changing Low meanwhile
    // leaves the service alone, and the 300 MiB arrives when Low becomes current.
    table.setMode(BudgetTable::Full);
    EXPECT_EQ(service.memoryBudget(), 1 * GiB);
    table.setValue(BudgetTable::Low, 300 * MiB);
    EXPECT_EQ(service.memoryBudget(), 1 * GiB);
    table.setMode(BudgetTable::Empty);
    EXPECT_EQ(service.memoryBudget(), 0u);
    table.setMode(BudgetTable::Low);
    EXPECT_EQ(service.memoryBudget(), 300 * MiB);
    // The table outlives this test, so the mode it was created with is made current again.
    table.setMode(BudgetTable::Medium);

    // The service stops while the GL context and the dispatcher still exist; the process-wide
    // settings are cleared before those locals are destroyed.
    service.shutdown();
    Tev::Sorbex::Renderer::setEngineLibraryFolder(QString());
    Tev::Async::setDispatcher(nullptr);
}
