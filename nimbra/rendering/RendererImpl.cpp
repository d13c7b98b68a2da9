#include "nimbra/rendering/RendererImpl.h"

#include "nimbra/rendering/EnginePushBatch.h"
#include "nimbra/instances/GraphInstance.h"
#include "nimbra/rendering/RenderCallbacks.h"
#include "nimbra/rendering/Renderer.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

namespace Nimbra::Details {

namespace {

enum WorkerState : std::uint32_t { Worker_Stopped = 0, Worker_Waiting = 1, Worker_Processing = 2 };

std::atomic<long long> g_noProgressMilliseconds{60000};
std::atomic<std::size_t> g_leftToWorkers{0};

std::string seconds(std::chrono::milliseconds span)
{
    const long long whole = span.count() / 1000;
    return whole > 0 ? std::to_string(whole) + " s" : std::to_string(span.count()) + " ms";
}

// The graph states of the jobs from `head` to `last`, sorted by state uid
// without duplicates.
Vector<GraphStateSPtr> mergedStates(RenderJob* head, RenderJob* last)
{
    Vector<GraphStateSPtr> merged;
    for (RenderJob* job = head; job; job = job->next()) {
        merged.insert(merged.end(), job->graphStates().begin(), job->graphStates().end());
        if (job == last)
            break;
    }
    // Stable, so that of equal uids the later job's entry comes last and wins.
    std::stable_sort(merged.begin(), merged.end(),
                     [](const GraphStateSPtr& a, const GraphStateSPtr& b) { return a->uid() < b->uid(); });
    Vector<GraphStateSPtr> unique;
    for (GraphStateSPtr& state : merged) {
        if (!unique.empty() && unique.back()->uid() == state->uid())
            unique.back() = std::move(state);
        else
            unique.push_back(std::move(state));
    }
    return unique;
}

} // namespace

RendererImpl::RendererImpl(const RenderOptions& options, void* engineModule)
    : m_engine(options, engineModule)
    , m_options(options)
{
}

RendererImpl::~RendererImpl()
{
    // Jobs may hold image results, which go back through the binding.
    m_pendingJobs.clear();
}

RendererImpl::End RendererImpl::shutDown(std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        RenderJob* head = m_jobListHead.load();
        if (head && head->cancel(true)) {
            m_cancelPending = true;
            m_engine.stop();
        }
    }
    resume();
    const bool idle = waitIdle(false, deadline);
    retireFinishedJobs();
    if (idle) {
        // An idle worker stores no result meanwhile.
        m_registry.releaseImageResults(m_engine.uid());
        if (stopWorker(deadline))
            return leaveToQueuedPasses() ? End::LeftToPasses : End::Ended;
    }
    return leaveToWorker(bound) ? End::LeftToWorker : End::Ended;
}

bool RendererImpl::leaveToQueuedPasses()
{
    // A pass the host queued before the worker's end (the start of a pause
    // ended by a resume, the stop's own) still runs the loop on this impl
    // once the owner has let go of it.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_hostPasses == 0)
        return false;
    // The instances' lists of renderers must not name a registry that goes
    // on the host's thread.
    m_registry.clear();
    m_leftAloneEnded = true;
    ++g_leftToWorkers;
    m_leftToWorker = true;
    return true;
}

