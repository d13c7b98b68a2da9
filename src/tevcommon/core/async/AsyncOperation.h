// The cancellation token of an asynchronous operation, shared by its handle and
// its work (every operation is thread-safe), and the handle that starts it.
#pragma once

#include "core/Exception.h"

#include <QCoreApplication>
#include <QFuture>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace Tev::Async {

struct SharedState {
    std::atomic<bool> held{false};
    std::atomic<bool> canceled{false};
    std::mutex mutex; // guards the waits on condition
    std::condition_variable condition;
};

class AsyncController {
public:
    AsyncController() = default;
    AsyncController(const AsyncController&) = delete;
    AsyncController& operator=(const AsyncController&) = delete;

    void cancel();
    bool isCanceled() const;
    // Runs `step` unless the operation was cancelled, never at the same time
    // as cancel(): once cancel() has returned no step starts, and every step
    // that started before it has ended. For the short step that makes work
    // visible (a file renamed into place); the step must not cancel.
    bool runUnlessCanceled(const std::function<void()>& step);
    // The checkpoint between steps of the work: waits while held, then throws
    // AsyncOperationCanceledException when the operation was cancelled.
    void waitForResult();
    // True when cancelled, else holds and tells whether it was already held.
    bool hold();
    void releaseHold();

private:
    SharedState m_state;
    std::mutex m_stepMutex; // held by cancel() and by a step of runUnlessCanceled
};

void cancel(AsyncController& controller);
bool isCanceled(const AsyncController& controller);
void waitForResult(AsyncController& controller);

namespace Private {
int nextOperationId();
}

// Handle of a started operation; created on the main thread.
template <class T>
class AsyncOperation {
public:
    using StartFunction = std::function<QFuture<T>(std::shared_ptr<AsyncController>)>;

    explicit AsyncOperation(const StartFunction& start)
        : m_controller(std::make_shared<AsyncController>()), m_id(Private::nextOperationId())
    {
        m_future = start(m_controller);
    }
    AsyncOperation(std::shared_ptr<AsyncController> controller, const QFuture<T>& future)
        : m_controller(std::move(controller)), m_future(future), m_id(Private::nextOperationId())
    {
    }
    ~AsyncOperation()
    {
        if (m_waitOnDestruction) {
            QCoreApplication* app = QCoreApplication::instance();
            if (app && QThread::currentThread() == app->thread()) {
                // Keep the user interface alive while the work finishes.
                while (m_future.isRunning())
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            } else {
                m_future.waitForFinished();
            }
        }
    }
    AsyncOperation(const AsyncOperation&) = delete;
    AsyncOperation& operator=(const AsyncOperation&) = delete;

    const std::shared_ptr<AsyncController>& controller() const { return m_controller; }
    const QFuture<T>& future() const { return m_future; }
    int id() const { return m_id; }
    bool waitOnDestruction() const { return m_waitOnDestruction; }
    void setWaitOnDestruction(bool wait) { m_waitOnDestruction = wait; }
    void cancel() { m_controller->cancel(); }

private:
    std::shared_ptr<AsyncController> m_controller;
    QFuture<T> m_future;
    bool m_waitOnDestruction = false;
    int m_id = 0;
};

} // namespace Tev::Async
