// A renderer's render state of one graph instance: what it has already sent
// to its engine for that instance. Held by shared ownership with atomic counts
// by the renderer's registry and by every job that was given it, so a job on
// the render thread keeps it alive after the registry let it go.
//
// The linking and rendering layer fills in what a state records; this holds
// what the registry and the jobs rely on.
#pragma once

#include "nimbra/Memory.h"

#include <cstdint>
#include <memory>

namespace Nimbra {

class GraphDesc;
class GraphInstance;

namespace Details {

class GraphState {
public:
    // Reads the instance; touches neither it nor any registry afterwards.
    explicit GraphState(const GraphInstance& instance);
    GraphState(const GraphState&) = delete;
    GraphState& operator=(const GraphState&) = delete;
    ~GraphState();

    // Later states have larger uids (unsigned order).
    std::uint32_t uid() const { return m_uid; }
    std::uint32_t graphInstanceUid() const { return m_graphInstanceUid; }
    const GraphDesc* graphDesc() const { return m_graphDesc; }
    std::uint64_t inputCount() const { return m_inputCount; }
    std::uint64_t outputCount() const { return m_outputCount; }

private:
    std::uint32_t m_uid;
    std::uint32_t m_graphInstanceUid;
    const GraphDesc* m_graphDesc;
    std::uint64_t m_inputCount;
    std::uint64_t m_outputCount;
};

using GraphStateSPtr = std::shared_ptr<GraphState>;

inline bool operator<(const GraphState& a, const GraphState& b)
{
    return a.uid() < b.uid();
}

// In one block of framework memory with its counts.
GraphStateSPtr makeGraphState(const GraphInstance& instance);

} // namespace Details

} // namespace Nimbra
