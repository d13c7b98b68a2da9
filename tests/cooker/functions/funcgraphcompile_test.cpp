// Function graphs of a hand-written package, compiled and then run by the
// engine's interpreter against references written here.
#include "CookerFixture.h"
#include "CookerTestSupport.h"
#include "FuncGraphTestSupport.h"

#include "bytecode/Instruction.h"
#include "vgrdata/content/FuncGraph.h"
#include "vgrdata/content/Function.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace Tev::Cooker::Detail {
namespace {

using Tev::Bytecode::Value;
using Tev::Cooker::Test::EngineHost;
using Tev::Cooker::Test::instructionAt;
using Tev::Cooker::Test::opcodesOf;

// Identifiers of the package's inputs, used both as keys of the host's input values and as the
// dependencies a program records. kLabel gets no value in setUp because the text graph that reads
// it produces no bytecode to run.
constexpr uint32_t kX = 9001, kN = 9002, kV = 9003, kLabel = 9004, kFlag = 9005;

struct Inputs {
    float x;
    int32_t n;
    float v[2];
    bool flag;
    float time;
    float size[2];
    float pos[2];
};

// The two sets differ in every field so that a mixed-up branch or input shows: node 120 doubles x
// = 1.5 to 3.0 in the first and takes 0.5 - 1 = -0.5 in the second.
const Inputs kSettings[] = {
    {1.5f, 3, {0.5f, 2.0f}, true, 2.0f, {512.0f, 256.0f}, {0.25f, 0.75f}},
    {0.5f, 7, {-1.0f, 4.0f}, false, 0.25f, {64.0f, 1024.0f}, {0.5f, 0.125f}},
};

// Fills a host with the values the references read. The statics are single float slots, so a
// two-component read at slot 1 picks up slots 1 and 2, the size.
void setUp(EngineHost& host, const Inputs& in)
{
    host.inputs[kX] = Value::floats({in.x});
    Value n;
    n.type = Tev::Bytecode::TypeInteger1;
    n.bits[0] = uint32_t(in.n);
    host.inputs[kN] = n;
    host.inputs[kV] = Value::floats({in.v[0], in.v[1]});
    host.inputs[kFlag] = Value::boolean(in.flag);
    Value format;
    format.type = Tev::Bytecode::TypeInteger1;
    format.bits[0] = 1;
    host.inputs[kNormalFormatDependency] = format;
    host.statics[0] = in.time;
    host.statics[1] = in.size[0];
    host.statics[2] = in.size[1];
    host.statics[8] = in.pos[0];
    host.statics[9] = in.pos[1];
}

// Loads the package afresh for a test and keeps its two graphs apart. A parameter goes from
// functionGraph() through a new generator into a BytecodeProgram, and a folded value lands in
// constantResult.
class FunctionGraphCorpus : public ::testing::Test, protected Tev::Cooker::Test::CookerFixture {
protected:
    FunctionGraphCorpus() : CookerFixture(QStringLiteral("function_graphs.vgr")) {}

    void SetUp() override
    {
        ASSERT_TRUE(package);
        ASSERT_TRUE(load(handle));
        ASSERT_EQ(handle.loadedGraphs().size(), 2u);
        // One url has to contain "corpus" and the other not: if both went the same way, one
        // pointer would stay null and the assertion after the loop would stop the test.
        for (const GraphSPtr& loaded : handle.loadedGraphs())
            (loaded->url.contains(QStringLiteral("corpus")) ? graph : imports) = loaded.get();
        ASSERT_TRUE(graph && imports);
        // What the import reported, apart from what compiles report.
        for (const Errors::Entry& entry : context.errors().entries())
            loadErrors.push_back(entry);
        // Tests count the errors of their own compiles, and one expects none at all, so import
        // warnings must be gone by now.
        context.errors().clear();
    }

    // Searches the corpus graph first, then the import graph, so a key present in both would give
    // the corpus node. The key has to exist in one of them, because the second result is
    // dereferenced as it is.
    CompNodeStruct& node(uint32_t key) const
    {
        CompNodeStruct* found = graph->findNodeByKey(key);
        return found != nullptr ? *found : *imports->findNodeByKey(key);
    }
    // Null means that the node has no such parameter or that it holds no function graph; the
    // import tests recognise a dropped graph by it.
    const FuncGraphStruct* functionGraph(uint32_t key, const char* name = "function") const
    {
        const ParamPtr* parameter = node(key).parameters.find(name);
        if (parameter == nullptr || (*parameter)->kind != KindFunctionGraph)
            return nullptr;
        return std::get<FuncGraphSPtr>((*parameter)->value).get();
    }

