// The counting allocators: limits, alignment, the default pool and the
// process-wide current allocator under many threads.
#include "KirTestSupport.h"

#include "kir/CPUAlignedPlanes.h"
#include "kir/KIRException.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace KirTests;

namespace {

using MemoryAllocatorTest = KirTest;

// Routes the heap calls of the aligned allocator through counters, to see
// which heap blocks go back.
class CountingAllocator : public LimitedAlignedByteMemoryAllocator {
public:
    // Counts the call, then passes it to the base version by its qualified name, so the block is
    // still released and the call does not come back here.
    void doFree(void* address, std::size_t size) override
    {
        ++frees;
        LimitedAlignedByteMemoryAllocator::doFree(address, size);
    }
    int frees = 0;
};

TEST_F(MemoryAllocatorTest, ANewAllocatorHasNoLimitAndCountsNothing)
{
    LimitedAlignedByteMemoryAllocator allocator;
    // All bits set stands for no limit, so the remaining bytes of an unused allocator are that
    // same value.
    EXPECT_EQ(allocator.limit(), ~std::uint64_t(0));
    EXPECT_EQ(allocator.used(), 0u);
    EXPECT_EQ(allocator.peak(), 0u);
    EXPECT_EQ(allocator.remaining(), ~std::uint64_t(0));
}

TEST_F(MemoryAllocatorTest, RequestsUpToTheLimitSucceedAndOneByteMoreThrows)
{
    LimitedAlignedByteMemoryAllocator allocator;
    allocator.setLimit(1000, "refused");
    void* first = allocator.allocate(900, 32);
    ASSERT_NE(first, nullptr);
    // 900 + 100 meets the limit exactly and must pass; the refusal starts at 900 + 101 = 1001.
    void* second = allocator.allocate(100, 32);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(allocator.used(), 1000u);
    allocator.deallocate(second, 100);

    try {
        allocator.allocate(101, 32);
        FAIL() << "the limit was not enforced";
    } catch (const LimitedByteAllocatorException& error) {
        // The text is the allocator's own, not the one handed to setLimit.
        EXPECT_STREQ(error.message(), "LimitedByteMemoryAllocatorBase has reached its limit");
    }
    // The refused request is not counted. The peak keeps the 1000 bytes reached earlier, also
    // after everything has been returned.
    EXPECT_EQ(allocator.used(), 900u);
    EXPECT_EQ(allocator.peak(), 1000u);
    EXPECT_EQ(allocator.remaining(), 100u);
    allocator.deallocate(first, 900);
    EXPECT_EQ(allocator.used(), 0u);
    EXPECT_EQ(allocator.peak(), 1000u);
}

TEST_F(MemoryAllocatorTest, AddressesHonourEveryAlignmentAndStayWritable)
{
    LimitedAlignedByteMemoryAllocator allocator;
    for (std::size_t alignment : {1u, 8u, 16u, 32u, 64u, 256u, 4096u}) {
        for (std::size_t size : {1u, 63u, 64u, 1000u}) {
            auto* address = static_cast<std::uint8_t*>(allocator.allocate(size, alignment));
            ASSERT_NE(address, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(address) % alignment, 0u) << alignment;
            // Fills the whole requested size, so a block that lost bytes to alignment would be
            // overrun and noticed by a memory checker.
            std::memset(address, 0xA5, size);
            // Only address and size are passed, not the alignment; the allocator has to find the
            // start of its heap block by itself.
            allocator.deallocate(address, size);
        }
    }
    EXPECT_EQ(allocator.used(), 0u);
}

TEST_F(MemoryAllocatorTest, TheHeapRefusingGivesNullAndCountsNothing)
{
    LimitedAlignedByteMemoryAllocator allocator;
    // The size is within the unlimited budget, but 64 more bytes for alignment would wrap around
    // to a small number. The answer has to be null, not a tiny block, and unlike the limit it
    // raises no exception.
    EXPECT_EQ(allocator.allocate(~std::size_t(0) - 16, 64), nullptr);
    EXPECT_EQ(allocator.used(), 0u);
}

TEST_F(MemoryAllocatorTest, ALimitBelowTheOutstandingBytesIsRefusedAndKept)
{
    LimitedAlignedByteMemoryAllocator allocator;
    void* block = allocator.allocate(2048, 32);
    EXPECT_THROW(allocator.setLimit(1024, "attempted to set memory allocation limit below current allocation"),
                 LimitedByteAllocatorException);
    // The failed call leaves the former limit in force. A limit equal to the outstanding 2048
    // bytes is accepted and leaves nothing to hand out.
    EXPECT_EQ(allocator.limit(), ~std::uint64_t(0));
    allocator.setLimit(2048, "refused");
    EXPECT_EQ(allocator.remaining(), 0u);
    allocator.deallocate(block, 2048);
}

TEST_F(MemoryAllocatorTest, ABlockForgottenByACounterResetIsStillGivenBack)
{
    CountingAllocator allocator;
    void* block = allocator.allocate(4096, 64);
    allocator.resetCounters();
    EXPECT_EQ(allocator.used(), 0u);
    EXPECT_EQ(allocator.remaining(), ~std::uint64_t(0));
    // The counter is already 0, so subtracting 4096 would wrap to a huge value. It must stay at 0,
    // and the heap block must be freed all the same.
    allocator.deallocate(block, 4096); // leak-checked by the address sanitizer build
    EXPECT_EQ(allocator.frees, 1);
    EXPECT_EQ(allocator.used(), 0u);
}

TEST_F(MemoryAllocatorTest, NamesAreCutAtSeventyNineCharacters)
{
    LimitedAlignedByteMemoryAllocator allocator;
    const std::string longName(200, 'n');
    allocator.setName(longName.c_str());
    // Of 200 characters 79 are kept.
    EXPECT_EQ(std::string(allocator.name()), std::string(79, 'n'));
    EXPECT_STREQ(defaultAllocator().name(), "limited default pool");
}

TEST_F(MemoryAllocatorTest, PlaneSetsDrawFromTheCurrentAllocatorAndNullRestoresTheDefault)
{
    EXPECT_EQ(currentAllocator(), &defaultAllocator());
    LimitedAlignedByteMemoryAllocator pool;
    setCurrentAllocator(&pool);
    {
        // The inner scope ends before the pool is checked and replaced, so both sets are destroyed
        // while the pool is still current.
        CPUAlignedRecycledPlanes planes;
        allocateInterleaved(planes, 40, 30, 3);
        EXPECT_EQ(pool.used(), planes.capacityBytes());
        EXPECT_EQ(defaultAllocator().used(), 0u);

        // With the limit set to the bytes in use, even the smallest further plane set is refused.
        pool.setLimit(pool.used(), "refused");
        CPUAlignedRecycledPlanes refused;
        EXPECT_THROW(allocateInterleaved(refused, 4, 4, 1), LimitedByteAllocatorException);
        EXPECT_FALSE(refused.isValid());
    }
    EXPECT_EQ(pool.used(), 0u);
    setCurrentAllocator(nullptr);
    EXPECT_EQ(currentAllocator(), &defaultAllocator());
}

// Run under the thread sanitizer: the counters and heap calls of one
// allocator from many threads, and plane sets made and freed in parallel.
TEST_F(MemoryAllocatorTest, ParallelAllocationsKeepTheCountersExact)
{
    LimitedAlignedByteMemoryAllocator allocator;
    constexpr int Threads = 8;
    constexpr int Rounds = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        // The thread number is captured by value because the loop goes on changing it. The
        // allocator is shared by reference and outlives the threads, which are joined below.
        threads.emplace_back([&allocator, t] {
            for (int i = 0; i < Rounds; ++i) {
                // Sizes run from 16 to 515 and differ between threads and rounds; thread 1 starts
                // with 16 + 131 = 147. A lost or doubled counter update would therefore leave a
                // remainder.
                const std::size_t size = 16 + std::size_t((t * 131 + i * 17) % 500);
                auto* block = static_cast<std::uint8_t*>(allocator.allocate(size, 64));
                block[0] = block[size - 1] = std::uint8_t(i);
                allocator.deallocate(block, size);
                // The set draws from the current allocator, not from the local one, so each round
                // puts two shared allocators under load.
                CPUAlignedRecycledPlanes planes;
                allocateInterleaved(planes, 8 + std::uint32_t(i % 5), 4, 3);
                planes.view.fillBytes(std::uint8_t(t));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(allocator.used(), 0u);
    // The exact peak depends on how the threads overlap, so it is only required to be above zero.
    EXPECT_GT(allocator.peak(), 0u);
}

} // namespace