bool RendererImpl::leaveToWorker(std::chrono::milliseconds waited, const char* after)
{
    // A worker that comes back reaches the host no more: what the host gave
    // it (its callbacks, the instances they are told of) goes with the owner.
    const bool hostQuiet = m_engine.closeHost(shutdownBound());
    // Only once the host is closed: a result the worker stored behind the
    // drop would stay in the host's queues after the binding it names went
    // with the impl, and the host's hook may be reading them on the worker.
    m_registry.releaseImageResults(m_engine.uid());
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A thread of its own that has just released the engine and ended
        // is joined as usual; a host's loop may still hold a pass queued.
        const bool ended = m_workerThread.joinable() && m_workerState == Worker_Stopped && !m_exitRequested;
        if (!ended) {
            // All of it before the worker can see it was left: it may
            // destroy the impl at once.
            std::size_t dropped = 0;
            for (const RenderJobPtr& job : m_pendingJobs)
                dropped += job->state() != RenderJob::State_Retired;
            // The instances' lists of renderers must not name a registry
            // that goes on the worker's thread.
            m_registry.clear();
            std::fprintf(stderr,
                         "Renderer: the render thread has not come back from the engine within %s; its engine and "
                         "%zu queued job(s) are dropped and left to it%s%s\n",
                         seconds(waited).c_str(), dropped,
                         hostQuiet ? "" : ", one of its calls to the host still running", after);
            ++g_leftToWorkers;
            if (m_workerThread.joinable())
                m_workerThread.detach();
            m_leftToWorker = true;
            m_workAvailable.notify_one();
            return true;
        }
    }
    m_workerThread.join();
    m_workerThread = std::thread();
    m_workerLaunched = false;
    return false;
}

void RendererImpl::endLeftAlone()
{
    if (!m_leftAloneEnded) {
        m_engine.release();
        std::fprintf(stderr, "Renderer: a render thread left to itself came back from the engine and ended\n");
        m_leftAloneEnded = true;
    }
    {
        // A pass the host has still to run comes back here, and the last one
        // destroys the impl; a host that never runs it leaves it.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_hostPasses != 0)
            return;
    }
    destroyObject(this);
    --g_leftToWorkers;
}

RenderJob* RendererImpl::createJob()
{
    const std::uint32_t uid = std::uint32_t(++m_jobCounter) | 0x80000000u;
    RenderJobPtr job(createObject<RenderJob>(uid, m_callbacks));
    if (!job)
        throw std::bad_alloc();
    m_pendingJobs.push_back(std::move(job));
    return m_pendingJobs.back().get();
}

bool RendererImpl::push(GraphInstance* instance)
{
    if (!instance)
        return false;
    if (m_pendingJobs.empty() || m_pendingJobs.back()->state() != RenderJob::State_New)
        createJob();
    GraphStateSPtr state = m_registry.share(instance);
    return m_pendingJobs.back()->push(state, *instance);
}

std::uint32_t RendererImpl::run(std::uint32_t flags, std::uintptr_t userData)
{
    retireFinishedJobs();
    const bool open = !m_pendingJobs.empty() && m_pendingJobs.back()->state() == RenderJob::State_New;
    if (m_optionsChanged.exchange(false)) {
        if (!open)
            createJob();
    } else if (!open || !m_pendingJobs.back()->hasWork()) {
        return 0;
    }

    RenderJob* firstActive = nullptr;
    RenderJob* tail = nullptr;
    for (RenderJob* job = m_jobListHead.load(); job; job = job->next()) {
        tail = job;
        const bool skipped =
            job->isCancelled() || ((flags & Renderer::RunKeepPushing) && job->state() == RenderJob::State_Pushing);
        if (!firstActive && !skipped)
            firstActive = job;
    }

    RenderJob* job = m_pendingJobs.back().get();
    m_registry.collectStates(job->graphStates());
    job->setUserData(userData);
    RenderJob* chainHead = job;
    if (firstActive && (flags & (Renderer::RunRequeueBefore | Renderer::RunRequeueAfter)) && firstActive->cancel(true))
        requeue(firstActive, job, flags, chainHead);

    chainHead->linkAfter(tail);

    bool start = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_jobListHead.load() && chainHead->state() == RenderJob::State_Queued)
            m_jobListHead = chainHead;
        m_paused = m_paused && (flags & Renderer::RunAsync);
        if (!m_paused)
            start = wakeWorker() == false && m_workerState == Worker_Stopped;
    }
    if (start)
        startWorker();
    if (!(flags & Renderer::RunAsync))
        waitIdle(true);
    return job->uid();
}

