/*
 * Fills a small_object_pool past two blocks, releases slots in several orders and checks which
 * blocks the pool gives back. The callbacks count live blocks in the Blocks record passed as
 * owner, so block_count can be compared with what was really allocated.
 */
#include "engine/threads/small_object_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

using sorbex::small_object_pool;

namespace {

struct Blocks {
    int live = 0;
};

void* allocate(void* owner, size_t size, size_t alignment)
{
    ++static_cast<Blocks*>(owner)->live;
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void release(void* owner, void* block)
{
    --static_cast<Blocks*>(owner)->live;
    std::free(block);
}

} // namespace

TEST(SmallObjectPool, HandsOutAlignedSlotsBlockByBlock)
{
    Blocks blocks;
    small_object_pool pool;
    pool.set_allocator(allocate, release, &blocks);
    std::vector<void*> slots;
    for (int i = 0; i < 300; ++i) {
        void* slot = pool.allocate();
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(slot) % 16, 0u);
        std::memset(slot, 0xEE, small_object_pool::slot_bytes); // the whole slot is usable
        slots.push_back(slot);
    }
    EXPECT_EQ(std::set<void*>(slots.begin(), slots.end()).size(), 300u);
    // 300 slots fill two blocks of 128 and take 44 from a third.
    EXPECT_EQ(pool.block_count(), 3u) << "128 slots per block";
    EXPECT_EQ(blocks.live, 3);

    // Emptying the first block (slots 0-127) gives it back.
    for (int i = 0; i < 128; ++i)
        pool.release(slots[size_t(i)]);
    EXPECT_EQ(pool.block_count(), 2u);
    // Foreign pointers and double releases are ignored.
    int foreign = 0;
    pool.release(&foreign);
    // Slot 200 is in the second block (128-255); the loop below releases it a third time.
    pool.release(slots[200]);
    pool.release(slots[200]);
    for (int i = 128; i < 300; ++i)
        pool.release(slots[size_t(i)]);
    EXPECT_EQ(pool.block_count(), 1u) << "the last block is kept";
    EXPECT_NE(pool.allocate(), nullptr);
    // One slot is still handed out here, yet every block must go back.
    pool.release_all();
    EXPECT_EQ(blocks.live, 0);
}
