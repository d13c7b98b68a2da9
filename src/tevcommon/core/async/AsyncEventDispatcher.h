// The process-wide home of asynchronous chains: one thread with an event loop
// that runs the future watchers, and a pool of at most 8 threads for the steps.
#pragma once

#include <QObject>

#include <memory>

class QThread;
class QThreadPool;

namespace Tev::CrucBase {

class AsyncEventDispatcher_ : public QObject {
    Q_OBJECT
public:
    AsyncEventDispatcher_();
    // Waits for every pool task, then ends the thread.
    ~AsyncEventDispatcher_() override;

    QThreadPool* threadPool() const;
    QThread* dispatchThread() const;

    static constexpr int maximumThreadCount = 8;

private:
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QThreadPool> m_pool;
};

} // namespace Tev::CrucBase

namespace Tev::Async {

// The dispatcher that chains use; set by start-up, cleared at shutdown.
Tev::CrucBase::AsyncEventDispatcher_* dispatcher();
void setDispatcher(Tev::CrucBase::AsyncEventDispatcher_* dispatcher);

} // namespace Tev::Async
