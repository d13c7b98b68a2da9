/*
 * Joins several bytecode programs into one record. Instructions are re-emitted one by one through
 * emit(), which owns the stream and the running count; that count is also the register number the
 * next instruction's result will have. Parts therefore run in the order they are added, and a
 * later store to the same variable wins: the pattern writer relies on this by storing constant
 * rows first and dynamic parts over them. finish() puts the final count in front.
 */
#include "linker/fxmap/ProgramMerge.h"

#include "bytecode/Instruction.h"
#include "bytecode/Value.h"
#include "linker/LinkerBytes.h"
#include "linker/LinkerFailure.h"
#include "linker/SorbexLinker.h"

#include <cstring>

namespace SorbexLinker {

namespace {

using namespace Tev::Bytecode;

constexpr unsigned kMaxInstructions = 0xFFFE;

// Constants and graph-input reads keep their 32-bit immediates on 32-bit
// boundaries of the record; everything else packs.
unsigned alignmentOf(const Instruction& in)
{
    if (in.opcode == OpGraphInput)
        return 2;
    // Booleans are left out because their value is read from a single 16-bit immediate.
    if (in.opcode == OpConstant && in.type != TypeBoolean && componentCount(in.type) > 0)
        return 2;
    return 1;
}

} // namespace

void ProgramMerge::word(uint16_t w)
{
    m_stream.push_back(uint8_t(w));
    m_stream.push_back(uint8_t(w >> 8));
}

uint16_t ProgramMerge::emit(unsigned opcode, unsigned type, const std::vector<uint16_t>& arguments,
                            const std::vector<uint16_t>& immediates, unsigned alignment)
{
    if (m_count >= kMaxInstructions)
        throw LinkerFailure(SORBEX_LINKER_TOO_LARGE, "pattern parameters: program too long");
    // Counted in words of the finished record: the 2 covers the count word and this instruction's
    // head. After one float1 constant (3 words) the next constant gives 3 + 2 = 5, odd, so one
    // zero word moves its immediates to word 6.
    const size_t firstImmediate = m_stream.size() / 2 + 2 + arguments.size();
    const unsigned padding = !immediates.empty() && alignment == 2 ? unsigned(firstImmediate % 2) : 0;
    const unsigned words = unsigned(arguments.size() + padding + immediates.size());
    word(uint16_t(opcode | type << 6 | words << 10));
    for (uint16_t a : arguments)
        word(a);
    for (unsigned i = 0; i < padding; ++i)
        word(0);
    if (opcode == OpGraphInput) {
        const uint32_t uid = uint32_t(immediates[0]) | uint32_t(immediates[1]) << 16;
        // Taken after the padding, so it points at the uid itself; the 2 bytes are the count word
        // that finish() adds.
        m_inputReads.push_back(2 + m_stream.size());
        m_inputUids.push_back(uid);
    }
    for (uint16_t w : immediates)
        word(w);
    return uint16_t(m_count++);
}

void ProgramMerge::store(const LinkProgram& program, unsigned variable, unsigned components, bool integer)
{
    const uint8_t* bytes = program.bytes.data();
    const size_t size = program.bytes.size();
    const unsigned count = unsigned(bytes[0] | bytes[1] << 8);
    // Fixed before the loop, as m_count grows with each copied instruction. With 10 instructions
    // already present, the part's register 3 becomes 13.
    const uint16_t base = uint16_t(m_count);
    size_t stream = 0;
    unsigned lastType = TypeNone;
    for (unsigned i = 0; i < count; ++i) {
        Instruction in;
        if (decodeInstruction(bytes, size, stream, in) != Status::Ok)
            throw LinkerFailure(SORBEX_LINKER_BAD_PROGRAM, "pattern parameter program");
        std::vector<uint16_t> arguments(in.arguments, in.arguments + in.argumentCount);
        for (uint16_t& a : arguments)
            if (a != NoRegister)
                a = uint16_t(a + base);
        std::vector<uint16_t> immediates(in.immediates, in.immediates + in.immediateCount);
        // A read of a graph input keeps the uid as cooked; the link rewrites it.
        emit(in.opcode, in.type, arguments, immediates, alignmentOf(in));
        lastType = in.type;
        stream += in.byteLength;
    }
    // A part's value is the result of its last instruction.
    uint16_t value = uint16_t(m_count - 1);
    const unsigned storedType = integer ? unsigned(TypeInteger1) : TypeFloat1 + components - 1;
    if (lastType != storedType)
        value = emit(OpConvert, storedType, {value}, {}, 1);
    emit(OpStoreVariable, storedType, {value}, {uint16_t(variable)}, 1);
}

void ProgramMerge::storeConstant(const float* values, unsigned components, unsigned variable)
{
    // Each float is split into two words, low half first, which keeps its exact bits.
    std::vector<uint16_t> immediates;
    for (unsigned i = 0; i < components; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &values[i], 4);
        immediates.push_back(uint16_t(bits));
        immediates.push_back(uint16_t(bits >> 16));
    }
    const unsigned type = TypeFloat1 + components - 1;
    const uint16_t value = emit(OpConstant, type, {}, immediates, 2);
    emit(OpStoreVariable, type, {value}, {uint16_t(variable)}, 1);
}

LinkProgram ProgramMerge::finish() const
{
    LinkProgram out;
    appendU16(out.bytes, uint16_t(m_count));
    out.bytes.insert(out.bytes.end(), m_stream.begin(), m_stream.end());
    out.inputReads = m_inputReads;
    out.inputUids = m_inputUids;
    return out;
}

} // namespace SorbexLinker
