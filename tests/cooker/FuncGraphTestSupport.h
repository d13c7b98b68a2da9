// Helpers of the function-graph compiler tests: function graphs built in
// code, and an engine host that runs finished programs with the engine's
// own interpreter.
#pragma once

#include "cooker/functions/Bytecode.h"
#include "cooker/functions/FuncGraphEvaluator.h"

#include "bytecode/Interpreter.h"
#include "vgrdatacontrol/reading/ProgramDecoder.h"
#include "vgrdata/library/Function.h"
#include "vgrdata/library/Functions.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace Tev::Cooker::Test {

using Detail::ParamValue;

// Each pair in `inputs` holds a connector name and the uid of the node that feeds it, so a spec
// may refer to a node listed after it. The names are bare pointers: string literals, or text that
// outlives the spec, have to be used here.
struct NodeSpec {
    uint32_t uid = 0;
    const char* function = nullptr;
    uint32_t type = 0;
    std::vector<std::pair<const char*, uint32_t>> inputs;
    // Kind and value of the node's additional data.
    std::optional<std::pair<uint32_t, ParamValue>> data;
};

// A function graph as the import would build it, owned by `owner`.
inline Detail::FuncGraphSPtr makeGraph(const Tev::VGRData::Desc::Functions& functions,
                                       const std::vector<NodeSpec>& specs, uint32_t rootUid,
                                       Detail::IntermStruct* owner)
{
    auto graph = std::make_shared<Detail::FuncGraphStruct>(owner);
    // Reserving first keeps each node at its address while the loop adds more. The root and the
    // `owner` of node data point into this vector, and a reallocation in emplace_back would leave
    // the earlier ones dangling.
    graph->nodes.reserve(specs.size());
    for (const NodeSpec& spec : specs) {
        Detail::FuncNodeStruct& node = graph->nodes.emplace_back();
        node.owner = graph.get();
        node.uid = spec.uid;
        node.index = int32_t(graph->nodes.size() - 1);
        // An unknown identifier is reported by the check below but does not stop the build, so the
        // node then stays in the graph with a null function.
        node.function = functions.findByIdentifier(QString::fromUtf8(spec.function)).get();
        EXPECT_NE(node.function, nullptr) << spec.function;
        node.type = spec.type;
        for (const auto& input : spec.inputs)
            node.connections.push_back({input.first, input.second, nullptr});
        // The connections end up in textLess order whatever order the spec lists them in, so a
        // test can write its inputs as it likes.
        std::sort(node.connections.begin(), node.connections.end(),
                  [](const auto& a, const auto& b) { return Detail::textLess(a.name, b.name); });
        if (spec.data) {
            node.data = new Detail::ParamStruct;
            node.data->owner = &node;
            node.data->kind = spec.data->first;
            node.data->value = spec.data->second;
        }
        // With no spec carrying `rootUid`, the root stays as the graph's constructor left it; if
        // several carry it, the last one wins.
        if (spec.uid == rootUid)
            graph->root = &node;
    }
    // Sources are linked in a second pass because a node can read one that is created later: with
    // uids 5 and 3 in that order, node 5 can take its input from 3. A uid that matches no node
    // leaves `source` null.
    for (Detail::FuncNodeStruct& node : graph->nodes)
        for (Detail::FuncConnection& connection : node.connections)
            for (Detail::FuncNodeStruct& candidate : graph->nodes)
                if (candidate.uid == connection.sourceUid)
                    connection.source = &candidate;
    return graph;
}

// What a program reads at render time; every read is recorded.
class EngineHost : public Tev::Bytecode::Environment, public Tev::Bytecode::ProgramLimits {
public:
    // Equal to the size of `statics` below; change the two together.
    unsigned staticSlots() const override { return 16; }
    unsigned valueSlots() const override { return 8; }
    unsigned variableSlots() const override { return 16; }
    bool hasInput(uint32_t identifier) const override { return inputs.count(identifier) != 0; }

