/*
 * Queues render jobs and hands them to an engine binding one at a time. Pushes collect in the
 * newest job until run queues it and has a loop pick it up, on a thread the host offers or on one
 * started here. The loop drops m_mutex while the engine renders, so that other calls get through
 * meanwhile. Callers that need quiet wait on m_loopIdle, and finished jobs stay listed until a
 * later run, flush, engine switch or destruction retires them.
 */
#include "nimbra/RendererImpl.h"

#include "nimbra/GraphInstance.h"
#include "nimbra/RenderCallbacks.h"

#include <algorithm>
#include <new>

namespace Nimbra::Details {

namespace {

std::uint32_t g_bindingCounter = 0;
EngineBindingFactory g_factory = nullptr;

// What a renderer is bound to when no engine table could be filled: jobs
// finish without results, so a host sees missing results, never a hang.
class UnboundEngine : public EngineBinding {
public:
    bool isBound() const override { return false; }
    engine_version_record version() const override { return engine_version_record{}; }
    void render(RenderJob&) override {}
    void stop() override {}
    bool applyOptions(const RenderOptions&) override { return false; }
    void restoreStates() override {}
    void queueTextureRelease(const SorbexTexture&) override {}
};

EngineBinding* makeBinding(void* engineModule, const RenderOptions& options)
{
    return g_factory ? g_factory(engineModule, options) : nullptr;
}

// Throws rather than return null, since the renderer calls through m_binding without checking it.
EngineBindingPtr makeUnbound()
{
    EngineBindingPtr binding(createObject<UnboundEngine>());
    if (!binding)
        throw std::bad_alloc();
    return binding;
}

bool isActive(const RenderJob& job)
{
    return job.state() == RenderJob::State_Queued || job.state() == RenderJob::State_Rendering;
}

} // namespace

// The high bit keeps the uid from being 0: the first binding gets 0x80000001.
EngineBinding::EngineBinding()
    : m_uid((++g_bindingCounter) | 0x80000000u)
{
}

EngineBinding::~EngineBinding() = default;

void setEngineBindingFactory(EngineBindingFactory factory)
{
    g_factory = factory;
}

EngineBindingFactory engineBindingFactory()
{
    return g_factory;
}

RendererImpl::RendererImpl(const RenderOptions& options, void* engineModule)
    : m_options(options)
    , m_binding(makeBinding(engineModule, options))
{
    if (!m_binding)
        m_binding = makeUnbound();
}

RendererImpl::~RendererImpl()
{
    // The order matters: rendering ends before the image results are released, and the loop is
    // gone before the jobs and the binding it uses are.
    std::unique_lock<std::mutex> lock(m_mutex);
    bool cancelled = false;
    for (const RenderJobPtr& job : m_jobs) {
        // cancel stands left of the || so that it still runs for each active job after one has
        // returned true.
        if (isActive(*job))
            cancelled = job->cancel() || cancelled;
    }
    if (cancelled)
        m_binding->stop();
    m_held = false;
    waitIdle(lock);
    retireFinishedJobs();
    m_registry.releaseImageResults(m_binding->uid());
    stopLoop(lock);
    // Jobs may still hold image results, which go back through the binding.
    m_jobs.clear();
    lock.unlock();
    m_binding.reset();
}

std::uint32_t RendererImpl::engineUid() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_binding->uid();
}

bool RendererImpl::push(GraphInstance* instance)
{
    if (!instance)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the newest job can be open. Once run has queued it, the next push starts another, which
    // reports to the callbacks set at that moment.
    if (m_jobs.empty() || m_jobs.back()->state() != RenderJob::State_New) {
        RenderJobPtr job(createObject<RenderJob>((++m_jobCounter) | 0x80000000u, m_callbacks));
        if (!job)
            throw std::bad_alloc();
        m_jobs.push_back(std::move(job));
    }
    GraphState* state = m_registry.get(instance);
    return m_jobs.back()->push(state, instance);
}

