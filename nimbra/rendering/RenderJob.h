// One render job: the graph instances a host pushed between two runs, grouped
// in batches (the k-th push of a graph state lands in batch k), each push with
// the input values and output formats its engine must receive first and the
// outputs to render, every output with its render token. Jobs are chained in
// the renderer's job list; cancelled work lives on in requeued copies that
// keep the run uid.
//
// Threads: built, run, cancelled and requeued on the thread that drives the
// renderer; prepared, pushed and retired on the render thread; the engine's
// callbacks store results and count engine jobs on the render thread. The
// job's state, cancel mark and `next` link and a batch's flags are atomic.
#pragma once

#include "nimbra/linking/GraphState.h"
#include "nimbra/linking/GraphStateDelta.h"
#include "nimbra/Memory.h"
#include "nimbra/rendering/RenderToken.h"

#include <atomic>
#include <cstdint>

namespace Nimbra {

class GraphInstance;
class OutputInstance;
class RenderCallbacks;

namespace Details {

class Engine;
class EnginePushBatch;
class GraphStateRegistry;
class RenderJob;
class RequeueContext;

struct OutputRequest {
    std::uint32_t outputIndex = 0;
    std::uint32_t outputType = 0;
    RenderTokenSPtr token;
    GraphInstance* graphInstance = nullptr;
    OutputInstance* outputInstance = nullptr;
};

struct GraphRequest {
    // Shared from the push on, so a graph instance destroyed before the run
    // leaves no dangling state behind.
    GraphStateSPtr graphState;
    std::uint32_t graphInstanceUid = 0;
    GraphStateDelta delta;
    Vector<OutputRequest> outputs;
};

class JobBatch {
public:
    enum Flag : std::uint32_t {
        Flag_InputsSent = 0x01,
        Flag_InputsDone = 0x02,
        Flag_OutputsRequested = 0x04,
        Flag_OutputsDone = 0x08,
        Flag_Prepared = 0x10,
    };
    enum State { State_Waiting = 0, State_Complete = 1, State_Idle = 2 };
    enum Prepare { Prepare_Ready = 0, Prepare_Relink = 1, Prepare_FormatClash = 2 };

    explicit JobBatch(RenderJob* job);
    // Copy of the work still open in `old` for the requeue.
    JobBatch(RenderJob* job, const JobBatch& old, RequeueContext& context);
    JobBatch(const JobBatch&) = delete;
    JobBatch& operator=(const JobBatch&) = delete;
    ~JobBatch();

    // False (and nothing kept) when the instance brings no output to render.
    bool add(const GraphStateSPtr& state, GraphInstance& instance);
    State state(bool cancelled) const;
    Prepare prepare();
    bool push(EnginePushBatch& batch, bool cancelled);
    void engineJobDone();
    // From the output-computed callback; a report for an index this batch did
    // not request is dropped.
    void storeResult(std::uint32_t engineOutput, RenderResultBase* result);
    Engine* engine() const;
    // The type code of the requested output; 6 (no result) for an unknown one.
    std::uint32_t outputType(std::uint32_t engineOutput) const;
    void cancel();
    bool hasOpenOutputs() const;
    // Without an engine handle nothing the batch sent can finish: count its
    // engine jobs as done, so that its job retires with its outputs unfilled.
    void abandon();

    RenderJob* job() const { return m_job; }
    std::uint32_t flags() const { return m_flags.load(); }
    const Vector<GraphRequest*>& requests() const { return m_requests; }

private:
    void copyRequests(const JobBatch& old, RequeueContext& context);

    RenderJob* m_job;
    std::atomic<std::uint32_t> m_flags{0};
    Vector<GraphRequest*> m_requests; // owned
    Vector<OutputRequest*> m_byEngineOutput;
    std::int32_t m_pendingEngineJobs = 0;
};

class RenderJob {
public:
    enum State : std::uint32_t {
        State_New = 0,
        State_Queued = 1,
        State_Pushing = 2,
        State_Retired = 3,
    };

