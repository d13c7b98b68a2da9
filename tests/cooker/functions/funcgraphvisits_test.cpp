// Node visits and get-node name resolution of the function-graph compiler,
// on graphs built in code inside a compositing graph of their own.
#include "CookerTestSupport.h"
#include "FuncGraphTestSupport.h"

#include "cooker/Context.h"

#include "bytecode/Instruction.h"
#include "vgrdata/library/Parameter.h"

#include <gtest/gtest.h>

namespace Tev::Cooker::Detail {
namespace {

using Tev::Cooker::Test::EngineHost;
using Tev::Cooker::Test::instructionAt;
using Tev::Cooker::Test::makeGraph;
using Tev::Cooker::Test::NodeSpec;
using Tev::Cooker::Test::opcodesOf;

using Float2 = std::array<float, 2>;
using Float4 = std::array<float, 4>;
using Int2 = std::array<int32_t, 2>;

// Set in a parameter's flags, this makes a grey value stand for the fourth component when it is
// converted to or from a colour; without it grey goes with the first three.
constexpr uint32_t kAlpha = 0x00800000;

std::optional<std::pair<uint32_t, ParamValue>> text(const char* value)
{
    return std::make_pair(uint32_t(TypeString), ParamValue(std::string(value)));
}

std::optional<std::pair<uint32_t, ParamValue>> data(uint32_t kind, ParamValue value)
{
    return std::make_pair(kind, std::move(value));
}

// A compositing graph with one node whose parameter holds the compiled
// function graph, and one graph input "k".
class Visits : public ::testing::Test {
protected:
    Visits()
    {
        // This text turns up in the expected error messages below, so a change here has to be
        // carried into them.
        graph.url = QStringLiteral("pkg:///visits?dependency=1");
        node->owner = &graph;
        ParamInputPtr input(new ParamInputStruct);
        input->owner = &graph;
        input->identifier = "k";
        // The same number is the key in graph.inputs, the immediate of the OpGraphInput
        // instruction and the entry in the dependency list.
        input->uid = 77;
        input->ioType = 0;
        input->valueType = TypeFloat1;
        input->defaultValue = new ParamStruct;
        input->defaultValue->kind = TypeFloat1;
        input->defaultValue->value = 0.75f;
        graph.inputs.insert(77, input);
    }

    // Compiles `specs` as the value of a parameter named `name`.
    int compile(const std::vector<NodeSpec>& specs, uint32_t root, uint32_t accepted, uint32_t expected,
                const char* name = "other", uint32_t flags = 0, bool cookTime = false)
    {
        // The descriptor and parameter are reused by each call, so name and flags are set anew and
        // do not carry over. The name matters beyond the error texts: perpixel and outputsize
        // change what a graph may read. The return is 0 for no value, 1 for a constant and 2 for a
        // value computed by the program.
        desc.identifier = QString::fromUtf8(name);
        desc.flags = flags;
        param->owner = node.get();
        param->desc = &desc;
        param->kind = KindFunctionGraph;
        // The parameter is handed over as the graph's parent and already points to its node, which
        // lets name lookup climb from the function graph to the node and its compositing graph.
        // The member keeps the graph alive after the call.
        function = makeGraph(context.functions(), specs, root, param.get());
        param->value = function;
        BytecodeGenerator generator(context, functions, node.get(), node.get(), cookTime);
        const int kind = compileFunctionGraph(generator, *function, accepted, expected);
        // Starting from an empty program keeps bytes, flags and dependencies of the previous
        // compile from passing for results of this one.
        program = BytecodeProgram();
        generator.finish(program);
        constantResult = generator.constantResult;
        return kind;
    }

    // The pointer goes into the context's list and may dangle once another compile adds an entry,
    // so read it straight after the call under test. Entries pile up during a test, and a call
    // that reports nothing leaves an older entry last.
    const Errors::Entry* lastError()
    {
        return context.errors().entries().empty() ? nullptr : &context.errors().entries().back();
    }

