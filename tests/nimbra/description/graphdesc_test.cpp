/*
 * Checks how GraphDesc finds its inputs and outputs by uid and how it copies itself. The helpers
 * fill a graph, the uid tables are built from what stands in it, and lookups must then turn a uid
 * back into a position in the list. The copy tests run under counting callbacks, so that an input
 * shared between two graphs, leaked, or released twice shows up in the counts once the graphs are
 * gone.
 */
#include "CountingCallbacks.h"

#include "nimbra/description/GraphDesc.h"

#include <gtest/gtest.h>

#include <initializer_list>

using namespace Nimbra;
using NimbraTest::CountingCallbacks;
using NimbraTest::ScopedCallbacks;

namespace {

GraphDesc graphWithOutputs(std::initializer_list<std::uint32_t> uids)
{
    GraphDesc graph;
    for (std::uint32_t uid : uids) {
        graph.outputs.emplace_back();
        graph.outputs.back().uid = uid;
    }
    // The table records positions, so it is built after the last output has been added; an output
    // appended later would have no entry in it.
    graph.buildOutputUidTable();
    return graph;
}

// Leaves inputUidTable alone, so a test calls buildInputUidTable after its last addInput before it
// looks a uid up.
void addInput(GraphDesc& graph, std::uint32_t uid, const char* identifier)
{
    InputDescPtr input(Details::createObject<InputDescNumerical<float>>());
    input->uid = uid;
    input->identifier = identifier;
    graph.inputs.push_back(std::move(input));
}

} // namespace

TEST(GraphDescUidTables, OutputTableIsSortedByUidAndKeepsPositions)
{
    const GraphDesc graph = graphWithOutputs({30, 10, 20});
    ASSERT_EQ(graph.outputUidTable.size(), 3u);
    // Uid 30 was added at position 0, 10 at 1 and 20 at 2; sorting moves the entries but each
    // keeps its original position.
    const std::pair<std::uint32_t, std::uint64_t> expected[] = {{10, 1}, {20, 2}, {30, 0}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(graph.outputUidTable[i].uid, expected[i].first);
        EXPECT_EQ(graph.outputUidTable[i].index, expected[i].second);
    }
    EXPECT_EQ(graph.outputIndexByUid(20), 2u);
    EXPECT_EQ(graph.outputIndexByUid(30), 0u);
    // A uid that is not there gives the number of outputs, here 3, whether it would fall between,
    // before or after the entries.
    EXPECT_EQ(graph.outputIndexByUid(25), 3u);
    EXPECT_EQ(graph.outputIndexByUid(0), 3u);
    EXPECT_EQ(graph.outputIndexByUid(31), 3u);
}

TEST(GraphDescUidTables, SharedUidsGiveTheLowestPositionAndUidsCompareUnsigned)
{
    GraphDesc graph;
    addInput(graph, 7, "a");
    // Read as a signed number this uid would be negative and sort first; compared unsigned it must
    // end up last in the table.
    addInput(graph, 0x80000001u, "b");
    addInput(graph, 5, "c");
    addInput(graph, 7, "d");
    addInput(graph, 0x7FFFFFFFu, "e");
    graph.buildInputUidTable();
    EXPECT_EQ(graph.inputIndexByUid(7), 0u);
    EXPECT_EQ(graph.inputIndexByUid(0x80000001u), 1u);
    EXPECT_EQ(graph.inputIndexByUid(0x7FFFFFFFu), 4u);
    EXPECT_EQ(graph.inputUidTable.back().uid, 0x80000001u);
    EXPECT_EQ(graph.inputIndexByUid(6), 5u);

    const GraphDesc empty;
    // On an empty graph the miss value is 0, so a caller has to compare the result with the list
    // size, not with zero.
    EXPECT_EQ(empty.inputIndexByUid(7), 0u);
    EXPECT_EQ(empty.outputIndexByUid(0), 0u);
}

TEST(GraphDescCopies, ACopyOwnsItsOwnInputDescriptions)
{
    CountingCallbacks counting;
    {
        ScopedCallbacks scope(&counting);
        auto source = std::make_unique<GraphDesc>(graphWithOutputs({4, 2}));
        source->packageUrl = "pkg://brick/wall";
        source->icon = String("\x89PNG\r\n", 6);
        source->physicalSize = {1.5f, 2.0f, 0.0f};
        addInput(*source, 11, "roughness");
        addInput(*source, 10, "tiling");
        source->buildInputUidTable();
        source->presets.emplace_back();
        source->presets.back().label = "Mossy";
        source->outputs[0].alteringInputs.assign({10, 11});

        GraphDesc copy(*source);
        ASSERT_EQ(copy.inputs.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_NE(copy.inputs[i].get(), source->inputs[i].get());
            EXPECT_EQ(copy.inputs[i]->identifier, source->inputs[i]->identifier);
            EXPECT_EQ(copy.inputs[i]->uid, source->inputs[i]->uid);
        }
        // The source goes before the copy is read, so any storage the two still shared would be
        // gone by the checks below.
        source.reset();

        EXPECT_EQ(copy.packageUrl, "pkg://brick/wall");
        EXPECT_EQ(copy.icon.size(), 6u);
        EXPECT_EQ(copy.physicalSize, (Math::Vector3<float>{1.5f, 2.0f, 0.0f}));
        EXPECT_EQ(copy.inputs[1]->identifier, "tiling");
        EXPECT_EQ(copy.inputIndexByUid(10), 1u);
        EXPECT_EQ(copy.outputIndexByUid(2), 1u);
        EXPECT_EQ(copy.presets.at(0).label, "Mossy");
        EXPECT_EQ(copy.outputs[0].alteringInputs.size(), 2u);

        GraphDesc assigned;
        // Gives the target an input of its own, which the assignment has to release; otherwise it
        // would remain in counting.live.
        addInput(assigned, 99, "replaced");
        assigned = copy;
        ASSERT_EQ(assigned.inputs.size(), 2u);
        EXPECT_EQ(assigned.inputs[0]->identifier, "roughness");
    }
    EXPECT_TRUE(counting.live.empty());
    EXPECT_EQ(counting.foreignReleases, 0u);
}

TEST(GraphDescCopies, SelfAssignmentKeepsInputsAndTables)
{
    GraphDesc graph = graphWithOutputs({1});
    addInput(graph, 3, "x");
    graph.buildInputUidTable();
    const InputDescBase* before = graph.inputs[0].get();
    GraphDesc& alias = graph;
    graph = alias;
    // The same pointer means the input was neither cloned nor released. Clearing the list before
    // copying from it would lose the input.
    EXPECT_EQ(graph.inputs[0].get(), before);
    EXPECT_EQ(graph.inputIndexByUid(3), 0u);
    EXPECT_EQ(graph.outputIndexByUid(1), 0u);
}
