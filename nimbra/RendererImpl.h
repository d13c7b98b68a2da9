// The working half of a renderer: the graph-state registry, the engine
// binding, the job list and the render loop that hands queued jobs to the
// binding one after another.
//
// Threads: the public operations are called from the host's threads; the job
// list, the flags and the loop's state are guarded by `m_mutex`, and the loop
// waits on `m_workAvailable` while callers wait on `m_loopIdle`. The registry
// is touched only by the thread that drives the renderer. The loop runs on a
// thread of the renderer, or on a host thread through
// RenderCallbacks::runRenderProcess.
#pragma once

#include "nimbra/EngineBinding.h"
#include "nimbra/GraphStateRegistry.h"
#include "nimbra/Memory.h"
#include "nimbra/RenderJob.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace Nimbra {

class GraphInstance;
class RenderCallbacks;

namespace Details {

class RendererImpl {
public:
    RendererImpl(const RenderOptions& options, void* engineModule);
    RendererImpl(const RendererImpl&) = delete;
    RendererImpl& operator=(const RendererImpl&) = delete;
    // Must not run on the render loop's thread.
    ~RendererImpl();

    bool push(GraphInstance* instance);
    std::uint32_t run(std::uint32_t flags, std::uintptr_t userData);
    bool cancel(std::uint32_t runUid);
    bool isPending(std::uint32_t runUid) const;
    void hold();
    void resume();
    void flush();
    bool setOptions(const RenderOptions& options);
    void setRenderCallbacks(RenderCallbacks* callbacks);
    bool switchEngine(void* engineModule);
    engine_version_record getEngineVersion() const;
    void restoreRenderStates();

    GraphStateRegistry& registry() { return m_registry; }
    std::uint32_t engineUid() const;

private:
    static void loopEntry(void* renderer);
    void renderLoop(bool ownThread);
    bool hasQueuedWork() const;
    bool isIdle() const;
    void startOrWakeLoop(std::unique_lock<std::mutex>& lock);
    void waitIdle(std::unique_lock<std::mutex>& lock);
    void retireFinishedJobs();
    void stopLoop(std::unique_lock<std::mutex>& lock);

    // First: built before and destroyed after everything else.
    GraphStateRegistry m_registry;
    RenderOptions m_options;
    EngineBindingPtr m_binding;
    // Every job from its creation until it is retired, oldest first.
    std::deque<RenderJobPtr, aligned_allocator<RenderJobPtr>> m_jobs;
    RenderJob* m_rendering = nullptr;
    RenderCallbacks* m_callbacks = nullptr;
    std::uint32_t m_jobCounter = 0;
    bool m_held = false;
    bool m_renderAgain = false;
    bool m_exitRequested = false;
    bool m_ownThreadRunning = false;
    int m_loopsActive = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_loopIdle;
    std::thread m_thread;
};

} // namespace Details

} // namespace Nimbra