std::uint32_t RendererImpl::run(std::uint32_t flags, std::uintptr_t userData)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    retireFinishedJobs();
    const bool open = !m_jobs.empty() && m_jobs.back()->state() == RenderJob::State_New;
    // One run uses up the render-again mark and queues a job even when nothing was pushed. Without
    // the mark a run with no entries returns 0, which no job has as its uid because of the high
    // bit, and an open job stays open for later pushes.
    if (m_renderAgain) {
        m_renderAgain = false;
        if (!open) {
            RenderJobPtr job(createObject<RenderJob>((++m_jobCounter) | 0x80000000u, m_callbacks));
            if (!job)
                throw std::bad_alloc();
            m_jobs.push_back(std::move(job));
        }
    } else if (!open || m_jobs.back()->entries().empty()) {
        return 0;
    }
    RenderJob& job = *m_jobs.back();
    // A graph instance destroyed after its push has left the registry.
    auto& entries = job.entries();
    // The lookup goes by uid because entry->graphInstance may point to a destroyed object. A job
    // emptied here is still queued.
    for (auto entry = entries.begin(); entry != entries.end();) {
        if (m_registry.findInstance(entry->graphInstanceUid)) {
            ++entry;
            continue;
        }
        for (RenderJob::OutputEntry& output : entry->outputs)
            output.token->dropLive();
        entry = entries.erase(entry);
    }
    m_registry.collectStates(job.graphStates());
    job.setUserData(userData);
    job.setState(RenderJob::State_Queued);
    // A waiting run lifts a hold; otherwise waitIdle would take the held renderer for idle and
    // return with the job unrendered. With bit 0 set the hold stays and so does the queued job.
    if (!(flags & 1u))
        m_held = false;
    startOrWakeLoop(lock);
    if (!(flags & 1u))
        waitIdle(lock);
    return job.uid();
}

bool RendererImpl::cancel(std::uint32_t runUid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    bool cancelled = false;
    for (const RenderJobPtr& job : m_jobs) {
        if (!isActive(*job))
            continue;
        if (runUid == 0 || job->uid() == runUid)
            cancelled = job->cancel() || cancelled;
    }
    if (cancelled) {
        // A queued job that is cancelled no longer counts in isIdle, so the waiters have to check
        // again.
        m_binding->stop();
        m_loopIdle.notify_all();
    }
    return cancelled;
}

bool RendererImpl::isPending(std::uint32_t runUid) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::any_of(m_jobs.begin(), m_jobs.end(), [&](const RenderJobPtr& job) {
        return job->uid() == runUid && job->state() != RenderJob::State_Finished;
    });
}

void RendererImpl::hold()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Queued jobs stay queued. Waiters are woken because a held renderer counts as idle once
    // nothing is being rendered.
    m_held = true;
    m_binding->stop();
    m_loopIdle.notify_all();
}

void RendererImpl::resume()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool wasHeld = m_held;
    m_held = false;
    if (wasHeld)
        startOrWakeLoop(lock);
}

void RendererImpl::flush()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_held = false;
    startOrWakeLoop(lock);
    waitIdle(lock);
    retireFinishedJobs();
}

bool RendererImpl::setOptions(const RenderOptions& options)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_options = options;
    // The binding's answer replaces the mark, so false also clears a request that no run has used
    // yet.
    const bool noPendingJob = m_binding->applyOptions(options);
    const bool previous = m_renderAgain;
    m_renderAgain = noPendingJob;
    return previous;
}

void RendererImpl::setRenderCallbacks(RenderCallbacks* callbacks)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callbacks = callbacks;
}

bool RendererImpl::switchEngine(void* engineModule)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Jobs already queued are still rendered by the old engine, which a hold would prevent.
    m_held = false;
    startOrWakeLoop(lock);
    waitIdle(lock);
    retireFinishedJobs();
    m_registry.releaseImageResults(m_binding->uid());
    m_registry.clear();
    stopLoop(lock);
    // When no binding can be made the old one stays in use, with the registry already cleared; the
    // next queued job brings a new loop.
    EngineBindingPtr fresh(makeBinding(engineModule, m_options));
    if (!fresh)
        return false;
    m_binding = std::move(fresh);
    return true;
}

engine_version_record RendererImpl::getEngineVersion() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_binding->version();
}

void RendererImpl::restoreRenderStates()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_binding->restoreStates();
}