    // Reads consecutive floats from `index`, as many as the type set in `value` has components: a
    // two-component value at index 3 takes statics[3] and statics[4]. The whole range has to lie
    // within the 16 entries.
    void readStatic(unsigned index, Tev::Bytecode::Value& value) override
    {
        for (unsigned i = 0; i < Tev::Bytecode::componentCount(value.type); ++i)
            value.setFloat(i, statics[index + i]);
    }
    // Copies all four words whatever the type, so a test has to fill in only those its type uses.
    // `at` throws for an identifier missing from `inputs`, the same map that hasInput answers
    // from.
    void readInput(uint32_t identifier, Tev::Bytecode::Value& value) override
    {
        const auto& input = inputs.at(identifier);
        for (unsigned i = 0; i < 4; ++i)
            value.bits[i] = input.bits[i];
    }
    // Value slots carry no data in this host: a read leaves `value` as it was passed in, and a
    // write is dropped.
    void readSlot(unsigned, Tev::Bytecode::Value&) override {}
    void writeSlot(unsigned, const Tev::Bytecode::Value&) override {}
    // A variable that was never written leaves `value` untouched. Since writeVariable fills the
    // same map, a test can preset variables before a run and inspect them after it.
    void readVariable(unsigned slot, Tev::Bytecode::Value& value) override
    {
        const auto found = variables.find(slot);
        if (found != variables.end())
            for (unsigned i = 0; i < 4; ++i)
                value.bits[i] = found->second.bits[i];
    }
    void writeVariable(unsigned slot, const Tev::Bytecode::Value& value) override { variables[slot] = value; }
    // A fixed quarter of the maximum makes results repeatable: random(8) is 2 on each call.
    float random(float maximum) override { return maximum * 0.25f; }
    // A sample is its position and the sampler words, so the test sees both.
    void sample(const Tev::Bytecode::Instruction& instruction, const Tev::Bytecode::Value& position,
                Tev::Bytecode::Value& value) override
    {
        // With position (0.5, 0.25) and immediates 2 and 1, a one-float sample is 0.5 + 0.25 + 2 +
        // 1 = 3.75, and the other types get (0.5, 0.25, 2, 1). A missing second immediate counts
        // as 0.
        const float second = instruction.immediateCount > 1 ? float(instruction.immediates[1]) : 0.0f;
        if (value.type == Tev::Bytecode::TypeFloat1) {
            value.setFloat(0, position.asFloat(0) + position.asFloat(1) + float(instruction.immediates[0]) + second);
        } else {
            value.setFloat(0, position.asFloat(0));
            value.setFloat(1, position.asFloat(1));
            value.setFloat(2, float(instruction.immediates[0]));
            value.setFloat(3, second);
        }
    }

    // Validates and runs a finished program.
    Tev::Bytecode::Value run(const Detail::BytecodeProgram& program)
    {
        const auto* record = reinterpret_cast<const uint8_t*>(program.bytes.data());
        Tev::Bytecode::ProgramInfo info;
        EXPECT_EQ(Tev::Bytecode::validateProgram(record, program.bytes.size(), *this, info),
                  Tev::Bytecode::Status::Ok);
        EXPECT_EQ(info.byteLength, program.bytes.size());
        // Validation has to come first, because the instruction count it reports sizes the
        // registers, one for each instruction.
        std::vector<Tev::Bytecode::Value> registers(info.instructionCount);
        Tev::Bytecode::Value result;
        EXPECT_EQ(Tev::Bytecode::runProgram(record, program.bytes.size(), *this, registers.data(),
                                            registers.size(), result),
                  Tev::Bytecode::Status::Ok);
        return result;
    }

    float statics[16] = {};
    std::map<uint32_t, Tev::Bytecode::Value> inputs;
    std::map<unsigned, Tev::Bytecode::Value> variables;
};

