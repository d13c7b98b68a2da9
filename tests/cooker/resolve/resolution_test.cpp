/*
 * Checks the resolving stage of the cooker at several levels, from a whole cook of two packages
 * down to single parameters. The first fixture cooks real packages, compares a JSON dump of the
 * root graph with a golden document and recomputes some uids by hand. Two plain tests pin down the
 * graph hash and the scan for input names in conditions. The later fixtures build nodes in code
 * and call the stage directly: one resolves constants, functions and inherited values, and the one
 * derived from it adds a root graph to try bypassing, resizing and fallback inputs. Those nodes
 * refer to each other through raw pointers, so the tests hold shared pointers to them while the
 * stage rewrites the graph.
 */
#include "CookerFixture.h"
#include "CookerTestSupport.h"
#include "FuncGraphTestSupport.h"

#include "cooker/functions/FuncGraphEvaluator.h"
#include "cooker/resolve/cookerdetailhandlebackendimpl.h"
#include "core/files/MurmurHash3.h"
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
    // This step is empty, so the pruned input that the golden test checks for cannot have been
    // removed by the back end's own drop step.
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
    QFile file(Tev::Test::dataPath(QStringLiteral("cooker/") + name));
    // The expectation is non-fatal because a function that returns a value cannot use the ASSERT
    // macros, which return nothing.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QJsonDocument::fromJson(file.readAll()).object();
}

QString text(Text value)
{
    return value != nullptr ? QString::fromUtf8(value) : QString();
}

// Nodes the package holds go by their uid; the value processors the cooker
// draws fresh keys for go by what they publish.
QJsonValue label(const CompNodeStruct* node)
{
    // A missing source becomes JSON null, which keeps an unconnected input apart from one
    // connected to a node with key 0.
    if (node == nullptr)
        return QJsonValue();
    // Keys drawn afresh would tie the golden document to the drawing order, so such a node is
    // named after its first input. Going through a variant lets the inner label be a number or a
    // text.
    if (!node->source && node->filter != nullptr && node->filter->identifier() == QLatin1String("valueprocessor") &&
        !node->inputs.empty())
        return QStringLiteral("identity of %1").arg(label(node->inputs.front().source).toVariant().toString());
    // JSON numbers are doubles, and a double holds any 32-bit unsigned value exactly, so keys do
    // not lose digits.
    return double(node->key);
}

QJsonObject dumpNode(ResolutionStage& stage, CompNodeStruct& node)
{
    QJsonArray inputs;
    for (const InputConnection& input : node.inputs)
        inputs.append(QJsonObject{{"name", text(input.name)}, {"source", label(input.source)}});
    QJsonObject values;
    // Values are stored by name in an object, which sorts its keys, so their order in the node
    // does not matter. Two entries with the same name would leave just the later one.
    for (const auto& entry : node.inputValues)
        values[text(entry.first)] = QJsonObject{{"type", double(entry.second.valueType)},
                                                {"boundInput", text(entry.second.boundInput)}};
    // The size comes from the stage and not from the node's own parameter, so the dump shows the
    // value after inheritance.
    const auto size = stage.inheritedInt2(node, "outputsize");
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
    if (!values.isEmpty())
        result["inputValues"] = values;
    if (node.sizeSource != nullptr)
        result["sizeSource"] = label(node.sizeSource);
    return result;
}