void RendererImpl::loopEntry(void* renderer)
{
    static_cast<RendererImpl*>(renderer)->renderLoop(false);
}

void RendererImpl::renderLoop(bool ownThread)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_loopsActive;
    while (!m_exitRequested) {
        RenderJob* next = nullptr;
        if (!m_held) {
            const auto found = std::find_if(m_jobs.begin(), m_jobs.end(), [](const RenderJobPtr& job) {
                return job->state() == RenderJob::State_Queued;
            });
            if (found != m_jobs.end())
                next = found->get();
        }
        // A host's thread is given back as soon as there is nothing to render, while the
        // renderer's own thread sleeps until a job is queued and no hold is on.
        if (!next) {
            m_loopIdle.notify_all();
            if (!ownThread)
                break;
            m_workAvailable.wait(lock, [&] { return m_exitRequested || (!m_held && hasQueuedWork()); });
            continue;
        }
        next->setState(RenderJob::State_Rendering);
        m_rendering = next;
        // The job outlives the unlocked stretch because only finished jobs are retired, and the
        // binding does because it is replaced only after the loop has stopped.
        EngineBinding* binding = m_binding.get();
        lock.unlock();
        // A job cancelled while queued skips the engine but still becomes finished, so that it can
        // be retired.
        if (!next->isCancelled())
            binding->render(*next);
        lock.lock();
        next->setState(RenderJob::State_Finished);
        m_rendering = nullptr;
        m_loopIdle.notify_all();
    }
    --m_loopsActive;
    m_loopIdle.notify_all();
}

bool RendererImpl::hasQueuedWork() const
{
    return std::any_of(m_jobs.begin(), m_jobs.end(),
                       [](const RenderJobPtr& job) { return job->state() == RenderJob::State_Queued; });
}

bool RendererImpl::isIdle() const
{
    if (m_rendering)
        return false;
    if (m_held)
        return true;
    // Cancelled jobs need no loop to end them: they are dropped unrendered.
    return std::none_of(m_jobs.begin(), m_jobs.end(), [](const RenderJobPtr& job) {
        return job->state() == RenderJob::State_Queued && !job->isCancelled();
    });
}

void RendererImpl::startOrWakeLoop(std::unique_lock<std::mutex>& lock)
{
    if (m_held || m_exitRequested || !hasQueuedWork())
        return;
    if (m_ownThreadRunning || m_loopsActive > 0) {
        m_workAvailable.notify_all();
        return;
    }
    RenderCallbacks* callbacks = m_callbacks;
    bool taken = false;
    if (callbacks) {
        // The host may call loopEntry from within runRenderProcess, and the loop locks m_mutex
        // itself; keeping it locked here would deadlock.
        lock.unlock();
        taken = callbacks->runRenderProcess(&RendererImpl::loopEntry, this);
        lock.lock();
    }
    if (taken)
        return;
    // Another caller may have started the thread while the mutex was free. Assigning to a
    // std::thread that is still joinable ends the program.
    if (m_ownThreadRunning) {
        m_workAvailable.notify_all();
        return;
    }
    m_ownThreadRunning = true;
    m_thread = std::thread([this] { renderLoop(true); });
}

void RendererImpl::waitIdle(std::unique_lock<std::mutex>& lock)
{
    m_loopIdle.wait(lock, [&] { return isIdle(); });
}

void RendererImpl::retireFinishedJobs()
{
    // Stops at the first unfinished job, so a finished one behind it waits its turn.
    while (!m_jobs.empty() && m_jobs.front()->state() == RenderJob::State_Finished)
        m_jobs.pop_front();
}

void RendererImpl::stopLoop(std::unique_lock<std::mutex>& lock)
{
    m_exitRequested = true;
    m_workAvailable.notify_all();
    // The count covers loops on host threads, which cannot be joined. The mutex is freed for the
    // join because a thread that has only just started needs it to see m_exitRequested.
    m_loopIdle.wait(lock, [&] { return m_loopsActive == 0; });
    if (m_thread.joinable()) {
        lock.unlock();
        m_thread.join();
        lock.lock();
    }
    m_ownThreadRunning = false;
    m_exitRequested = false;
}

} // namespace Nimbra::Details