void RendererImpl::requeue(RenderJob* firstActive, RenderJob* job, std::uint32_t flags, RenderJob*& chainHead)
{
    m_cancelPending = true;
    if (!(flags & Renderer::RunKeepPushing))
        m_engine.stop();
    const bool newJobFirst = flags & Renderer::RunRequeueAfter;
    RequeueContext::OutputMap superseded;
    if (flags & Renderer::RunRequeueBefore)
        job->requestedOutputs(superseded);
    RequeueContext context(job->graphStates(), (flags & Renderer::RunRequeueBefore) ? &superseded : nullptr, m_registry,
                           newJobFirst);
    for (RenderJob* old = firstActive; old; old = old->next())
        old->collectDeltas(context);

    RenderJobPtr held;
    if (!newJobFirst) {
        held = std::move(m_pendingJobs.back());
        m_pendingJobs.pop_back();
    }
    RenderJob* lastCopy = nullptr;
    for (RenderJob* old = firstActive; old; old = old->next()) {
        RenderJobPtr copy(createObject<RenderJob>(*old, context, m_callbacks));
        if (!copy)
            throw std::bad_alloc();
        if (!copy->hasWork())
            continue;
        RenderJob* kept = copy.get();
        m_pendingJobs.push_back(std::move(copy));
        if (lastCopy)
            kept->linkAfter(lastCopy);
        else if (newJobFirst)
            kept->linkAfter(job);
        else
            chainHead = kept;
        lastCopy = kept;
    }
    if (!newJobFirst) {
        m_pendingJobs.push_back(std::move(held));
        if (chainHead != job)
            job->linkAfter(lastCopy);
    }
}

bool RendererImpl::cancel(std::uint32_t runUid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    RenderJob* head = m_jobListHead.load();
    if (!head)
        return false;
    bool cancelled = false;
    if (runUid == 0) {
        cancelled = head->cancel(true);
    } else {
        RenderJob* job = head;
        while (job && job->uid() != runUid)
            job = job->next();
        if (!job)
            return false;
        cancelled = job->cancel(false);
    }
    if (cancelled) {
        m_cancelPending = true;
        m_engine.stop();
    }
    return cancelled;
}

void RendererImpl::pause()
{
    m_paused = true;
    m_engine.stop();
}

void RendererImpl::resume()
{
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool waiting = m_paused && m_jobListHead.load();
        m_paused = false;
        if (waiting)
            start = !wakeWorker() && m_workerState == Worker_Stopped;
    }
    if (start)
        startWorker();
}

void RendererImpl::wait()
{
    resume();
    waitIdle(true);
    retireFinishedJobs();
}

bool RendererImpl::wakeWorker()
{
    if (m_workerState == Worker_Waiting)
        m_workAvailable.notify_one();
    return m_workerState != Worker_Stopped;
}

std::chrono::milliseconds RendererImpl::noProgressBound()
{
    return std::chrono::milliseconds(g_noProgressMilliseconds.load());
}

void RendererImpl::setNoProgressBound(std::chrono::milliseconds bound)
{
    g_noProgressMilliseconds = bound.count();
}

std::chrono::milliseconds RendererImpl::shutdownBound()
{
    return std::min<std::chrono::milliseconds>(ShutdownBound, 2 * noProgressBound());
}

std::size_t RendererImpl::orphanedCount()
{
    return g_leftToWorkers.load();
}