QJsonObject dumpStatic(ResolutionStage& stage, HandleImpl& handle)
{
    // The root graph is dereferenced at once, so the handle must have one before the dump is
    // taken.
    GraphStruct& graph = *handle.rootGraph();
    QJsonArray nodes;
    for (const CompNodePtr& node : graph.nodes)
        nodes.append(dumpNode(stage, *node));
    QJsonArray outputs;
    for (const GraphOutputPtr& output : graph.outputs)
        outputs.append(QJsonObject{{"identifier", text(output->identifier)}, {"uid", double(output->uid)}});
    QJsonArray bindings;
    for (const GraphOutputEntry& entry : graph.outputNodes)
        bindings.append(QJsonObject{{"uid", double(uint32_t(entry.slot))}, {"node", label(entry.node.get())}});
    QJsonArray inputs;
    // The owner's URL is dumped with each input because inputs of both packages meet in this one
    // graph.
    for (const auto& entry : graph.inputs)
        inputs.append(QJsonObject{{"uid", double(entry.first)},
                                  {"identifier", text(entry.second->identifier)},
                                  {"ioType", double(entry.second->ioType)},
                                  {"index", entry.second->index},
                                  {"graph", entry.second->owner != nullptr ? entry.second->owner->url : QString()}});
    QJsonArray used;
    for (uint32_t uid : handle.usedInputUids())
        used.append(double(uid));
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
        // The base class has already added the first package when this body runs, so the second
        // one always comes after it.
        second = addPackage(QStringLiteral("resolve_b.vgr"), 3200);
    }

    bool cook(HandleImpl& handle)
    {
        // Both packages are listed as outputs, so both contribute to the root graph. The test that
        // follows counts on the first one being loaded graph 0 and the second being loaded graph
        // 1.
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
    // Both pointers are checked here because cook() passes them on without looking at them.
    ASSERT_TRUE(package && second);
    // The names are set before cooking. They come back further down as the inputs "$randomseed"
    // and "$outputsize", with a dollar sign in front.
    context.exposedNames = {"outputsize", "randomseed"};
    HandleImpl handle(context);
    ASSERT_TRUE(cook(handle));
    const QJsonObject dumped = dumpStatic(*backEnd.stage(), handle);
    EXPECT_EQ(dumped, readGolden(QStringLiteral("resolve.golden.json")))
        << QJsonDocument(dumped).toJson().toStdString();

    // The uids the dump shows follow from the URLs alone.
    GraphStruct& root = *handle.rootGraph();
    const GraphStruct& main = *handle.loadedGraphs().at(0);
    const GraphStruct& other = *handle.loadedGraphs().at(1);
    // A uid in the root graph is the hash of the owning graph's URL XORed with the uid inside that
    // graph. Both packages have an input 5003, and the differing hashes keep the two apart in the
    // shared root graph.
    const uint32_t mainHash = graphHash(main.url);
    const uint32_t otherHash = graphHash(other.url);
    ASSERT_NE(root.findInputByUid(mainHash ^ 5003u), nullptr);
    ASSERT_NE(root.findInputByUid(otherHash ^ 5003u), nullptr);
    // Exposed parameters have no uid in the package, so a constant that belongs to the name takes
    // its place in the XOR.
    EXPECT_EQ(root.findInputByUid(mainHash ^ 0x6DA5AF93u)->identifier, std::string("$randomseed"));
    EXPECT_EQ(root.findInputByUid(otherHash ^ 0x3AD7B9C1u)->identifier, std::string("$outputsize"));
    EXPECT_EQ(root.findInputByUid(mainHash ^ 5001u), nullptr) << "an input that feeds nothing is pruned";
    // Outputs follow the same rule as inputs: the first binding belongs to output 5040 of the
    // first package.
    EXPECT_EQ(uint32_t(root.outputNodes.at(0).slot), mainHash ^ 5040u);
    // The resize node in front of the blur: MurmurHash3 of {source uid, 0}
    // seeded with the blur's uid.
    const CompNodeStruct* blur = nullptr;
    for (const CompNodePtr& node : root.nodes)
        if (node->key == 5011)
            blur = node.get();
    // The search leaves a null pointer when no node has key 5011, so the test must stop here
    // before it reads the node's inputs.
    ASSERT_NE(blur, nullptr);
    const uint32_t words[2] = {5010, 0};
    uint32_t expected = 0;
    // The length is given in bytes: two words of four bytes each make 8.
    Tev::CrucBase::FileUtils::MurmurHash3_x86_32(words, 8, 5011, &expected);
    EXPECT_EQ(blur->inputs.at(0).source->key, expected);
    // The order runs every producer before its consumers.
    for (const CompNodePtr& node : root.nodes)
        for (const InputConnection& input : node->inputs)
            EXPECT_LT(input.source->asmIndex, node->asmIndex);
}

TEST_F(Resolution, AGraphWithoutOutputsIsReported)
{
    // Nothing is loaded here, so the root graph has no outputs. resolve() still returns true,
    // which means that a caller has to look at the error list and not just at the return value.
    HandleImpl handle(context);
    handle.setBackEnd(&backEnd);
    EXPECT_TRUE(handle.resolve());
    ASSERT_EQ(context.errors().entries().size(), 1u);
    EXPECT_EQ(context.errors().entries().front().message, QStringLiteral("Cannot find outputs to cook"));
    EXPECT_EQ(context.errors().entries().front().level, Errors::Error);
    EXPECT_TRUE(handle.rootGraph()->nodes.empty());
}

