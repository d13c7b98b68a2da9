#include "core/async/AsyncEventDispatcher.h"

#include "core/BaseLogger.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>

namespace Tev::Async {
namespace {
std::atomic<Tev::CrucBase::AsyncEventDispatcher_*> processDispatcher{nullptr};
}
} // namespace Tev::Async

namespace Tev::CrucBase {

AsyncEventDispatcher_::AsyncEventDispatcher_()
    : m_thread(std::make_unique<QThread>()), m_pool(std::make_unique<QThreadPool>())
{
    m_pool->setMaxThreadCount(maximumThreadCount);
    m_thread->setObjectName(QStringLiteral("AsyncDispatch"));
    m_thread->start(QThread::InheritPriority);
    m_thread->setPriority(QThread::TimeCriticalPriority);
    moveToThread(m_thread.get());
}

AsyncEventDispatcher_::~AsyncEventDispatcher_()
{
    waitForQuiet();
    AsyncEventDispatcher_* self = this;
    Tev::Async::processDispatcher.compare_exchange_strong(self, nullptr);
    m_pool->waitForDone(-1);
    m_thread->exit(0);
    m_thread->wait();
    m_pool.reset();
    m_thread.reset();
}

QThreadPool* AsyncEventDispatcher_::threadPool() const
{
    return m_pool.get();
}

QThread* AsyncEventDispatcher_::dispatchThread() const
{
    return m_thread.get();
}

void AsyncEventDispatcher_::waitForQuiet()
{
    if (QThread::currentThread() == m_thread.get() || !m_thread->isRunning())
        return;
    QDeadlineTimer deadline(30000);
    for (;;) {
        m_pool->waitForDone(int(std::max<qint64>(deadline.remainingTime(), 0)));
        // A step that ended before the count was read has either left a
        // pool task running (the pool is busy) or posted what follows it
        // before the call below; one still running ends after the read and
        // changes the count.
        const quint64 before = stepsRun();
        const bool idle = m_pool->waitForDone(0);
        // Runs after every event posted to the dispatch thread so far: the
        // steps of the pool tasks that have ended, and those they led to.
        QMetaObject::invokeMethod(this, [] {}, Qt::BlockingQueuedConnection);
        if (idle && stepsRun() == before && m_pool->waitForDone(0))
            return;
        if (deadline.hasExpired()) {
            Tev::CrucBase::baseLogger().warning("AsyncEventDispatcher_")
                << "Tev::CrucBase::AsyncEventDispatcher_::waitForQuiet(): chains still start steps after 30 s; going on without them";
            return;
        }
    }
}

} // namespace Tev::CrucBase

namespace Tev::Async {

Tev::CrucBase::AsyncEventDispatcher_* dispatcher()
{
    return processDispatcher.load();
}

void setDispatcher(Tev::CrucBase::AsyncEventDispatcher_* dispatcher)
{
    // A destroyed dispatcher has already left: the current one is alive.
    if (Tev::CrucBase::AsyncEventDispatcher_* previous = processDispatcher.load(); previous && previous != dispatcher)
        previous->waitForQuiet();
    processDispatcher.store(dispatcher);
}

} // namespace Tev::Async
