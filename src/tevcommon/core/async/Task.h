// The copyable handle of a started asynchronous operation: its shared
// cancellation token, its future, whether destroying the handle waits for the
// work, and an id from the process-wide operation counter. Copies share the
// token and the future (and keep the id), so several requesters of one merged
// operation hold the same handle. A handle is used by one thread at a time.
#pragma once

#include "core/async/AsyncOperation.h"

#include <QCoreApplication>
#include <QFuture>
#include <QMetaType>
#include <QThread>

#include <memory>

namespace Tev::Async {

template <class T>
class Task {
public:
    // A handle over an empty (cancelled) future with a new token and a new id.
    Task()
        : m_controller(std::make_shared<AsyncController>()), m_id(Private::nextOperationId())
    {
    }
    Task(std::shared_ptr<AsyncController> controller, const QFuture<T>& future, bool waitOnDestruction = false)
        : m_controller(std::move(controller))
        , m_future(future)
        , m_waitOnDestruction(waitOnDestruction)
        , m_id(Private::nextOperationId())
    {
    }
    Task(const Task&) = default;
    Task& operator=(const Task&) = default;
    ~Task()
    {
        if (!m_waitOnDestruction)
            return;
        QCoreApplication* app = QCoreApplication::instance();
        if (app && QThread::currentThread() == app->thread()) {
            // Keep the user interface alive while the work finishes.
            while (m_future.isRunning())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        } else {
            m_future.waitForFinished();
        }
    }

    const std::shared_ptr<AsyncController>& controller() const { return m_controller; }
    const QFuture<T>& future() const { return m_future; }
    void setFuture(const QFuture<T>& future) { m_future = future; }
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

Q_DECLARE_METATYPE(Tev::Async::Task<void>)