TEST(GraphHash, IsTheCrcOfTheNormalisedUrl)
{
    // 0xCBF43926 is the well-known check value of CRC-32 for the text "123456789", so this line
    // pins the polynomial, the initial value and the final XOR at once.
    EXPECT_EQ(graphHash(QStringLiteral("123456789")), 0xCBF43926u);
    EXPECT_EQ(graphHash(QStringLiteral("pkg:///g?dependency=12")), graphHash(QStringLiteral("pkg://g")));
    EXPECT_EQ(graphHash(QStringLiteral("pkg:///g?x=1&dependency=12")), graphHash(QStringLiteral("pkg://g?x=1")));
    EXPECT_NE(graphHash(QStringLiteral("pkg://g")), graphHash(QStringLiteral("pkg://h")));
}

TEST(InputReferences, NamesReadByConditions)
{
    // The cases mark the limits of a plain text scan. Spaces, tabs and newlines are skipped around
    // the dot but a carriage return is not, "input" also matches at the end of a longer word, an
    // unclosed quote runs to the end of the text, and "input.+1" gives an empty name where one
    // might expect none.
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases{
        {"input[\"roughness\"] > 0 && input.metallic", {"roughness", "metallic"}},
        {"input \t. \n level_2$", {"level_2$"}},
        {"input[ \"x\"] || input.", {""}},
        {"myinput.a", {"a"}},
        {"input.+1", {""}},
        {"input[\"open", {"open"}},
        {"input\r.a", {}},
        {"", {}},
    };
    for (const auto& [condition, names] : cases) {
        SCOPED_TRACE(condition);
        std::vector<std::pair<const char*, uint32_t>> references;
        collectInputReferences(references, condition);
        std::vector<std::string> found;
        // A reference is a start pointer with a length, not a terminated string, so the length
        // must be passed along: in the first case "roughness" is followed directly by the closing
        // quote.
        for (const auto& reference : references)
            found.emplace_back(reference.first, reference.second);
        EXPECT_EQ(found, names);
    }
}

// Nodes and parameters built in code, resolved by a stage of their own.
class Parameters : public ::testing::Test {
protected:
    // The stage works on the handle and the handle on the context, so the members have to be
    // declared in the order context, handle, stage. Members are constructed in that order whatever
    // this list says.
    Parameters() : handle(context), stage(handle) {}

    CompNodePtr makeNode(const char* filter, uint32_t valueType)
    {
        CompNodePtr node(new CompNodeStruct(context.commonParameters()));
        // The node gets a bare pointer to the filter, so the context that holds the filters has to
        // outlive the node.
        node->filter = context.filters().findByIdentifier(QString::fromUtf8(filter)).get();
        node->valueType = valueType;
        // The owner is the fixture's own graph. A node looks there for the values it inherits and
        // for the inputs it can read, even when a derived fixture lists it in another graph.
        node->owner = &graph;
        return node;
    }
    static void setConstant(ParametersBaseStruct& holder, Text name, uint32_t relativeTo, uint32_t kind,
                            ParamValue value)
    {
        // The description is looked up by name on the holder, so the name must be one the holder
        // knows. The kind of a constant is its value type, and it has to match the alternative
        // stored in the value. With relativeTo 0 the value stands alone, as in the random seed
        // test below.
        ParamPtr parameter(new ParamStruct);
        parameter->owner = &holder;
        parameter->relativeTo = relativeTo;
        parameter->desc = holder.findParameterDesc(name);
        parameter->kind = kind;
        parameter->value = std::move(value);
        // A parameter already stored under this name is replaced, so a test can call the helper
        // again to change a value.
        holder.parameters[name] = parameter;
    }
    void setFunction(ParametersBaseStruct& holder, Text name, uint32_t relativeTo,
                     const std::vector<Tev::Cooker::Test::NodeSpec>& specs, uint32_t root)
    {
        // The parameter has to exist before the graph is made, since the graph is handed a pointer
        // to it. The kind tells the stage to evaluate a graph instead of reading a constant.
        ParamPtr parameter(new ParamStruct);
        parameter->owner = &holder;
        parameter->relativeTo = relativeTo;
        parameter->desc = holder.findParameterDesc(name);
        parameter->kind = KindFunctionGraph;
        parameter->value = Tev::Cooker::Test::makeGraph(context.functions(), specs, root, parameter.get());
        holder.parameters[name] = parameter;
    }

