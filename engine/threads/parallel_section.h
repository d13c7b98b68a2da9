// The rendezvous that lets the jobs of a CPU pass split their remaining work
// onto idle workers while the rendering thread dispatches: jobs post a
// command and wait until it is taken; the dispatcher hands split-off work to
// the worker of a free slot. Used from the rendering thread and the pool's
// workers; `lock` is held by a job while it decides to split or posts.
#pragma once

#include "engine/binary/program_runner.h"
#include "engine/threads/sync_primitives.h"
#include "engine/threads/worker_pool.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace sorbex {

enum parallel_command : uint32_t { parallel_finished = 0, parallel_split = 1, parallel_run_here = 2 };

// Every job description a pass posts begins with this header; the dispatcher
// fills in the slot and the frame when it starts the job on a worker.
struct parallel_job_header {
    unsigned worker_slot = 0;
    evaluation_frame* frame = nullptr;
};

class parallel_section {
public:
    // The pass's job function (run on a worker with the job description as
    // the item's argument) and its dispatcher-side step for command 2.
    using job_fn = void (*)(pool_item* item);
    using run_here_fn = void (*)(void* context, void* argument);

    // Prepares a dispatch over `usableWorkers` workers (members 1 and up).
    void begin(worker_pool& pool, unsigned usableWorkers, evaluation_frame* frames, job_fn job,
               run_here_fn runHere, void* runHereContext, unsigned splitDepth);

    // Starts a job description on the lowest free slot, as a split does.
    // False when no worker is free or no item can be had.
    bool start(parallel_job_header* job);
    // The same for the rendering thread while jobs already run: it never
    // waits for the lock, because a job holding it may be waiting for the
    // dispatcher, which is the caller. False when the lock is busy too.
    bool try_start(parallel_job_header* job);

    // The rendering thread's loop: runs until every started and split-off job
    // has posted that it finished.
    void dispatch(unsigned startedJobs);

    // Job side. `lock` must be held by the caller of post_locked; the call
    // returns once the dispatcher (or, for a split, the new job) took it.
    void post_locked(uint32_t command, void* argument);
    // Takes `lock` and posts.
    void post(uint32_t command, void* argument);
    // Called by a split-off job once it copied its description.
    void taken() { m_taken.release(); }
    // Free worker slots. Jobs may peek without the lock; the answer that
    // counts is the one read while holding it.
    unsigned idle_workers() const { return m_idle.load(std::memory_order_relaxed); }
    unsigned split_depth() const { return m_split_depth; }

    std::mutex lock; // guards the decision to split and every post

private:
    bool start_on_free_slot(parallel_job_header* job);

    standalone_semaphore m_posted{64};
    standalone_semaphore m_taken{64};
    uint32_t m_command = 0;
    void* m_argument = nullptr;
    worker_pool* m_pool = nullptr;
    evaluation_frame* m_frames = nullptr;
    job_fn m_job = nullptr;
    run_here_fn m_run_here = nullptr;
    void* m_run_here_context = nullptr;
    uint64_t m_busy = 0;
    std::atomic<unsigned> m_idle{0};
    unsigned m_split_depth = 0;
};

} // namespace sorbex
