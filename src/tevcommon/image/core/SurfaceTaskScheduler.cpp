/*
 * Keeps tasks in first-in, first-out order and hands them to the pool through dispatch, which is
 * called after each scheduling and each completion. A task's size counts in queuedMemory from
 * scheduling until it finishes or is dropped, and in runningMemory only while it runs. The waiting
 * list holds weak pointers, so a task that its owner lets go of before its turn is dropped; once
 * started, ScheduledRun keeps it alive.
 */
#include "image/core/SurfaceTaskScheduler.h"

#include <QRunnable>
#include <QThreadPool>

namespace Tev::Image::Core {

namespace {

using Queue = SurfaceTaskScheduler::Queue;

void dispatch(const std::shared_ptr<Queue>& queue);

class ScheduledRun : public QRunnable {
public:
    ScheduledRun(SurfaceTaskSPtr task, std::shared_ptr<Queue> queue)
        : m_task(std::move(task))
        , m_queue(std::move(queue))
    {
        setAutoDelete(true);
    }

    void run() override
    {
        // A task that throws counts as finished: its memory is given back and
        // the tasks behind it still start.
        Detail::runTaskGuarded(*m_task);
        std::lock_guard<std::mutex> lock(m_queue->mutex);
        // The counters balance only if memorySize() still returns what it returned when the task
        // was queued.
        const uint64_t size = static_cast<uint64_t>(m_task->memorySize());
        if (m_queue->runningCount != 0) {
            --m_queue->runningCount;
            m_queue->runningMemory -= size;
        }
        if (m_queue->queuedMemory >= size)
            m_queue->queuedMemory -= size;
        dispatch(m_queue);
    }

private:
    SurfaceTaskSPtr m_task;
    std::shared_ptr<Queue> m_queue;
};

// Starts at most one task; the queue's mutex is held.
void dispatch(const std::shared_ptr<Queue>& queue)
{
    while (!queue->waiting.empty()) {
        const Queue::Entry entry = queue->waiting.front();
        SurfaceTaskSPtr task = entry.task.lock();
        if (!task || task->isCanceled()) {
            queue->queuedMemory -= static_cast<uint64_t>(entry.size);
            queue->waiting.pop_front();
            continue;
        }
        const uint64_t current = static_cast<uint64_t>(task->memorySize());
        // The front task blocks those behind it, even smaller ones. With a limit of 100 and 60
        // running, a task of 50 waits; with nothing running, even one of 150 starts, as it would
        // otherwise wait forever.
        if (queue->runningCount != 0 && current + queue->runningMemory > queue->memoryLimit)
            return;
        queue->waiting.pop_front();
        ++queue->runningCount;
        queue->runningMemory += static_cast<uint64_t>(entry.size);
        QThreadPool::globalInstance()->start(new ScheduledRun(std::move(task), queue), 0);
        return;
    }
}

} // namespace

SurfaceTaskScheduler::SurfaceTaskScheduler()
    : m_queue(std::make_shared<Queue>())
{
}

// Tasks already started run on against the shared queue; its list is then empty, so their
// completion starts nothing more.
SurfaceTaskScheduler::~SurfaceTaskScheduler()
{
    std::lock_guard<std::mutex> lock(m_queue->mutex);
    for (const Queue::Entry& entry : m_queue->waiting)
        m_queue->queuedMemory -= static_cast<uint64_t>(entry.size);
    m_queue->waiting.clear();
}

void SurfaceTaskScheduler::schedule(const SurfaceTaskSPtr& task)
{
    if (!task)
        return;
    std::lock_guard<std::mutex> lock(m_queue->mutex);
    const int64_t size = task->memorySize();
    m_queue->waiting.push_back({task, size});
    m_queue->queuedMemory += static_cast<uint64_t>(size);
    // Test and store form one step only because the mutex is held.
    if (m_queue->queuedMemory > m_queue->peakMemory)
        m_queue->peakMemory = m_queue->queuedMemory.load();
    dispatch(m_queue);
}

uint64_t SurfaceTaskScheduler::peakMemory() const
{
    return m_queue->peakMemory;
}

uint64_t SurfaceTaskScheduler::memoryLimit() const
{
    return m_queue->memoryLimit;
}

uint64_t SurfaceTaskScheduler::queuedMemory() const
{
    return m_queue->queuedMemory;
}

void SurfaceTaskScheduler::setMemoryLimit(uint64_t bytes)
{
    m_queue->memoryLimit = bytes;
}

} // namespace Tev::Image::Core