    Context context;
    HandleImpl handle;
    ResolutionStage stage;
    GraphStruct graph{context.commonParameters()};
};

TEST_F(Parameters, AbsentDefaultAndEqualValues)
{
    CompNodePtr blend = makeNode("blend", TypeColor);
    float opacity = 0.25f;
    // With SkipDefault an absent parameter gives None and leaves the caller's variable alone,
    // hence the 0.25 that survives. PlainValue instead writes the default, 1.0, and answers
    // Constant.
    EXPECT_EQ(stage.resolveParameter<ValueInstance::Float>(*blend, SkipDefault, "opacitymult", opacity, nullptr), None);
    EXPECT_EQ(opacity, 0.25f);
    EXPECT_EQ(stage.resolveParameter<ValueInstance::Float>(*blend, PlainValue, "opacitymult", opacity, nullptr),
              Constant);
    EXPECT_EQ(opacity, 1.0f);

    // NaN is equal to nothing, not even the default, so SkipDefault must still report it as set.
    // The result is checked with isnan because an equality check on NaN would fail.
    setConstant(*blend, "opacitymult", 0, TypeFloat1, std::nanf(""));
    EXPECT_EQ(stage.resolveParameter<ValueInstance::Float>(*blend, SkipDefault, "opacitymult", opacity, nullptr),
              Constant);
    EXPECT_TRUE(std::isnan(opacity));

    // "outputsize" counts (0, 0) as its default, whatever the description says.
    setConstant(*blend, "outputsize", 2, TypeInteger2, std::array<int32_t, 2>{0, 0});
    // The (5, 5) is a marker: it must still be there after the call, which shows that nothing was
    // written.
    std::array<int32_t, 2> size{5, 5};
    EXPECT_EQ(stage.resolveParameter<ValueInstance::Int2>(*blend, SkipDefault, "outputsize", size, nullptr), None);
    EXPECT_EQ(size, (std::array<int32_t, 2>{5, 5}));

    CompNodePtr uniform = makeNode("uniform", TypeGrayscale);
    setConstant(*uniform, "outputcolor", 0, TypeFloat4, std::array<float, 4>{0.2f, 0.4f, 0.6f, 1.0f});
    // A colour read as grey is the mean of red, green and blue with alpha left out: (0.2 + 0.4 +
    // 0.6) / 3 is about 0.4. The comparison is exact, so the sum is written in the order that
    // gives the same rounding.
    EXPECT_EQ(stage.parameterValue<ValueInstance::Grey>(*uniform, "outputcolor"), ((0.2f + 0.4f) + 0.6f) / 3.0f);
    EXPECT_EQ(stage.parameterValue<ValueInstance::Colour>(*uniform, "outputcolor"),
              (std::array<float, 4>{0.2f, 0.4f, 0.6f, 1.0f}));
}

TEST_F(Parameters, DynamicValuesBecomeProgramsThatCanStoreToTheValueSlot)
{
    CompNodePtr processor = makeNode("valueprocessor", TypeFloat1);
    processor->valueSlot = 3;
    // The graph reads "$time", which has no value while cooking, so it cannot be folded to a
    // constant.
    setFunction(*processor, "function", 0, {{1, "get_float1", TypeFloat1, {}, {{{TypeString}, std::string("$time")}}}},
                1);
    float value = 0.0f;
    // The program pointer may be null: the caller then learns that the value is dynamic without
    // getting the bytecode.
    EXPECT_EQ(stage.resolveParameter<ValueInstance::Float>(*processor, KeepDynamic, "function", value, nullptr),
              Dynamic);
    std::optional<BytecodeProgram> program;
    EXPECT_EQ(stage.resolveParameter<ValueInstance::Float>(*processor, KeepDynamic | StoreToSlot, "function", value,
                                                           &program),
              Dynamic);
    ASSERT_TRUE(program);
    // StoreToSlot appends a second instruction to the read. Its first immediate is the node's
    // value slot, 3, which is where the result goes.
    EXPECT_EQ(Tev::Cooker::Test::opcodesOf(program->bytes), (std::vector<int>{1, 6}));
    EXPECT_EQ(Tev::Cooker::Test::instructionAt(program->bytes, 1).immediates[0], 3u);
    EXPECT_EQ(program->dependencies, (std::vector<uint32_t>{0x80000000u}));
    // Without KeepDynamic the same graph cannot fold and gives the default.
    EXPECT_EQ(stage.resolveParameter<ValueInstance::Float>(*processor, PlainValue, "function", value, nullptr),
              Constant);
}

