#include "cooker/resolve/cookerdetailoptimizetopologicalsort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace Tev::Cooker::Detail {
namespace {

// Every vertex once, each after all of its producers.
::testing::AssertionResult isTopological(const std::vector<uint64_t>& order, const NodeDependencyGraph& graph)
{
    if (order.size() != graph.size())
        return ::testing::AssertionFailure() << "order has " << order.size() << " of " << graph.size();
    std::vector<int64_t> position(graph.size(), -1);
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i] >= graph.size() || position[size_t(order[i])] >= 0)
            return ::testing::AssertionFailure() << "vertex " << order[i] << " repeated or unknown";
        position[size_t(order[i])] = int64_t(i);
    }
    for (uint64_t v = 0; v < graph.size(); ++v) {
        for (uint64_t p : graph.vertex(v).in) {
            if (position[size_t(p)] > position[size_t(v)])
                return ::testing::AssertionFailure() << p << " runs after its consumer " << v;
        }
    }
    return ::testing::AssertionSuccess();
}

// Sizes the way the node ordering gives them: a power of two per node, 0 for
// a node that nothing reads.
std::vector<uint64_t> nodeSizes(const NodeDependencyGraph& graph, std::mt19937& random)
{
    std::vector<uint64_t> sizes(graph.size());
    for (uint64_t v = 0; v < graph.size(); ++v)
        sizes[size_t(v)] = graph.vertex(v).out.empty() ? 0 : uint64_t(1) << (random() % 12 + 8);
    return sizes;
}

TEST(TopologicalSort, ChosenPeakNeverAboveTheNaiveOrderOnRandomGraphs)
{
    std::mt19937 random(20261218);
    for (int sample = 0; sample < 200; ++sample) {
        SCOPED_TRACE(sample);
        const auto n = size_t(random() % 60 + 1);
        NodeDependencyGraph graph(n);
        // Edges go from lower to higher numbers, so the numbering is the
        // naive order; some consumers read a producer twice.
        const double density = double(random() % 100) / 400.0 + 0.02;
        std::bernoulli_distribution edge(density);
        for (uint64_t consumer = 1; consumer < n; ++consumer) {
            for (uint64_t producer = 0; producer < consumer; ++producer) {
                if (edge(random)) {
                    graph.addEdge(producer, consumer);
                    if (random() % 10 == 0)
                        graph.addEdge(producer, consumer);
                }
            }
        }
        const std::vector<uint64_t> sizes = nodeSizes(graph, random);
        std::vector<uint64_t> naive(n);
        for (uint64_t v = 0; v < n; ++v)
            naive[size_t(v)] = v;

        std::vector<uint64_t> order;
        optimizeTopologicalSort(order, graph, sizes, true);
        ASSERT_TRUE(isTopological(order, graph));
        EXPECT_LE(peakLiveBytes(order, graph, sizes), peakLiveBytes(naive, graph, sizes));

        // The refinement only ever keeps a lower peak.
        std::vector<uint64_t> unrefined;
        optimizeTopologicalSort(unrefined, graph, sizes, false);
        ASSERT_TRUE(isTopological(unrefined, graph));
        EXPECT_LE(peakLiveBytes(order, graph, sizes), peakLiveBytes(unrefined, graph, sizes));
    }
}

TEST(TopologicalSort, FinishesOneBranchBeforeStartingTheNext)
{
    // Two independent chains a0 -> a1 -> a2 and b0 -> b1 -> b2, each ending
    // in a sink: running them one after the other keeps one image alive.
    NodeDependencyGraph graph(6);
    graph.addEdge(0, 2);
    graph.addEdge(2, 4);
    graph.addEdge(1, 3);
    graph.addEdge(3, 5);
    const std::vector<uint64_t> sizes{100, 100, 100, 100, 0, 0};
    std::vector<uint64_t> order;
    optimizeTopologicalSort(order, graph, sizes, true);
    ASSERT_TRUE(isTopological(order, graph));
    EXPECT_EQ(peakLiveBytes(order, graph, sizes), 100u);
    const std::vector<uint64_t> interleaved{0, 1, 2, 3, 4, 5};
    EXPECT_EQ(peakLiveBytes(interleaved, graph, sizes), 200u);
}