bool RendererImpl::waitIdle(bool mayLeave, std::chrono::steady_clock::time_point deadline)
{
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(m_mutex);
    auto busy = [&] { return m_workerState == Worker_Processing || (m_jobListHead.load() && !m_paused); };
    if (!busy())
        return true;
    m_idleWaited = true;
    // The worker ends what the engine holds without a report after one
    // bound; a wait that sees neither a report nor a pass of the worker for
    // two has a worker that does not come back from the engine.
    const auto activity = [this] { return m_engine.progress() + m_passes.load(); };
    std::uint64_t seen = activity();
    Clock::time_point quietSince = Clock::now();
    bool dropAsked = false;
    bool idle = true;
    while (busy()) {
        const std::chrono::milliseconds bound = 2 * noProgressBound();
        const auto next = Clock::now() + std::min<std::chrono::milliseconds>(bound, std::chrono::milliseconds(200));
        m_workerIdle.wait_until(lock, std::min(next, deadline));
        if (!busy())
            break;
        if (Clock::now() >= deadline) {
            idle = false;
            break;
        }
        if (activity() != seen) {
            seen = activity();
            quietSince = Clock::now();
            continue;
        }
        if (Clock::now() - quietSince < bound)
            continue;
        quietSince = Clock::now();
        if (!dropAsked) {
            // The worker ends every job at its next pass and says so.
            dropAsked = true;
            m_dropRequested = true;
            m_engine.stop();
            wakeWorker();
            continue;
        }
        if (mayLeave) {
            std::fprintf(stderr, "Renderer: the render thread has not come back from the engine for %s; the wait "
                                 "goes on without it, its jobs left queued\n",
                         seconds(2 * bound).c_str());
            idle = false;
            break;
        }
    }
    m_idleWaited = false;
    return idle;
}

void RendererImpl::retireFinishedJobs()
{
    // The job the list head names may still be read by the worker.
    const RenderJob* head = m_jobListHead.load();
    while (!m_pendingJobs.empty() && m_pendingJobs.front()->state() == RenderJob::State_Retired &&
           m_pendingJobs.front().get() != head)
        m_pendingJobs.pop_front();
}

bool RendererImpl::isPending(std::uint32_t runUid) const
{
    for (auto job = m_pendingJobs.rbegin(); job != m_pendingJobs.rend(); ++job) {
        if ((*job)->uid() == runUid)
            return (*job)->state() != RenderJob::State_Retired;
    }
    return false;
}

bool RendererImpl::setOptions(const RenderOptions& options)
{
    m_options = options;
    const bool valid = m_engine.setOptions(options);
    return m_optionsChanged.exchange(!valid);
}

void RendererImpl::setRenderCallbacks(RenderCallbacks* callbacks)
{
    m_callbacks = callbacks;
}

engine_version_record RendererImpl::getEngineVersion() const
{
    return m_engine.versionRecord();
}

RendererImpl::Switch RendererImpl::switchEngine(void* engineModule)
{
    // The queued jobs are waited for, not cancelled: a worker that still
    // shows signs of life (a report of the engine, a pass) gets another
    // bound; only one silent for a whole bound is given up on.
    resume();
    bool idle = false;
    for (;;) {
        const std::uint64_t seen = m_engine.progress() + m_passes.load();
        idle = waitIdle(false, std::chrono::steady_clock::now() + shutdownBound());
        if (idle || m_engine.progress() + m_passes.load() == seen)
            break;
    }
    retireFinishedJobs();
    if (idle) {
        // Before the worker's end, which gives back what the results
        // released; a worker that may come back from the engine meanwhile
        // has them dropped once it can reach the host no more.
        m_registry.releaseImageResults(m_engine.uid());
        m_registry.clear();
    }
    idle = idle && stopWorker(std::chrono::steady_clock::now() + shutdownBound());
    if (!idle && leaveToWorker(shutdownBound(), "; the renderer goes on with the engine it switches to"))
        return Switch::LeftToWorker;
    m_registry.clear();
    return m_engine.switchEngine(engineModule) ? Switch::Done : Switch::Refused;
}

void RendererImpl::restoreRenderStates()
{
    m_engine.restoreStates();
}

void RendererImpl::loopOnce(void* renderer)
{
    static_cast<RendererImpl*>(renderer)->renderLoop(false);
}

void RendererImpl::startWorker()
{
    m_workerLaunched = true;
    {
        // Counted before the host may run it, on its thread.
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_hostPasses;
    }
    if (m_callbacks && m_callbacks->runRenderProcess(&RendererImpl::loopOnce, this))
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_hostPasses;
    }
    if (m_workerThread.joinable())
        return;
    m_workerThread = std::thread([this] { renderLoop(true); });
}

