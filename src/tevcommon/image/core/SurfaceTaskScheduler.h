// Starts queued surface tasks in order on Qt's global pool while the memory
// they announce stays within a budget. Used from any thread: the queue's mutex
// guards the waiting list and the counters.
#pragma once

#include "image/core/SurfaceTask.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace Tev::Image::Core {

class SurfaceTaskScheduler {
public:
    SurfaceTaskScheduler();
    ~SurfaceTaskScheduler();
    SurfaceTaskScheduler(const SurfaceTaskScheduler&) = delete;
    SurfaceTaskScheduler& operator=(const SurfaceTaskScheduler&) = delete;

    void schedule(const SurfaceTaskSPtr& task);

    uint64_t peakMemory() const;
    uint64_t memoryLimit() const;
    uint64_t queuedMemory() const;
    // Takes effect at the next scheduling or completion.
    void setMemoryLimit(uint64_t bytes);

    // Running tasks hold the queue too, so it outlives the scheduler.
    struct Queue {
        struct Entry {
            std::weak_ptr<SurfaceTask> task;
            int64_t size;
        };
        std::mutex mutex; // not recursive; guards the list and the counters
        std::deque<Entry> waiting;
        // Atomic so the unlocked readers above see whole values.
        std::atomic<uint64_t> memoryLimit{UINT64_MAX};
        uint32_t runningCount = 0;
        uint64_t runningMemory = 0;
        std::atomic<uint64_t> queuedMemory{0};
        std::atomic<uint64_t> peakMemory{0};
    };

private:
    std::shared_ptr<Queue> m_queue;
};

using SurfaceTaskSchedulerSPtr = std::shared_ptr<SurfaceTaskScheduler>;

} // namespace Tev::Image::Core
