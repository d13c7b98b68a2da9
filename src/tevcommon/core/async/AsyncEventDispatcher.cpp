#include "core/async/AsyncEventDispatcher.h"

#include <QThread>
#include <QThreadPool>

#include <atomic>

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

} // namespace Tev::CrucBase

namespace Tev::Async {

namespace {
std::atomic<Tev::CrucBase::AsyncEventDispatcher_*> processDispatcher{nullptr};
}

Tev::CrucBase::AsyncEventDispatcher_* dispatcher()
{
    return processDispatcher.load();
}

void setDispatcher(Tev::CrucBase::AsyncEventDispatcher_* dispatcher)
{
    processDispatcher.store(dispatcher);
}

} // namespace Tev::Async
