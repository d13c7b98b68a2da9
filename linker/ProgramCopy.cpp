#include "linker/ProgramCopy.h"

#include "bytecode/Instruction.h"
#include "bytecode/Interpreter.h"
#include "bytecode/Value.h"
#include "linker/AssemblyReader.h"
#include "linker/LinkerBytes.h"
#include "linker/LinkerFailure.h"
#include "linker/SorbexLinker.h"

#include <algorithm>
#include <string>

namespace SorbexLinker {

namespace {

using namespace Tev::Bytecode;

constexpr uint32_t kEngineTime = 0x80000000u;
constexpr uint32_t kEngineNormalFormat = 0x80000001u;

// What a cooked program may address before linking: the engine's static
// slots and variables, the inputs of its own graph, and node value slots,
// which the cooker numbers from 0 per graph without giving their count.
class GraphLimits : public ProgramLimits {
public:
    explicit GraphLimits(const AssemblyGraph& graph) : m_graph(graph) {}
    unsigned staticSlots() const override { return 16; }
    unsigned valueSlots() const override { return 0xFFFF; }
    unsigned variableSlots() const override { return 256; }
    bool hasInput(uint32_t uid) const override
    {
        if (uid == kEngineTime || uid == kEngineNormalFormat)
            return true;
        const auto it = std::lower_bound(m_graph.inputs.begin(), m_graph.inputs.end(), uid,
                                         [](const AssemblyInput& in, uint32_t u) { return in.uid < u; });
        return it != m_graph.inputs.end() && it->uid == uid;
    }

private:
    const AssemblyGraph& m_graph;
};

[[noreturn]] void badProgram(uint32_t offset, const std::string& reason)
{
    throw LinkerFailure(SORBEX_LINKER_BAD_PROGRAM, "program at " + std::to_string(offset) + ": " + reason);
}

bool listsInput(const AssemblyGraph& graph, uint32_t uid)
{
    const auto it = std::lower_bound(graph.inputs.begin(), graph.inputs.end(), uid,
                                     [](const AssemblyInput& in, uint32_t u) { return in.uid < u; });
    return it != graph.inputs.end() && it->uid == uid;
}

bool alignsImmediates(unsigned opcode, unsigned type)
{
    return opcode == OpGraphInput || (opcode == OpConstant && type != TypeBoolean && componentCount(type) > 0);
}

// The cooker reads "$time" as static variable 0 and "$normalformat" by its
// engine identifier. Both become reads of the graph's own input of that
// identifier, which the link re-assigns and gives a value slot like any
// other input, so the host's value reaches functions and draws alike. A
// graph that does not list the value reads zero, as the engine always did
// for a value nobody sets. Instructions keep their registers; only the byte
// stream is written anew, with the padding each immediate now needs.
std::vector<uint8_t> withEngineValuesAsInputs(const AssemblyGraph& graph, const uint8_t* at, size_t length,
                                              unsigned count)
{
    std::vector<uint8_t> out;
    appendU16(out, uint16_t(count));
    size_t stream = 0;
    for (unsigned i = 0; i < count; ++i) {
        Instruction in;
        decodeInstruction(at, length, stream, in);
        stream += in.byteLength;
        unsigned opcode = in.opcode;
        std::vector<uint16_t> immediates(in.immediates, in.immediates + in.immediateCount);
        uint32_t engineValue = 0;
        if (opcode == OpStaticVariable && in.type == TypeFloat1 && immediates[0] == 0)
            engineValue = kEngineTime;
        else if (opcode == OpGraphInput && (in.immediate32(0) == kEngineTime || in.immediate32(0) == kEngineNormalFormat))
            engineValue = in.immediate32(0);
        if (engineValue != 0) {
            const bool listed = listsInput(graph, engineValue);
            opcode = listed ? OpGraphInput : OpConstant;
            const size_t words = listed ? 2 : in.type == TypeBoolean ? 1 : 2 * componentCount(in.type);
            immediates.assign(words, 0);
            if (listed) {
                immediates[0] = uint16_t(engineValue);
                immediates[1] = uint16_t(engineValue >> 16);
            }
        }
        const size_t firstImmediate = (out.size() - 2) / 2 + 2 + in.argumentCount;
        const unsigned padding =
            !immediates.empty() && alignsImmediates(opcode, in.type) ? unsigned(firstImmediate % 2) : 0;
        const unsigned words = unsigned(in.argumentCount + padding + immediates.size());
        appendU16(out, uint16_t(opcode | unsigned(in.type) << 6 | words << 10));
        for (unsigned a = 0; a < in.argumentCount; ++a)
            appendU16(out, in.arguments[a]);
        for (unsigned w = 0; w < padding; ++w)
            appendU16(out, 0);
        for (uint16_t w : immediates)
            appendU16(out, w);
    }
    return out;
}

bool convertible(unsigned from, unsigned to)
{
    if (!isFloatType(to))
        return false;
    if (from == TypeBoolean)
        return to == TypeFloat1;
    return (isFloatType(from) || isIntegerType(from)) && componentCount(from) == componentCount(to);
}

} // namespace

LinkProgram readProgram(const AssemblyGraph& graph, uint32_t offset, uint8_t expectedType)
{
    if (offset == 0 || offset >= graph.dataSize)
        badProgram(offset, "no program there");
    const uint8_t* at = graph.data + offset;
    const size_t available = size_t(graph.dataSize - offset);
    const GraphLimits limits(graph);
    Tev::Bytecode::ProgramInfo info;
    const Status status = validateProgram(at, available, limits, info);
    if (status != Status::Ok)
        badProgram(offset, statusText(status));

    LinkProgram program;
    program.bytes = withEngineValuesAsInputs(graph, at, info.byteLength, info.instructionCount);
    const uint8_t* copy = program.bytes.data();
    const size_t copySize = program.bytes.size();
    size_t stream = 0;
    unsigned lastType = TypeNone;
    for (unsigned i = 0; i < info.instructionCount; ++i) {
        Instruction in;
        if (decodeInstruction(copy, copySize, stream, in) != Status::Ok)
            badProgram(offset, "an engine value read that cannot be rewritten");
        if (in.opcode == OpGraphInput) {
            // The identifier is the instruction's last two words.
            const size_t position = 2 + stream + in.byteLength - 4;
            program.inputReads.push_back(position);
            program.inputUids.push_back(loadU32(copy + position));
        } else if (in.opcode == OpReadSlot || in.opcode == OpStoreSlot) {
            // The slot is the instruction's last word.
            program.slotUses.push_back({2 + stream + in.byteLength - 2, in.immediates[0],
                                        uint8_t(componentCount(in.type)), in.opcode == OpStoreSlot});
        }
        lastType = in.type;
        stream += in.byteLength;
    }
    if (lastType != expectedType) {
        if (!convertible(lastType, expectedType) || info.instructionCount >= 0xFFFE)
            badProgram(offset, "result of type " + std::to_string(lastType) + " where " +
                                   std::to_string(expectedType) + " is read");
        // One conversion of the last register closes the program.
        appendU16(program.bytes, uint16_t(OpConvert | (expectedType << 6) | (1u << 10)));
        appendU16(program.bytes, uint16_t(info.instructionCount - 1));
        storeU16(program.bytes.data(), uint16_t(info.instructionCount + 1));
    }
    return program;
}

std::vector<uint8_t> relinkProgram(const LinkProgram& program, const std::function<uint32_t(uint32_t)>& translate,
                                   uint32_t slotBase)
{
    std::vector<uint8_t> bytes = program.bytes;
    for (size_t i = 0; i < program.inputReads.size(); ++i)
        storeU32(bytes.data() + program.inputReads[i], translate(program.inputUids[i]));
    for (const LinkProgram::SlotUse& use : program.slotUses) {
        if (slotBase + use.slot + use.words > 0xFFFFu)
            throw LinkerFailure(SORBEX_LINKER_TOO_LARGE, "node value slots");
        storeU16(bytes.data() + use.position, uint16_t(slotBase + use.slot));
    }
    return bytes;
}

} // namespace SorbexLinker
