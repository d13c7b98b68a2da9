// A unit of surface work run on a pool thread; it announces its memory need
// and stops when asked through its atomic `canceled` flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace Tev::Image::Core {

class SurfaceTask {
public:
    SurfaceTask() = default;
    virtual ~SurfaceTask();
    SurfaceTask(const SurfaceTask&) = delete;
    SurfaceTask& operator=(const SurfaceTask&) = delete;

    // Bytes the task will need while it runs.
    virtual int64_t memorySize() const = 0;
    // Runs on a pool thread; tests `isCanceled` itself.
    virtual void run() = 0;

    // Set by any thread, read by the task and the scheduler; never reset.
    void cancel() { m_canceled.exchange(true); }
    bool isCanceled() const { return m_canceled.load(); }

private:
    std::atomic<bool> m_canceled{false};
};

using SurfaceTaskSPtr = std::shared_ptr<SurfaceTask>;

namespace Detail {
// Runs a task and keeps an exception from leaving it: the failure is logged.
// Returns false when the task failed.
bool runTaskGuarded(SurfaceTask& task);
} // namespace Detail

} // namespace Tev::Image::Core
