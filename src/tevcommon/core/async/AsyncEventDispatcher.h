// The process-wide home of asynchronous chains: one thread with an event loop
// that runs the future watchers, and a pool of at most 8 threads for the steps.
//
// A chain goes back and forth between the two as many times as it has steps,
// and each step it starts on the dispatch thread looks the process's
// dispatcher up: a dispatcher is let go of (cleared as the process's, or
// destroyed) only once its chains are quiet, or their next steps would find
// none.
#pragma once

#include <QObject>

#include <atomic>
#include <memory>

class QThread;
class QThreadPool;

namespace Tev::CrucBase {

class AsyncEventDispatcher_ : public QObject {
    Q_OBJECT
public:
    AsyncEventDispatcher_();
    // Waits until its chains are quiet, leaves the process without a
    // dispatcher when it was the process's, then ends the thread.
    ~AsyncEventDispatcher_() override;

    QThreadPool* threadPool() const;
    QThread* dispatchThread() const;

    // Returns once the pool is idle and the dispatch thread has run every
    // step posted to it without starting another, or after 30 s of steps
    // that go on starting others (a warning says so). Steps of chains whose
    // sources other threads finish later are not waited for. Not on the
    // dispatch thread, where it returns at once.
    void waitForQuiet();
    // The steps the dispatch thread has run, counted by the watchers.
    void countStep() { m_steps.fetch_add(1, std::memory_order_relaxed); }
    quint64 stepsRun() const { return m_steps.load(std::memory_order_relaxed); }

    static constexpr int maximumThreadCount = 8;

private:
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QThreadPool> m_pool;
    std::atomic<quint64> m_steps{0};
};

} // namespace Tev::CrucBase

namespace Tev::Async {

// The dispatcher that chains use; set by start-up, cleared at shutdown. The
// one it replaces is first waited for until its chains are quiet.
Tev::CrucBase::AsyncEventDispatcher_* dispatcher();
void setDispatcher(Tev::CrucBase::AsyncEventDispatcher_* dispatcher);

} // namespace Tev::Async
