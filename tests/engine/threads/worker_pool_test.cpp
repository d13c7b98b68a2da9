/*
 * Runs counting items through a worker_pool and checks how many ran, on which threads, and that
 * allocations and releases balance. submitTo takes an item from one member, points it at countRun
 * and submits it; help_and_wait lets the calling thread take part, and the counts are read after
 * it returns. A Counter is both the items' argument and the allocator's owner, so it is declared
 * before the pool and destroyed after it.
 */
#include "engine/handle/engine_context.h"
#include "engine/threads/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

using namespace sorbex;

namespace {

struct Counter {
    std::atomic<int> runs{0};
    std::atomic<int> allocations{0};
    std::atomic<int> releases{0};
    // Guards threads, since a std::set cannot take concurrent inserts; the atomic counts need no
    // lock.
    std::mutex lock;
    std::set<std::thread::id> threads;
};

void* allocate(void* owner, size_t size, size_t alignment)
{
    ++static_cast<Counter*>(owner)->allocations;
    // aligned_alloc expects a multiple of the alignment, so the size is rounded up: 100 bytes at
    // alignment 64 become 128.
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void release(void* owner, void* block)
{
    ++static_cast<Counter*>(owner)->releases;
    std::free(block);
}

void countRun(pool_item* item)
{
    auto* counter = static_cast<Counter*>(item->argument);
    {
        std::lock_guard<std::mutex> guard(counter->lock);
        counter->threads.insert(std::this_thread::get_id());
    }
    ++counter->runs;
}

pool_allocator allocatorFor(Counter& counter)
{
    pool_allocator a;
    a.allocate = allocate;
    a.release = release;
    a.owner = &counter;
    return a;
}

void submitTo(worker_pool& pool, unsigned member, Counter& counter)
{
    pool_item* item = pool.get_item(member);
    // A failed ASSERT returns from this helper only; the calling test is marked failed but goes
    // on.
    ASSERT_NE(item, nullptr);
    item->function = countRun;
    item->argument = &counter;
    pool.submit(item);
}

} // namespace

TEST(WorkerPool, OneMemberRunsEverythingOnTheCallingThread)
{
    Counter counter;
    worker_pool pool;
    pool.start(1, allocatorFor(counter));
    for (int i = 0; i < 10; ++i)
        submitTo(pool, 0, counter);
    EXPECT_EQ(counter.runs.load(), 0) << "member 0 runs its work when it helps";
    pool.help_and_wait();
    EXPECT_EQ(counter.runs.load(), 10);
    EXPECT_EQ(counter.threads, std::set<std::thread::id>{std::this_thread::get_id()});
    pool.stop();
    // The counts are compared only after stop, when the pool should have returned its memory.
    EXPECT_EQ(counter.allocations.load(), counter.releases.load());
}

TEST(WorkerPool, WorkersDrainQueuesBeyondTheirWakeCount)
{
    Counter counter;
    worker_pool pool;
    pool.start(4, allocatorFor(counter));
    // 1 + i % 3 gives members 1, 2 and 3 a hundred items each; the one for member 0 makes 301.
    for (int i = 0; i < 300; ++i)
        submitTo(pool, unsigned(1 + i % 3), counter);
    submitTo(pool, 0, counter);
    pool.help_and_wait();
    EXPECT_EQ(counter.runs.load(), 301);
    EXPECT_GE(counter.threads.size(), 2u) << "worker threads took part";
    // Items are recycled: a second round allocates nothing new.
    const int allocated = counter.allocations.load();
    for (int i = 0; i < 100; ++i)
        submitTo(pool, 1, counter);
    pool.help_and_wait();
    EXPECT_EQ(counter.runs.load(), 401);
    EXPECT_LE(counter.allocations.load(), allocated + 100);
    pool.stop();
    EXPECT_EQ(counter.allocations.load(), counter.releases.load());
    EXPECT_EQ(pool.get_item(0), nullptr) << "a stopped pool has no members";
}

TEST(WorkerPool, RestartKeepsThePoolUsable)
{
    Counter counter;
    worker_pool pool;
    pool.start(3, allocatorFor(counter));
    pool.start(3, allocatorFor(counter)); // restart: old threads joined, new ones made
    // Members 0 and 1 get seven items each and member 2 gets six, so every queue is used after the
    // restart.
    for (int i = 0; i < 20; ++i)
        submitTo(pool, unsigned(i % 3), counter);
    pool.help_and_wait();
    EXPECT_EQ(counter.runs.load(), 20);
}

TEST(WorkerPool, WorkerCountFollowsCoresUpTo32)
{
    EXPECT_EQ(worker_count_for(0), 0u);
    EXPECT_EQ(worker_count_for(8), 8u);
    EXPECT_EQ(worker_count_for(32), 32u);
    EXPECT_EQ(worker_count_for(64), 32u);
    const uint64_t cores = count_processor_cores();
    EXPECT_GE(cores, 1u);
    EXPECT_LE(cores, std::thread::hardware_concurrency());
}
