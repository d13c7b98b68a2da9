/*
 * Runs a pass's jobs on pool workers while the rendering thread serves their requests. After begin
 * has set up the slots and start has placed the first jobs, dispatch answers one posted command at
 * a time until the expected number of finishes is in. A posting job holds the lock until its
 * command is taken, which lets the dispatcher change the slot state without locking.
 */
#include "engine/threads/parallel_section.h"

namespace sorbex {

// Writes the shared state without the lock, so no job of an earlier dispatch may still be running.
void parallel_section::begin(worker_pool& pool, unsigned usableWorkers, evaluation_frame* frames, job_fn job,
                             run_here_fn runHere, void* runHereContext, unsigned splitDepth)
{
    m_pool = &pool;
    m_frames = frames;
    m_job = job;
    m_run_here = runHere;
    m_run_here_context = runHereContext;
    m_split_depth = splitDepth;
    // Slots beyond the usable workers (or the pool) count as busy.
    const unsigned workers = pool.size() > 0 ? pool.size() - 1 : 0;
    unsigned slots = usableWorkers < workers ? usableWorkers : workers;
    if (slots > 64)
        slots = 64;
    // A set bit marks a busy slot: with 3 usable slots the low three bits are clear and the rest
    // set. Shifting a 64-bit value by 64 is undefined, so 64 slots are handled apart.
    m_busy = slots >= 64 ? 0 : ~uint64_t(0) << slots;
    m_idle = slots;
}

bool parallel_section::start_on_free_slot(parallel_job_header* job)
{
    if (m_idle == 0)
        return false;
    unsigned slot = 0;
    while (slot < 64 && (m_busy & (uint64_t(1) << slot)))
        ++slot;
    if (slot == 64)
        return false;
    // Member 0 is the rendering thread, so slot 0 maps to member 1. The item is fetched before the
    // slot is marked, so a failure leaves the slot free.
    pool_item* item = m_pool->get_item(slot + 1);
    if (!item)
        return false;
    m_busy |= uint64_t(1) << slot;
    --m_idle;
    job->worker_slot = slot;
    job->frame = m_frames ? &m_frames[slot + 1] : nullptr;
    item->function = m_job;
    item->argument = job;
    m_pool->submit(item);
    return true;
}

bool parallel_section::start(parallel_job_header* job)
{
    std::lock_guard<std::mutex> guard(lock);
    return start_on_free_slot(job);
}

bool parallel_section::try_start(parallel_job_header* job)
{
    std::unique_lock<std::mutex> guard(lock, std::try_to_lock);
    return guard.owns_lock() && start_on_free_slot(job);
}

void parallel_section::dispatch(unsigned startedJobs)
{
    long expected = long(startedJobs);
    long finished = 0;
    while (finished < expected) {
        m_posted.wait();
        // The poster holds `lock`, so the slot mask is ours to change.
        switch (m_command) {
        case parallel_finished: {
            const auto* job = static_cast<const parallel_job_header*>(m_argument);
            if (job->worker_slot < 64)
                m_busy &= ~(uint64_t(1) << job->worker_slot);
            ++m_idle;
            ++finished;
            m_taken.release();
            break;
        }
        case parallel_split: {
            auto* job = static_cast<parallel_job_header*>(m_argument);
            if (start_on_free_slot(job)) {
                // The split-off job posts its own finish: 2 started jobs and 1 split make 3 to
                // await. m_taken is not released here, because the new job does that through
                // taken() once it has copied the description.
                ++expected;
            } else {
                // No worker after all: hand the work back undone by marking
                // it with the poster's own slot, so the poster runs it.
                job->frame = nullptr;
                m_taken.release();
            }
            break;
        }
        case parallel_run_here:
            if (m_run_here)
                m_run_here(m_run_here_context, m_argument);
            m_taken.release();
            break;
        default:
            m_taken.release();
            break;
        }
    }
    // No job may still be inside the lock when the pass moves on.
    std::lock_guard<std::mutex> guard(lock);
}

void parallel_section::post(uint32_t command, void* argument)
{
    std::lock_guard<std::mutex> guard(lock);
    post_locked(command, argument);
}

void parallel_section::post_locked(uint32_t command, void* argument)
{
    m_command = command;
    m_argument = argument;
    // Both fields must be set before this release wakes the dispatcher. Keeping the lock through
    // the wait stops a second poster from overwriting them.
    m_posted.release();
    m_taken.wait();
}

} // namespace sorbex
