/*
 * Keeps one current task per job and hands each new one to the scheduler, or wraps it in a
 * DirectRun for Qt's global pool when there is no scheduler. start() replaces the previous task
 * under the mutex, and a null task only cancels; cancel() finishes through the virtual
 * detachTask().
 */
#include "image/core/SurfaceJob.h"

#include <QRunnable>
#include <QThreadPool>

namespace Tev::Image::Core {

namespace {

class DirectRun : public QRunnable {
public:
    explicit DirectRun(SurfaceTaskSPtr task)
        : m_task(std::move(task))
    {
        setAutoDelete(true);
    }

    void run() override { Detail::runTaskGuarded(*m_task); }

private:
    SurfaceTaskSPtr m_task;
};

} // namespace

SurfaceJob::SurfaceJob(SurfaceTaskSchedulerSPtr scheduler)
    : m_scheduler(std::move(scheduler))
{
}

SurfaceJob::~SurfaceJob()
{
    if (m_currentTask)
        m_currentTask->cancel();
    m_currentTask.reset();
    m_scheduler.reset();
}

void SurfaceJob::start(const SurfaceTaskSPtr& task)
{
    // Held across the old task's cancel() and schedule(), so neither may call back into this job
    // on the same thread.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_currentTask)
        m_currentTask->cancel();
    m_currentTask = task;
    if (!task)
        return;
    if (m_scheduler)
        m_scheduler->schedule(task);
    else
        QThreadPool::globalInstance()->start(new DirectRun(task), 0);
}

void SurfaceJob::cancel()
{
    {
        // This scope must end before detachTask(), which locks the same mutex and would otherwise
        // deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_currentTask) {
            m_currentTask->cancel();
            m_currentTask.reset();
        }
    }
    detachTask();
}

void SurfaceJob::detachTask()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_currentTask.reset();
}

SurfaceTaskSPtr SurfaceJob::currentTask() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_currentTask;
}

} // namespace Tev::Image::Core
