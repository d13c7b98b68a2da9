// Function graphs rebuilt from compiled programs of hand-written assemblies:
// functions by opcode, variable names, inherited values, the relative output
// size and the links between value slots of different nodes.
#include "AsmGraphTestSupport.h"

#include <gtest/gtest.h>

namespace Tev::Cooker::Test {
namespace {

using LinkerTest::word;

constexpr uint32_t kOutputSizeUid = 0x3001;
using Links = std::vector<std::pair<std::string, int32_t>>;

// Sources are given as node indices, -1 for an unconnected slot, in the order in which the rebuild
// made the connections.
std::vector<std::pair<std::string, int32_t>> links(const FuncNodeStruct& node)
{
    std::vector<std::pair<std::string, int32_t>> out;
    for (const FuncConnection& connection : node.connections)
        out.emplace_back(connection.name, connection.source != nullptr ? connection.source->index : -1);
    return out;
}

uint16_t constInt2(ProgramText& program, int32_t x, int32_t y)
{
    // Four immediate words: x low, x high, y low, y high, aligned to an even word like the other
    // constants.
    return program.add(0, 9, {},
                       {uint16_t(x), uint16_t(uint32_t(x) >> 16), uint16_t(y), uint16_t(uint32_t(y) >> 16)}, 2);
}

// Registers 0 to 4: (1, 2), (3, 4), their sum, the size read and the final addition. The last
// instruction is the program's result, and the read must stay at register 3 for the links checked
// below.
ProgramText sizeProgram()
{
    ProgramText program;
    const uint16_t a = constInt2(program, 1, 2);
    const uint16_t b = constInt2(program, 3, 4);
    const uint16_t sum = program.add(18, 9, {a, b});
    const uint16_t size = program.input(kOutputSizeUid, 9);
    program.add(18, 9, {sum, size});
    return program;
}

TEST(AsmFuncGraphImport, AnOutputSizeReadingTheInheritedSizeBecomesRelative)
{
    // Both nodes get the same program, so the differences between the two graphs come from the
    // parameter it is bound to: the output size of node 0 and the intensity of node 1.
    const ProgramText program = sizeProgram();
    auto rebuilt = rebuildNodes({{word(header(12, 8, 8, 1u << 16)), program.item()},
                                 {word(header(20, 8, 8, 2u << 28)), word(0), program.item()}},
                                {{kOutputSizeUid, "$outputsize", 8}});

    const FuncGraphStruct& size = functionOf(rebuilt->node(0), "outputsize");
    EXPECT_EQ(param(rebuilt->node(0), "outputsize")->relativeTo, 1u);
    // Five instructions and one appended difference node, which has a uid of its own and is
    // therefore left out of the loop.
    ASSERT_EQ(size.nodes.size(), 6u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(size.nodes[i].uid, 0xBEEF0000u + i);
        EXPECT_EQ(size.nodes[i].index, int32_t(i));
        EXPECT_EQ(size.nodes[i].owner, &size);
        EXPECT_EQ(size.nodes[i].type, uint32_t(TypeInteger2));
    }
    EXPECT_EQ(functionName(size.nodes[0]), "const_int2");
    EXPECT_EQ(std::get<I2>(size.nodes[0].data->value), (I2{1, 2}));
    EXPECT_EQ(functionName(size.nodes[2]), "add");
    EXPECT_EQ(links(size.nodes[2]), (Links{{"a", 0}, {"b", 1}}));
    EXPECT_EQ(functionName(size.nodes[3]), "get_integer2");
    // The uid passed to input() is resolved through the graph's inputs: $outputsize turns into a
    // read of the inherited size.
    EXPECT_EQ(stringData(size.nodes[3]), "$inheritedsizelog2");
    const FuncNodeStruct& sub = size.nodes[5];
    EXPECT_EQ(size.root, &sub);
    EXPECT_EQ(sub.uid, 0xDEADDEADu);
    EXPECT_EQ(sub.index, 5);
    EXPECT_EQ(sub.type, uint32_t(TypeInteger2));
    EXPECT_EQ(functionName(sub), "sub");
    // The program's result minus the inherited size. For an inherited (8, 8) the program gives (4,
    // 6) + (8, 8) = (12, 14), and the subtraction leaves (4, 6) as the part relative to the
    // parent.
    EXPECT_EQ(links(sub), (Links{{"a", 4}, {"b", 3}}));

    // Bound to another parameter the read is mapped all the same, but no
    // difference node is added.
    const FuncGraphStruct& intensity = functionOf(rebuilt->node(1), "intensity");
    EXPECT_EQ(param(rebuilt->node(1), "intensity")->relativeTo, 1u);
    ASSERT_EQ(intensity.nodes.size(), 5u);
    EXPECT_EQ(intensity.root, &intensity.nodes[4]);
    EXPECT_EQ(stringData(intensity.nodes[3]), "$inheritedsizelog2");
}

TEST(AsmFuncGraphImport, InstructionsBecomeTypedFunctionsWithTheirValues)
{
    // The comment numbers are the registers, and they equal the indices of the rebuilt nodes.
    // Inserting an instruction shifts the operands and the expectations after it.
    ProgramText program;
    program.input(0x2001, 8);                          // 0 $randomseed
    program.input(0x2002, 5);                          // 1 $pixelsize
    program.input(0x80000000, 4);                      // 2 $time
    // This uid is deliberately absent from the input list below, to show that an unknown variable
    // is read under an empty name.
    program.input(0x9999, 4);                          // 3 not an input of the graph
    program.input(0x42, 4);                            // 4 amount
    program.add(1, 5, {}, {3});                        // 5 static variable 3
    program.add(4, 4, {}, {0x12});                     // 6 local read
    // Same slot as the read before it but another type. The type is part of the variable name, so
    // the two end up as different variables.
    program.add(7, 5, {1}, {0x12});                    // 7 local store
    program.add(20, 5, {1, 2});                        // 8 float2 x float
    program.add(20, 5, {2, 1});                        // 9 float x float2
    // Two bits per component, lowest first: 1 | 2 << 2 = 9 selects components 1 and 2.
    program.add(16, 5, {1}, {1 | 2u << 2});            // 10 swizzle (y, z)
    program.constFloat(1.0f);                          // 11
    // Register 11 holds 1.0, and with that the whole instruction reduces to component 0 of its
    // fourth operand, register 4.
    program.add(15, 7, {2, 2, 11, 4});                 // 12 adaptation with a unit third operand
    program.add(52, 7, {1}, {5, 6});                   // 13 colour sample
    // 0xFFFF marks an operand that is not given. It leaves no connection at all, so two links
    // remain out of three operands.
    program.add(9, 4, {0xFFFF, 2, 3});                 // 14 if-else without condition
    program.add(17, 9, {1});                           // 15 conversion to int2
    program.add(0, 1, {}, {0xFFFF});                   // 16 true
    auto rebuilt = rebuildNodes({{word(header(20, 8, 8, 2u << 28)), word(0), program.item()}},
                                {{0x42, "amount", 0}, {0x2001, "$randomseed", 4}, {0x2002, "$pixelsize", 1}});
    const CompNodeStruct& blur = rebuilt->node(0);
    EXPECT_EQ(param(blur, "intensity")->relativeTo, 1u);
    const FuncGraphStruct& graph = functionOf(blur, "intensity");
    ASSERT_EQ(graph.nodes.size(), 17u);
    const auto& n = graph.nodes;

    // The seed and the pixel size are not read at run time: their inputs are replaced by the
    // constants 0 and (1, 1).
    EXPECT_EQ(functionName(n[0]), "const_int1");
    EXPECT_EQ(std::get<int32_t>(n[0].data->value), 0);
    EXPECT_EQ(functionName(n[1]), "const_float2");
    EXPECT_EQ(std::get<F2>(n[1].data->value), (F2{1.0f, 1.0f}));
    EXPECT_EQ(functionName(n[2]), "get_float1");
    // $time is recognised by its uid alone; the graph declares no input for it.
    EXPECT_EQ(stringData(n[2]), "$time");
    EXPECT_EQ(stringData(n[3]), "");
    EXPECT_EQ(stringData(n[4]), "amount");
    EXPECT_EQ(functionName(n[5]), "get_float2");
    EXPECT_EQ(stringData(n[5]), "$sizelog2");
    // The name is made of the slot in four hex digits and the type in two: slot 0x12, type 4.
    EXPECT_EQ(stringData(n[6]), "__local__0012_04");
    EXPECT_EQ(functionName(n[7]), "set");
    EXPECT_EQ(stringData(n[7]), "__local__0012_05");
    EXPECT_EQ(links(n[7]).size(), 1u);
    EXPECT_EQ(functionName(n[8]), "mulscalar");
    // The scalar form is chosen when the vector comes first. With the scalar in front the plain
    // function is used and the operands keep their order.
    EXPECT_EQ(functionName(n[9]), "mul");
    EXPECT_EQ(links(n[9]), (Links{{"a", 2}, {"b", 1}}));
    EXPECT_EQ(functionName(n[10]), "swizzle2");
    EXPECT_EQ(std::get<I2>(n[10].data->value), (I2{1, 2}));
    EXPECT_EQ(links(n[10]), (Links{{"vector", 1}}));
    EXPECT_EQ(functionName(n[12]), "swizzle1");
    EXPECT_EQ(n[12].type, uint32_t(TypeFloat1));
    EXPECT_EQ(std::get<int32_t>(n[12].data->value), 0);
    EXPECT_EQ(links(n[12]), (Links{{"vector", 4}}));
    EXPECT_EQ(functionName(n[13]), "samplecol");
    EXPECT_EQ(std::get<I2>(n[13].data->value), (I2{5, 6}));
    EXPECT_EQ(links(n[13]), (Links{{"pos", 1}}));
    EXPECT_EQ(functionName(n[14]), "ifelse");
    // The else branch is connected before the if branch, although the program names register 2,
    // the if branch, first.
    EXPECT_EQ(links(n[14]), (Links{{"elsepath", 3}, {"ifpath", 2}}));
    EXPECT_EQ(functionName(n[15]), "toint2");
    EXPECT_EQ(functionName(n[16]), "const_bool");
    EXPECT_EQ(n[16].type, uint32_t(TypeBoolean));
    // True may be any non-zero number, so the exact value is not pinned.
    EXPECT_NE(std::get<int32_t>(n[16].data->value), 0);
    EXPECT_EQ(graph.root, &n[16]);

    // Reads of named variables are reported for the node, inputs among them.
    const std::set<std::string>& read = rebuilt->tracker.variablesOf(&blur);
    // The constants put in for $randomseed and $pixelsize, the static $sizelog2 and the local
    // slots are not reported; the unknown read appears as an empty name.
    EXPECT_EQ(read, (std::set<std::string>{"", "$time", "amount"}));
    EXPECT_NE(std::find(blur.usedInputs.begin(), blur.usedInputs.end(), 0x42u), blur.usedInputs.end());
}

TEST(AsmFuncGraphImport, GlobalSlotsLinkLaterReadsToTheStoringNode)
{
    // Registers: 0 reads slot 5, 1 is the constant, 2 stores it. The read comes first so that the
    // node's own later store cannot serve it.
    ProgramText store;
    store.add(3, 4, {}, {5});            // read before any store: not linked
    const uint16_t two = store.constFloat(2.0f);
    store.add(6, 4, {two}, {5});         // store into slot 5
    ProgramText read;
    read.add(3, 4, {}, {5});
    ProgramText flag;
    flag.add(0, 1, {}, {0});
    flag.add(6, 1, {0}, {9});
    // The storing node must come before the reading one, since a slot is linked to a store already
    // met in node order.
    auto rebuilt = rebuildNodes({{word(header(20, 8, 8, 2u << 28)), word(0), store.item()},
                                 {word(header(20, 8, 8, 2u << 28)), word(0), read.item()},
                                 {word(header(20, 8, 8, 2u << 28)), word(0), flag.item()}});
    const CompNodeStruct& storing = rebuilt->node(0);
    const CompNodeStruct& reading = rebuilt->node(1);
    EXPECT_EQ(connectionNames(storing), (std::vector<std::string>{"input1"}));
    const FuncGraphStruct& stored = functionOf(storing, "intensity");
    EXPECT_EQ(stringData(stored.nodes[0]), "__global__0005_04");
    // A float store turns into a pass-through of the stored value: component 0 of register 1.
    EXPECT_EQ(functionName(stored.nodes[2]), "swizzle1");
    EXPECT_EQ(std::get<int32_t>(stored.nodes[2].data->value), 0);
    EXPECT_EQ(links(stored.nodes[2]), (Links{{"vector", 1}}));

    // The slot adds a connection after the ordinary input, named like the variable that the
    // program reads, type included.
    ASSERT_EQ(connectionNames(reading), (std::vector<std::string>{"input1", "__global__0005_04"}));
    EXPECT_EQ(reading.inputs[1].source, &storing);
    // The value type is filed under the connection's own name, so both have to agree for the link
    // to be complete.
    const InputValueEntry* entry = reading.inputValues.find(reading.inputs[1].name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->valueType, uint32_t(TypeFloat1));

    const FuncGraphStruct& flagged = functionOf(rebuilt->node(2), "intensity");
    EXPECT_EQ(functionName(flagged.nodes[1]), "set");
    // A boolean store stays a set on a dummy local variable and does not become a pass-through
    // like the float store above.
    EXPECT_EQ(stringData(flagged.nodes[1]), "__local_dummy_bool");
}

TEST(AsmFuncGraphImport, BridgeInputsAreUsedByEveryNode)
{
    // The uniform nodes contain no program that could read an input. 0x51 is still listed for
    // both, while 0x52, with the same prefix but ioType 5, and 0x53, without the prefix, are not.
    auto rebuilt = rebuildNodes({{word(header(12))}, {word(header(12))}},
                                {{0x51, "#__inpvalue__bridge__level", 0}, {0x52, "#__inpvalue__bridge__img", 5},
                                 {0x53, "plain", 0}});
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_EQ(rebuilt->node(i).usedInputs, (std::vector<uint32_t>{0x51})) << i;
}

TEST(AsmFuncGraphImport, AnEmptyProgramGivesAnEmptyGraph)
{
    auto rebuilt = rebuildNodes({{word(header(20, 8, 8, 2u << 28)), word(0), LinkerTest::program({})}});
    const FuncGraphStruct& graph = functionOf(rebuilt->node(0), "intensity");
    // The parameter still exists as a function graph, which functionOf checks; it merely has no
    // nodes, and so no root.
    EXPECT_TRUE(graph.nodes.empty());
    EXPECT_EQ(graph.root, nullptr);
    EXPECT_EQ(param(rebuilt->node(0), "intensity")->relativeTo, 0u);
}

} // namespace
} // namespace Tev::Cooker::Test