TEST_F(Parameters, RelativeValuesAddOrMultiply)
{
    // A top-level graph gives the default size; the node adds (1, -1).
    CompNodePtr node = makeNode("levels", TypeColor);
    // The same relative mode combines differently by parameter. Sizes add, so the default (8, 8)
    // with (1, -1) gives (9, 7), while pixel sizes multiply: (2 * 1.5, 0.5 * 4) is (3, 2).
    setConstant(*node, "outputsize", 1, TypeInteger2, std::array<int32_t, 2>{1, -1});
    setConstant(graph, "pixelsize", 0, TypeFloat2, std::array<float, 2>{2.0f, 0.5f});
    setConstant(*node, "pixelsize", 1, TypeFloat2, std::array<float, 2>{1.5f, 4.0f});
    stage.computeInheritedValues(*node);
    EXPECT_EQ(stage.inheritedInt2(*node, "outputsize"), (std::array<int32_t, 2>{9, 7}));
    const InheritedValue& pixelSize = (*node->inheritedValues)["pixelsize"];
    EXPECT_EQ((std::get<std::array<float, 2>>(pixelSize.value)), (std::array<float, 2>{3.0f, 2.0f}));
    EXPECT_FALSE(pixelSize.isDefault);
    // Nothing of its own: the format is the graph's default.
    EXPECT_TRUE((*node->inheritedValues)["format"].isDefault);

    // A second node relative to its input reads the first one; "randomseed"
    // is taken from the graph all the same.
    CompNodePtr consumer = makeNode("levels", TypeColor);
    consumer->inputs.push_back({"input1", node->key, 0, node.get()});
    setConstant(*node, "randomseed", 0, TypeInteger1, int32_t(7));
    // The values computed above are kept on the node, so they are dropped to let the new seed take
    // effect. Computing the consumer is enough, as the node it depends on is then worked out again
    // too.
    node->inheritedValues.reset();
    stage.computeInheritedValues(*consumer);
    EXPECT_EQ(stage.inheritedInt2(*consumer, "outputsize"), (std::array<int32_t, 2>{9, 7}));
    EXPECT_EQ(stage.inheritedInt(*node, "randomseed"), 7);
    EXPECT_EQ(stage.inheritedInt(*consumer, "randomseed"), 0);
}

TEST_F(Parameters, ASizeExposedAsAnInputIsReadAtRenderTime)
{
    // The exposed name and the matching graph input both have to be in place before the inherited
    // values are computed, because that is when the size turns into a program.
    context.exposedNames = {"outputsize"};
    graph.exportOutputs = 1;
    ParamInputPtr input(new ParamInputStruct);
    input->owner = &graph;
    input->uid = 0x1234;
    input->identifier = "$outputsize";
    input->ioType = 8;
    graph.inputs.insert(input->uid, input);
    CompNodePtr node = makeNode("levels", TypeColor);
    setConstant(*node, "outputsize", 1, TypeInteger2, std::array<int32_t, 2>{1, -1});
    stage.computeInheritedValues(*node);
    const InheritedValue& size = (*node->inheritedValues)["outputsize"];
    ASSERT_TRUE(size.program);
    // The input, then the constant operand and the addition.
    EXPECT_EQ(Tev::Cooker::Test::opcodesOf(size.program->bytes), (std::vector<int>{2, 0, 18}));
    EXPECT_EQ(size.program->dependencies, (std::vector<uint32_t>{0x1234}));
    // The record holds a static value next to the program, worked out from the default size: (8 +
    // 1, 8 - 1).
    EXPECT_EQ((std::get<std::array<int32_t, 2>>(size.value)), (std::array<int32_t, 2>{9, 7}));
    EXPECT_EQ(handle.usedInputUids(), (std::vector<uint32_t>{0x1234}));
    Tev::Cooker::Test::EngineHost host;
    Tev::Bytecode::Value exposed;
    exposed.type = Tev::Bytecode::TypeInteger2;
    // At render time the input replaces the default: (10, 11) plus (1, -1) gives (11, 10).
    exposed.setInt(0, 10);
    exposed.setInt(1, 11);
    host.inputs[0x1234] = exposed;
    const Tev::Bytecode::Value result = host.run(*size.program);
    EXPECT_EQ(result.asInt(0), 11);
    EXPECT_EQ(result.asInt(1), 10);
}

