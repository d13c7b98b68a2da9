// The latest request of one client for surface work: starting a task cancels
// the one started before. Used from any thread (its mutex guards the fields).
#pragma once

#include "image/core/SurfaceTask.h"
#include "image/core/SurfaceTaskScheduler.h"

#include <mutex>

namespace Tev::Image::Core {

class SurfaceJob {
public:
    // Without a scheduler tasks go straight to Qt's global pool.
    explicit SurfaceJob(SurfaceTaskSchedulerSPtr scheduler = {});
    virtual ~SurfaceJob();
    SurfaceJob(const SurfaceJob&) = delete;
    SurfaceJob& operator=(const SurfaceJob&) = delete;

    void start(const SurfaceTaskSPtr& task);
    void cancel();
    // Forgets the current task without cancelling it.
    virtual void detachTask();

    SurfaceTaskSPtr currentTask() const;

private:
    mutable std::mutex m_mutex; // not recursive; taken before the scheduler's queue mutex
    SurfaceTaskSchedulerSPtr m_scheduler;
    SurfaceTaskSPtr m_currentTask;
};

} // namespace Tev::Image::Core
