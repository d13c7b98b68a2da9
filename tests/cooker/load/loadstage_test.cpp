#include "CookerFixture.h"
#include "CookerTestSupport.h"
#include "IntermDump.h"

#include "vgrdata/library/Filter.h"
#include "vgrdata/library/Function.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>

namespace Tev::Cooker::Detail {
namespace {

using Tev::Cooker::Test::CookerFixture;
using Tev::Cooker::Test::DebugCapture;

QJsonObject readGolden(const QString& name)
{
    QFile file(Tev::Test::dataPath(QStringLiteral("cooker/") + name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QJsonDocument::fromJson(file.readAll()).object();
}

size_t countLines(const DebugCapture& capture, const std::string& text, uint32_t level)
{
    return size_t(std::count_if(capture.lines.begin(), capture.lines.end(),
                                [&](const auto& line) { return line.text == text && line.level == level; }));
}

const GraphStruct* loadedGraph(const HandleImpl& handle, const char* identifier)
{
    const QString url = QStringLiteral("pkg:///%1?dependency=").arg(QLatin1String(identifier));
    for (const GraphSPtr& graph : handle.loadedGraphs()) {
        if (graph->url.startsWith(url))
            return graph.get();
    }
    return nullptr;
}

// The copies that inlining put into the graph, by the key of the node they copy.
const CompNodeStruct* copyOf(const GraphStruct& graph, const char* filter, const char* ownerIdentifier)
{
    for (const CompNodePtr& node : graph.nodes) {
        if ((node->flags & CompNodeStruct::kFlagUsed) != 0 && node->filter != nullptr &&
            node->filter->identifier() == QLatin1String(filter) &&
            node->owner->url.contains(QStringLiteral("///%1?").arg(QLatin1String(ownerIdentifier))))
            return node.get();
    }
    return nullptr;
}

class LoadStage : public ::testing::Test, protected CookerFixture {
protected:
    LoadStage() : CookerFixture(QStringLiteral("load_stage.vgr")) {}
    DebugCapture capture;
};

TEST_F(LoadStage, FlattensNestedInstancesAndReportsBrokenContent)
{
    ASSERT_TRUE(package);
    HandleImpl handle(context);
    // Nothing in the package stops the stage: every problem is an entry.
    ASSERT_TRUE(load(handle));

    const QJsonObject dumped = Tev::Cooker::Test::dumpHandle(handle);
    EXPECT_EQ(dumped, readGolden(QStringLiteral("load_stage.golden.json")))
        << QJsonDocument(dumped).toJson().toStdString();

    // Both levels of instances are inlined into the top graph: the levels node
    // of "inner" reads the uniform node of "middle" through two bridges.
    const GraphStruct& top = *loadedGraph(handle, "top");
    const CompNodeStruct* levels = copyOf(top, "levels", "inner");
    const CompNodeStruct* uniform = copyOf(top, "uniform", "middle");
    ASSERT_NE(levels, nullptr);
    ASSERT_NE(uniform, nullptr);
    ASSERT_EQ(levels->inputs.size(), 1u);
    EXPECT_EQ(levels->inputs[0].source, uniform);

    // "through" runs from an output wired straight to an input: a warp of
    // intensity 0 stands for the input and is fed by the uniform node.
    const CompNodeStruct* warp = copyOf(top, "warp", "inner");
    ASSERT_NE(warp, nullptr);
    EXPECT_EQ(floatParam(warp->parameters, "intensity", -1.0f), 0.0f);
    EXPECT_EQ(warp->inputs.at(0).source, uniform);
    // The passthrough of "middle" on that output is a warp too.
    const CompNodeStruct* passthrough = copyOf(top, "warp", "middle");
    ASSERT_NE(passthrough, nullptr);
    ASSERT_EQ(passthrough->inputs.size(), 1u);
    EXPECT_STREQ(passthrough->inputs[0].name, "input1");
    EXPECT_EQ(passthrough->inputs[0].source, warp);
    EXPECT_EQ(top.outputNodes.at(0).node->inputs.at(0).source, passthrough);
    // Source output 0 of an instance takes its lowest mapped output ("out").
    EXPECT_EQ(top.outputNodes.at(1).node->inputs.at(0).source, levels);

    // The instance of "inner" in "middle" follows the outer source of its
    // primary input.
    const CompNodeStruct& middleInstance = *top.nodes.at(0);
    const CompNodeStruct& innerInstance = *middleInstance.subGraph->nodes.at(1);
    ASSERT_TRUE(innerInstance.filterEntry);
    EXPECT_EQ(innerInstance.filterEntry->sourceKey, 2020u);

    // A value passthrough is a value processor reading "#input".
    const CompNodeStruct& value = **std::find_if(top.nodes.begin(), top.nodes.end(),
                                                  [](const CompNodePtr& node) { return node->key == 4035; });
    EXPECT_EQ(value.filter->identifier(), QStringLiteral("valueprocessor"));
    const ParamStruct& function = **value.parameters.find("function");
    EXPECT_EQ(function.kind, KindFunctionGraph);
    const FuncGraphStruct& body = *std::get<FuncGraphSPtr>(function.value);
    ASSERT_EQ(body.nodes.size(), 1u);
    EXPECT_EQ(body.root, &body.nodes[0]);
    EXPECT_EQ(body.nodes[0].uid, 0xBEEFBEEFu);
    EXPECT_EQ(body.nodes[0].function->identifier, QStringLiteral("get_float1"));
    EXPECT_EQ(std::get<std::string>(body.nodes[0].data->value), "#input");

    // Each entry names the content object it is about.
    for (const Errors::Entry& entry : context.errors().entries()) {
        SCOPED_TRACE(entry.message.toStdString());
        Tev::Data::BaseObject* object = entry.object.get();
        if (entry.message.startsWith(QStringLiteral("Input type")))
            EXPECT_NE(dynamic_cast<Tev::VGRData::Content::ParamInput*>(object), nullptr);
        else if (entry.message.startsWith(QStringLiteral("Filter type")))
            EXPECT_NE(dynamic_cast<Tev::VGRData::Content::CompFilter*>(object), nullptr);
        else if (entry.message.startsWith(QStringLiteral("Can't find")))
            EXPECT_NE(dynamic_cast<Tev::VGRData::Content::CompNode*>(object), nullptr);
        else
            EXPECT_NE(dynamic_cast<Tev::VGRData::Content::Parameter*>(object), nullptr);
    }

    // "broken" inlines "inner" twice: the second copy of its node takes a free key.
    const GraphStruct& broken = *loadedGraph(handle, "broken");
    const CompNodeStruct& first = *broken.nodes.at(broken.nodes.size() - 2);
    const CompNodeStruct& second = *broken.nodes.back();
    EXPECT_EQ(first.key, 1030u);
    EXPECT_NE(second.key, 1030u);
    EXPECT_EQ(broken.findNodeByKey(second.key), &second);
    EXPECT_EQ(second.inputs.at(0).sourceKey, 5040u);

    EXPECT_EQ(countLines(capture, "Orphan root output description\n", Tev::DebugLevelWarning), 1u);
    EXPECT_EQ(countLines(capture, "Cooker/CompGraph: Output desc not found", Tev::DebugLevelError), 1u);
    EXPECT_EQ(countLines(capture, "Cooker/Compositing: Unknown filter entry UID", Tev::DebugLevelError), 1u);
}

TEST_F(LoadStage, PostFiltersGoBehindImageOutputs)
{
    Tev::VGRData::Content::Package* postFilters = addPackage(QStringLiteral("post_filter.vgr"), 3001);
    ASSERT_TRUE(postFilters);
    // Pushed before and after the package: the filters apply either way.
    for (bool first : {true, false}) {
        SCOPED_TRACE(first);
        context.errors().clear();
        OutList outList;
        if (first)
            outList.addPostFilter(postFilters);
        outList.addPackage(package);
        if (!first)
            outList.addPostFilter(postFilters);
        HandleImpl handle(context);
        ASSERT_TRUE(handle.load(packages(), outList, {}, 0));

        ASSERT_TRUE(handle.colorPostFilter());
        ASSERT_TRUE(handle.grayscalePostFilter());
        EXPECT_TRUE(handle.colorPostFilter()->url.startsWith(QStringLiteral("pkg:///tone?")));
        // The later of two qualifying grayscale graphs would win; here there is one.
        EXPECT_TRUE(handle.grayscalePostFilter()->url.startsWith(QStringLiteral("pkg:///gray_tone?")));
        for (const char* identifier : {"tone", "gray_tone", "two_inputs"})
            EXPECT_EQ(loadedGraph(handle, identifier)->exportOutputs, 0) << identifier;

        const GraphStruct& top = *loadedGraph(handle, "top");
        const CompNodeStruct* toneLevels = copyOf(top, "levels", "tone");
        ASSERT_NE(toneLevels, nullptr);
        const CompNodeStruct& final = *top.outputNodes.at(0).node;
        EXPECT_EQ(final.inputs.at(0).sourceKey, 4010u ^ 0xD465FF56u);
        EXPECT_EQ(final.inputs.at(0).source, toneLevels);
        // The post filter reads what fed the output before.
        EXPECT_EQ(toneLevels->inputs.at(0).source, copyOf(top, "warp", "middle"));
        // Each image output gets its own copy.
        EXPECT_NE(top.outputNodes.at(1).node->inputs.at(0).source, toneLevels);
        EXPECT_EQ(top.outputNodes.at(1).node->inputs.at(0).source->owner->url.left(13), QStringLiteral("pkg:///tone?d"));
        // Every cooked graph gets them; graphs that are not cooked are left alone.
        const GraphStruct& inner = *loadedGraph(handle, "inner");
        EXPECT_EQ(inner.outputNodes.at(0).node->inputs.at(0).sourceKey, 1010u ^ 0xD465FF56u);
        const GraphStruct& tone = *loadedGraph(handle, "tone");
        EXPECT_EQ(tone.outputNodes.at(0).node->inputs.at(0).sourceKey, 8130u);
        EXPECT_EQ(tone.nodes.size(), 2u);
    }
}

TEST_F(LoadStage, APostFilterPackageWithoutAQualifyingGraphFailsTheLoad)
{
    Tev::VGRData::Content::Package* cycle = addPackage(QStringLiteral("cycle.vgr"), 3002);
    ASSERT_TRUE(cycle);
    OutList outList;
    outList.addPostFilter(cycle);
    outList.addPackage(package);
    HandleImpl handle(context);
    EXPECT_FALSE(handle.load(packages(), outList, {}, 0));
    const Errors::Entry& last = context.errors().entries().back();
    EXPECT_EQ(last.message, QStringLiteral("No post filter graph found"));
    EXPECT_EQ(last.level, Errors::Error);
    EXPECT_EQ(last.category, Errors::Content);
    EXPECT_EQ(last.object.get(), nullptr);
    // The stage stopped there: the package after it was not loaded.
    EXPECT_EQ(loadedGraph(handle, "top"), nullptr);
}

class Cycle : public ::testing::Test, protected CookerFixture {
protected:
    Cycle() : CookerFixture(QStringLiteral("cycle.vgr")) {}
};

TEST_F(Cycle, ACycleThroughTwoGraphsIsReportedWhereItsFirstNodeRepeats)
{
    HandleImpl handle(context);
    EXPECT_TRUE(load(handle));
    std::vector<std::pair<int32_t, std::string>> messages;
    for (const Errors::Entry& entry : context.errors().entries()) {
        EXPECT_EQ(entry.category, Errors::Content);
        messages.emplace_back(entry.level, entry.message.toStdString());
    }
    // loop_a -> loop_b -> loop_a repeats node 6020; the cut instance has no
    // outputs, which the two instances around it then report.
    auto detected = [](const char* graph, const char* uid) {
        return std::make_pair(int32_t(Errors::Error),
                              std::string("Detected a graph containing an instance of itself:\n   Graph url: pkg:///") +
                                  graph + "?dependency=3000\n   Instance node uid: " + uid);
    };
    auto noOutput = [](const char* subGraph, const char* from) {
        return std::make_pair(int32_t(Errors::Warning),
                              std::string("Can't find subgraph output:\n   Output identifier: out\n   Subgraph Url: "
                                          "pkg:///") +
                                  subGraph + "?dependency=3000\n   From Graph: pkg:///" + from + "?dependency=3000");
    };
    const std::vector<std::pair<int32_t, std::string>> expected = {
        detected("loop_a", "6020"),      noOutput("loop_a", "loop_b"), noOutput("loop_b", "loop_a"),
        detected("loop_b", "7020"),      noOutput("loop_b", "loop_a"), noOutput("loop_a", "loop_b"),
    };
    EXPECT_EQ(messages, expected);
    ASSERT_EQ(handle.loadedGraphs().size(), 2u);
}

class Presets : public ::testing::Test, protected CookerFixture {
protected:
    Presets() : CookerFixture(QStringLiteral("bad_preset.vgr")) {}
};

TEST_F(Presets, APresetValueOfNoInputTypeFailsTheLoad)
{
    DebugCapture capture;
    HandleImpl handle(context);
    EXPECT_FALSE(load(handle));
    ASSERT_EQ(context.errors().entries().size(), 1u);
    const Errors::Entry& entry = context.errors().entries().front();
    EXPECT_EQ(entry.message, QStringLiteral("Input type is unknown"));
    EXPECT_EQ(entry.level, Errors::Error);
    EXPECT_EQ(entry.category, Errors::Content);
    EXPECT_NE(dynamic_cast<Tev::VGRData::Content::PresetInput*>(entry.object.get()), nullptr);
    EXPECT_EQ(countLines(capture, "Cooker/Parameter: Unknown parameter type", Tev::DebugLevelError), 1u);
    // The graph after it is never reached, and the failed graph has no nodes.
    ASSERT_EQ(handle.loadedGraphs().size(), 1u);
    EXPECT_TRUE(handle.loadedGraphs()[0]->nodes.empty());
}

class FilterDataDump : public ::testing::Test, protected CookerFixture {
protected:
    FilterDataDump() : CookerFixture(QStringLiteral("filter_data.vgr")) {}
};

TEST_F(FilterDataDump, GradientCurveAndFxMapNodesMatchTheirDump)
{
    HandleImpl handle(context);
    ASSERT_TRUE(load(handle));
    const QJsonObject dumped = Tev::Cooker::Test::dumpHandle(handle);
    EXPECT_EQ(dumped, readGolden(QStringLiteral("filter_data.golden.json")))
        << QJsonDocument(dumped).toJson().toStdString();
}

} // namespace
} // namespace Tev::Cooker::Detail
