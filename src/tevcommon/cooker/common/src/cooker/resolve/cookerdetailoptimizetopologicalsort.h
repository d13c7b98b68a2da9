// The order in which the engine computes the nodes of a cooked graph: a
// topological order of the node dependencies that keeps the peak of
// simultaneously live intermediate images low. One call, one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tev::Cooker::Detail {

// Vertex i is node i; one edge producer -> consumer per input connection, so
// parallel edges occur. Both edge lists keep their insertion order.
class NodeDependencyGraph {
public:
    struct Vertex {
        std::vector<uint64_t> out;
        std::vector<uint64_t> in;
    };

    explicit NodeDependencyGraph(std::size_t vertexCount = 0) : m_vertices(vertexCount) {}

    void addEdge(uint64_t producer, uint64_t consumer)
    {
        m_vertices[std::size_t(producer)].out.push_back(consumer);
        m_vertices[std::size_t(consumer)].in.push_back(producer);
    }
    std::size_t size() const { return m_vertices.size(); }
    const Vertex& vertex(uint64_t index) const { return m_vertices[std::size_t(index)]; }

private:
    std::vector<Vertex> m_vertices;
};

// Fills `order` with every vertex once, producers before consumers. `sizes`
// holds the bytes of each vertex's output (0 for one that nothing reads).
// `refine` moves chains of vertices afterwards to lower the peak further.
void optimizeTopologicalSort(std::vector<uint64_t>& order, const NodeDependencyGraph& graph,
                             const std::vector<uint64_t>& sizes, bool refine);

// The greatest number of live bytes while running `order`: a vertex's bytes
// become live when it runs and are freed once its last consumer has run.
uint64_t peakLiveBytes(const std::vector<uint64_t>& order, const NodeDependencyGraph& graph,
                       const std::vector<uint64_t>& sizes);

} // namespace Tev::Cooker::Detail