// Opcodes of a program record in order.
inline std::vector<int> opcodesOf(const std::string& record)
{
    std::vector<int> opcodes;
    const auto* bytes = reinterpret_cast<const uint8_t*>(record.data());
    if (record.size() < 2)
        return opcodes;
    // The count is stored low byte first: bytes 05 01 mean 5 + 256 = 261 instructions.
    const unsigned count = bytes[0] | (bytes[1] << 8);
    size_t offset = 0;
    for (unsigned i = 0; i < count; ++i) {
        Tev::Bytecode::Instruction instruction;
        // An instruction that fails to decode ends the list early without a test failure, so a
        // damaged record shows up as fewer opcodes than its count promises.
        if (Tev::Bytecode::decodeInstruction(bytes, record.size(), offset, instruction) != Tev::Bytecode::Status::Ok)
            break;
        opcodes.push_back(instruction.opcode);
        offset += instruction.byteLength;
    }
    return opcodes;
}

// The instruction at `index` of a program record.
inline Tev::Bytecode::Instruction instructionAt(const std::string& record, unsigned index)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(record.data());
    Tev::Bytecode::Instruction instruction;
    size_t offset = 0;
    // Instructions differ in length, so the one at `index` is reached by decoding all those before
    // it: index 2 takes three decodes. `index` has to be below the record's instruction count.
    for (unsigned i = 0; i <= index; ++i) {
        EXPECT_EQ(Tev::Bytecode::decodeInstruction(bytes, record.size(), offset, instruction),
                  Tev::Bytecode::Status::Ok);
        offset += instruction.byteLength;
    }
    return instruction;
}

// Reads a program record the way the cooked assembly reader does, placed at
// `offset` (a multiple of 4, as programs are inside an assembly) of a block,
// and checks that it sees the instructions the engine's decoder sees.
inline void expectAssemblyReaderAgrees(const std::string& record, uint32_t offset = 8)
{
    Qmx::Asm::UnpackedData unpacked;
    // The filler in front is not zero, so a reader that ignored `offset` would take its count from
    // 0xAA bytes instead of finding an empty program.
    unpacked.buffer.assign(offset, '\xAA');
    unpacked.buffer += record;
    unpacked.data = reinterpret_cast<const uint8_t*>(unpacked.buffer.data());
    unpacked.size = unpacked.buffer.size();
    Qmx::Asm::ProgramDecoder decoder;
    ASSERT_TRUE(decoder.decode(unpacked, offset));
    const std::vector<int> opcodes = opcodesOf(record);
    // This has to be an ASSERT: the loop below indexes the decoder's nodes by the opcode count,
    // and would run past the end if there were fewer nodes.
    ASSERT_EQ(decoder.nodes().size(), opcodes.size());
    for (unsigned i = 0; i < opcodes.size(); ++i) {
        const Qmx::Asm::ProgramNode& read = decoder.nodes()[i];
        const Tev::Bytecode::Instruction instruction = instructionAt(record, i);
        EXPECT_EQ(read.opcode, instruction.opcode) << "instruction " << i;
        EXPECT_EQ(read.type, instruction.type) << "instruction " << i;
        // Component c of a constant starts at immediate 2 * c, so a four-component constant is
        // compared at 0, 2, 4 and 6. Boolean constants do not take this branch.
        if (instruction.opcode == Tev::Bytecode::OpConstant && instruction.type != Tev::Bytecode::TypeBoolean) {
            for (unsigned c = 0; c < Tev::Bytecode::componentCount(instruction.type); ++c)
                EXPECT_EQ(read.value[c], instruction.immediate32(2 * c)) << "instruction " << i;
        } else if (instruction.opcode == Tev::Bytecode::OpGraphInput) {
            EXPECT_EQ(read.value[0], instruction.immediate32(0)) << "instruction " << i;
        } else if (instruction.immediateCount == 0) {
            // Operands are compared only for instructions without immediates. Others that reach
            // this point, such as samples, are checked for opcode and type alone.
            EXPECT_EQ(read.operands, std::vector<uint16_t>(instruction.arguments,
                                                           instruction.arguments + instruction.argumentCount))
                << "instruction " << i;
        }
    }
}

} // namespace Tev::Cooker::Test
