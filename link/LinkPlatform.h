// The thin layer through which the library reaches the operating system's
// threads, locks and condition variables (POSIX threads).
#pragma once

#include <cstdint>
#include <pthread.h>

namespace SorbexLink {

struct Thread {
    pthread_t handle{};
    bool running = false;
};

using ThreadMain = void* (*)(void*);

// 0 when the thread runs, 1 when it could not be created.
int createThread(Thread* thread, ThreadMain main, void* argument);
void joinThread(Thread* thread);

// Locks and conditions live in static storage and are never destroyed: a
// process that exits without shutdown still has workers waiting on them.
class Lock {
public:
    Lock() = default;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    void lock() { pthread_mutex_lock(&m_mutex); }
    void unlock() { pthread_mutex_unlock(&m_mutex); }
    pthread_mutex_t* native() { return &m_mutex; }

private:
    pthread_mutex_t m_mutex = PTHREAD_MUTEX_INITIALIZER;
};

class LockGuard {
public:
    explicit LockGuard(Lock& lock) : m_lock(lock) { m_lock.lock(); }
    ~LockGuard() { m_lock.unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    Lock& m_lock;
};

class Condition {
public:
    Condition() = default;
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    void wakeOne() { pthread_cond_signal(&m_condition); }
    void wakeAll() { pthread_cond_broadcast(&m_condition); }
    // The caller holds `lock`.
    void sleep(Lock& lock) { pthread_cond_wait(&m_condition, lock.native()); }

private:
    pthread_cond_t m_condition = PTHREAD_COND_INITIALIZER;
};

void sleepMilliseconds(int milliseconds);
// A clock that never jumps, for time limits.
std::int64_t monotonicMilliseconds();

} // namespace SorbexLink
