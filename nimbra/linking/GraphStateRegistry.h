// One renderer's render states of the graph instances pushed to it, keyed by
// instance uid. It keeps each instance's list of renderers in step with
// itself, so the registry and the instances can be destroyed in either order.
//
// No lock: every operation runs on the thread that drives the renderer or
// destroys graph instances, one at a time. The render thread reaches states
// only through the shared references its jobs hold.
#pragma once

#include "nimbra/linking/GraphState.h"
#include "nimbra/Memory.h"

#include <cstdint>

namespace Nimbra {

class GraphInstance;

namespace Details {

class GraphStateRegistry {
public:
    struct Entry {
        std::uint32_t graphInstanceUid = 0;
        GraphStateSPtr state;
        GraphInstance* graphInstance = nullptr;
    };

    GraphStateRegistry() = default;
    GraphStateRegistry(const GraphStateRegistry&) = delete;
    GraphStateRegistry& operator=(const GraphStateRegistry&) = delete;
    ~GraphStateRegistry();

    // The instance's state, made (and the registry listed on the instance)
    // on its first push; valid while the entry exists or a job holds it.
    GraphState* get(GraphInstance* instance) { return share(instance).get(); }
    // The same, shared.
    const GraphStateSPtr& share(GraphInstance* instance);
    void remove(std::uint32_t graphInstanceUid);
    GraphInstance* findInstance(std::uint32_t graphInstanceUid) const;
    // Appends every distinct state, then sorts the whole list by state uid.
    void collectStates(Vector<GraphStateSPtr>& states) const;
    // Drops the queued image results of that engine binding in every output
    // of every registered instance.
    void releaseImageResults(std::uint32_t engineUid) const;
    // Leaves every instance's renderer list, then forgets every state.
    void clear();

    std::size_t size() const { return m_entries.size(); }

private:
    Map<std::uint32_t, Entry> m_entries;
};

} // namespace Details

} // namespace Nimbra
