/*
 * Carries a run's output requests from the graph instances to the engine and its results back into
 * render tokens. RenderJob::push spreads requests over batches, and JobBatch::add records which
 * outputs are wanted and which inputs changed. processingRange then prepares the batches of the
 * linked jobs and pushRange sends them, in that order, since a batch that was not prepared is
 * refused unless its job is cancelled. The engine's reports arrive through engineJobDone and
 * storeResult, and a batch's flags tell how far it got. RequeueContext helps to rebuild unfinished
 * jobs with only their open outputs.
 */
#include "nimbra/rendering/RenderJob.h"

#include "nimbra/rendering/EnginePushBatch.h"
#include "nimbra/instances/GraphInstance.h"
#include "nimbra/linking/GraphStateRegistry.h"
#include "nimbra/instances/InputImage.h"
#include "nimbra/rendering/RenderCallbacks.h"

#include <algorithm>
#include <new>

namespace Nimbra::Details {

namespace {

// Answered by outputType for an engine output that no request of the batch claims.
constexpr std::uint32_t NoResultType = 6;

template <class T, class... Args>
T* make(Args&&... args)
{
    T* object = createObject<T>(std::forward<Args>(args)...);
    if (!object)
        throw std::bad_alloc();
    return object;
}

// The value handed to the engine for an input change. An image or string
// value without a slot (an image input left empty) sends none.
const void* engineValue(const GraphStateDelta& delta, const EngineInputValue& value)
{
    switch (value.type()) {
    case 5: {
        if (value.index() >= delta.images.size())
            return nullptr;
        const InputImageSPtr& image = delta.images[value.index()];
        const InputImageToken* token = image ? image->getToken() : nullptr;
        return token ? &token->record() : nullptr;
    }
    case 6: {
        if (value.index() >= delta.strings.size())
            return nullptr;
        const StringValueSPtr& text = delta.strings[value.index()];
        return text ? text->data() : nullptr;
    }
    default:
        return value.value;
    }
}

// Remembers the last value sent for an input, so that resendInputs can send it again. The image or
// string is kept as a shared pointer, since the value itself holds only a slot number into the
// delta's lists. A slot past the end of the list is recorded as a null pointer.
void recordSent(SentInputs& sent, const GraphStateDelta::InputChange& change, const GraphStateDelta& delta)
{
    const std::size_t input = std::size_t(change.inputIndex);
    if (input >= sent.values.size())
        return;
    sent.values[input] = change.newValue;
    sent.sent[input] = true;
    const std::uint64_t slot = change.newValue.index();
    if (change.newValue.type() == 5)
        sent.images[input] = slot < delta.images.size() ? delta.images[slot] : InputImageSPtr();
    else if (change.newValue.type() == 6)
        sent.strings[input] = slot < delta.strings.size() ? delta.strings[slot] : StringValueSPtr();
}

// Both lists must be sorted; the result is sorted without duplicates: {1, 4} and {2, 4} give {1,
// 2, 4}.
void mergeSorted(Vector<std::uint32_t>& into, const Vector<std::uint32_t>& more)
{
    Vector<std::uint32_t> merged;
    merged.reserve(into.size() + more.size());
    std::merge(into.begin(), into.end(), more.begin(), more.end(), std::back_inserter(merged));
    merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
    into.swap(merged);
}

} // namespace

JobBatch::JobBatch(RenderJob* job)
    : m_job(job)
{
}

JobBatch::JobBatch(RenderJob* job, const JobBatch& old, RequeueContext& context)
    : m_job(job)
{
    try {
        copyRequests(old, context);
    } catch (...) {
        // No destructor runs for an object whose constructor throws, so the requests copied so far
        // are freed here.
        for (GraphRequest* request : m_requests)
            destroyObject(request);
        throw;
    }
}

void JobBatch::copyRequests(const JobBatch& old, RequeueContext& context)
{
    for (const GraphRequest* request : old.m_requests) {
        // A request whose graph instance is gone is dropped together with its input changes.
        GraphInstance* instance = context.registry().findInstance(request->graphInstanceUid);
        if (!instance)
            continue;
        GraphRequest* copy = make<GraphRequest>();
        try {
            copy->graphState = request->graphState;
            copy->graphInstanceUid = request->graphInstanceUid;
            copy->delta = request->delta;
            const Vector<std::uint32_t>* superseded = nullptr;
            if (context.superseded()) {
                const auto found = context.superseded()->find(request->graphInstanceUid);
                if (found != context.superseded()->end())
                    superseded = &found->second;
            }
            for (const OutputRequest& output : request->outputs) {
                if (output.token->filled())
                    continue;
                // The superseded list must be sorted for this search.
                if (superseded && std::binary_search(superseded->begin(), superseded->end(), output.outputIndex))
                    continue;
                copy->outputs.push_back(output);
                output.token->addHolder();
                instance->outputs().at(output.outputIndex)->queueToken(output.token);
            }
            auto& deltas = context.deltas();
            const auto entry = deltas.find(copy->graphInstanceUid);
            // With no output left to render the request goes, but its changes must not: they are
            // parked under the instance's uid. If the first of two requests for instance 7 has its
            // outputs filled and the second does not, the second takes over the first one's
            // changes below.
            if (copy->outputs.empty()) {
                if (entry == deltas.end()) {
                    deltas.emplace(copy->graphInstanceUid, copy->delta);
                } else {
                    entry->second.merge(copy->delta, GraphStateDelta::Merge_Follow);
                    if (entry->second.empty())
                        deltas.erase(entry);
                }
                destroyObject(copy);
                continue;
            }
            // Changes parked for this instance move into the first request that survives, and the
            // entry is erased so that a later request does not get them again.
            if (entry != deltas.end()) {
                copy->delta.merge(entry->second, GraphStateDelta::Merge_Keep);
                deltas.erase(entry);
            }
            if (context.applyDeltas())
                copy->graphState->apply(copy->delta);
            m_requests.push_back(copy);
        } catch (...) {
            destroyObject(copy);
            throw;
        }
    }
}

JobBatch::~JobBatch()
{
    for (GraphRequest* request : m_requests)
        destroyObject(request);
}

// Adds a request for the instance's enabled dirty outputs, each with a new token that the output
// instance queues as well. Returns false, leaving the batch and the state as they were, when there
// are none; input changes then wait for a later call that has an output to render.
bool JobBatch::add(const GraphStateSPtr& state, GraphInstance& instance)
{
    GraphRequest* request = make<GraphRequest>();
    try {
        request->graphState = state;
        request->graphInstanceUid = instance.uid();
        const auto& outputs = instance.outputs();
        for (std::size_t index = 0; index < outputs.size(); ++index) {
            OutputInstance& output = *outputs[index];
            // The order matters: a disabled output is skipped before takeDirty is called, so it
            // keeps its dirty mark until it is enabled.
            if (!output.enabled || !output.takeDirty())
                continue;
            OutputRequest entry;
            entry.outputIndex = std::uint32_t(index);
            entry.outputType = std::uint32_t(output.desc()->type);
            entry.token = makeRenderToken();
            entry.graphInstance = &instance;
            entry.outputInstance = &output;
            request->outputs.push_back(entry);
            output.queueToken(entry.token);
        }
        if (request->outputs.empty()) {
            destroyObject(request);
            return false;
        }
        // The delta is built from the state as it was before this request, so it must come before
        // apply; the other way round, the changes would already be in the state.
        request->delta.build(*state, instance);
        state->apply(request->delta);
        m_requests.push_back(request);
    } catch (...) {
        destroyObject(request);
        throw;
    }
    return true;
}

// Derives the batch's progress from its flags. No flags means it still has to be prepared;
// Flag_Prepared alone means nothing was sent to the engine, which isDone and processingRange pass
// over as idle.
JobBatch::State JobBatch::state(bool cancelled) const
{
    const std::uint32_t flags = m_flags.load();
    if (flags == 0)
        return State_Waiting;
    if (flags == Flag_Prepared)
        return State_Idle;
    // A cancelled batch waits only for the input values it sent: one that
    // sent none (its outputs alone were asked for) has nothing left that
    // will ever be reported, the engine's queue being flushed after a cancel.
    if (cancelled && !(flags & Flag_InputsSent))
        return State_Complete;
    // Requested outputs outrank inputs: with InputsSent, InputsDone and OutputsRequested set the
    // batch still waits, until OutputsDone joins them. For a cancelled batch the same flags are
    // complete, because only the input pair counts.
    const std::uint32_t mask = (!cancelled && (flags & Flag_OutputsRequested)) ? Flag_OutputsRequested | Flag_OutputsDone
                                                                              : Flag_InputsSent | Flag_InputsDone;
    return (flags & mask) == mask ? State_Complete : State_Waiting;
}

// Applies the batch's output format changes to the uid tables and marks its outputs as part of the
// pass. An output already marked cannot change format within the same pass, so the clash check
// runs over the whole batch before anything is modified, and a clash leaves the batch unprepared
// for a later pass. The changes are applied once, whereas the marks are set again on later calls.
JobBatch::Prepare JobBatch::prepare()
{
    const bool prepared = m_flags.load() & Flag_Prepared;
    if (!prepared) {
        for (const GraphRequest* request : m_requests) {
            UidTables& tables = request->graphState->uidTables();
            for (const GraphStateDelta::OutputFormatChange& change : request->delta.outputChanges) {
                if (tables.outputs().at(change.outputIndex).passMark)
                    return Prepare_FormatClash;
            }
        }
    }
    bool relink = false;
    for (const GraphRequest* request : m_requests) {
        UidTables& tables = request->graphState->uidTables();
        if (!prepared) {
            if (!tables.linked)
                relink = true;
            for (const GraphStateDelta::OutputFormatChange& change : request->delta.outputChanges) {
                tables.outputs().at(change.outputIndex).formatOverride = change.newFormat;
                relink = true;
            }
        }
        for (const OutputRequest& output : request->outputs)
            tables.outputs().at(output.outputIndex).passMark = true;
    }
    m_flags.fetch_or(Flag_Prepared);
    return relink ? Prepare_Relink : Prepare_Ready;
}

// Sends the batch's input changes and asks for its open outputs. False means it was not prepared
// and nothing was sent. A batch that is already complete is not sent twice.
bool JobBatch::push(EnginePushBatch& batch, bool cancelled)
{
    const std::uint32_t flags = m_flags.load();
    if (!(flags & Flag_Prepared) && !cancelled)
        return false;
    if (flags != 0 && flags != Flag_Prepared && state(cancelled) == State_Complete)
        return true;
    batch.setJobUserData(this);
    // A batch still waiting from an earlier push is sent again as a whole, so the output table and
    // the job count start over.
    std::fill(m_byEngineOutput.begin(), m_byEngineOutput.end(), nullptr);
    m_pendingEngineJobs = 0;
    Vector<std::uint32_t> engineOutputs;
    for (GraphRequest* request : m_requests) {
        UidTables& tables = request->graphState->uidTables();
        for (const GraphStateDelta::InputChange& change : request->delta.inputChanges) {
            const std::int32_t input = tables.inputs().at(change.inputIndex).engineIndex;
            // An index of -1 gives the engine nothing to address, so the change is skipped and not
            // counted.
            if (input == -1)
                continue;
            if (batch.pushInput(std::uint32_t(input), change.newValue.typeWord,
                                engineValue(request->delta, change.newValue))) {
                // Counts only values the engine took, because engineJobDone expects one report for
                // each of them.
                ++m_pendingEngineJobs;
                m_flags.fetch_or(Flag_InputsSent);
                recordSent(request->graphState->sentInputs(), change, request->delta);
            }
        }
        // A cancelled batch still sends its inputs: add has already applied them to the graph
        // state, so later deltas do not repeat them and the engine would keep the old values.
        if (cancelled)
            continue;
        for (OutputRequest& output : request->outputs) {
            if (output.token->filled())
                continue;
            const std::int32_t index = tables.outputs().at(output.outputIndex).engineIndex;
            // If no output has an engine index and no input was sent, the flags stay at
            // Flag_Prepared and the batch counts as idle.
            if (index == -1)
                continue;
            engineOutputs.push_back(std::uint32_t(index));
            m_flags.fetch_or(Flag_OutputsRequested);
            if (m_byEngineOutput.size() <= std::size_t(index))
                m_byEngineOutput.resize(std::size_t(index) + 1, nullptr);
            // Points into the request's output list, so that list must not grow while the engine
            // may still deliver.
            m_byEngineOutput[std::size_t(index)] = &output;
        }
    }
    // An output request the engine refuses never reports its job done: count
    // it as done so the batch does not wait for ever.
    if (!engineOutputs.empty() && !batch.pushOutputs(engineOutputs))
        m_flags.fetch_or(Flag_OutputsDone);
    return true;
}

// Tells input reports from the output report by counting. With two inputs sent, the count goes
// from 2 to 1, then the second report finds 1 and sets InputsDone, and the third finds 0 and sets
// OutputsDone. With no inputs sent, the first report already stands for the outputs.
void JobBatch::engineJobDone()
{
    const std::int32_t before = m_pendingEngineJobs--;
    if (before == 1)
        m_flags.fetch_or(Flag_InputsDone);
    else if (before == 0)
        m_flags.fetch_or(Flag_OutputsDone);
}

// Takes ownership of the result: it goes to the token of the request that asked for this engine
// output, or is destroyed when there is none.
void JobBatch::storeResult(std::uint32_t engineOutput, RenderResultBase* result)
{
    OutputRequest* request = engineOutput < m_byEngineOutput.size() ? m_byEngineOutput[engineOutput] : nullptr;
    if (!request) {
        destroyObject(result);
        return;
    }
    request->token->store(result);
    if (RenderCallbacks* callbacks = m_job->callbacks())
        callbacks->outputComputed(m_job->uid(), m_job->userData(), request->graphInstance, request->outputInstance);
}

Engine* JobBatch::engine() const
{
    return m_job->engine();
}

std::uint32_t JobBatch::outputType(std::uint32_t engineOutput) const
{
    const OutputRequest* request = engineOutput < m_byEngineOutput.size() ? m_byEngineOutput[engineOutput] : nullptr;
    return request ? request->outputType : NoResultType;
}

void JobBatch::cancel()
{
    for (GraphRequest* request : m_requests) {
        for (OutputRequest& output : request->outputs)
            output.token->dropLive();
    }
}

// Closes the batch without further reports. InputsSent is set too, so that state finds a full pair
// whether or not outputs were requested; tokens not yet filled stay unfilled.
void JobBatch::abandon()
{
    m_flags.fetch_or(Flag_InputsSent | Flag_InputsDone | Flag_OutputsDone);
}

bool JobBatch::hasOpenOutputs() const
{
    for (const GraphRequest* request : m_requests) {
        for (const OutputRequest& output : request->outputs) {
            if (!output.token->filled())
                return true;
        }
    }
    return false;
}

RenderJob::RenderJob(std::uint32_t uid, RenderCallbacks* callbacks)
    : m_uid(uid)
    , m_callbacks(callbacks)
{
}

// Rebuilds a job under the same uid and user data. Batches left without an open output are
// discarded, their input changes having passed to the context.
RenderJob::RenderJob(const RenderJob& old, RequeueContext& context, RenderCallbacks* callbacks)
    : m_uid(old.m_uid)
    , m_userData(old.m_userData)
    , m_graphStates(context.graphStates())
    , m_callbacks(callbacks)
{
    try {
        for (const JobBatch* batch : old.m_batches) {
            JobBatch* copy = make<JobBatch>(this, *batch, context);
            if (copy->hasOpenOutputs())
                m_batches.push_back(copy);
            else
                destroyObject(copy);
        }
    } catch (...) {
        for (JobBatch* batch : m_batches)
            destroyObject(batch);
        throw;
    }
}

RenderJob::~RenderJob()
{
    for (JobBatch* batch : m_batches)
        destroyObject(batch);
}

// The k-th push of a state goes into batch k, so a batch holds at most one request for each state
// and repeated requests keep their order. Pushing A, B and A again puts A and B into batch 0 and
// the second A into batch 1. When there is nothing to render, the count and a newly added batch
// are taken back.
bool RenderJob::push(const GraphStateSPtr& state, GraphInstance& instance)
{
    std::uint32_t& count = m_pushCounts[state->uid()];
    const std::uint32_t k = count;
    ++count;
    bool appended = false;
    if (k == m_batches.size()) {
        // The slot is made first, so that a failing vector growth cannot leak a batch.
        m_batches.push_back(nullptr);
        m_batches.back() = createObject<JobBatch>(this);
        if (!m_batches.back()) {
            m_batches.pop_back();
            count = k;
            throw std::bad_alloc();
        }
        appended = true;
    }
    if (m_batches[k]->add(state, instance))
        return true;
    if (appended) {
        destroyObject(m_batches.back());
        m_batches.pop_back();
    }
    count = k;
    return false;
}

std::uint32_t RenderJob::linkAfter(RenderJob* previous)
{
    // The state is set before the predecessor publishes this job through its next pointer, so
    // whoever follows that pointer finds it queued.
    const std::uint32_t old = m_state.exchange(State_Queued);
    if (previous)
        previous->m_next.store(this);
    return old;
}

// Followers are cancelled before this job, the last one first. The answer is true when at least
// one job was newly cancelled; the exchange makes sure that a job's tokens are dropped once, even
// when two threads cancel it.
bool RenderJob::cancel(bool withFollowers)
{
    bool result = false;
    if (withFollowers) {
        if (RenderJob* follower = m_next.load())
            result = follower->cancel(true);
    }
    if (m_cancelled.exchange(true))
        return result;
    for (auto batch = m_batches.rbegin(); batch != m_batches.rend(); ++batch)
        (*batch)->cancel();
    return true;
}

// The last batch that is not idle decides, since batches are pushed in order. A job without
// batches, or with idle ones only, is done.
bool RenderJob::isDone() const
{
    const bool cancelled = isCancelled();
    for (auto batch = m_batches.rbegin(); batch != m_batches.rend(); ++batch) {
        const JobBatch::State state = (*batch)->state(cancelled);
        if (state != JobBatch::State_Idle)
            return state == JobBatch::State_Complete;
    }
    return true;
}

// Adds the job's output indices to the map for each graph instance, sorted and without duplicates,
// the order that a binary search like the one in copyRequests relies on.
void RenderJob::requestedOutputs(Map<std::uint32_t, Vector<std::uint32_t>>& map) const
{
    for (const JobBatch* batch : m_batches) {
        for (const GraphRequest* request : batch->requests()) {
            Vector<std::uint32_t> indices;
            for (const OutputRequest& output : request->outputs)
                indices.push_back(output.outputIndex);
            std::sort(indices.begin(), indices.end());
            mergeSorted(map[request->graphInstanceUid], indices);
        }
    }
}

void RenderJob::collectDeltas(RequeueContext& context) const
{
    for (const JobBatch* batch : m_batches) {
        for (const GraphRequest* request : batch->requests())
            context.collect(request->graphInstanceUid, request->delta);
    }
}

RequeueContext::RequeueContext(const Vector<GraphStateSPtr>& graphStates, const OutputMap* superseded,
                               const GraphStateRegistry& registry, bool applyDeltas)
    : m_graphStates(graphStates)
    , m_superseded(superseded)
    , m_registry(registry)
    , m_applyDeltas(applyDeltas)
{
}

void RequeueContext::collect(std::uint32_t graphInstanceUid, const GraphStateDelta& delta)
{
    m_deltas[graphInstanceUid].merge(delta, GraphStateDelta::Merge_Undo);
}

// Picks the jobs, from the head on, that the next pass pushes, and prepares their batches. If each
// job is already in flight, the range reaches to the end of the list and no batch is prepared.
// Otherwise it ends at the last job that had a batch prepared, or at the head if none had.
ProcessingRange processingRange(RenderJob* head)
{
    ProcessingRange range;
    if (!head)
        return range;
    bool allInFlight = true;
    for (RenderJob* job = head; job; job = job->next()) {
        range.last = job;
        if (!allInFlight)
            continue;
        const JobBatch* waiting = nullptr;
        for (const JobBatch* batch : job->batches()) {
            if (batch->state(false) == JobBatch::State_Waiting) {
                waiting = batch;
                break;
            }
        }
        // A job counts as in flight when its first waiting batch is prepared. As Flag_Prepared
        // alone reads as idle, such a batch has already sent something.
        if (job->isCancelled() || !waiting || !(waiting->flags() & JobBatch::Flag_Prepared))
            allInFlight = false;
    }
    if (allInFlight)
        return range;
    range.last = head;
    for (RenderJob* job = head; job; job = job->next()) {
        const auto& batches = job->batches();
        auto batch = std::find_if(batches.begin(), batches.end(),
                                  [](const JobBatch* b) { return b->state(false) == JobBatch::State_Waiting; });
        // Preparing starts at the first waiting batch of a job and runs on through the later ones,
        // so the batches before it are left alone.
        for (; batch != batches.end(); ++batch) {
            switch ((*batch)->prepare()) {
            case JobBatch::Prepare_Ready:
                range.last = job;
                break;
            case JobBatch::Prepare_Relink:
                range.relink = true;
                range.last = job;
                break;
            case JobBatch::Prepare_FormatClash:
                // The clashing batch waits for another pass. Batches of the same job prepared
                // before it still belong to this one, since last already names their job.
                range.rangeCut = true;
                range.workLeft = true;
                return range;
            }
        }
    }
    range.workLeft = true;
    return range;
}

// Sends each recorded input value again, for a handle that does not hold them. No batch is named
// as job user data, because these values are not part of a batch's count of pending jobs.
void resendInputs(const Vector<GraphStateSPtr>& states, EnginePushBatch& batch)
{
    batch.setJobUserData(nullptr);
    for (const GraphStateSPtr& state : states) {
        const SentInputs& sent = state->sentInputs();
        const UidTables& tables = state->uidTables();
        for (std::size_t input = 0; input < sent.values.size(); ++input) {
            const std::int32_t engineInput = tables.inputs().at(input).engineIndex;
            if (!sent.sent[input] || engineInput == -1)
                continue;
            const EngineInputValue& value = sent.values[input];
            const void* bytes = value.value;
            if (value.type() == 5) {
                const InputImageToken* token = sent.images[input] ? sent.images[input]->getToken() : nullptr;
                bytes = token ? &token->record() : nullptr;
            } else if (value.type() == 6) {
                bytes = sent.strings[input] ? sent.strings[input]->data() : nullptr;
            }
            // The bare type is passed instead of the stored type word, so an Unchanged or Hint bit
            // kept there does not hold the value back or add a hint.
            batch.pushInput(std::uint32_t(engineInput), value.type(), bytes);
        }
    }
}

// Pushes the jobs from head to last, both included. A batch that was not prepared ends its job's
// turn, so that later batches cannot overtake it, and the walk goes on with the next job.
void pushRange(RenderJob* head, RenderJob* last, EnginePushBatch& batch)
{
    for (RenderJob* job = head; job; job = job->next()) {
        job->setState(RenderJob::State_Pushing);
        job->setEngine(&batch.binding());
        for (JobBatch* jobBatch : job->batches()) {
            // Read once for each batch, so that push and the test after it act on the same answer
            // even if the job is cancelled in between.
            const bool cancelled = job->isCancelled();
            if (!jobBatch->push(batch, cancelled) && !cancelled)
                break;
        }
        if (job == last)
            break;
    }
}

} // namespace Nimbra::Details