    RenderJob(std::uint32_t uid, RenderCallbacks* callbacks);
    // The requeued copy of a cancelled job: its open work only.
    RenderJob(const RenderJob& old, RequeueContext& context, RenderCallbacks* callbacks);
    RenderJob& operator=(const RenderJob&) = delete;
    ~RenderJob();

    bool push(const GraphStateSPtr& state, GraphInstance& instance);
    // State 1, and this job after `previous` in the list; the old state.
    std::uint32_t linkAfter(RenderJob* previous);
    // True when this job (or with followers, one of them) was newly
    // cancelled.
    bool cancel(bool withFollowers);
    bool isDone() const;
    // Graph-instance uid -> sorted output indices this job renders.
    void requestedOutputs(Map<std::uint32_t, Vector<std::uint32_t>>& map) const;
    void collectDeltas(RequeueContext& context) const;

    std::uint32_t uid() const { return m_uid; }
    std::uintptr_t userData() const { return m_userData; }
    void setUserData(std::uintptr_t userData) { m_userData = userData; }
    RenderCallbacks* callbacks() const { return m_callbacks; }
    State state() const { return State(m_state.load()); }
    void setState(State state) { m_state.store(state); }
    bool isCancelled() const { return m_cancelled.load(); }
    RenderJob* next() const { return m_next.load(); }
    Engine* engine() const { return m_engine; }
    void setEngine(Engine* engine) { m_engine = engine; }
    const Vector<JobBatch*>& batches() const { return m_batches; }
    bool hasWork() const { return !m_batches.empty(); }
    Vector<GraphStateSPtr>& graphStates() { return m_graphStates; }
    const Vector<GraphStateSPtr>& graphStates() const { return m_graphStates; }

private:
    std::uint32_t m_uid;
    std::uintptr_t m_userData = 0;
    std::atomic<std::uint32_t> m_state{State_New};
    std::atomic<bool> m_cancelled{false};
    std::atomic<RenderJob*> m_next{nullptr};
    Vector<JobBatch*> m_batches; // owned
    Map<std::uint32_t, std::uint32_t> m_pushCounts;
    Vector<GraphStateSPtr> m_graphStates;
    RenderCallbacks* m_callbacks;
    Engine* m_engine = nullptr;
};

using RenderJobPtr = FrameworkPtr<RenderJob>;

// What the requeue of cancelled jobs carries from one copy to the next: the
// new job's graph states, the outputs the new job renders itself, and per
// graph instance the change that undoes every collected request.
class RequeueContext {
public:
    using OutputMap = Map<std::uint32_t, Vector<std::uint32_t>>;

    RequeueContext(const Vector<GraphStateSPtr>& graphStates, const OutputMap* superseded,
                   const GraphStateRegistry& registry, bool applyDeltas);
    RequeueContext(const RequeueContext&) = delete;
    RequeueContext& operator=(const RequeueContext&) = delete;

    void collect(std::uint32_t graphInstanceUid, const GraphStateDelta& delta);

    const Vector<GraphStateSPtr>& graphStates() const { return m_graphStates; }
    const OutputMap* superseded() const { return m_superseded; }
    const GraphStateRegistry& registry() const { return m_registry; }
    bool applyDeltas() const { return m_applyDeltas; }
    Map<std::uint32_t, GraphStateDelta>& deltas() { return m_deltas; }

private:
    const Vector<GraphStateSPtr>& m_graphStates;
    const OutputMap* m_superseded;
    const GraphStateRegistry& m_registry;
    Map<std::uint32_t, GraphStateDelta> m_deltas;
    bool m_applyDeltas;
};

// One processing pass's share of the job list.
struct ProcessingRange {
    RenderJob* last = nullptr;
    bool relink = false;
    bool rangeCut = false;
    bool workLeft = false;
};

ProcessingRange processingRange(RenderJob* head);
// Every input value the render thread sent for the states, again, for a new
// engine handle that could not take them over from the old one.
void resendInputs(const Vector<GraphStateSPtr>& states, EnginePushBatch& batch);
// Every job from `head` to `last` goes to state 2 and pushes its batches.
void pushRange(RenderJob* head, RenderJob* last, EnginePushBatch& batch);

} // namespace Details

} // namespace Nimbra
