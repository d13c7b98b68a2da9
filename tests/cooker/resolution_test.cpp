/*
 * Cooks two fixture packages in one run, turns the resolved root graph into JSON and compares it
 * with a stored golden document. The fixture lists both packages as outputs and attaches a back
 * end whose writing steps are empty, so the handle just loads and resolves. The dump then asks the
 * back end's stage for inherited values while it walks the nodes, outputs, bindings, inputs and
 * errors of the graph. JSON arrays keep their order, so a change in the order of nodes fails the
 * comparison just as a changed value does.
 */
#include "CookerFixture.h"
#include "CookerTestSupport.h"

#include "cooker/FuncGraphEvaluator.h"
#include "cooker/cookerdetailhandlebackendimpl.h"
#include "core/MurmurHash3.h"
#include "vgrdata/library/Filter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

namespace Tev::Cooker::Detail {
namespace {

using Tev::Cooker::Test::CookerFixture;

// The resolution half of a back end; these tests never write an assembly.
class ResolutionOnlyBackEnd : public ResolvingBackEnd {
public:
    using ResolvingBackEnd::stage;
    void writeNodeBlocks(AsmBuffer&, GraphStruct&) override {}
    void dropUnusedInputs(GraphStruct&) override {}
    uint32_t writeNodeSection(AsmBuffer&, GraphStruct&) override { return 0; }
    uint32_t writeOutputSection(AsmBuffer&, GraphStruct&) override { return 0; }
    uint32_t writeInputSection(AsmBuffer&, GraphStruct&) override { return 0; }
    void writeOutputTable(AsmStream&, GraphStruct&) override {}
    void writeInputTable(AsmStream&, GraphStruct&) override {}
    uint32_t writeHeader(AsmStream&, uint32_t) override { return 0; }
};

QJsonObject readGolden(const QString& name)
{
    // A failed open is recorded but does not stop the test: nothing can be read, the result is an
    // empty object, and the caller's comparison then fails as well.
    QFile file(Tev::Test::dataPath(QStringLiteral("cooker/") + name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QJsonDocument::fromJson(file.readAll()).object();
}

QString text(Text value)
{
    // A null text ends up as an empty JSON string, so the dump does not tell null from empty.
    return value != nullptr ? QString::fromUtf8(value) : QString();
}

// Nodes the package holds go by their uid; the value processors the cooker
// draws fresh keys for go by what they publish.
QJsonValue label(const CompNodeStruct* node)
{
    if (node == nullptr)
        return QJsonValue();
    // The label is built recursively: a processor fed by node 5010 reads "identity of 5010", and
    // one fed by that processor "identity of identity of 5010". The test for inputs has to come
    // before front(), which needs a non-empty container.
    if (!node->source && node->filter != nullptr && node->filter->identifier() == QLatin1String("valueprocessor") &&
        !node->inputs.empty())
        return QStringLiteral("identity of %1").arg(label(node->inputs.front().source).toVariant().toString());
    return double(node->key);
}

QJsonObject dumpNode(ResolutionStage& stage, CompNodeStruct& node)
{
    QJsonArray inputs;
    for (const InputConnection& input : node.inputs)
        inputs.append(QJsonObject{{"name", text(input.name)}, {"source", label(input.source)}});
    QJsonObject values;
    for (const auto& entry : node.inputValues)
        values[text(entry.first)] = QJsonObject{{"type", double(entry.second.valueType)},
                                                {"boundInput", text(entry.second.boundInput)}};
    const auto size = stage.inheritedInt2(node, "outputsize");
    // The mask 0x0B lets flag bits 0, 1 and 3 through, so flags of 0x0F are dumped as 11. A change
    // in another bit does not show in the golden comparison.
    QJsonObject result{{"node", label(&node)},
                       {"filter", node.filter != nullptr ? node.filter->identifier() : QString()},
                       {"graph", node.owner != nullptr ? node.owner->url : QString()},
                       {"valueType", double(node.valueType)},
                       {"flags", node.flags & 0x0B},
                       {"valueSlot", node.valueSlot},
                       {"outputsize", QJsonArray{size[0], size[1]}},
                       {"dynamicSize", stage.inheritedIsDynamic(node, "outputsize")},
                       {"format", stage.inheritedInt(node, "format")},
                       {"costLog2", double(node.costLog2)},
                       {"inputs", inputs}};
    // The next two keys are optional: they are left out when there is nothing to show, and the
    // golden document has to leave them out too.
    if (!values.isEmpty())
        result["inputValues"] = values;
    if (node.sizeSource != nullptr)
        result["sizeSource"] = label(node.sizeSource);
    return result;
}

QJsonObject dumpStatic(ResolutionStage& stage, HandleImpl& handle)
{
    GraphStruct& graph = *handle.rootGraph();
    QJsonArray nodes;
    for (const CompNodePtr& node : graph.nodes)
        nodes.append(dumpNode(stage, *node));
    QJsonArray outputs;
    for (const GraphOutputPtr& output : graph.outputs)
        outputs.append(QJsonObject{{"identifier", text(output->identifier)}, {"uid", double(output->uid)}});
    QJsonArray bindings;
    // The cast fixes the dumped range to 0 to 4294967295, whatever type the slot itself has.
    for (const GraphOutputEntry& entry : graph.outputNodes)
        bindings.append(QJsonObject{{"uid", double(uint32_t(entry.slot))}, {"node", label(entry.node.get())}});
    QJsonArray inputs;
    for (const auto& entry : graph.inputs)
        inputs.append(QJsonObject{{"uid", double(entry.first)},
                                  {"identifier", text(entry.second->identifier)},
                                  {"ioType", double(entry.second->ioType)},
                                  {"index", entry.second->index},
                                  {"graph", entry.second->owner != nullptr ? entry.second->owner->url : QString()}});
    QJsonArray used;
    for (uint32_t uid : handle.usedInputUids())
        used.append(double(uid));
    // Reported errors are part of the comparison, so a new message fails the test even when the
    // graph is unchanged.
    QJsonArray errors;
    for (const Errors::Entry& entry : handle.context().errors().entries())
        errors.append(QJsonObject{{"level", entry.level}, {"message", entry.message}});
    return {{"url", graph.url}, {"nodes", nodes},   {"outputs", outputs}, {"bindings", bindings},
            {"inputs", inputs}, {"usedInputUids", used}, {"errors", errors}};
}

class Resolution : public ::testing::Test, protected CookerFixture {
protected:
    Resolution() : CookerFixture(QStringLiteral("resolve_a.vgr"))
    {
        second = addPackage(QStringLiteral("resolve_b.vgr"), 3200);
    }

    bool cook(HandleImpl& handle)
    {
        // The back end is attached before loading, and a failed load skips resolving. The handle
        // is given a pointer to the fixture's member, which outlives the handle local to the test.
        OutList outList;
        outList.addPackage(package);
        outList.addPackage(second);
        handle.setBackEnd(&backEnd);
        return handle.load(packages(), outList, {}, 0) && handle.resolve();
    }

    Tev::VGRData::Content::Package* second = nullptr;
    ResolutionOnlyBackEnd backEnd;
};

TEST_F(Resolution, TwoPackagesCookedTogetherMatchTheGoldenDump)
{
    ASSERT_TRUE(package && second);
    context.exposedNames = {"outputsize", "randomseed"};
    HandleImpl handle(context);
    ASSERT_TRUE(cook(handle));
    const QJsonObject dumped = dumpStatic(*backEnd.stage(), handle);
    EXPECT_EQ(dumped, readGolden(QStringLiteral("resolve.golden.json")))
        << QJsonDocument(dumped).toJson().toStdString();
}

} // namespace
} // namespace Tev::Cooker::Detail
