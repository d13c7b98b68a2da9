/*
 * Gives each member its own first-in, first-out queue and a free list of items to reuse. submit
 * queues an item at its home member and wakes it; workers drain their queue, signal member 0 and
 * sleep. Member 0 has no thread here: its queue runs when the rendering thread calls
 * help_and_wait, which returns once the pending counts read zero.
 */
#include "engine/threads/worker_pool.h"

#include "engine/threads/cpu_features.h"

#include <new>

namespace sorbex {

void worker_pool::start(unsigned count, const pool_allocator& allocator)
{
    // Must precede the new allocator, since the old items have to go back to the one they came
    // from.
    stop();
    if (count == 0)
        count = 1;
    if (count > max_members)
        count = max_members;
    m_allocator = allocator;
    for (unsigned i = 0; i < count; ++i)
        m_members[i].emplace(i);
    // All members exist and the count is set before the first thread starts, so a worker can reach
    // the others at once.
    m_count = count;
    for (unsigned i = 1; i < count; ++i) {
        pool_member& member = *m_members[i];
        member.member0_wake = &m_members[0]->wake;
        member.alive = true;
        member.thread = std::thread([this, &member] { worker_main(member); });
    }
    m_members[0]->alive = true;
}

void worker_pool::stop()
{
    if (m_count == 0)
        return;
    help_and_wait();
    // Workers signal member 0's semaphore as they end, so all are joined before the next loop
    // destroys any member.
    for (unsigned i = m_count; i-- > 0;)
        stop_member(*m_members[i]);
    for (unsigned i = 0; i < m_count; ++i)
        m_members[i].reset();
    m_count = 0;
}

void worker_pool::stop_member(pool_member& member)
{
    // Cleared before the wake: in the other order the worker could wake, still see itself alive
    // and sleep again, and the join would hang.
    member.alive = false;
    member.wake.release();
    if (member.thread.joinable())
        member.thread.join();
    pool_item* item = member.free_list;
    member.free_list = nullptr;
    while (item) {
        pool_item* next = item->next;
        item->~pool_item();
        m_allocator.release(m_allocator.owner, item);
        item = next;
    }
}

pool_item* worker_pool::get_item(unsigned memberIndex)
{
    if (memberIndex >= m_count)
        return nullptr;
    pool_member& member = *m_members[memberIndex];
    pool_item* item = nullptr;
    {
        std::lock_guard<std::mutex> guard(member.lock);
        item = member.free_list;
        if (item)
            member.free_list = item->next;
    }
    if (!item) {
        void* block = m_allocator.allocate(m_allocator.owner, sizeof(pool_item), alignof(pool_item));
        if (!block)
            return nullptr;
        item = new (block) pool_item();
    }
    *item = pool_item();
    // submit routes by this field. An item obtained here must be submitted, because until it has
    // run it is on no free list for stop to release.
    item->home = &member;
    return item;
}

void worker_pool::submit(pool_item* item)
{
    pool_member& member = *item->home;
    item->next = nullptr;
    // Counted before the item is queued, so help_and_wait cannot read zero for this member while
    // the item waits.
    member.pending.fetch_add(1);
    {
        std::lock_guard<std::mutex> guard(member.lock);
        if (member.queue_tail)
            member.queue_tail->next = item;
        else
            member.queue_head = item;
        member.queue_tail = item;
    }
    member.queued.fetch_add(1);
    member.wake.release();
}

void worker_pool::run_queue_until_empty(pool_member& member)
{
    for (;;) {
        pool_item* item = nullptr;
        {
            std::lock_guard<std::mutex> guard(member.lock);
            item = member.queue_head;
            if (item) {
                member.queue_head = item->next;
                if (!member.queue_head)
                    member.queue_tail = nullptr;
            }
        }
        if (!item)
            break;
        // Runs outside the lock, so a job may submit to its own member. The item can be reused as
        // soon as it is back on the free list.
        if (item->function)
            item->function(item);
        {
            std::lock_guard<std::mutex> guard(member.lock);
            item->next = member.free_list;
            member.free_list = item;
        }
        member.queued.fetch_sub(1);
        member.pending.fetch_sub(1);
    }
    // Comes after the pending count has dropped; signalled earlier, member 0 could reread a busy
    // count and sleep with no further wake to come.
    if (member.member0_wake)
        member.member0_wake->release();
}

void worker_pool::worker_main(pool_member& member)
{
    name_current_thread();
    scoped_fp_mode fpMode;
    while (member.alive) {
        run_queue_until_empty(member);
        if (!member.alive)
            break;
        // A submit that lands after the drain leaves the semaphore raised, so this returns at
        // once. Releases beyond its maximum are dropped harmlessly, as one wake drains the whole
        // queue.
        member.wake.wait();
    }
    // Work submitted while the member was stopping still runs.
    run_queue_until_empty(member);
}

// Must not be called from inside a job: that job's pending count drops only after it returns, so
// the wait would not end.
void worker_pool::help_and_wait()
{
    if (m_count == 0)
        return;
    pool_member& self = *m_members[0];
    for (;;) {
        run_queue_until_empty(self);
        bool busy = false;
        for (unsigned i = 0; i < m_count; ++i)
            if (m_members[i]->pending.load() != 0)
                busy = true;
        if (!busy)
            return;
        self.wake.wait();
    }
}

} // namespace sorbex
