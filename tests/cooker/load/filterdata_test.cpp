/*
 * Loads filter_data.vgr and checks what the front end builds for gradients, curves, fxMaps and
 * function graphs. SetUp repeats the load for each test and keeps a pointer to the only graph,
 * from which the tests pick nodes by key. Debug lines are captured during the load and counted
 * afterwards, so each test covers both the input that was kept and the input that was dropped with
 * a message.
 */
#include "CookerFixture.h"
#include "CookerTestSupport.h"

#include <gtest/gtest.h>

#include "vgrdata/library/Function.h"

#include <algorithm>

namespace Tev::Cooker::Detail {
namespace {

class FilterData : public ::testing::Test, protected Tev::Cooker::Test::CookerFixture {
protected:
    FilterData() : CookerFixture(QStringLiteral("filter_data.vgr")) {}

    // A fatal failure here makes GoogleTest skip the test body, so the bodies use the graph
    // without checking it.
    void SetUp() override
    {
        ASSERT_TRUE(package);
        ASSERT_TRUE(load(handle));
        ASSERT_EQ(handle.loadedGraphs().size(), 1u);
        graph = handle.loadedGraphs()[0].get();
    }

    // The result is dereferenced at once, so the key has to exist in the package.
    CompNodeStruct& node(uint32_t key) const { return *graph->findNodeByKey(key); }
    // Text and level must both match exactly, including a trailing newline: some messages end with
    // one and others do not.
    size_t lines(const char* text, uint32_t level) const
    {
        return size_t(std::count_if(capture.lines.begin(), capture.lines.end(), [&](const auto& line) {
            return line.text == text && line.level == level;
        }));
    }
    size_t warnings(const char* text) const { return lines(text, Tev::DebugLevelWarning); }
    size_t errors(const char* text) const { return lines(text, Tev::DebugLevelError); }

