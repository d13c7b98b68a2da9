// Cook-time folding: each example folds to the value the design gives, and
// to the value the engine's interpreter computes for the same instruction.
#include "FuncGraphTestSupport.h"

#include "cooker/functions/ConstantFolding.h"
#include "cooker/Context.h"

#include "bytecode/Instruction.h"

#include <gtest/gtest.h>

#include <optional>

namespace Tev::Cooker::Detail {
namespace {

using Tev::Cooker::Test::EngineHost;
using Tev::Cooker::Test::makeGraph;
using Tev::Cooker::Test::NodeSpec;
using Tev::Cooker::Test::opcodesOf;

using Float2 = std::array<float, 2>;
using Float3 = std::array<float, 3>;
using Float4 = std::array<float, 4>;
using Int2 = std::array<int32_t, 2>;
using Int3 = std::array<int32_t, 3>;

// The type picks the constant function that feeds the input and also tags that node's data, so the
// value must hold the matching alternative: an int32_t for TypeInteger1, a float for TypeFloat1.
struct Argument {
    const char* input;
    uint32_t type;
    ParamValue value;
};

// An unconnected input is left out of the list, and a node without data has nullopt. The expected
// value must match in its alternative too: a boolean result is written as the integer 1.
struct FoldCase {
    const char* function;
    uint32_t type;
    std::vector<Argument> arguments;
    std::optional<std::pair<uint32_t, ParamValue>> data;
    ParamValue expected;
};

// Types not listed, strings among them, fall through to const_float4, so an argument of a new type
// needs a case of its own here.
const char* constantFunction(uint32_t type)
{
    switch (type) {
    case TypeBoolean: return "const_bool";
    case TypeInteger1: return "const_int1";
    case TypeInteger2: return "const_int2";
    case TypeInteger3: return "const_int3";
    case TypeFloat1: return "const_float1";
    case TypeFloat2: return "const_float2";
    case TypeFloat3: return "const_float3";
    default: return "const_float4";
    }
}

// The value the engine computes for the node's instruction over the same
// constant arguments.
ParamValue engineValue(Context& context, const FuncNodeStruct& node, const std::vector<NodeResult*>& arguments)
{
    FunctionMap functions;
    BytecodeGenerator generator(context, functions, nullptr, nullptr, false);
    std::vector<NodeResult> copies;
    // The vector of pointers below refers into this one, so the room is reserved up front; a
    // reallocation during push_back would leave those pointers dangling.
    copies.reserve(arguments.size());
    std::vector<NodeResult*> written;
    for (NodeResult* argument : arguments) {
        if (argument == nullptr) {
            written.push_back(nullptr);
            continue;
        }
        // The generator takes non-const pointers, so it gets copies and the caller's results stay
        // as they are.
        copies.push_back(*argument);
        written.push_back(&copies.back());
    }
    ImmediateData immediate;
    const uint32_t functionType = node.function->type;
    if ((functionType >= 29 && functionType <= 32) || (functionType >= 36 && functionType <= 39)) {
        // Without data a swizzle keeps the component order.
        uint32_t selector = 0xE4;
        // One index is cut to two bits, so 5 selects component 1. Two are packed from the low bits
        // up: {3, 0} gives 3 | (0 << 2) = 3, which reads component 3 and then component 0. Data of
        // another alternative leaves 0xE4, whose bit pairs from the low end are 0, 1, 2, 3.
        if (node.data) {
            if (const auto* one = std::get_if<int32_t>(&node.data->value))
                selector = uint32_t(*one) & 3;
            else if (const auto* two = std::get_if<Int2>(&node.data->value))
                selector = (uint32_t((*two)[0]) & 3) | ((uint32_t((*two)[1]) & 3) << 2);
        }
        immediate.push(uint16_t(selector));
    }
    generator.emitInstruction(uint8_t(opcodeOfFunctionType(functionType)), node.type, written, immediate);
    BytecodeProgram program;
    generator.finish(program);
    EngineHost host;
    const Tev::Bytecode::Value value = host.run(program);
    // The raw bits are rebuilt as the alternative that folding yields for the type, since variants
    // holding different alternatives compare unequal even when the numbers agree.
    switch (node.type) {
    case TypeBoolean:
    case TypeInteger1: return int32_t(value.bits[0]);
    case TypeInteger2: return Int2{value.asInt(0), value.asInt(1)};
    case TypeInteger3: return Int3{value.asInt(0), value.asInt(1), value.asInt(2)};
    case TypeFloat1: return value.asFloat(0);
    case TypeFloat2: return Float2{value.asFloat(0), value.asFloat(1)};
    case TypeFloat3: return Float3{value.asFloat(0), value.asFloat(1), value.asFloat(2)};
    default: return Float4{value.asFloat(0), value.asFloat(1), value.asFloat(2), value.asFloat(3)};
    }
}

// GoogleTest builds a new fixture for each test, so nothing a compile leaves in the context
// reaches another test. The function map stays empty, as these graphs call no user functions.
class Folding : public ::testing::Test {
protected:
    Context context;
    FunctionMap functions;
};

TEST_F(Folding, ExamplesFoldToTheirValueAndToTheEnginesValue)
{
    // An absent argument counts as zero, and dividing by zero gives 0 in that component, so {4, 6}
    // / {2, 0} is {2, 0}. Float mod follows the floor: -1.5 - floor(-1.5) * 1 = 0.5. toint rounds
    // down, taking -0.2 to -1. ivector3 without its leading components puts 5 first. The second
    // component of lerp is 10 + (20 - 10) * 0.25 = 12.5.
    const FoldCase cases[] = {
        {"div", TypeFloat1, {{"a", TypeFloat1, 1.0f}}, std::nullopt, 0.0f},
        {"div", TypeFloat2, {{"a", TypeFloat2, Float2{4, 6}}, {"b", TypeFloat2, Float2{2, 0}}}, std::nullopt,
         Float2{2, 0}},
        {"mod", TypeFloat1, {{"a", TypeFloat1, -1.5f}, {"b", TypeFloat1, 1.0f}}, std::nullopt, 0.5f},
        {"mod", TypeInteger1, {{"a", TypeInteger1, 7}, {"b", TypeInteger1, 3}}, std::nullopt, 1},
        {"div", TypeInteger1, {{"a", TypeInteger1, 7}, {"b", TypeInteger1, 0}}, std::nullopt, 0},
        {"div", TypeInteger1, {{"a", TypeInteger1, 7}, {"b", TypeInteger1, 2}}, std::nullopt, 3},
        {"toint1", TypeInteger1, {{"value", TypeFloat1, -1.5f}}, std::nullopt, -2},
        {"toint2", TypeInteger2, {{"value", TypeFloat2, Float2{2.7f, -0.2f}}}, std::nullopt, Int2{2, -1}},
        {"ivector3", TypeInteger3, {{"componentslast", TypeInteger1, 5}}, std::nullopt, Int3{5, 0, 0}},
        {"vector4", TypeFloat4, {{"componentsin", TypeFloat3, Float3{1, 2, 3}}, {"componentslast", TypeFloat1, 4.0f}},
         std::nullopt, Float4{1, 2, 3, 4}},
        {"swizzle2", TypeFloat2, {{"vector", TypeFloat4, Float4{1, 2, 3, 4}}},
         std::make_pair(uint32_t(TypeInteger2), ParamValue(Int2{3, 0})), Float2{4, 1}},
        {"swizzle1", TypeFloat1, {{"vector", TypeFloat4, Float4{1, 2, 3, 4}}},
         std::make_pair(uint32_t(TypeInteger1), ParamValue(5)), 2.0f},
        {"swizzle1", TypeFloat1, {}, std::nullopt, 0.0f},
        {"gt", TypeBoolean, {{"a", TypeFloat1, 2.0f}, {"b", TypeFloat1, 1.5f}}, std::nullopt, 1},
        {"dot", TypeFloat1, {{"a", TypeFloat3, Float3{1, 2, 3}}, {"b", TypeFloat3, Float3{4, 5, 6}}}, std::nullopt,
         32.0f},
        {"pow2", TypeFloat1, {{"a", TypeFloat1, 3.0f}}, std::nullopt, 8.0f},
        {"atan2", TypeFloat1, {{"a", TypeFloat2, Float2{1, 0}}}, std::nullopt, 0.0f},
        {"add", TypeFloat1, {{"b", TypeFloat1, 2.5f}}, std::nullopt, 2.5f},
        {"neg", TypeInteger1, {{"a", TypeInteger1, 5}}, std::nullopt, -5},
        {"lerp", TypeFloat2, {{"a", TypeFloat2, Float2{0, 10}}, {"b", TypeFloat2, Float2{4, 20}}, {"x", TypeFloat1, 0.25f}},
         std::nullopt, Float2{1, 12.5f}},
        {"mulscalar", TypeFloat3, {{"a", TypeFloat3, Float3{1, -2, 3}}, {"scalar", TypeFloat1, 2.0f}}, std::nullopt,
         Float3{2, -4, 6}},
    };
    for (const FoldCase& test : cases) {
        SCOPED_TRACE(test.function);
        std::vector<NodeSpec> specs;
        NodeSpec root{1, test.function, test.type, {}, test.data};
        uint32_t uid = 10;
        for (const Argument& argument : test.arguments) {
            specs.push_back({uid, constantFunction(argument.type), argument.type, {},
                             std::make_pair(argument.type, argument.value)});
            root.inputs.emplace_back(argument.input, uid++);
        }
        // push_back copies the root, so it has to come after the loop has filled in the
        // connections.
        specs.push_back(root);
        const FuncGraphSPtr graph = makeGraph(context.functions(), specs, 1, nullptr);
        BytecodeGenerator generator(context, functions, nullptr, nullptr, false);
        // A return of 1 means the graph came out as a constant, held in constantResult. ASSERT
        // leaves the test body, so a failure here also skips the remaining cases.
        ASSERT_EQ(compileFunctionGraph(generator, *graph, test.type, test.type), 1);
        EXPECT_EQ(generator.constantResult, test.expected);
        EXPECT_EQ(generator.count(), 0);

        // The same instruction run by the engine over the same constants.
        std::vector<NodeResult> constants(graph->nodes.size());
        std::vector<NodeResult*> arguments;
        const FuncNodeStruct& node = *graph->root;
        // Arguments are gathered in the order the function declares its inputs, not the order of
        // the case, because the instruction tells its operands apart by position. An input the
        // case leaves out keeps its place as a null entry.
        for (const auto& input : node.function->inputs) {
            const FuncNodeStruct* source = node.findInput(input.identifier.toUtf8().constData());
            if (source == nullptr) {
                arguments.push_back(nullptr);
                continue;
            }
            // The vector is sized once for the whole graph and indexed by node, so the pointers
            // stored in arguments stay valid.
            NodeResult& constant = constants[size_t(source->index)];
            constant.valid = 1;
            constant.isConstant = 1;
            constant.type = source->type;
            constant.value = source->data->value;
            arguments.push_back(&constant);
        }
        EXPECT_EQ(engineValue(context, node, arguments), test.expected);
    }
}

// The generator is not in cook-time mode, so reading $time stays an instruction and gt cannot be
// folded. The constant 1.5 is then written out as well, as an operand of gt. A return of 2 means
// the program computes the value.
TEST_F(Folding, ADynamicArgumentKeepsTheNodeAnInstruction)
{
    const FuncGraphSPtr graph = makeGraph(context.functions(),
                                          {{10, "get_float1", TypeFloat1, {}, std::make_pair(uint32_t(TypeString),
                                                                                        ParamValue(std::string("$time")))},
                                           {11, "const_float1", TypeFloat1, {}, std::make_pair(uint32_t(TypeFloat1), ParamValue(1.5f))},
                                           {1, "gt", TypeBoolean, {{"a", 10}, {"b", 11}}, std::nullopt}},
                                          1, nullptr);
    BytecodeGenerator generator(context, functions, nullptr, nullptr, false);
    ASSERT_EQ(compileFunctionGraph(generator, *graph, TypeBoolean, TypeBoolean), 2);
    BytecodeProgram program;
    generator.finish(program);
    EXPECT_EQ(opcodesOf(program.bytes), (std::vector<int>{Bytecode::OpStaticVariable, Bytecode::OpConstant,
                                                         Bytecode::OpGt}));
}

// foldNode is called directly with hand-made arguments on unconnected nodes, which are picked by
// their position in the list.
TEST_F(Folding, RoutinesTheInputWalkCannotReach)
{
    const FuncGraphSPtr graph =
        makeGraph(context.functions(),
                  {{1, "sequence", TypeBoolean, {}, std::nullopt}, {2, "sequence", TypeString, {}, std::nullopt},
                   {3, "cross", TypeFloat3, {}, std::nullopt}},
                  1, nullptr);
    NodeResult seven;
    seven.valid = 1;
    seven.isConstant = 1;
    seven.type = TypeInteger1;
    seven.value = int32_t(7);
    NodeResult folded;
    // A boolean result is normalised: the integer 7 from the second argument comes out as 1, and
    // the null first argument does not stop the fold.
    ASSERT_TRUE(foldNode(graph->nodes[0], {nullptr, &seven}, folded));
    EXPECT_EQ(folded.value, ParamValue(int32_t(1)));

    NodeResult text;
    text.valid = 1;
    text.isConstant = 1;
    text.type = TypeString;
    text.value = std::string("a");
    // Both refusals get this one result, so the last check shows that neither of them marked it as
    // a constant.
    NodeResult untouched;
    EXPECT_FALSE(foldNode(graph->nodes[1], {&text, &text}, untouched));
    EXPECT_FALSE(foldNode(graph->nodes[2], {nullptr, nullptr}, untouched));
    EXPECT_EQ(untouched.isConstant, 0);
}

} // namespace
} // namespace Tev::Cooker::Detail