    // Members are constructed in the order they are declared. The context must precede the graph
    // and the node, which take its common parameters on construction, and it is destroyed after
    // them.
    Context context;
    FunctionMap functions;
    GraphStruct graph{context.commonParameters()};
    CompNodePtr node{new CompNodeStruct(context.commonParameters())};
    ParamPtr param{new ParamStruct};
    Tev::VGRData::Desc::Parameter desc;
    FuncGraphSPtr function;
    BytecodeProgram program;
    ParamValue constantResult;
};

TEST_F(Visits, SwizzlesPackTheirIndicesTwoBitsEach)
{
    // Without data, component i reads index i, packed at bit 2 * i: swizzle3 gives 0 | (1 << 2) |
    // (2 << 4) = 0x24, and swizzle4 adds 3 << 6 to make 0xE4.
    const std::pair<const char*, uint32_t> swizzles[] = {
        {"swizzle1", 0}, {"swizzle2", 0x4}, {"swizzle3", 0x24}, {"swizzle4", 0xE4}};
    const uint32_t types[] = {TypeFloat1, TypeFloat2, TypeFloat3, TypeFloat4};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(swizzles[i].first);
        ASSERT_EQ(compile({{10, "get_float2", TypeFloat2, {}, text("$pos")},
                           {1, swizzles[i].first, types[i], {{"vector", 10}}, std::nullopt}},
                          1, types[i], types[i]),
                  2);
        const auto swizzle = instructionAt(program.bytes, 1);
        EXPECT_EQ(swizzle.opcode, Bytecode::OpSwizzle);
        EXPECT_EQ(swizzle.immediates[0], swizzles[i].second);
    }
    // An index above 3 keeps to its own two bits, as in folding.
    ASSERT_EQ(compile({{10, "get_float2", TypeFloat2, {}, text("$pos")},
                       {1, "swizzle2", TypeFloat2, {{"vector", 10}}, data(TypeInteger2, Int2{5, 2})}},
                      1, TypeFloat2, TypeFloat2),
              2);
    EXPECT_EQ(instructionAt(program.bytes, 1).immediates[0], 1 | (2 << 2));
    EngineHost host;
    // Slots 8 and 9 feed the two components of $pos. The swizzle asks for components 1 and 2: the
    // first gives 0.75, the second lies beyond a two-component vector and reads as 0.
    host.statics[8] = 0.25f;
    host.statics[9] = 0.75f;
    const auto swizzled = host.run(program);
    EXPECT_FLOAT_EQ(swizzled.asFloat(0), 0.75f);
    EXPECT_FLOAT_EQ(swizzled.asFloat(1), 0.0f);
}

// The parameter name decides. Under perpixel the sampler becomes an instruction; under the default
// name it folds to zero although its position is dynamic, and the read of $pos disappears with it.
TEST_F(Visits, SamplersOnlyReadImagesWherePixelsAreProcessed)
{
    ASSERT_EQ(compile({{10, "get_float2", TypeFloat2, {}, text("$pos")},
                       {1, "samplelum", TypeFloat1, {{"pos", 10}}, data(TypeInteger2, Int2{2, 0})}},
                      1, TypeFloat1, TypeFloat1, "perpixel"),
              2);
    const auto sample = instructionAt(program.bytes, 1);
    EXPECT_EQ(sample.opcode, Bytecode::OpSampleLum);
    EXPECT_EQ(sample.immediateCount, 1);
    EXPECT_EQ(sample.immediates[0], 2);
    EXPECT_EQ(program.features, uint32_t(BytecodeProgram::SequenceOrSample));

    ASSERT_EQ(compile({{10, "get_float2", TypeFloat2, {}, text("$pos")},
                       {1, "samplecol", TypeFloat4, {{"pos", 10}}, data(TypeInteger2, Int2{2, 0})}},
                      1, TypeFloat4, TypeFloat4),
              1);
    EXPECT_EQ(constantResult, ParamValue(Float4{0, 0, 0, 0}));
    EXPECT_TRUE(program.bytes.empty());
}

// Accepting both float types while expecting one makes the compiler convert the root. With kAlpha,
// grey 0.25 becomes {1, 1, 1, 0.25} and a colour yields its fourth component. Without it the same
// grey becomes {0.25, 0.25, 0.25, 1} and a colour yields the average of its first three.
TEST_F(Visits, ColourAndGreyParametersAdaptTheirRoot)
{
    const std::vector<NodeSpec> dynamicGrey = {{1, "get_float1", TypeFloat1, {}, text("$time")}};
    ASSERT_EQ(compile(dynamicGrey, 1, TypeFloat1 | TypeFloat4, TypeFloat4, "opacity", kAlpha), 2);
    const auto widen = instructionAt(program.bytes, 2);
    EXPECT_EQ(widen.opcode, Bytecode::OpFloat4FromScalars);
    // Register 0 holds the $time read and lands in the last place; the first three components
    // share register 1.
    EXPECT_EQ(std::vector<int>(widen.arguments, widen.arguments + 4), (std::vector<int>{1, 1, 1, 0}));

    const std::vector<NodeSpec> dynamicColour = {{1, "samplecol", TypeFloat4, {}, std::nullopt}};
    ASSERT_EQ(compile(dynamicColour, 1, TypeFloat1 | TypeFloat4, TypeFloat1, "perpixel", kAlpha), 2);
    EXPECT_EQ(opcodesOf(program.bytes), (std::vector<int>{Bytecode::OpSampleCol, Bytecode::OpSwizzle}));
    EXPECT_EQ(instructionAt(program.bytes, 1).immediates[0], 3);
    ASSERT_EQ(compile(dynamicColour, 1, TypeFloat1 | TypeFloat4, TypeFloat1, "perpixel"), 2);
    // Without the flag the average is a dot product with a constant vector, so it takes two
    // instructions where picking the fourth component took one swizzle.
    EXPECT_EQ(opcodesOf(program.bytes),
              (std::vector<int>{Bytecode::OpSampleCol, Bytecode::OpConstant, Bytecode::OpDot}));
    // The average of the colour, as the engine computes it.
    EngineHost host;
    host.statics[8] = 0.0f;
    const auto average = host.run(program);
    EXPECT_FLOAT_EQ(average.asFloat(0), (0.0f + 0.0f + 0.0f) / 3.0f);

    const std::vector<NodeSpec> constantGrey = {{1, "const_float1", TypeFloat1, {}, data(TypeFloat1, 0.25f)}};
    ASSERT_EQ(compile(constantGrey, 1, TypeFloat1 | TypeFloat4, TypeFloat4), 1);
    EXPECT_EQ(constantResult, ParamValue(Float4{0.25f, 0.25f, 0.25f, 1.0f}));
    ASSERT_EQ(compile(constantGrey, 1, TypeFloat1 | TypeFloat4, TypeFloat4, "opacity", kAlpha), 1);
    EXPECT_EQ(constantResult, ParamValue(Float4{1.0f, 1.0f, 1.0f, 0.25f}));

    const std::vector<NodeSpec> constantColour = {
        {1, "const_float4", TypeFloat4, {}, data(TypeFloat4, Float4{0.2f, 0.4f, 0.6f, 0.8f})}};
    ASSERT_EQ(compile(constantColour, 1, TypeFloat1 | TypeFloat4, TypeFloat1), 1);
    // (0.2 + 0.4 + 0.6) / 3 = 0.4; counting the fourth component in would give 0.5.
    EXPECT_FLOAT_EQ(std::get<float>(constantResult), 0.4f);
    ASSERT_EQ(compile(constantColour, 1, TypeFloat1 | TypeFloat4, TypeFloat1, "opacity", kAlpha), 1);
    EXPECT_FLOAT_EQ(std::get<float>(constantResult), 0.8f);
}

// The compiles up to the check of the error list return 0, meaning no value, and report nothing.
// That check relies on the context being new in each test, so a compile that reports must not be
// put before it.
TEST_F(Visits, SilentRefusals)
{
    EXPECT_EQ(compile({{1, "passthrough", TypeFloat1, {}, std::nullopt}}, 1, TypeFloat1, TypeFloat1), 0);
    EXPECT_EQ(compile({{1, "sequence", TypeFloat1, {}, std::nullopt}}, 1, TypeFloat1, TypeFloat1), 0);
    EXPECT_EQ(compile({{1, "if", 0x10000, {}, std::nullopt}}, 1, 0x10000, 0x10000), 0);
    // An ifelse without its else path has nothing to give.
    EXPECT_EQ(compile({{1, "ifelse", TypeFloat1, {}, std::nullopt}}, 1, TypeFloat1, TypeFloat1), 0);
    EXPECT_TRUE(context.errors().entries().empty());

    // In cook-time mode random numbers are zero.
    EXPECT_EQ(compile({{1, "rand", TypeFloat1, {}, std::nullopt}}, 1, TypeFloat1, TypeFloat1, "other", 0, true), 1);
    EXPECT_EQ(constantResult, ParamValue(0.0f));
}

// add reads neg and neg reads add. The walk goes from add to neg and finds add still open, so that
// connection counts as absent: neg of nothing is -0.0, and the absent b adds nothing. The compile
// still ends with a constant.
TEST_F(Visits, ConnectionsThatLoopBackEndTheWalk)
{
    // Has to exist before the compile, so that the log line is there to be counted.
    Tev::Cooker::Test::DebugCapture capture;
    EXPECT_EQ(compile({{1, "add", TypeFloat1, {{"a", 2}}, std::nullopt}, {2, "neg", TypeFloat1, {{"a", 1}}, std::nullopt}},
                      1, TypeFloat1, TypeFloat1),
              1);
    EXPECT_EQ(constantResult, ParamValue(-0.0f));
    EXPECT_EQ(std::count_if(capture.lines.begin(), capture.lines.end(),
                            [](const auto& line) { return line.text == "Cooker/FuncGraph: Cyclic connection"; }),
              1);
}

// A static variable has a fixed type, and reading it through a get node of another type is an
// error with no value. Whether a read folds depends on the variable and the mode: $uvtile is a
// constant even outside cook-time mode, while $time is left to the program.
TEST_F(Visits, StaticVariables)
{
    ASSERT_EQ(compile({{1, "get_integer1", TypeInteger1, {}, text("$time")}}, 1, TypeInteger1, TypeInteger1), 0);
    ASSERT_NE(lastError(), nullptr);
    EXPECT_EQ(lastError()->level, Errors::Error);
    EXPECT_EQ(lastError()->category, Errors::FunctionGraph);
    EXPECT_EQ(lastError()->message, QStringLiteral("Static variable type mismatch:\n"
                                                   "      Variable Name: $time\n"
                                                   "      Of Type: Float\n"
                                                   "      Accessed By: Get Integer\n"
                                                   "      While Evaluating Parameter: other\n"
                                                   "      In Graph: pkg:///visits?dependency=1\n"
                                                   "      Node ID: 1"));

    // The type fits here; what refuses the read is the parameter name, which is the default one.
    ASSERT_EQ(compile({{1, "get_integer2", TypeInteger2, {}, text("$inheritedsizelog2")}}, 1, TypeInteger2,
                      TypeInteger2),
              0);
    EXPECT_EQ(lastError()->message, QStringLiteral("$inheritedsizelog2 must be only used in 'outputsize' parameters :\n"
                                                   "   From Graph: pkg:///visits?dependency=1"));

    ASSERT_EQ(compile({{1, "get_integer2", TypeInteger2, {}, text("$uvtile")}}, 1, TypeInteger2, TypeInteger2), 1);
    EXPECT_EQ(constantResult, ParamValue(Int2{0, 0}));
    // The tile is taken from the context when the graph is compiled, so the next compile of the
    // same specs folds to the new pair.
    context.uvTile = {3, 4};
    ASSERT_EQ(compile({{1, "get_integer2", TypeInteger2, {}, text("$uvtile")}}, 1, TypeInteger2, TypeInteger2), 1);
    EXPECT_EQ(constantResult, ParamValue(Int2{3, 4}));

    ASSERT_EQ(compile({{1, "get_float2", TypeFloat2, {}, text("$size")}}, 1, TypeFloat2, TypeFloat2, "other", 0, true),
              1);
    EXPECT_EQ(constantResult, ParamValue(Float2{256, 256}));

    // Two reads of $time list it once.
    ASSERT_EQ(compile({{10, "get_float1", TypeFloat1, {}, text("$time")},
                       {11, "get_float1", TypeFloat1, {}, text("$time")},
                       {1, "add", TypeFloat1, {{"a", 10}, {"b", 11}}, std::nullopt}},
                      1, TypeFloat1, TypeFloat1),
              2);
    EXPECT_EQ(program.dependencies, std::vector<uint32_t>{kTimeDependency});
}

TEST_F(Visits, OutputSizeReadsTheInheritedSize)
{
    const std::vector<NodeSpec> size = {{1, "get_float2", TypeFloat2, {}, text("$size")}};
    // No inherited size has been resumed into the generator here, so $size has nothing to start
    // from.
    ASSERT_EQ(compile(size, 1, TypeFloat2, TypeFloat2, "outputsize"), 0);
    EXPECT_EQ(lastError()->message,
              QStringLiteral("No inheritance (absolute):\n   From Graph: pkg:///visits?dependency=1"));

    // With a resumed program holding the inherited log2 size.
    desc.identifier = QStringLiteral("outputsize");
    // Done by hand and not through compile(), because that helper makes its own generator and
    // leaves no place to resume a program before compiling.
    param->owner = node.get();
    param->desc = &desc;
    function = makeGraph(context.functions(), size, 1, param.get());
    BytecodeGenerator generator(context, functions, node.get(), node.get(), false);
    BytecodeProgram inherited;
    {
        BytecodeGenerator before(context, functions, node.get(), node.get(), false);
        NodeResult log2;
        log2.valid = 1;
        log2.isConstant = 1;
        log2.type = TypeInteger2;
        // Base-two logarithms of the two sizes. finish writes them into the inherited program,
        // which outlives the generator of this block.
        log2.value = Int2{3, 5};
        before.emitConstant(log2);
        before.finish(inherited);
    }
    // Resuming has to come before compiling, because the read of $size builds on the value the
    // resumed program leaves.
    generator.resume(inherited);
    ASSERT_EQ(compileFunctionGraph(generator, *function, TypeFloat2, TypeFloat2), 2);
    generator.finish(program);
    EngineHost host;
    const auto value = host.run(program);
    // 2^3 = 8 and 2^5 = 32: the program turns the logarithms into sizes when it runs.
    EXPECT_FLOAT_EQ(value.asFloat(0), 8.0f);
    EXPECT_FLOAT_EQ(value.asFloat(1), 32.0f);
}

TEST_F(Visits, VariablesAtCookTimeAndAcrossScopes)
{
    // A set compiled before the get hands it its constant.
    ASSERT_EQ(compile({{10, "const_float1", TypeFloat1, {}, data(TypeFloat1, 2.5f)},
                       {11, "set", TypeFloat1, {{"value", 10}}, text("v")},
                       {12, "get_float1", TypeFloat1, {}, text("v")},
                       {1, "sequence", TypeFloat1, {{"seqin", 11}, {"seqlast", 12}}, std::nullopt}},
                      1, TypeFloat1, TypeFloat1, "other", 0, true),
              1);
    // The sequence takes seqin before seqlast, so the set has stored 2.5 by the time the get is
    // compiled. With the two swapped, the get would come before the store.
    EXPECT_EQ(constantResult, ParamValue(2.5f));

    // Read before anything was stored: nothing to give, nothing reported.
    ParametersBaseStruct::variable(*node, "w", TypeFloat1);
    // The variable w is declared in the node's table with a type but without a value, which is why
    // this is not reported like an unknown name.
    EXPECT_EQ(compile({{1, "get_float1", TypeFloat1, {}, text("w")}}, 1, TypeFloat1, TypeFloat1, "other", 0, true), 0);
    EXPECT_TRUE(context.errors().entries().empty());

    ASSERT_EQ(compile({{1, "get_float2", TypeFloat2, {}, text("w")}}, 1, TypeFloat2, TypeFloat2), 0);
    EXPECT_TRUE(lastError()->message.startsWith(QStringLiteral("Variable type mismatch:\n      Variable Name: w\n"
                                                               "      Of Type: Float\n")));

    // A variable held beyond a barrier can be read but not set.
    CompNodeStruct outer(context.commonParameters());
    ParametersBaseStruct::variable(outer, "p", TypeInteger1);
    // Lookup goes on to the outer scope through parentScope, and isolated puts the barrier between
    // the two. The outer node is a local that has to outlive the compiles below.
    node->parentScope = &outer;
    node->isolated = 1;
    ASSERT_EQ(compile({{10, "const_int1", TypeInteger1, {}, data(TypeInteger1, 4)},
                       {1, "set", TypeInteger1, {{"value", 10}}, text("p")}},
                      1, TypeInteger1, TypeInteger1),
              0);
    EXPECT_EQ(lastError()->level, Errors::Warning);
    EXPECT_EQ(lastError()->message, QStringLiteral("Can't set parent variable:\n   Variable Name: p\n"
                                                   "   Parameter Name: other\n"
                                                   "   From Graph: pkg:///visits?dependency=1"));

    // Without data the get node has no name to look up, which has a message of its own, apart from
    // the one for a name that is not found.
    ASSERT_EQ(compile({{1, "get_integer1", TypeInteger1, {}, std::nullopt}}, 1, TypeInteger1, TypeInteger1), 0);
    EXPECT_EQ(lastError()->message, QStringLiteral("Empty variable:\n   Parameter Name: other\n"
                                                   "   From Graph: pkg:///visits?dependency=1\n   Node ID: 1"));
}

// The same read of k is answered from different places as the test goes on: the graph's own input,
// its default, then the parameter of the instance node once the graph is marked as inlined. The
// steps build on each other's changes, so their order matters.
TEST_F(Visits, GraphInputsAndInstanceValues)
{
    ASSERT_EQ(compile({{1, "get_float1", TypeFloat1, {}, text("k")}}, 1, TypeFloat1, TypeFloat1), 2);
    EXPECT_EQ(instructionAt(program.bytes, 0).opcode, Bytecode::OpGraphInput);
    EXPECT_EQ(instructionAt(program.bytes, 0).immediate32(0), 77u);
    EXPECT_EQ(program.dependencies, std::vector<uint32_t>{77});

    // At cook time the input's default stands for it.
    ASSERT_EQ(compile({{1, "get_float1", TypeFloat1, {}, text("k")}}, 1, TypeFloat1, TypeFloat1, "other", 0, true), 1);
    EXPECT_EQ(constantResult, ParamValue(0.75f));

    ASSERT_EQ(compile({{1, "get_float2", TypeFloat2, {}, text("k")}}, 1, TypeFloat2, TypeFloat2), 0);
    EXPECT_TRUE(lastError()->message.startsWith(QStringLiteral("Variable type mismatch:\n      Variable Name: k\n"
                                                               "      Of Type: Float\n      Accessed By: Get Float2")));
    ASSERT_EQ(compile({{1, "get_float1", TypeFloat1, {}, text("missing")}}, 1, TypeFloat1, TypeFloat1), 0);
    EXPECT_TRUE(lastError()->message.startsWith(QStringLiteral("Input or variable not found:\n")));

    // Inside a sub-graph the instance's parameter answers instead.
    GraphStruct outer(context.commonParameters());
    outer.url = QStringLiteral("pkg:///outer?dependency=1");
    CompNodePtr instance(new CompNodeStruct(context.commonParameters()));
    instance->owner = &outer;
    // From here on the graph counts as the content of the instance node placed in the outer graph,
    // and that node's parameters take precedence over the defaults of the graph's inputs.
    graph.inlinedIn = GraphStruct::InlinedIn{&outer, instance.get()};
    ParamPtr constant(new ParamStruct);
    constant->owner = instance.get();
    constant->kind = TypeFloat1;
    constant->value = 4.5f;
    instance->parameters.insert("k", constant);
    // The instance value 4.5 wins over the default 0.75 and folds even outside cook-time mode.
    ASSERT_EQ(compile({{1, "get_float1", TypeFloat1, {}, text("k")}}, 1, TypeFloat1, TypeFloat1), 1);
    EXPECT_EQ(constantResult, ParamValue(4.5f));

    // A dynamic instance parameter is compiled in a table of its own.
    ParamPtr dynamic(new ParamStruct);
    dynamic->owner = instance.get();
    dynamic->kind = KindFunctionGraph;
    FuncGraphSPtr value = makeGraph(context.functions(),
                                    {{20, "get_float1", TypeFloat1, {}, text("$time")},
                                     {21, "const_float1", TypeFloat1, {}, data(TypeFloat1, 3.0f)},
                                     {22, "mul", TypeFloat1, {{"a", 20}, {"b", 21}}, std::nullopt}},
                                    22, dynamic.get());
    dynamic->value = value;
    instance->parameters.erase("k");
    instance->parameters.insert("k", dynamic);
    ASSERT_EQ(compile({{1, "get_float1", TypeFloat1, {}, text("k")}}, 1, TypeFloat1, TypeFloat1), 2);
    EngineHost host;
    // Slot 0 feeds $time, so the parameter's graph, compiled into this program, computes 0.5 * 3 =
    // 1.5.
    host.statics[0] = 0.5f;
    EXPECT_FLOAT_EQ(host.run(program).asFloat(0), 1.5f);

    // Neither parameter nor connection: the input's default.
    instance->parameters.erase("k");
    // The same read returned 2 at the top of the test, where the graph was not inlined and the
    // input stayed open. Inside an instance that gives no value, the default folds.
    ASSERT_EQ(compile({{1, "get_float1", TypeFloat1, {}, text("k")}}, 1, TypeFloat1, TypeFloat1), 1);
    EXPECT_EQ(constantResult, ParamValue(0.75f));
}

// The read stays the same throughout, while the node's input values, its connections and the graph
// input change around it. Each step starts from the state left by the one before.
TEST_F(Visits, InputsOfTheOwningNode)
{
    const std::vector<NodeSpec> read = {{1, "get_float1", TypeFloat1, {}, text("k")}};
    // The node's own input value is looked at before the graph input of the same name: the latter
    // is a float and would have matched, yet the error reports the Float2 declared here.
    node->inputValues.insert("k", {TypeFloat2, 0});
    ASSERT_EQ(compile(read, 1, TypeFloat1, TypeFloat1), 0);
    EXPECT_TRUE(lastError()->message.startsWith(QStringLiteral("Input value type mismatch:\n      Variable Name: k\n"
                                                               "      Of Type: Float2\n")));

    // Fed by the graph input's bridge: the input itself is read.
    node->inputValues.erase("k");
    node->inputValues.insert("k", {TypeFloat1, 0});
    CompNodeStruct bridge(context.commonParameters());
    bridge.kind = CompNodeStruct::InputBridge;
    bridge.uid = 77;
    bridge.valueType = TypeFloat1;
    // The connection carries the name of the input value, and uid 77 on the bridge ties it to the
    // graph input.
    node->inputs.push_back({"k", 77, 0, &bridge});
    ASSERT_EQ(compile(read, 1, TypeFloat1, TypeFloat1), 2);
    EXPECT_EQ(instructionAt(program.bytes, 0).immediate32(0), 77u);

    // Read directly, an input that takes connections is refused.
    node->inputValues.erase("k");
    node->inputs.clear();
    graph.inputs.find(77)->get()->showAsPin = 1;
    ASSERT_EQ(compile(read, 1, TypeFloat1, TypeFloat1), 0);
    EXPECT_TRUE(lastError()->message.startsWith(
        QStringLiteral("Numeric input of a graph get without connection to an input value of the node:\n")));

    // The pin setting stays on; with an input value and a connection in place, the same read is
    // accepted again.
    node->inputValues.insert("k", {TypeFloat1, 0});
    node->inputs.push_back({"k", 77, 0, &bridge});
    ASSERT_EQ(compile(read, 1, TypeFloat1, TypeFloat1), 2);
    // Fed by another node: its value slot, once it has one.
    CompNodeStruct filter(context.commonParameters());
    filter.valueType = TypeFloat1;
    node->inputs.back().source = &filter;
    // The filter has no slot yet, so there is nothing to read and the compile returns 0.
    ASSERT_EQ(compile(read, 1, TypeFloat1, TypeFloat1), 0);
    filter.valueSlot = 3;
    ASSERT_EQ(compile(read, 1, TypeFloat1, TypeFloat1), 2);
    EXPECT_EQ(instructionAt(program.bytes, 0).opcode, Bytecode::OpReadSlot);
    EXPECT_EQ(instructionAt(program.bytes, 0).immediates[0], 3);
    EXPECT_EQ(program.flags & BytecodeProgram::ReadsValueSlot, BytecodeProgram::ReadsValueSlot);
    // In cook-time mode a value slot gives no value, and the default 0.75 of the graph input does
    // not take its place.
    ASSERT_EQ(compile(read, 1, TypeFloat1, TypeFloat1, "other", 0, true), 0);
    node->inputs.back().source = &bridge;

    // The input value still says Float1, so the type of the source now disagrees with it; the
    // message names the type of the source.
    bridge.valueType = TypeFloat4;
    ASSERT_EQ(compile(read, 1, TypeFloat1, TypeFloat1), 0);
    EXPECT_TRUE(lastError()->message.startsWith(
        QStringLiteral("Input value connection type mismatch:\n      Variable Name: k\n      Of Type: Float4\n")));
}

TEST_F(Visits, InputsOfAnotherTypeAreAbsentAndNotCompiled)
{
    ASSERT_EQ(compile({{10, "get_integer1", TypeInteger1, {}, text("$normalformat")},
                       {11, "get_float1", TypeFloat1, {}, text("$time")},
                       {1, "mul", TypeFloat1, {{"a", 10}, {"b", 11}}, std::nullopt}},
                      1, TypeFloat1, TypeFloat1),
              2);
    // $normalformat is an integer and does not fit the float input, so its node is skipped: no
    // read of it is emitted, it adds no dependency, and the multiplication carries kNoRegister in
    // its place.
    EXPECT_EQ(opcodesOf(program.bytes), (std::vector<int>{Bytecode::OpStaticVariable, Bytecode::OpMul}));
    EXPECT_EQ(instructionAt(program.bytes, 1).arguments[0], kNoRegister);
    EXPECT_EQ(program.dependencies, std::vector<uint32_t>{kTimeDependency});

    // A condition that is no boolean, like a missing one, takes the else path.
    ASSERT_EQ(compile({{10, "const_float1", TypeFloat1, {}, data(TypeFloat1, 1.0f)},
                       {11, "const_float1", TypeFloat1, {}, data(TypeFloat1, 2.0f)},
                       {12, "const_float1", TypeFloat1, {}, data(TypeFloat1, 3.0f)},
                       {1, "ifelse", TypeFloat1, {{"condition", 10}, {"ifpath", 11}, {"elsepath", 12}}, std::nullopt}},
                      1, TypeFloat1, TypeFloat1),
              1);
    // The float 1.0 is not taken for true: the condition counts as absent, and 3.0 from elsepath
    // is the result.
    EXPECT_EQ(constantResult, ParamValue(3.0f));
}

TEST_F(Visits, InstanceCalls)
{
    auto body = std::make_shared<FunctionStruct>();
    body->url = QStringLiteral("pkg:///f?dependency=1");
    body->type = TypeFloat1;
    // The body asks for its inputs through get nodes, and they are matched by name with the
    // connections of the calling instance node.
    body->graph = makeGraph(context.functions(),
                            {{30, "get_float1", TypeFloat1, {}, text("y")},
                             {31, "get_float1", TypeFloat1, {}, text("x")},
                             {32, "add", TypeFloat1, {{"a", 30}, {"b", 31}}, std::nullopt}},
                            32, body.get());
    // The key has to equal the text data of the instance node, which is how the call finds its
    // body.
    functions[body->url] = body;

    // The body reads "y", which the caller does not connect: reported, and
    // taken as an absent argument.
    ASSERT_EQ(compile({{10, "const_float1", TypeFloat1, {}, data(TypeFloat1, 1.0f)},
                       {1, "instance", TypeFloat1, {{"x", 10}}, text("pkg:///f?dependency=1")}},
                      1, TypeFloat1, TypeFloat1),
              1);
    // 1 + 0 = 1: the missing input is reported as a warning and does not stop the fold.
    EXPECT_EQ(constantResult, ParamValue(1.0f));
    EXPECT_EQ(lastError()->level, Errors::Warning);
    EXPECT_TRUE(lastError()->message.startsWith(QStringLiteral("Input or variable not found:\n      Variable Name: y")));

    ASSERT_EQ(compile({{10, "const_float1", TypeFloat1, {}, data(TypeFloat1, 1.0f)},
                       {11, "get_float1", TypeFloat1, {}, text("$time")},
                       {1, "instance", TypeFloat1, {{"x", 10}, {"y", 11}}, text("pkg:///f?dependency=1")}},
                      1, TypeFloat1, TypeFloat1),
              2);
    EngineHost host;
    host.statics[0] = 2.0f;
    // The constant gives 1 and the $time read, fed from slot 0, gives 2, so the add in the body
    // makes 3.
    EXPECT_FLOAT_EQ(host.run(program).asFloat(0), 3.0f);

    // A function that cannot be found, unlike a missing argument, is an error and leaves the call
    // without a value.
    ASSERT_EQ(compile({{1, "instance", TypeFloat1, {}, text("pkg:///unknown")}}, 1, TypeFloat1, TypeFloat1), 0);
    EXPECT_EQ(lastError()->level, Errors::Error);
    EXPECT_EQ(lastError()->message, QStringLiteral("Unknown or invalid function:\n   Url: pkg:///unknown\n"
                                                   "   Parameter Name: other\n"
                                                   "   From Graph: pkg:///visits?dependency=1"));
}

} // namespace
} // namespace Tev::Cooker::Detail