    // As a member the capture exists before SetUp runs, so it sees the lines written during the
    // load.
    Tev::Cooker::Test::DebugCapture capture;
    HandleImpl handle{context};
    // Owned by the handle and valid only as long as the handle keeps its loaded graphs.
    GraphStruct* graph = nullptr;
};

TEST_F(FilterData, GradientKeysAreSortedAndBadOnesSkipped)
{
    const GradientStruct& gradient = *node(10).gradient;
    EXPECT_EQ(gradient.owner, &node(10));
    ASSERT_EQ(gradient.keys.size(), 2u);
    EXPECT_EQ(gradient.keys[0].position, 0.25f);
    EXPECT_EQ(gradient.keys[0].midpoint, 0.375f);
    EXPECT_EQ(gradient.keys[0].colour, (std::array<float, 4>{0.0f, 0.5f, 0.0f, 1.0f}));
    EXPECT_EQ(gradient.keys[1].position, 0.75f);
    EXPECT_EQ(gradient.keys[1].midpoint, 0.5f);
    EXPECT_EQ(gradient.hasMidpoints, 1);
    EXPECT_EQ(warnings("Bad gradient position\n"), 2u); // one in each gradient node
    EXPECT_EQ(warnings("Arrays of separate alpha keys for Gradient nodes are no longer supported\n"), 1u);

    // Every cell refused: the two default keys.
    const GradientStruct& defaults = *node(20).gradient;
    // The defaults run from opaque black at position 0 to opaque white. hasMidpoints is 1 here as
    // well, though the last key has -1, so the flag does not promise a midpoint between 0 and 1.
    ASSERT_EQ(defaults.keys.size(), 2u);
    EXPECT_EQ(defaults.keys[0].position, 0.0f);
    EXPECT_EQ(defaults.keys[0].colour, (std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(defaults.keys[1].colour, (std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(defaults.keys[1].midpoint, -1.0f);
    EXPECT_EQ(defaults.hasMidpoints, 1);
}

TEST_F(FilterData, CurvesFillOnlyTheirOwnChannel)
{
    const CurveStruct& curve = *node(30).curve;
    EXPECT_EQ(node(30).gradient, nullptr);
    // Channels without cells stay empty; no default curve is put in for them.
    for (int channel : {CurveStruct::Luminance, CurveStruct::Blue, CurveStruct::Alpha})
        EXPECT_TRUE(curve.curves[channel].empty()) << channel;
    // Cells given at x 0.75, then 0.25 come out ordered by x.
    ASSERT_EQ(curve.curves[CurveStruct::Green].size(), 2u);
    EXPECT_EQ(curve.curves[CurveStruct::Green][0].position, (std::array<float, 2>{0.25f, 0.5f}));
    EXPECT_EQ(curve.curves[CurveStruct::Green][1].position, (std::array<float, 2>{0.75f, 0.125f}));
    ASSERT_EQ(curve.curves[CurveStruct::Red].size(), 1u);
    const CurveKey& key = curve.curves[CurveStruct::Red][0];
    EXPECT_EQ(key.position, (std::array<float, 2>{0.5f, 0.5f}));
    // A broken side has its handle on the key itself, here 0.5, 0.5, while the other side keeps
    // its own point at 0.875, 0.75.
    EXPECT_EQ(key.left, key.position); // broken on the left
    EXPECT_EQ(key.right, (std::array<float, 2>{0.875f, 0.75f}));
    EXPECT_EQ(warnings("Invalid curve array\n"), 1u);
}

TEST_F(FilterData, FxMapKeepsKnownItemsAndLinksThem)
{
    ASSERT_EQ(node(40).fxMap.size(), 1u);
    const FxMapStruct& fxMap = *node(40).fxMap[0];
    EXPECT_STREQ(fxMap.name, "scatter");
    EXPECT_EQ(fxMap.node, &node(40));
    ASSERT_EQ(fxMap.datas.size(), 1u);
    const FxMapDatasStruct& data = fxMap.datas[0];
    EXPECT_EQ(data.uid, 101);
    EXPECT_EQ(data.users, 2u);
    EXPECT_EQ(floatParam(data.parameters, "opacity", -1.0f), 0.5f);
    EXPECT_NE(data.findParameterDesc("branchoffset"), nullptr);
    EXPECT_EQ(data.findParameterDesc("outputsize"), nullptr); // its own set only

    ASSERT_EQ(fxMap.fxNodes.size(), 3u);
    const FxMapNodesStruct& root = fxMap.fxNodes[0];
    // Root, data and source links are addresses of elements inside the lists of the fxMap.
    // Anything that moves those elements after linking would leave the links dangling.
    EXPECT_EQ(fxMap.root, &root);
    EXPECT_EQ(root.data, &data);
    ASSERT_EQ(root.inputs.size(), 1u);
    EXPECT_EQ(root.inputs[0].source, &fxMap.fxNodes[1]);
    EXPECT_EQ(fxMap.fxNodes[1].data, nullptr);
    // An input with no match stays in the list with a null source and is not removed.
    EXPECT_EQ(fxMap.fxNodes[2].inputs[0].source, nullptr);

    EXPECT_EQ(errors("Cooker/ParametrizationGraph: Unknown parametrization graph."), 2u);
    EXPECT_EQ(errors("Cooker/ParametrizationGraph: Cannot find data."), 1u);
    EXPECT_EQ(errors("Cooker/ParametrizationGraph: Entry not found."), 1u);
    EXPECT_EQ(warnings("Cooker/ParametrizationGraph: Root node not found.\n"), 0u);
}

} // namespace
} // namespace Tev::Cooker::Detail

namespace Tev::Cooker::Detail {
namespace {

TEST_F(FilterData, DynamicValuesBecomeFunctionGraphs)
{
    // find returns a pointer to the stored smart pointer, hence the two dereferences.
    const ParamStruct& colour = **node(50).parameters.find("outputcolor");
    EXPECT_EQ(colour.kind, KindFunctionGraph);
    const FuncGraphStruct& function = *std::get<FuncGraphSPtr>(colour.value);
    EXPECT_EQ(function.owner, &colour);
    ASSERT_EQ(function.nodes.size(), 3u);
    EXPECT_EQ(function.root, &function.nodes[2]);
    EXPECT_NE(function.nodes[2].function, nullptr);
    EXPECT_EQ(function.nodes[2].function->identifier, QStringLiteral("mul"));
    // The order of connections is the order of operands: mul takes the first node, then the
    // second. As with the fxMap, these are addresses inside the node list.
    EXPECT_EQ(function.nodes[2].connections[0].source, &function.nodes[0]);
    EXPECT_EQ(function.nodes[2].connections[1].source, &function.nodes[1]);
    EXPECT_EQ(function.nodes[1].connections[0].source, nullptr);
    EXPECT_EQ(function.nodes[0].data->kind, TypeFloat4);
    EXPECT_EQ(function.nodes[0].data->owner, &function.nodes[0]);
    // The walk goes from function node to function, parameter, filter node and graph, so every
    // owner on the way must be set. The parameter search stops earlier, at the colour parameter.
    EXPECT_EQ(findOwnerGraph(&function.nodes[1]), graph);
    EXPECT_EQ(findOwnerParam(&function.nodes[1]), &colour);
    // Counted by text alone, at any level, unlike the helpers of the fixture.
    EXPECT_EQ(std::count_if(capture.lines.begin(), capture.lines.end(),
                            [](const auto& line) { return line.text == "Cooker/FuncGraph: Invalid connection."; }),
              1);
}

} // namespace
} // namespace Tev::Cooker::Detail