TEST_F(Parameters, StaticSizeAndTilingVariablesReadTheOwnersInheritedValues)
{
    CompNodePtr node = makeNode("pixelprocessor", TypeColor);
    // The record is filled by hand instead of being computed, so the test controls exactly what
    // the variables see. Sizes are stored as powers of two, so (8, 9) reads as 256 by 512 through
    // "$size".
    node->inheritedValues = std::make_shared<InheritedParamsRecord>();
    (*node->inheritedValues)["outputsize"].value = std::array<int32_t, 2>{8, 9};
    (*node->inheritedValues)["tiling"].value = int32_t(3);
    setFunction(*node, "perpixel", 0, {{1, "get_float2", TypeFloat2, {}, {{{TypeString}, std::string("$size")}}}},
                1);
    std::array<float, 2> size{};
    EXPECT_EQ(stage.resolveParameter<ValueInstance::Float2>(*node, KeepDynamic, "perpixel", size, nullptr), Constant);
    EXPECT_EQ(size, (std::array<float, 2>{256.0f, 512.0f}));

    setFunction(*node, "perpixel", 0,
                {{1, "get_integer1", TypeInteger1, {}, {{{TypeString}, std::string("$tiling")}}}}, 1);
    int32_t tiling = 0;
    EXPECT_EQ(stage.resolveParameter<ValueInstance::Int>(*node, KeepDynamic, "perpixel", tiling, nullptr), Constant);
    EXPECT_EQ(tiling, 3);

    // A size only known at render time is read from the engine.
    (*node->inheritedValues)["outputsize"].program.emplace();
    // The "$size" function is set again because the "$tiling" one has replaced it under the same
    // name.
    setFunction(*node, "perpixel", 0, {{1, "get_float2", TypeFloat2, {}, {{{TypeString}, std::string("$size")}}}},
                1);
    std::optional<BytecodeProgram> program;
    EXPECT_EQ(stage.resolveParameter<ValueInstance::Float2>(*node, KeepDynamic, "perpixel", size, &program), Dynamic);
    ASSERT_TRUE(program);
    EXPECT_EQ(Tev::Cooker::Test::opcodesOf(program->bytes), (std::vector<int>{1}));
}

TEST_F(Parameters, AValueReadThroughABypassedNodeReadsItsReplacement)
{
    CompNodePtr producer = makeNode("valueprocessor", TypeFloat1);
    producer->valueSlot = 2;
    CompNodePtr bypassed = makeNode("valueprocessor", TypeFloat1);
    bypassed->replacement = producer.get();
    CompNodePtr reader = makeNode("pixelprocessor", TypeColor);
    // The value is declared with its type and no bound input. The connection pushed next has the
    // same name, and that is how the read finds its source.
    reader->inputValues.insert("#v", {TypeFloat1, nullptr});
    reader->inputs.push_back({"#v", 0, 0, bypassed.get()});
    setFunction(*reader, "perpixel", 0, {{1, "get_float1", TypeFloat1, {}, {{{TypeString}, std::string("#v")}}}}, 1);
    float value = 0.0f;
    std::optional<BytecodeProgram> program;
    ASSERT_EQ(stage.resolveParameter<ValueInstance::Float>(*reader, KeepDynamic, "perpixel", value, &program), Dynamic);
    EXPECT_EQ(Tev::Cooker::Test::opcodesOf(program->bytes), (std::vector<int>{3}));
    // The immediate is 2, the slot of the producer, so the read follows the replacement pointer
    // and not the bypassed node itself.
    EXPECT_EQ(Tev::Cooker::Test::instructionAt(program->bytes, 0).immediates[0], 2u);

    // A value bound to a graph input reads that input.
    ParamInputPtr input(new ParamInputStruct);
    input->owner = &graph;
    input->uid = 0x77;
    input->identifier = "level";
    input->ioType = 0;
    graph.inputs.insert(input->uid, input);
    // Once the connection is gone, the bound name "level" is looked up among the inputs of the
    // owner graph, and the read depends on uid 0x77.
    reader->inputs.clear();
    reader->inputValues.find("#v")->boundInput = "level";
    // Resetting ensures that the program checked below comes from the second call.
    program.reset();
    ASSERT_EQ(stage.resolveParameter<ValueInstance::Float>(*reader, KeepDynamic, "perpixel", value, &program), Dynamic);
    EXPECT_EQ(Tev::Cooker::Test::opcodesOf(program->bytes), (std::vector<int>{2}));
    EXPECT_EQ(program->dependencies, (std::vector<uint32_t>{0x77}));
}

} // namespace
} // namespace Tev::Cooker::Detail