bool RendererImpl::stopWorker(std::chrono::steady_clock::time_point deadline)
{
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_exitRequested = m_workerState != Worker_Stopped || m_workerLaunched;
        if (m_exitRequested) {
            if (m_workerState == Worker_Waiting)
                m_workAvailable.notify_one();
            start = m_workerState == Worker_Stopped;
        }
    }
    if (start)
        startWorker();
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_exitRequested) {
            m_idleWaited = true;
            const auto exited = [&] { return !m_exitRequested; };
            bool ended = true;
            if (deadline == std::chrono::steady_clock::time_point::max())
                m_workerIdle.wait(lock, exited);
            else
                ended = m_workerIdle.wait_until(lock, deadline, exited);
            m_idleWaited = false;
            if (!ended)
                return false;
        }
    }
    m_workerLaunched = false;
    if (m_workerThread.joinable())
        m_workerThread.join();
    m_workerThread = std::thread();
    return true;
}

void RendererImpl::renderLoop(bool waitForWork)
{
    const bool ownThread = waitForWork;
    bool countedOut = ownThread;
    bool publish = false;
    PassResult pass{nullptr, nullptr};
    for (;;) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!countedOut) {
            --m_hostPasses;
            countedOut = true;
        }
        if (publish) {
            // A chain that run linked after the last retired job while this
            // pass computed its answer is taken up here.
            RenderJob* head = pass.newHead;
            if (!head && pass.lastRetired)
                head = pass.lastRetired->next();
            m_jobListHead = head;
            publish = false;
        }
        while (m_leftToWorker || m_exitRequested || m_paused || !m_jobListHead.load()) {
            if (m_leftToWorker) {
                m_workerState = Worker_Stopped;
                lock.unlock();
                endLeftAlone();
                return;
            }
            if (m_exitRequested) {
                // Without the lock: a release that hangs in the driver must
                // not hold the owner's bounded wait.
                lock.unlock();
                m_engine.release();
                lock.lock();
                m_exitRequested = false;
                waitForWork = false;
                if (m_leftToWorker)
                    continue;
            }
            if (m_idleWaited)
                m_workerIdle.notify_all();
            if (!waitForWork) {
                m_workerState = Worker_Stopped;
                return;
            }
            m_workerState = Worker_Waiting;
            // Nothing is left of what a wait gave up on.
            m_stalling = false;
            m_dropRequested = false;
            m_workAvailable.wait(lock);
        }
        m_workerState = Worker_Processing;
        RenderJob* head = m_jobListHead.load();
        lock.unlock();

        m_engine.releaseTextures();
        m_optionsChanged = false;
        ++m_passes;
        if (m_dropRequested.exchange(false)) {
            endUnfinished(head, nullptr, "a wait for it gave up after " + seconds(2 * noProgressBound()) +
                                             " without a report of the engine");
            RenderJob* last = head;
            while (last->next())
                last = last->next();
            pass = retireDone(head, last);
        } else {
            pass = processJobs(head);
        }
        publish = pass.newHead != head;
    }
}

