/*
 * Checks which released pixel blocks the cache hands out again, told apart by their addresses. A
 * block returns to the cache when its last shared_ptr is reset, so a case acquires, notes the
 * address, releases and acquires once more. The cache is reached through static calls and outlives
 * a single test, which is why the fixture empties it before and after.
 */
#include "image/codecs/freeimage/PixelBlockCache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

using Tev::Image::Plugins::PixelBlockCache;

namespace {

constexpr size_t MiB = size_t(1) << 20;

class PixelBlockCacheTest : public ::testing::Test {
protected:
    void SetUp() override { PixelBlockCache::clear(); }
    void TearDown() override { PixelBlockCache::clear(); }
};

// Whether a block released after an acquire of `first` bytes comes back for `second`.
bool reused(size_t first, size_t second)
{
    std::shared_ptr<uint8_t> block = PixelBlockCache::acquire(first);
    const uint8_t* address = block.get();
    block.reset();
    // The temporary pointer lives to the end of this statement, so the second block is still held
    // while the addresses are compared.
    const bool same = PixelBlockCache::acquire(second).get() == address;
    PixelBlockCache::clear();
    return same;
}

} // namespace

TEST_F(PixelBlockCacheTest, ALargeBlockComesBackForAboutItsSize)
{
    struct Case {
        size_t first;
        size_t second;
        bool same;
    };
    // A block that does not fit stays kept, so a fresh block cannot share its address.
    const Case cases[] = {
        {48 * MiB, 48 * MiB, true},
        {48 * MiB, 40 * MiB, true},  // a fifth left unused
        {48 * MiB, 36 * MiB, false}, // a third left unused
        {48 * MiB, 64 * MiB, false}, // too small
    };
    for (const Case& c : cases)
        EXPECT_EQ(reused(c.first, c.second), c.same) << c.first << " then " << c.second;
}

TEST_F(PixelBlockCacheTest, BlocksOutsideTheKeptSizesDoNotDisplaceTheKeptOne)
{
    // 4 MiB lies below the kept sizes and 300 MiB above them. Were either stored on release, the
    // 48 MiB block could lose its place and the last acquire would return another address.
    for (size_t outside : {4 * MiB, 300 * MiB}) {
        std::shared_ptr<uint8_t> large = PixelBlockCache::acquire(48 * MiB);
        const uint8_t* address = large.get();
        large.reset();
        PixelBlockCache::acquire(outside).reset();
        EXPECT_EQ(PixelBlockCache::acquire(48 * MiB).get(), address) << outside;
        PixelBlockCache::clear();
    }
}

TEST_F(PixelBlockCacheTest, AHeldBlockIsNeverHandedOutTwice)
{
    const std::shared_ptr<uint8_t> held = PixelBlockCache::acquire(16 * MiB);
    std::shared_ptr<uint8_t> other = PixelBlockCache::acquire(16 * MiB);
    EXPECT_NE(held.get(), other.get());
    const uint8_t* released = other.get();
    other.reset();
    // Only the released block is kept: the next two requests get it and a fresh one.
    const std::shared_ptr<uint8_t> first = PixelBlockCache::acquire(16 * MiB);
    const std::shared_ptr<uint8_t> second = PixelBlockCache::acquire(16 * MiB);
    EXPECT_EQ(first.get(), released);
    EXPECT_NE(second.get(), held.get());
    EXPECT_NE(second.get(), first.get());
}

TEST_F(PixelBlockCacheTest, ThreadsNeverShareABlock)
{
    std::vector<std::thread> threads;
    std::vector<int> damaged(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &damaged] {
            for (int round = 0; round < 20; ++round) {
                // Sizes cycle through 8, 9 and 10 MiB, shifted by the thread number: threads 0 and
                // 3 ask for the same size in the same round and so compete for the same kept
                // blocks.
                const size_t bytes = (8 + (round + t) % 3) * MiB;
                const std::shared_ptr<uint8_t> block = PixelBlockCache::acquire(bytes);
                // At most 7 * 31 + 19 = 236, so it fits a byte, and with only 20 rounds no two
                // pairs of thread and round share a mark.
                const uint8_t mark = static_cast<uint8_t>(t * 31 + round);
                std::memset(block.get(), mark, bytes);
                std::this_thread::yield();
                for (size_t i = 0; i < bytes; i += 4096)
                    damaged[t] += block.get()[i] != mark;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(damaged[t], 0) << "thread " << t;
}