TEST(TopologicalSort, AProducerReadTwiceIsReleasedOnce)
{
    // 0 feeds 1 on two inputs; 1 feeds the sink 2.
    NodeDependencyGraph graph(3);
    graph.addEdge(0, 1);
    graph.addEdge(0, 1);
    graph.addEdge(1, 2);
    const std::vector<uint64_t> sizes{16, 64, 0};
    std::vector<uint64_t> order;
    optimizeTopologicalSort(order, graph, sizes, true);
    EXPECT_EQ(order, (std::vector<uint64_t>{0, 1, 2}));
    // 16, then 16 + 64 - 16: held beyond its reader the peak would be 80,
    // freed twice it would be 48.
    EXPECT_EQ(peakLiveBytes(order, graph, sizes), 64u);
}

TEST(TopologicalSort, SmallAndEmptyGraphs)
{
    std::vector<uint64_t> order{7};
    optimizeTopologicalSort(order, NodeDependencyGraph(0), {}, true);
    EXPECT_TRUE(order.empty());

    NodeDependencyGraph two(2);
    two.addEdge(1, 0);
    optimizeTopologicalSort(order, two, {8, 0}, true);
    EXPECT_EQ(order, (std::vector<uint64_t>{1, 0}));

    // Vertices without any edge all appear; the ready set fills the place
    // of a removed vertex with its last one, so the scan order changes.
    NodeDependencyGraph loose(4);
    optimizeTopologicalSort(order, loose, {0, 0, 0, 0}, true);
    EXPECT_EQ(order, (std::vector<uint64_t>{0, 3, 2, 1}));
}

TEST(TopologicalSort, KeepsTheNumberingWhenTheScheduleWouldPeakHigher)
{
    // 0 feeds 1 and 2, 2 feeds 3. The batch {2, 3} frees what it allocates
    // and is preferred to running 1, yet 2 runs while 0 is still held.
    NodeDependencyGraph graph(4);
    graph.addEdge(0, 1);
    graph.addEdge(0, 2);
    graph.addEdge(2, 3);
    const std::vector<uint64_t> sizes{2, 0, 2, 0};
    EXPECT_EQ(peakLiveBytes({0, 2, 3, 1}, graph, sizes), 4u);
    std::vector<uint64_t> order;
    optimizeTopologicalSort(order, graph, sizes, true);
    EXPECT_EQ(order, (std::vector<uint64_t>{0, 1, 2, 3}));
    EXPECT_EQ(peakLiveBytes(order, graph, sizes), 2u);
}

} // namespace
TEST(TopologicalSort, TheRefinementLowersThePeakTheGreedyScheduleLeaves)
{
    // The greedy schedule peaks at 13 bytes here; moving vertex 6 ahead of
    // 5 and 7 gives an order that peaks at 12.
    NodeDependencyGraph graph(8);
    for (const auto& [producer, consumer] : std::vector<std::pair<uint64_t, uint64_t>>{
             {0, 1}, {2, 3}, {1, 5}, {2, 5}, {1, 6}, {2, 6}, {0, 7}, {5, 7}})
        graph.addEdge(producer, consumer);
    const std::vector<uint64_t> sizes = {8, 1, 2, 0, 0, 2, 0, 0};
    std::vector<uint64_t> unrefined;
    optimizeTopologicalSort(unrefined, graph, sizes, false);
    std::vector<uint64_t> refined;
    optimizeTopologicalSort(refined, graph, sizes, true);
    ASSERT_TRUE(isTopological(refined, graph));
    EXPECT_EQ(peakLiveBytes(unrefined, graph, sizes), 13u);
    EXPECT_EQ(peakLiveBytes(refined, graph, sizes), 12u);
}

} // namespace Tev::Cooker::Detail
