// The working half of a renderer: the graph states of the instances pushed to
// it, the engine binding, the jobs from their creation until they retire, the
// list of queued jobs and the worker that links, pushes and renders them.
//
// Threads: the public operations are called from one owner thread. The
// worker (a thread of the renderer, or a host thread through
// RenderCallbacks::runRenderProcess) runs renderLoop and processJobs without
// the lock; `m_mutex` guards the worker's state changes, the waits, and the
// publication of the list head. The renderer's mutex is taken before the
// engine binding's, never the other way round. A shutdown whose worker does
// not come back from the engine leaves the impl to that worker, which from
// then on owns it alone; one that ends while the host still holds passes of
// the loop leaves it to the last of them.
#pragma once

#include "nimbra/rendering/Engine.h"
#include "nimbra/linking/GraphStateRegistry.h"
#include "nimbra/Memory.h"
#include "nimbra/rendering/RenderJob.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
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
    // Only after shutDown came back Ended.
    ~RendererImpl();

    // Cancels everything and ends the worker within `bound`. Ended: the
    // worker ended and the impl may be destroyed. LeftToPasses: the worker
    // ended and released the engine, but the host still holds passes of the
    // loop it has not begun; the impl is left to them and the last one
    // destroys it (a host that never runs them leaves it). LeftToWorker: the
    // worker did not come back from the engine; the impl is then left to it,
    // its queued jobs dropped and the host's callbacks no longer called
    // (logged once); the worker destroys it when it comes back (a host's loop
    // once it has run every pass it was handed), and the engine module must
    // stay loaded until then, so for the rest of the process. The last call
    // the owner makes either way; must not run on the worker.
    enum class End { Ended, LeftToPasses, LeftToWorker };
    End shutDown(std::chrono::milliseconds bound);

    bool push(GraphInstance* instance);
    std::uint32_t run(std::uint32_t flags, std::uintptr_t userData);
    bool cancel(std::uint32_t runUid);
    void pause();
    void resume();
    void wait();
    bool isPending(std::uint32_t runUid) const;
    bool setOptions(const RenderOptions& options);
    void setRenderCallbacks(RenderCallbacks* callbacks);
    engine_version_record getEngineVersion() const;
    // Waits for the queued jobs and the worker's end, then rebinds the
    // engine (Refused: the module was refused, the table kept). LeftToWorker
    // when the worker showed no sign of life for shutdownBound(): the impl is
    // then left to it as by a shutDown that gives up (told once), and the
    // owner must go on without it, keeping the engine module loaded.
    enum class Switch { Done, Refused, LeftToWorker };
    Switch switchEngine(void* engineModule);
    const RenderOptions& options() const { return m_options; }
    RenderCallbacks* callbacks() const { return m_callbacks; }
    void restoreRenderStates();

    GraphStateRegistry& registry() { return m_registry; }
    std::uint32_t engineUid() const { return m_engine.uid(); }
    Engine& engine() { return m_engine; }

    // The loop a host runs when it took it through runRenderProcess.
    static void loopOnce(void* renderer);

    // How long the engine may hold a job without any report before the
    // loop ends it; a wait for the worker gives up after twice as long
    // without a report or a pass of the worker. Process-wide; tests shorten
    // it.
    static std::chrono::milliseconds noProgressBound();
    static void setNoProgressBound(std::chrono::milliseconds bound);
    // How long a shutdown waits for the worker: ShutdownBound, or twice the
    // no-progress bound when that is shorter (a test's).
    static constexpr std::chrono::milliseconds ShutdownBound{10000};
    static std::chrono::milliseconds shutdownBound();
    // Renderers left to a worker that has not destroyed them yet, process-wide.
    static std::size_t orphanedCount();

private:
    struct PassResult {
        RenderJob* newHead;
        RenderJob* lastRetired;
    };

    RenderJob* createJob();
    void retireFinishedJobs();
    void startWorker();
    // False when the worker has not ended by `deadline`.
    bool stopWorker(std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());
    // After twice the bound without a report of the engine or a pass of the
    // worker, asks the worker to end every job; with `mayLeave`, gives up
    // after as long again (the jobs left in the list);
    // otherwise waits on until the worker is idle, since the caller is
    // about to take away what the worker uses, or until `deadline`. False
    // when it gave up.
    bool waitIdle(bool mayLeave,
                  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());
    // Leaves the impl to a worker that did not come back by the shutdown's
    // deadline, `waited` after its start; false when the worker had ended
    // after all. `after` ends the line that tells it.
    bool leaveToWorker(std::chrono::milliseconds waited, const char* after = "");
    // Leaves the impl of a worker that has ended to the passes the host still
    // holds; false when it holds none.
    bool leaveToQueuedPasses();
    // The worker's last act on an impl left to it.
    void endLeftAlone();
    bool wakeWorker();
    void renderLoop(bool waitForWork);
    PassResult processJobs(RenderJob* head);
    // Why the pass's start, which brought no report, will never finish its
    // jobs; empty while it still may.
    std::string stallReason(std::uint32_t startResult);
    // Ends the jobs from `head` to `last` that wait for the engine (every
    // unfinished job to the list's end when `last` is null) with `reason`,
    // told once for each; the engine's queue is flushed so that nothing it
    // holds names their batches.
    void endUnfinished(RenderJob* head, RenderJob* last, const std::string& reason);
    PassResult retireDone(RenderJob* head, RenderJob* last);
    void requeue(RenderJob* firstActive, RenderJob* job, std::uint32_t flags, RenderJob*& chainHead);

    // First: its states outlive the jobs and the binding.
    GraphStateRegistry m_registry;
    Engine m_engine;
    // The last options given, for an owner that goes on without this impl.
    RenderOptions m_options;
    std::deque<RenderJobPtr, aligned_allocator<RenderJobPtr>> m_pendingJobs;
    std::atomic<RenderJob*> m_jobListHead{nullptr};
    std::atomic<std::uint32_t> m_workerState{0};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_cancelPending{false};
    std::atomic<bool> m_optionsChanged{false};
    std::atomic<bool> m_exitRequested{false};
    std::atomic<bool> m_idleWaited{false};
    // Set by a wait that gave up on the jobs: the worker ends them all.
    std::atomic<bool> m_dropRequested{false};
    // Set, under the lock, once the owner let go of the impl.
    bool m_leftToWorker = false;
    // The worker's own, or set with m_leftToWorker: the engine of an impl
    // left to the worker is released.
    bool m_leftAloneEnded = false;
    // Under the lock: the passes handed to the host's loop that have not
    // taken the lock yet. A pass counts itself out where it first takes it,
    // so that whoever sees it counted knows the pass will still see the impl.
    int m_hostPasses = 0;
    // Counts the worker's passes, which tell a wait that it still comes back.
    std::atomic<std::uint64_t> m_passes{0};
    // The worker's own: since when its starts have brought no report while
    // the engine kept work.
    bool m_stalling = false;
    std::chrono::steady_clock::time_point m_stalledSince;
    bool m_workerLaunched = false;
    std::condition_variable m_workAvailable;
    std::condition_variable m_workerIdle;
    mutable std::mutex m_mutex;
    std::thread m_workerThread;
    RenderCallbacks* m_callbacks = nullptr;
    std::int32_t m_jobCounter = 0;
};

} // namespace Details

} // namespace Nimbra