RendererImpl::PassResult RendererImpl::processJobs(RenderJob* head)
{
    const bool cancelSeen = m_cancelPending.exchange(false);
    const ProcessingRange range = processingRange(head);
    const bool pushes = range.workLeft || cancelSeen;
    Vector<GraphStateSPtr> merged;
    if (range.relink || range.rangeCut || m_engine.inputsLost())
        merged = mergedStates(head, range.last);
    if (range.relink)
        m_engine.link(head->callbacks(), merged);
    std::string stalled;
    if (m_engine.handle()) {
        const bool inputsLost = m_engine.takeInputsLost();
        EnginePushBatch batch(m_engine, pushes || inputsLost);
        if (inputsLost)
            resendInputs(merged, batch);
        if (pushes)
            pushRange(head, range.last, batch);
        if (!m_cancelPending) {
            const std::uint64_t before = m_engine.progress();
            const std::uint32_t started = batch.start();
            // A cancel that came meanwhile explains a start that did nothing.
            if (m_engine.progress() != before || m_cancelPending)
                m_stalling = false;
            else
                stalled = stallReason(started);
        }
    } else {
        // A refused link left no handle, and with the old handle went
        // whatever the range had sent: nothing of it can finish, and waiting
        // would keep this loop spinning and every synchronous caller blocked.
        for (RenderJob* job = head; job; job = job->next()) {
            for (JobBatch* batch : job->batches())
                batch->abandon();
            if (job == range.last)
                break;
        }
    }
    if (range.rangeCut && !m_cancelPending) {
        for (const GraphStateSPtr& state : merged)
            state->uidTables().clearMarks();
    }
    if (!stalled.empty())
        endUnfinished(head, range.last, stalled);
    return retireDone(head, range.last);
}

RendererImpl::PassResult RendererImpl::retireDone(RenderJob* head, RenderJob* last)
{
    RenderJob* job = head;
    RenderJob* lastRetired = nullptr;
    while (job && job->isDone()) {
        job->setState(RenderJob::State_Retired);
        lastRetired = job;
        if (job == last)
            return {job->next(), lastRetired};
        job = job->next();
    }
    return {job, lastRetired};
}

std::string RendererImpl::stallReason(std::uint32_t startResult)
{
    if (startResult != 0) {
        m_stalling = false;
        return "the engine refused to start (error " + std::to_string(startResult) +
               (startResult == SORBEX_GRAPHICS_FAILED ? ": its graphics context could not be made current)" : ")");
    }
    const std::uint32_t state = m_engine.handleState();
    const bool holdsWork = (state & (SORBEX_STATE_RUNNING | SORBEX_STATE_COMMANDS_QUEUED)) ||
                           !(state & SORBEX_STATE_NO_PENDING_JOB);
    if (!holdsWork) {
        m_stalling = false;
        return "the engine's start came back with nothing delivered and nothing left to do";
    }
    // Work kept but nothing done, as after a stop: the next start may go on.
    const auto now = std::chrono::steady_clock::now();
    if (!m_stalling) {
        m_stalling = true;
        m_stalledSince = now;
        return {};
    }
    if (now - m_stalledSince < noProgressBound())
        return {};
    m_stalling = false;
    return "the engine kept its work for " + seconds(noProgressBound()) + " without doing any of it";
}

void RendererImpl::endUnfinished(RenderJob* head, RenderJob* last, const std::string& reason)
{
    // Only what waits for the engine: a batch the pass did not push (its
    // range cut before it) goes to the engine in a later pass. A drop takes
    // everything.
    const auto waitsForEngine = [&](const RenderJob* job) {
        if (!last)
            return true;
        const bool cancelled = job->isCancelled();
        for (const JobBatch* batch : job->batches()) {
            const bool pushed = batch->flags() & (JobBatch::Flag_InputsSent | JobBatch::Flag_OutputsRequested);
            if (pushed && batch->state(cancelled) == JobBatch::State_Waiting)
                return true;
        }
        return false;
    };
    Vector<RenderJob*> unfinished;
    for (RenderJob* job = head; job; job = job->next()) {
        if (!job->isDone() && waitsForEngine(job))
            unfinished.push_back(job);
        if (job == last)
            break;
    }
    if (unfinished.empty())
        return;
    // The values still queued go with the flush: the next pass sends them again.
    if (m_engine.handle()) {
        EnginePushBatch flush(m_engine, true);
        m_engine.markInputsLost();
    }
    RenderCallbacks standardError;
    for (RenderJob* job : unfinished) {
        for (JobBatch* batch : job->batches())
            batch->abandon();
        RenderCallbacks* callbacks = job->callbacks();
        m_engine.callHost([&] { (callbacks ? *callbacks : standardError).renderAbandoned(job->uid(), reason.c_str()); });
    }
}

} // namespace Nimbra::Details
