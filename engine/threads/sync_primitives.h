// A counting semaphore with a maximum count whose waits release a caller's
// lock atomically; the lock that guards the count is the caller's (each user
// documents which one), so waiting and releasing never race.
#pragma once

#include <condition_variable>
#include <mutex>

namespace sorbex {

class bounded_semaphore {
public:
    explicit bounded_semaphore(int maximum) : m_maximum(maximum) {}

    // Both calls require `lock` (the guarding mutex) to be held.
    void release()
    {
        if (m_count < m_maximum)
            ++m_count;
        m_condition.notify_one();
    }
    void wait(std::unique_lock<std::mutex>& lock)
    {
        m_condition.wait(lock, [this] { return m_count > 0; });
        --m_count;
    }
    int count() const { return m_count; }

private:
    std::condition_variable m_condition;
    int m_count = 0;
    int m_maximum;
};

// The same with its own lock, for waits that need no outer lock.
class standalone_semaphore {
public:
    explicit standalone_semaphore(int maximum) : m_semaphore(maximum) {}
    void release()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_semaphore.release();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_semaphore.wait(lock);
    }

private:
    std::mutex m_mutex; // guards the semaphore's count
    bounded_semaphore m_semaphore;
};

} // namespace sorbex
