/*
 * Runs a range of elements through a parallel_section on a worker_pool and checks that each is
 * rendered exactly once, however the range is divided. The test thread starts the first job and
 * then dispatches, while rangeJob runs on workers, gives away its tail when a worker is idle, and
 * posts split, run-here and finished messages to the section. Jobs and callbacks find their shared
 * state through g_work, so it must be set before start and stay set until dispatch returns.
 */
#include "engine/threads/parallel_section.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace sorbex;

namespace {

// A run of elements [begin, end); each element is "rendered" by counting it.
struct RangeJob {
    // First member, so its address is also the job's: start is given &first.header, post_locked
    // the whole &rest.
    parallel_job_header header;
    unsigned begin = 0;
    unsigned end = 0;
    unsigned depth = 0;
    bool split = false;
};

struct Work {
    parallel_section* section = nullptr;
    std::vector<std::atomic<int>>* hits = nullptr;
    std::mutex threadsLock;
    std::set<std::thread::id> threads;
    std::atomic<int> runHere{0};
    std::thread::id dispatcherThread;
};

Work* g_work = nullptr;

void render(unsigned element)
{
    ++(*g_work->hits)[element];
    // At 50 microseconds each, 400 elements would keep one worker busy for at least 20 ms, which
    // leaves others time to take a share.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
}

void rangeJob(pool_item* item)
{
    parallel_section& section = *g_work->section;
    // Work on a copy, because a split shortens job.end.
    RangeJob job = *static_cast<RangeJob*>(item->argument);
    if (job.split)
        section.taken();
    {
        std::lock_guard<std::mutex> guard(g_work->threadsLock);
        g_work->threads.insert(std::this_thread::get_id());
    }
    for (unsigned element = job.begin; element < job.end; ++element) {
        const bool several = job.end - element > 1;
        if (several && section.idle_workers() > 0 && job.depth <= section.split_depth()) {
            // The check above ran without the lock, so the idle worker may be gone by now; ask
            // again while holding it.
            std::unique_lock<std::mutex> guard(section.lock);
            if (section.idle_workers() > 0) {
                RangeJob rest;
                rest.begin = element + 1;
                rest.end = job.end;
                rest.depth = job.depth + 1;
                rest.split = true;
                section.post_locked(parallel_split, &rest);
                // A null frame means the split was not accepted; job.end then stays put and this
                // job renders the tail itself. Splitting [0, 400) at element 0 leaves [0, 1) here
                // and posts [1, 400).
                if (rest.header.frame) {
                    job.end = element + 1; // the rest belongs to the new job
                }
            }
        }
        render(element);
        // Split jobs have depth 1 or more, so only the first job gets here, and only once.
        if (element == job.begin && job.depth == 0) {
            std::lock_guard<std::mutex> guard(section.lock);
            section.post_locked(parallel_run_here, nullptr);
        }
    }
    std::lock_guard<std::mutex> guard(section.lock);
    section.post_locked(parallel_finished, &job); // the local copy carries the slot
}

void runHere(void*, void*)
{
    EXPECT_EQ(std::this_thread::get_id(), g_work->dispatcherThread);
    ++g_work->runHere;
}

void* allocate(void*, size_t size, size_t alignment)
{
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void release(void*, void* block) { std::free(block); }

} // namespace

TEST(ParallelSection, SplitsARunAcrossIdleWorkers)
{
    worker_pool pool;
    pool.start(5, {allocate, release, nullptr});
    std::vector<evaluation_frame> frames(5);
    parallel_section section;
    std::vector<std::atomic<int>> hits(400);
    Work work;
    work.section = &section;
    work.hits = &hits;
    work.dispatcherThread = std::this_thread::get_id();
    g_work = &work;

    section.begin(pool, 4, frames.data(), rangeJob, runHere, nullptr, 8);
    RangeJob first;
    first.begin = 0;
    first.end = 400;
    ASSERT_TRUE(section.start(&first.header));
    section.dispatch(1);

    for (size_t i = 0; i < hits.size(); ++i)
        ASSERT_EQ(hits[i].load(), 1) << "element " << i << " rendered once";
    EXPECT_GE(work.threads.size(), 2u) << "the run was split";
    EXPECT_LE(work.threads.size(), 4u) << "no more workers than usable";
    EXPECT_EQ(work.threads.count(std::this_thread::get_id()), 0u) << "the dispatcher only dispatches";
    EXPECT_EQ(work.runHere.load(), 1);
    g_work = nullptr;
}

TEST(ParallelSection, WithOneUsableWorkerNothingSplits)
{
    worker_pool pool;
    pool.start(5, {allocate, release, nullptr});
    parallel_section section;
    std::vector<std::atomic<int>> hits(50);
    Work work;
    work.section = &section;
    work.hits = &hits;
    work.dispatcherThread = std::this_thread::get_id();
    g_work = &work;
    section.begin(pool, 1, nullptr, rangeJob, runHere, nullptr, 8);
    RangeJob first;
    first.end = 50;
    ASSERT_TRUE(section.start(&first.header));
    section.dispatch(1);
    for (size_t i = 0; i < hits.size(); ++i)
        ASSERT_EQ(hits[i].load(), 1);
    EXPECT_EQ(work.threads.size(), 1u);
    g_work = nullptr;
}
