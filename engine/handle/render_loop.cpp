#include "engine/handle/render_loop.h"

#include "engine/handle/command_queue.h"
#include "engine/schedule/memory_budget.h"
#include "engine/schedule/node_scheduler.h"
#include "engine/threads/cpu_features.h"
#include "engine/gl/host_gl_errors.h"
#include "engine/gl/texture_pool.h"

#include <cstring>

namespace sorbex {

namespace {

void call_job_done(engine_handle& h, void* userData)
{
    if (auto done = reinterpret_cast<sorbex_job_done_callback>(h.context->callbacks[4]))
        done(&h, userData);
}

void apply_input_job(engine_handle& h, render_job& job, bool& hintValuesCopied)
{
    if (job.flags & job_hint) {
        if (!hintValuesCopied)
            std::memcpy(h.render_values, h.pushed_values, size_t(h.binary.value_slots) * 4);
        hintValuesCopied = true;
        return;
    }
    for (uint32_t c = 0; c < job.change_count; ++c) {
        const input_change& change = job.changes[c];
        for (uint32_t w = 0; w < change.word_count; ++w)
            if (change.value_slot + w < h.binary.value_slots)
                h.pushed_values[change.value_slot + w] = change.values[w];
        h.input_user[change.input] = change.user_data;
        h.input_pixels[change.input] = change.image_pixels ? 1 : 0;
    }
    // Results computed from the old values are stale.
    for (uint32_t n = job.needed_low; n <= job.needed_high && n < h.binary.node_count; ++n)
        if (test_bit(job.needed, n) && h.nodes[n].result)
            release_result(h, n);
}

void install_delayed_switch_locked(engine_handle& h)
{
    if (h.pending_delay == 0.0f)
        return;
    const float elapsed =
        std::chrono::duration<float>(std::chrono::steady_clock::now() - h.pending_stamp).count();
    if ((h.state_bits & state_running) && elapsed < h.pending_delay)
        return;
    install_settings_locked(h, h.pending_settings);
    h.pending_delay = 0.0f;
    if (h.pending_waiter && h.pending_wait == wait_delayed_switch) {
        h.pending_wait = wait_none;
        h.done.release();
    }
    h.pending_waiter = false;
}

// The host's slot 7 brackets the loop on the handle's own thread, so that
// it can make its OpenGL context current there before the first GL call and
// release it after the last. The slot is read once so that the two calls
// always pair up.
void thread_entry(engine_handle* h)
{
    name_current_thread();
    const auto bracket = reinterpret_cast<sorbex_thread_callback>(h->context->callbacks[7]);
    if (bracket)
        bracket(h, 1);
    render_loop(*h);
    if (bracket)
        bracket(h, 0);
    // Only the stop this thread executed: a stop queued for the next thread
    // (pushed while that one is being started) waits for it instead.
    std::lock_guard<std::mutex> guard(h->queue_lock);
    if (h->stop_waiter_after_thread) {
        h->stop_waiter_after_thread = false;
        h->pending_wait = wait_none;
        h->done.release();
    }
}

} // namespace

uint32_t render_loop(engine_handle& h)
{
    scoped_fp_mode fpMode;
    // Errors the host left on its context are its own: kept out of the
    // engine's checks and back in place when the loop returns.
    host_gl_errors hostErrors;
    bool hintValuesCopied = false;
    bool budgetsChanged = false;
    {
        std::lock_guard<std::mutex> guard(h.queue_lock);
        h.settings_changed = true;
    }
    for (;;) {
        std::unique_lock<std::mutex> lock(h.queue_lock);
        if (!(h.jobs_head && (h.jobs_head->flags & job_hint)))
            process_commands_locked(h);

        if (!h.jobs_head) {
            // A thread that stays alive sleeps until a command arrives; it
            // keeps sleeping through commands that bring no work (a switch,
            // a label) and ends only when stopped.
            while (!h.jobs_head && (h.state_bits & state_stay_alive) && (h.state_bits & state_running)) {
                h.state_bits |= state_idle;
                h.wake.wait(lock);
                h.state_bits &= ~state_idle;
                process_commands_locked(h);
                install_delayed_switch_locked(h);
            }
            if (!h.jobs_head)
                h.state_bits = 0;
        }

        install_delayed_switch_locked(h);

        if ((h.state_bits & state_running) && h.settings_changed) {
            if (h.current_settings.paused == 1) {
                h.state_bits |= state_paused;
                if (h.state_bits & state_own_thread) {
                    h.wake.wait(lock);
                    h.state_bits &= ~state_paused;
                    continue;
                }
                h.state_bits &= ~state_running;
            } else {
                h.settings_changed = false;
                budgetsChanged = true;
            }
        }

        const uint32_t bits = h.state_bits;
        lock.unlock();
        if (!(bits & state_running))
            return 0;

        // The context's lock is never taken with the queue lock held.
        std::lock_guard<std::recursive_mutex> rendering(h.context->render_lock);
        if (h.context->gl.render.textures)
            hostErrors.take();
        if (budgetsChanged) {
            budgetsChanged = false;
            check_budget(h, 0, 0);
            check_budget(h, 1, 0);
        }

        render_job* job = h.jobs_head;
        if (job->flags & job_input) {
            apply_input_job(h, *job, hintValuesCopied);
            for (uint32_t c = 0; c < job->change_count; ++c)
                call_job_done(h, job->changes[c].user_data);
        } else if (job->flags & job_hint) {
            call_job_done(h, job->user_data);
        } else {
            h.render_max_log2_width = h.max_log2_width;
            h.render_max_log2_height = h.max_log2_height;
            if (auto progress = reinterpret_cast<sorbex_progress_callback>(h.context->callbacks[0]))
                progress(&h, job->current_node - job->needed_low, job->needed_high - job->needed_low);
            // New textures and vertex buffers of this step count against
            // this handle's budget.
            texture_pool* pool = h.context->gl.render.textures;
            vertex_buffer_pool& vertices = h.context->gl.vertex_buffers;
            if (pool) {
                pool->before_allocation = budget_before_allocation;
                pool->allocation_owner = &h;
            }
            vertices.before_allocation = budget_before_allocation;
            vertices.allocation_owner = &h;
            const bool finished = h.context->evaluation_step ? h.context->evaluation_step(&h, job) : true;
            if (pool) {
                pool->before_allocation = nullptr;
                pool->allocation_owner = nullptr;
            }
            vertices.before_allocation = nullptr;
            vertices.allocation_owner = nullptr;
            if (!finished)
                continue;
            call_job_done(h, job->user_data);
        }
        lock.lock();
        unlink_job(h, job);
        release_job(h, job);
    }
}

uint32_t handle_start(engine_handle& h, uint32_t flags)
{
    std::unique_lock<std::mutex> lock(h.queue_lock);
    if (h.state_bits & state_running)
        return SORBEX_HANDLE_RUNNING;
    const bool ownThread = (flags & SORBEX_START_OWN_THREAD) != 0;
    h.state_bits = state_running;
    if (ownThread) {
        h.state_bits |= state_own_thread;
        if (flags & SORBEX_START_STAY_ALIVE)
            h.state_bits |= state_stay_alive;
        // The previous thread must have left (and its host bracket released
        // the host's GL context) before the next one enters; it takes no
        // lock of ours after its loop but the queue lock, so that is let go
        // while joining.
        std::thread previous = std::move(h.thread);
        if (previous.joinable()) {
            lock.unlock();
            previous.join();
            lock.lock();
        }
        h.thread = std::thread(thread_entry, &h);
        return SORBEX_OK;
    }
    lock.unlock();
    return render_loop(h);
}

} // namespace sorbex
