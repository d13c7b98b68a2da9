// The engine context's pool of worker threads: member 0 is whichever thread
// renders, members 1 and above own a thread each. Any thread may submit work
// to any member; only member 0 waits for the others.
#pragma once

#include "engine/threads/sync_primitives.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

namespace sorbex {

struct pool_member;

// One piece of work, recycled through its home member's free list.
struct alignas(16) pool_item {
    pool_item* next = nullptr;
    void (*function)(pool_item* item) = nullptr;
    void* argument = nullptr;
    void* work = nullptr;
    pool_member* home = nullptr;
};

struct pool_allocator {
    void* (*allocate)(void* owner, size_t size, size_t alignment) = nullptr;
    void (*release)(void* owner, void* block) = nullptr;
    void* owner = nullptr;
};

// Used from every pool thread: the queue and free list are guarded by `lock`,
// the counts are atomic.
struct pool_member {
    explicit pool_member(unsigned memberIndex) : index(memberIndex) {}

    std::mutex lock; // guards queue_head, queue_tail and free_list
    pool_item* queue_head = nullptr;
    pool_item* queue_tail = nullptr;
    pool_item* free_list = nullptr;
    std::atomic<int> queued{0};
    std::atomic<int> pending{0};
    standalone_semaphore wake{64};
    std::thread thread;
    std::atomic<bool> alive{false};
    unsigned index;
    standalone_semaphore* member0_wake = nullptr;
};

class worker_pool {
public:
    static constexpr unsigned max_members = 33;

    worker_pool() = default;
    ~worker_pool() { stop(); }
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;

    // Creates members 0 to count-1 (count at least 1); members 1 and above
    // get a thread running the worker loop.
    void start(unsigned count, const pool_allocator& allocator);
    // Lets queued work finish, then stops and joins every worker thread and
    // releases every job item. Safe to call on a stopped pool.
    void stop();
    bool started() const { return m_count > 0; }
    unsigned size() const { return m_count; }

    // A cleared job item homed at `member` (taken from its free list or newly
    // allocated); null when the allocator fails or the member does not exist.
    pool_item* get_item(unsigned member);
    void submit(pool_item* item);
    // Member 0's share: runs its own queue, then waits until no member has
    // pending work.
    void help_and_wait();

private:
    void run_queue_until_empty(pool_member& member);
    void worker_main(pool_member& member);
    void stop_member(pool_member& member);

    std::optional<pool_member> m_members[max_members];
    unsigned m_count = 0;
    pool_allocator m_allocator;
};

} // namespace sorbex