    // Compiles a parameter the way a node writer does.
    int compile(uint32_t key, uint32_t accepted, uint32_t expected, BytecodeProgram& program,
                const char* name = "function")
    {
        const FuncGraphStruct* function = functionGraph(key, name);
        EXPECT_NE(function, nullptr) << key;
        if (function == nullptr)
            return -1;
        BytecodeGenerator generator(context, handle.functionsByUrl(), &node(key), &node(key), false);
        const int kind = compileFunctionGraph(generator, *function, accepted, expected);
        generator.finish(program);
        constantResult = generator.constantResult;
        return kind;
    }

    size_t errorsWith(const QString& headline)
    {
        size_t count = 0;
        for (const Errors::Entry& entry : context.errors().entries())
            count += entry.message.startsWith(headline) ? 1 : 0;
        return count;
    }

    // Has to exist before SetUp() loads the package, because the import tests look for lines
    // logged during that load.
    Tev::Cooker::Test::DebugCapture capture;
    HandleImpl handle{context};
    GraphStruct* graph = nullptr;
    GraphStruct* imports = nullptr;
    std::vector<Errors::Entry> loadErrors;
    ParamValue constantResult;
};

TEST_F(FunctionGraphCorpus, TimeTimesTwoIsTheWorkedExample)
{
    BytecodeProgram program;
    ASSERT_EQ(compile(100, TypeFloat1, TypeFloat1, program), 2);
    // The same 18 bytes that the generator test writes by hand for this example, so the two tests
    // fix one format from both ends.
    const std::string expected = {0x03, 0x00, 0x01, 0x05, 0x00, 0x00, 0x00, 0x09, 0x00,
                                  0x00, 0x00, 0x40, 0x14, 0x09, 0x00, 0x00, 0x01, 0x00};
    EXPECT_EQ(program.bytes, expected);
    EXPECT_EQ(program.dependencies, std::vector<uint32_t>{kTimeDependency});
}

// accepted is a mask of types the parameter takes and expected the one the program must deliver.
// Nodes 260 and 270 accept one or four floats but expect four, which is why a grey result gets
// widened.
struct DynamicCase {
    uint32_t node;
    uint32_t accepted;
    uint32_t expected;
    std::function<Value(const Inputs&)> reference;
    const char* parameter = "function";
};

TEST_F(FunctionGraphCorpus, ProgramsRunByTheEngineMatchTheirReferences)
{
    const auto floats = [](std::initializer_list<float> values) { return Value::floats(values); };
    const auto integer = [](uint32_t value) {
        Value out;
        out.type = Tev::Bytecode::TypeInteger1;
        out.bits[0] = value;
        return out;
    };
    // For node 130, x = 1.5 and n = 3 give 1 + 3 = 4; for node 160, x = 1.5 and v[1] = 2 give 1.25
    // + 1 = 2.25.
    const DynamicCase cases[] = {
        {100, TypeFloat1, TypeFloat1, [&](const Inputs& in) { return floats({in.time * 2.0f}); }},
        {120, TypeFloat1, TypeFloat1,
         [&](const Inputs& in) { return floats({in.x > 1.0f ? in.x * 2.0f : in.x - 1.0f}); }},
        {130, TypeInteger1, TypeInteger1,
         [&](const Inputs& in) { return integer(uint32_t(int32_t(std::floor(in.x)) + in.n)); }},
        {140, TypeFloat2, TypeFloat2, [&](const Inputs& in) { return floats({4.0f, in.v[0]}); }},
        {150, TypeFloat1, TypeFloat1, [&](const Inputs& in) { return floats({in.x * in.x + 1.0f}); }},
        {160, TypeFloat1, TypeFloat1,
         [&](const Inputs& in) { return floats({(in.x + 1.0f) * 0.5f + in.v[1] * 0.5f}); }},
        {180, TypeInteger1, TypeInteger1, [&](const Inputs&) { return integer(1); }},
        {190, TypeBoolean, TypeBoolean, [&](const Inputs& in) { return Value::boolean(!in.flag && in.x < 2.0f); }},
        {220, TypeFloat2, TypeFloat2, [&](const Inputs& in) { return floats({in.size[0], in.size[1]}); }},
        {240, TypeFloat1, TypeFloat1, [&](const Inputs& in) { return floats({in.x * 0.25f}); }},
        {250, TypeFloat1, TypeFloat1, [&](const Inputs& in) { return floats({std::sin(in.x) + std::sin(in.x)}); }},
        {260, TypeFloat1 | TypeFloat4, TypeFloat4,
         [&](const Inputs& in) { return floats({in.pos[0], in.pos[1], 2.0f, 0.0f}); }, "perpixel"},
        {270, TypeFloat1 | TypeFloat4, TypeFloat4,
         [&](const Inputs& in) {
             // In the first set this is 0.25 + 0.75 + 1 + 5 = 7, so the colour is 7, 7, 7 with a
             // fourth component of 1.
             const float grey = in.pos[0] + in.pos[1] + 1.0f + 5.0f;
             return floats({grey, grey, grey, 1.0f});
         },
         "perpixel"},
    };
    for (const DynamicCase& test : cases) {
        SCOPED_TRACE(test.node);
        BytecodeProgram program;
        // One compiled program must serve both input sets, so it is built outside the inner loop;
        // the 2 also rules out that the graph was folded to a constant.
        ASSERT_EQ(compile(test.node, test.accepted, test.expected, program, test.parameter), 2);
        Tev::Cooker::Test::expectAssemblyReaderAgrees(program.bytes);
        for (const Inputs& settings : kSettings) {
            EngineHost host;
            setUp(host, settings);
            const Value result = host.run(program);
            const Value reference = test.reference(settings);
            // Stops here on a type mismatch, as the loop below reads the result's components by
            // the reference's type.
            ASSERT_EQ(result.type, reference.type);
            for (unsigned i = 0; i < Tev::Bytecode::componentCount(reference.type); ++i) {
                if (Tev::Bytecode::isFloatType(reference.type)) {
                    EXPECT_FLOAT_EQ(result.asFloat(i), reference.asFloat(i)) << "component " << i;
                } else if (reference.type == Tev::Bytecode::TypeBoolean) {
                    // Just zero against non-zero is compared, so the bit pattern used for true
                    // does not matter.
                    EXPECT_EQ(result.bits[i] != 0, reference.bits[i] != 0) << "component " << i;
                } else {
                    EXPECT_EQ(result.bits[i], reference.bits[i]) << "component " << i;
                }
            }
        }
    }
    EXPECT_TRUE(context.errors().entries().empty());
}

TEST_F(FunctionGraphCorpus, WhatTheProgramsRecordBesideTheirValue)
{
    BytecodeProgram program;
    ASSERT_EQ(compile(120, TypeFloat1, TypeFloat1, program), 2);
    EXPECT_EQ(program.dependencies, std::vector<uint32_t>{kX});
    // The input read feeds the comparison and both branches from one register.
    const std::vector<int> opcodes = opcodesOf(program.bytes);
    EXPECT_EQ(std::count(opcodes.begin(), opcodes.end(), int(Bytecode::OpGraphInput)), 1);
    // When the condition is known only at run time, both branches are written and the choice comes
    // after them; a constant condition, as in node 230, leaves the other branch out.
    EXPECT_EQ(opcodes.back(), Bytecode::OpIfElse);

    BytecodeProgram sine;
    ASSERT_EQ(compile(250, TypeFloat1, TypeFloat1, sine), 2);
    // The input read is register 0 and the sine register 1. Both add arguments name register 1, so
    // a node used twice is compiled once.
    const auto add = instructionAt(sine.bytes, 2);
    EXPECT_EQ(add.opcode, Bytecode::OpAdd);
    EXPECT_EQ(add.arguments[0], 1);
    EXPECT_EQ(add.arguments[1], 1);

    BytecodeProgram random;
    ASSERT_EQ(compile(240, TypeFloat1, TypeFloat1, random), 2);
    EXPECT_EQ(random.flags & BytecodeProgram::UsesRandom, BytecodeProgram::UsesRandom);

    BytecodeProgram format;
    ASSERT_EQ(compile(180, TypeInteger1, TypeInteger1, format), 2);
    const auto read = instructionAt(format.bytes, 0);
    EXPECT_EQ(read.opcode, Bytecode::OpGraphInput);
    // The identifier is split into two 16-bit words, low word first: 0x0001 and 0x8000 make
    // 0x80000001.
    EXPECT_EQ(read.immediates[0], 0x0001);
    EXPECT_EQ(read.immediates[1], 0x8000);
    EXPECT_EQ(format.dependencies, std::vector<uint32_t>{kNormalFormatDependency});

    BytecodeProgram size;
    ASSERT_EQ(compile(220, TypeFloat2, TypeFloat2, size), 2);
    EXPECT_EQ(instructionAt(size.bytes, 0).opcode, Bytecode::OpStaticVariable);
    EXPECT_EQ(instructionAt(size.bytes, 0).immediates[0], 1);

    BytecodeProgram sampled;
    ASSERT_EQ(compile(260, TypeFloat1 | TypeFloat4, TypeFloat4, sampled, "perpixel"), 2);
    const auto sample = instructionAt(sampled.bytes, 1);
    EXPECT_EQ(sample.opcode, Bytecode::OpSampleCol);
    EXPECT_EQ(sample.immediateCount, 1);
    EXPECT_EQ(sample.immediates[0], 2);
    // Exact equality matters: the colour sample sets this one bit, while the grey sample of node
    // 270 sets a second one.
    EXPECT_EQ(sampled.features, uint32_t(BytecodeProgram::SequenceOrSample));

    BytecodeProgram grey;
    ASSERT_EQ(compile(270, TypeFloat1 | TypeFloat4, TypeFloat4, grey, "perpixel"), 2);
    EXPECT_EQ(grey.features, uint32_t(BytecodeProgram::SequenceOrSample | BytecodeProgram::SampleSecondWord));
    // The grey sample becomes a colour through a 1.0 constant and opcode 15.
    const std::vector<int> greyOpcodes = opcodesOf(grey.bytes);
    ASSERT_EQ(greyOpcodes.size(), 4u);
    EXPECT_EQ(greyOpcodes[2], Bytecode::OpConstant);
    const auto widen = instructionAt(grey.bytes, 3);
    EXPECT_EQ(widen.opcode, Bytecode::OpFloat4FromScalars);
    // Register 1 is the grey sample and register 2 the 1.0, so a grey g becomes g, g, g, 1.
    EXPECT_EQ(std::vector<int>(widen.arguments, widen.arguments + 4), (std::vector<int>{1, 1, 1, 2}));
}

TEST_F(FunctionGraphCorpus, InstanceCallsShareOneFunctionAndCompileItsBodyPerCall)
{
    // A package-relative url and a canonical one name the same function.
    const FuncGraphStruct& calls = *functionGraph(160);
    const FuncNodeStruct* relative = nullptr;
    const FuncNodeStruct* canonical = nullptr;
    for (const FuncNodeStruct& funcNode : calls.nodes) {
        if (funcNode.uid == 164)
            relative = &funcNode;
        if (funcNode.uid == 165)
            canonical = &funcNode;
    }
    ASSERT_TRUE(relative && canonical);
    // Both spellings must have become one url by now, since that string is the key used for the
    // function map below.
    EXPECT_EQ(std::get<std::string>(relative->data->value), std::get<std::string>(canonical->data->value));
    EXPECT_EQ(relative->type, TypeFloat1);
    const auto& functions = handle.functionsByUrl();
    const QString halfUrl = QString::fromStdString(std::get<std::string>(relative->data->value));
    ASSERT_EQ(functions.count(halfUrl), 1u);
    EXPECT_EQ(functions.at(halfUrl)->type, TypeFloat1);

    BytecodeProgram program;
    ASSERT_EQ(compile(160, TypeFloat1, TypeFloat1, program), 2);
    const std::vector<int> opcodes = opcodesOf(program.bytes);
    // The halving body is written once per call, because the arguments differ: x + 1 in one and
    // v[1] in the other.
    EXPECT_EQ(std::count(opcodes.begin(), opcodes.end(), int(Bytecode::OpMul)), 2);
}

TEST_F(FunctionGraphCorpus, ConstantGraphsFoldAndTextsFollowTheirInputs)
{
    BytecodeProgram folded;
    EXPECT_EQ(compile(110, TypeFloat1, TypeFloat1, folded), 1);
    EXPECT_TRUE(folded.bytes.empty());
    EXPECT_EQ(std::get<float>(constantResult), 6.0f);

    // Only the else path is visited: the $time read is never written.
    BytecodeProgram branch;
    EXPECT_EQ(compile(230, TypeFloat1, TypeFloat1, branch), 1);
    EXPECT_TRUE(branch.bytes.empty());
    EXPECT_TRUE(branch.dependencies.empty());
    EXPECT_EQ(std::get<float>(constantResult), 7.0f);

    BytecodeProgram text;
    EXPECT_EQ(compile(175, TypeString, TypeString, text), 1);
    EXPECT_EQ(std::get<std::string>(constantResult), "abc");

    BytecodeProgram label;
    // A text that depends on an input is not bytecode: the kind is 2, yet no bytes are written and
    // the dependency records what it follows.
    EXPECT_EQ(compile(170, TypeString, TypeString, label), 2);
    EXPECT_TRUE(label.bytes.empty());
    EXPECT_EQ(label.dependencies, std::vector<uint32_t>{kLabel});

    // A root whose type the parameter does not take gives nothing.
    BytecodeProgram refused;
    EXPECT_EQ(compile(100, TypeFloat2, TypeFloat2, refused), 0);
    EXPECT_TRUE(refused.bytes.empty());
}

TEST_F(FunctionGraphCorpus, AFunctionThatCallsItselfIsReportedNotFollowed)
{
    const QString loopUrl = [&] {
        for (const auto& entry : handle.functionsByUrl())
            if (entry.first.contains(QStringLiteral("loop")))
                return entry.first;
        return QString();
    }();
    ASSERT_FALSE(loopUrl.isEmpty());
    // Import accepts the self-call and keeps the graph; the recursion is detected when a caller is
    // compiled.
    ASSERT_TRUE(handle.functionsByUrl().at(loopUrl)->graph);

    BytecodeProgram program;
    EXPECT_EQ(compile(210, TypeFloat1, TypeFloat1, program), 0);
    // Exactly one entry shows that compiling stopped at the re-entry instead of reporting it again
    // at a deeper level.
    ASSERT_EQ(errorsWith(QStringLiteral("Function calls itself:")), 1u);
    const Errors::Entry& entry = context.errors().entries().back();
    EXPECT_EQ(entry.level, Errors::Error);
    EXPECT_EQ(entry.category, Errors::FunctionGraph);
    EXPECT_TRUE(entry.message.contains(QStringLiteral("\n   Url: ") + loopUrl)) << entry.message.toStdString();
    EXPECT_TRUE(entry.message.contains(QStringLiteral("\n   Parameter Name: function")));
}

using FunctionGraphImport = FunctionGraphCorpus;

// FunctionGraphImport is the same fixture under another suite name, so SetUp() has already moved
// the import warnings to loadErrors.
TEST_F(FunctionGraphImport, GraphsWithoutARootAreReportedAndDropped)
{
    EXPECT_EQ(functionGraph(300), nullptr);
    EXPECT_EQ(functionGraph(310), nullptr);
    EXPECT_EQ(functionGraph(320), nullptr);
    const QString detail = QStringLiteral("\n   Parameter: function\n   From Graph: ") + imports->url;
    // Three graphs are dropped but two messages are expected; comparing the whole list pins their
    // order and rules out further import warnings.
    std::vector<QString> messages;
    for (const Errors::Entry& entry : loadErrors) {
        EXPECT_EQ(entry.level, Errors::Warning);
        EXPECT_EQ(entry.category, Errors::FunctionGraph);
        EXPECT_EQ(entry.object.get(), nullptr);
        messages.push_back(entry.message);
    }
    // A root uid that names no node is an internal fault: debug log only.
    EXPECT_EQ(messages, (std::vector<QString>{QStringLiteral("No root node defined:") + detail,
                                              QStringLiteral("Dynamic parameter is empty:") + detail}));
    EXPECT_EQ(std::count_if(capture.lines.begin(), capture.lines.end(),
                            [](const auto& line) { return line.text == "Cooker/FuncGraph: Root node not found"; }),
              1);
}

TEST_F(FunctionGraphImport, ConnectionsAreSortedByteWiseAndMissingSourcesKept)
{
    const FuncGraphStruct& sorted = *functionGraph(330);
    const FuncNodeStruct& add = *sorted.root;
    ASSERT_EQ(add.connections.size(), 3u);
    // Byte-wise order puts the capital B (0x42) before a (0x61) and b (0x62).
    EXPECT_STREQ(add.connections[0].name, "B");
    EXPECT_STREQ(add.connections[1].name, "a");
    EXPECT_STREQ(add.connections[2].name, "b");
    EXPECT_EQ(add.connections[0].source, &sorted.nodes[2]);
    // A connection to a missing node stays in the list with a null source, so code walking the
    // list must expect null.
    EXPECT_EQ(add.connections[1].source, nullptr);
    EXPECT_EQ(add.findInput("b"), &sorted.nodes[1]);
    EXPECT_EQ(add.findInput("a"), nullptr);
    EXPECT_EQ(std::count_if(capture.lines.begin(), capture.lines.end(),
                            [](const auto& line) { return line.text == "Cooker/FuncGraph: Invalid connection."; }),
              1);

    // Of two nodes sharing the root uid the later one is the root.
    const FuncGraphStruct& twins = *functionGraph(340);
    EXPECT_EQ(twins.root, &twins.nodes[1]);
    BytecodeProgram program;
    EXPECT_EQ(compile(340, TypeFloat1, TypeFloat1, program), 1);
    EXPECT_EQ(std::get<float>(constantResult), 2.0f);
}

TEST_F(FunctionGraphImport, AnUnresolvedCallKeepsItsUrlAndIsReportedWhenCompiled)
{
    const FuncNodeStruct& call = *functionGraph(350)->root;
    EXPECT_EQ(std::get<std::string>(call.data->value), "pkg:///nothing");
    EXPECT_EQ(call.type, 0u);
    // These two are the warnings about graphs without a root, so the unresolved call adds none at
    // import.
    EXPECT_TRUE(loadErrors.size() == 2u);
    // Its type is no longer one the parameter takes: nothing to compile.
    BytecodeProgram program;
    EXPECT_EQ(compile(350, TypeFloat1, TypeFloat1, program), 0);
    EXPECT_EQ(compile(350, 0x10000, 0x10000, program), 0);
    // The count spans both compiles above: together they report the unknown function once.
    ASSERT_EQ(errorsWith(QStringLiteral("Unknown or invalid function:")), 1u);
}

TEST_F(FunctionGraphImport, NamesReadByAFunctionBodyAreNotTheCallingParametersUses)
{
    auto* scoped = item<Tev::VGRData::Content::Function>("scoped");
    ASSERT_NE(scoped, nullptr);
    auto* body = dynamic_cast<Tev::VGRData::Content::FuncGraph*>(scoped->paramValue.held());
    ASSERT_NE(body, nullptr);

    // An instance whose values "#tint" and "#shade" both come from outside.
    CompNodePtr instance(new CompNodeStruct(context.commonParameters()));
    instance->key = 10;
    instance->kind = CompNodeStruct::Instance;
    instance->subGraph = std::make_shared<GraphStruct>(context.commonParameters());
    CompNodeStruct outside(context.commonParameters());
    for (const char* name : {"#tint", "#shade"}) {
        instance->inputValues.insert(name, {TypeFloat1, 0});
        instance->inputs.push_back({name, 77, 78, &outside});
    }
    // From here this scope is the innermost one and collects the bridges for the instance's names.
    InputBridgeScope scope(handle.bridgeScopes(), *instance);
    {
        // The link names the parameter whose uses are being recorded. It and owner live for this
        // block alone, so both are gone before the bridges are checked.
        BridgeUseLink link(*handle.bridgeScopes().creating(), "function");
        ParamStruct owner;
        ASSERT_TRUE(handle.importFuncGraph(scoped, *body, &owner));
    }
    // The instance offers #tint and #shade, but a name read inside the called function's body is
    // not a use by this parameter, so #shade gets no bridge.
    EXPECT_EQ(scope.bridges().size(), 1u);
    EXPECT_EQ(scope.bridges().count("#tint"), 1u);
    // The scope is current again once the function body is imported.
    EXPECT_EQ(handle.bridgeScopes().innermost(), &scope);
}

} // namespace
} // namespace Tev::Cooker::Detail
