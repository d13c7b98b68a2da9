/*
 * Lets one thread cancel or hold an operation that others run or wait for. Two locks divide the
 * work: m_stepMutex keeps a step and a cancellation apart, while the state's mutex guards the
 * wakeup of waiters.
 */
#include "core/async/AsyncOperation.h"

namespace Tev::Async {

void AsyncController::cancel()
{
    {
        // Waits for a running step to end, so once cancel() returns no further step starts through
        // runUnlessCanceled. A step must therefore not cancel its own controller.
        std::lock_guard<std::mutex> step(m_stepMutex);
        m_state.canceled.store(true);
    }
    // Takes the state's mutex itself, so it has to run before that mutex is locked below.
    releaseHold();
    // Waiters that were not held still need to see the flag.
    std::lock_guard<std::mutex> lock(m_state.mutex);
    m_state.condition.notify_all();
}

bool AsyncController::isCanceled() const
{
    return m_state.canceled.load();
}

bool AsyncController::runUnlessCanceled(const std::function<void()>& step)
{
    std::lock_guard<std::mutex> lock(m_stepMutex);
    if (m_state.canceled.load())
        return false;
    step();
    return true;
}

void AsyncController::waitForResult()
{
    {
        std::unique_lock<std::mutex> lock(m_state.mutex);
        // Waits only while a hold is set; without one it passes at once, whether or not a result
        // exists.
        m_state.condition.wait(lock, [this] { return !m_state.held.load(); });
    }
    if (m_state.canceled.load())
        throw AsyncOperationCanceledException();
}

bool AsyncController::hold()
{
    if (m_state.canceled.load())
        return true;
    // Returns the previous value: false for the call that sets the hold, true if one was already
    // set.
    return m_state.held.exchange(true);
}

void AsyncController::releaseHold()
{
    std::lock_guard<std::mutex> lock(m_state.mutex);
    if (m_state.held.exchange(false))
        m_state.condition.notify_all();
}

void cancel(AsyncController& controller)
{
    controller.cancel();
}

bool isCanceled(const AsyncController& controller)
{
    return controller.isCanceled();
}

void waitForResult(AsyncController& controller)
{
    controller.waitForResult();
}

namespace Private {

int nextOperationId()
{
    // Handles are created on the main thread only; an atomic costs nothing here.
    static std::atomic<int> counter{0};
    // Increments first, so the first id is 1.
    return ++counter;
}

} // namespace Private

} // namespace Tev::Async
