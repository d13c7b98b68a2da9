// One render job: the graph instances pushed between two runs, the outputs of
// each that are to be computed with their render tokens, and the render
// states the job keeps alive while it runs.
//
// Built on the thread that drives the renderer; once queued, rendered on the
// render loop's thread. Its state and cancel mark are atomic.
#pragma once

#include "nimbra/GraphState.h"
#include "nimbra/Memory.h"
#include "nimbra/RenderToken.h"

#include <atomic>
#include <cstdint>

namespace Nimbra {

class GraphInstance;
class OutputInstance;
class RenderCallbacks;

namespace Details {

class RenderJob {
public:
    enum State : std::uint32_t {
        State_New = 0,      // collecting pushes
        State_Queued = 1,   // run, waiting for the render loop
        State_Rendering = 2,
        State_Finished = 3,
    };

    struct OutputEntry {
        std::uint32_t outputIndex = 0;
        OutputInstance* outputInstance = nullptr;
        RenderTokenSPtr token;
    };

    struct Entry {
        std::uint32_t graphInstanceUid = 0;
        GraphState* graphState = nullptr; // kept alive by graphStates from the run on
        GraphInstance* graphInstance = nullptr;
        Vector<OutputEntry> outputs;
    };

    RenderJob(std::uint32_t uid, RenderCallbacks* callbacks);
    RenderJob(const RenderJob&) = delete;
    RenderJob& operator=(const RenderJob&) = delete;
    ~RenderJob();

    // Adds an entry for each enabled output whose takeDirty is true and
    // queues its new token on it; false (and no entry) when there is none.
    bool push(GraphState* state, GraphInstance* instance);
    // Stores the result (taken over) in the token of output `outputEntry` of
    // entry `entry` and tells the job's render callbacks.
    void deliver(std::size_t entry, std::size_t outputEntry, RenderResultBase* result);
    // True when newly cancelled; the entries let go of their tokens.
    bool cancel();

    std::uint32_t uid() const { return m_uid; }
    std::uintptr_t userData() const { return m_userData; }
    void setUserData(std::uintptr_t userData) { m_userData = userData; }
    RenderCallbacks* callbacks() const { return m_callbacks; }
    State state() const { return State(m_state.load()); }
    void setState(State state) { m_state.store(state); }
    bool isCancelled() const { return m_cancelled.load(); }
    Vector<Entry>& entries() { return m_entries; }
    const Vector<Entry>& entries() const { return m_entries; }
    Vector<GraphStateSPtr>& graphStates() { return m_graphStates; }

private:
    std::uint32_t m_uid;
    std::uintptr_t m_userData = 0;
    RenderCallbacks* m_callbacks;
    std::atomic<std::uint32_t> m_state{State_New};
    std::atomic<bool> m_cancelled{false};
    Vector<Entry> m_entries;
    Vector<GraphStateSPtr> m_graphStates;
};

using RenderJobPtr = FrameworkPtr<RenderJob>;

} // namespace Details

} // namespace Nimbra