namespace Tev::Cooker::Detail {
namespace {

// A static graph built in code: nodes with their inherited values given.
class Simplification : public Parameters {
protected:
    Simplification()
    {
        // The handle takes ownership of the graph, so the raw pointer is fetched from the handle
        // afterwards. The stage was constructed earlier, in the base class, and still works on
        // this graph.
        handle.setRootGraph(std::make_unique<GraphStruct>(context.commonParameters()));
        root = handle.rootGraph();
    }
    CompNodePtr add(const char* filter, uint32_t key, uint32_t valueType, std::array<int32_t, 2> size,
                    int32_t format = 0)
    {
        CompNodePtr node = makeNode(filter, valueType);
        node->key = key;
        // The size, format and tiling are given directly, so the simplifying steps can run without
        // inheritance being computed first.
        node->inheritedValues = std::make_shared<InheritedParamsRecord>();
        (*node->inheritedValues)["outputsize"].value = size;
        (*node->inheritedValues)["format"].value = format;
        (*node->inheritedValues)["tiling"].value = int32_t(0);
        root->nodes.push_back(node);
        return node;
    }
    static void connect(CompNodeStruct& node, Text name, CompNodeStruct& source)
    {
        // The connection stores the source's key as well as its address, so the key has to be set
        // before connecting, as add() does.
        node.inputs.push_back({name, source.key, 0, &source});
    }
    GraphStruct* root = nullptr;
};

TEST_F(Simplification, ChainedNoOpNodesAreBypassedTogether)
{
    CompNodePtr producer = add("uniform", 1, TypeGrayscale, {8, 8});
    CompNodePtr copy = add("blend", 2, TypeGrayscale, {8, 8});
    setConstant(*copy, "blendingmode", 0, TypeInteger1, int32_t(0));
    connect(*copy, "source", *producer);
    CompNodePtr warp = add("warp", 3, TypeGrayscale, {8, 8});
    setConstant(*warp, "intensity", 0, TypeFloat1, 0.0f);
    connect(*warp, "input1", *copy);
    CompNodePtr consumer = add("levels", 4, TypeGrayscale, {8, 8});
    connect(*consumer, "input1", *warp);
    root->outputNodes.push_back({warp, 10, nullptr});
    root->outputNodes.push_back({consumer, 11, nullptr});

    // Copying in blend mode 0 and warping with intensity 0 both leave a grayscale image unchanged,
    // so the whole chain collapses onto the producer.
    stage.collapseNoOpNodes();
    // Both replacements point straight at the producer, so a reader needs one step however long
    // the chain was.
    EXPECT_EQ(warp->replacement, producer.get());
    EXPECT_EQ(copy->replacement, producer.get());
    EXPECT_EQ(consumer->inputs.at(0).source, producer.get());
    ASSERT_TRUE(consumer->filterEntry);
    // The consumer now reads the producer, but its filter entry still remembers the warp node it
    // was connected to before.
    EXPECT_EQ(consumer->filterEntry->source, warp.get());
    EXPECT_EQ(root->outputNodes.at(0).node, producer);
    ASSERT_EQ(root->nodes.size(), 2u);
    EXPECT_EQ(root->nodes[0], producer);
    EXPECT_EQ(root->nodes[1], consumer);
}

TEST_F(Simplification, ANoOpOfAnotherSizeBecomesATransformationAndResizesFollowTheRules)
{
    CompNodePtr source = add("uniform", 1, TypeColor, {8, 8});
    // A blur of intensity 0 changes no pixels, but this one also goes from size 8 to size 10.
    // Removing it would lose the resize, so it is turned into a transformation instead.
    CompNodePtr blur = add("blur", 2, TypeColor, {10, 10});
    setConstant(*blur, "intensity", 0, TypeFloat1, 0.0f);
    connect(*blur, "input1", *source);
    // A colour blend in "copy" mode is not a no-op.
    CompNodePtr blend = add("blend", 3, TypeColor, {8, 8});
    setConstant(*blend, "blendingmode", 0, TypeInteger1, int32_t(0));
    connect(*blend, "source", *source);
    root->outputNodes.push_back({blur, 10, nullptr});
    root->outputNodes.push_back({blend, 11, nullptr});
    // No node was bypassed, so the answer is false even though the blur has been rewritten.
    EXPECT_FALSE(stage.collapseNoOpNodes());
    EXPECT_EQ(blur->filter->identifier(), QStringLiteral("transformation"));
    ASSERT_EQ(blur->inputs.size(), 1u);
    EXPECT_EQ(blur->inputs[0].source, source.get());
    EXPECT_EQ(blend->replacement, nullptr);

    // Consumers of 10 (1024 px) fed by sources of 8, 9 and 11.
    const std::vector<std::tuple<const char*, std::array<int32_t, 2>, int32_t, bool>> cases{
        {"levels", {8, 8}, 0, true},   {"levels", {9, 9}, 0, false}, {"blur", {9, 9}, 0, true},
        {"levels", {9, 9}, 1, true},   {"levels", {11, 11}, 1, false}, {"levels", {9, 10}, 2, false},
        {"levels", {10, 9}, 2, true},
    };
    // The cases show that the filter and the producer's tiling both count. A producer one step
    // smaller is fine for levels without tiling but not for blur, and with tiling 2 a smaller
    // height forces a resize while a smaller width does not.
    for (const auto& [filter, size, tiling, expected] : cases) {
        SCOPED_TRACE(std::string(filter) + " " + std::to_string(size[0]) + "x" + std::to_string(size[1]) + " tiling " +
                     std::to_string(tiling));
        // Each round starts from an empty node list, so two nodes mean that nothing was inserted
        // and three mean that one resize node was.
        root->nodes.clear();
        CompNodePtr producer = add("uniform", 20, TypeColor, size);
        (*producer->inheritedValues)["tiling"].value = tiling;
        CompNodePtr consumer = add(filter, 21, TypeColor, {10, 10});
        connect(*consumer, "input1", *producer);
        stage.insertResizeNodes();
        EXPECT_EQ(root->nodes.size(), expected ? 3u : 2u);
        EXPECT_EQ(consumer->inputs[0].source != producer.get(), expected);
    }
}

TEST_F(Simplification, MismatchedImageInputsGetBlackFallbacks)
{
    CompNodePtr colour = add("uniform", 1, TypeColor, {8, 8});
    CompNodePtr blend = add("blend", 2, TypeColor, {8, 8});
    // The colour image suits "destination" and stays connected, so a fallback is used just where
    // an input is missing or of the wrong type.
    connect(*blend, "destination", *colour);
    connect(*blend, "opacity", *colour);
    root->outputNodes.push_back({blend, 10, nullptr});
    stage.resolveOutputTypes();
    // "source" was missing and gets the colour fallback; the colour image on
    // the grayscale-only "opacity" gets the grayscale one.
    const CompNodeStruct* source = blend->findInputSource("source");
    const CompNodeStruct* opacity = blend->findInputSource("opacity");
    ASSERT_NE(source, nullptr);
    ASSERT_NE(opacity, nullptr);
    // The fallback nodes are kept by the graph that owns the blend node, here the fixture's own
    // graph, while the nodes themselves are listed in the root graph. That is why its node count
    // goes from 2 to 4.
    EXPECT_EQ(source, graph.uniformColorNode.get());
    EXPECT_EQ(opacity, graph.uniformGrayNode.get());
    EXPECT_EQ(blend->findInputSource("destination"), colour.get());
    EXPECT_EQ((std::get<std::array<float, 4>>((*source->parameters.find("outputcolor"))->value)),
              (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(root->nodes.size(), 4u);
}

} // namespace
} // namespace Tev::Cooker::Detail
