/*
 * Decodes one instruction of 16-bit words from a byte block and checks its shape against a table
 * of opcodes. decodeInstruction splits the header word, looks up the opcode with layoutOf, tests
 * the result type with resultTypeAllowed and compares the word count with the expected one before
 * it fills the output. Problems come back as a Status, which statusText turns into a message.
 * Nothing is kept between calls; the decoded byteLength gives the distance to the following
 * instruction.
 */
#include "bytecode/Instruction.h"

#include "bytecode/Value.h"

namespace Tev::Bytecode {

namespace {

// What an opcode's result type may be.
enum class ResultRule : uint8_t { Any, Numeric, Float, Float1, Float2, Float4, Boolean };

struct OpcodeLayout {
    bool known;
    uint8_t arguments;
    // Fixed immediate word count; -1 for opcodes whose count depends on the
    // type (constants) or on the word count (image samples).
    int8_t immediates;
    // In words: 2 means the first immediate must sit at an even word of the block.
    uint8_t alignment;
    ResultRule rule;
};

constexpr OpcodeLayout unknownOpcode{false, 0, 0, 1, ResultRule::Any};

// The single table of instruction shapes, with values in the field order of OpcodeLayout. An
// opcode without a case here is rejected by decodeInstruction.
OpcodeLayout layoutOf(unsigned opcode)
{
    switch (opcode) {
    case OpConstant: return {true, 0, -1, 2, ResultRule::Any};
    case OpStaticVariable: return {true, 0, 1, 1, ResultRule::Any};
    case OpGraphInput: return {true, 0, 2, 2, ResultRule::Any};
    case OpReadSlot: return {true, 0, 1, 1, ResultRule::Any};
    case OpReadVariable: return {true, 0, 1, 1, ResultRule::Any};
    case OpStoreSlot: return {true, 1, 1, 1, ResultRule::Any};
    case OpStoreVariable: return {true, 1, 1, 1, ResultRule::Any};
    case OpIfElse: return {true, 3, 0, 1, ResultRule::Any};
    case OpSequence: return {true, 2, 0, 1, ResultRule::Any};
    case OpConcat: return {true, 2, 0, 1, ResultRule::Any};
    case OpFloat4FromScalars: return {true, 4, 0, 1, ResultRule::Float4};
    case OpSwizzle: return {true, 1, 1, 1, ResultRule::Any};
    case OpConvert: return {true, 1, 0, 1, ResultRule::Numeric};
    case OpAdd: case OpSub: case OpMul: case OpDiv: case OpMod: case OpMin: case OpMax:
        return {true, 2, 0, 1, ResultRule::Numeric};
    case OpNeg: case OpAbs: return {true, 1, 0, 1, ResultRule::Numeric};
    case OpDot: return {true, 2, 0, 1, ResultRule::Float1};
    case OpCross: return {true, 2, 0, 1, ResultRule::Float};
    case OpAnd: case OpOr: case OpEq: case OpNotEq: case OpGt: case OpGtEq: case OpLess: case OpLessEq:
        return {true, 2, 0, 1, ResultRule::Boolean};
    case OpNot: return {true, 1, 0, 1, ResultRule::Boolean};
    case OpFloor: case OpCeil: case OpCos: case OpSin: case OpSqrt: case OpLog: case OpExp: case OpPow2:
    case OpTan: case OpLog2:
        return {true, 1, 0, 1, ResultRule::Float};
    case OpAtan2: return {true, 1, 0, 1, ResultRule::Float1};
    case OpCartesian: return {true, 2, 0, 1, ResultRule::Float2};
    case OpLerp: return {true, 3, 0, 1, ResultRule::Float};
    case OpRand: return {true, 1, 0, 1, ResultRule::Float1};
    case OpSampleLum: return {true, 1, -1, 1, ResultRule::Float1};
    case OpSampleCol: return {true, 1, -1, 1, ResultRule::Float4};
    default: return unknownOpcode;
    }
}

bool resultTypeAllowed(ResultRule rule, unsigned type)
{
    switch (rule) {
    case ResultRule::Any: return true;
    case ResultRule::Numeric: return isFloatType(type) || isIntegerType(type);
    case ResultRule::Float: return isFloatType(type);
    case ResultRule::Float1: return type == TypeFloat1;
    case ResultRule::Float2: return type == TypeFloat2;
    case ResultRule::Float4: return type == TypeFloat4;
    case ResultRule::Boolean: return type == TypeBoolean;
    }
    return false;
}

// Low byte first, so the bytes 0x34 0x12 give 0x1234 on any host. Reading single bytes also puts
// no alignment demand on the pointer.
uint16_t readWord(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

} // namespace

const char* statusText(Status status)
{
    switch (status) {
    case Status::Ok: return "ok";
    case Status::Truncated: return "program runs past the end of its block";
    case Status::UnknownOpcode: return "unknown opcode";
    case Status::BadType: return "invalid result type";
    case Status::BadLength: return "word count does not match the opcode";
    case Status::BadPadding: return "non-zero alignment padding";
    case Status::BadRegister: return "argument names a register not yet computed";
    case Status::BadSlot: return "slot or variable out of range";
    case Status::UnknownInput: return "unknown graph input";
    case Status::TooManyRegisters: return "register file too small";
    case Status::EmptyProgram: return "program without instructions";
    }
    return "unknown status";
}

// Checks the shape of one record only. Whether argument registers are already computed, or slots
// and graph inputs exist, is not tested here. The output counts only when the result is Ok, since
// a padding error returns after part of it is written.
Status decodeInstruction(const uint8_t* program, size_t available, size_t streamOffset, Instruction& out)
{
    // Word 0 of the record is the count; the stream follows it.
    const size_t headerByte = 2 + streamOffset;
    if (headerByte + 2 > available)
        return Status::Truncated;
    const uint16_t header = readWord(program + headerByte);
    // Six bits of opcode, four of type, six of word count. A header of 0x0C45 gives opcode 5, type
    // 1 and 3 words after the header.
    const unsigned opcode = header & 0x3F;
    const unsigned type = (header >> 6) & 0xF;
    const unsigned words = header >> 10;
    // Every later read stays within these words, so this one test bounds the whole record.
    if (headerByte + 2 + size_t(words) * 2 > available)
        return Status::Truncated;

    const OpcodeLayout layout = layoutOf(opcode);
    if (!layout.known)
        return Status::UnknownOpcode;
    if (!isValidType(type) || !resultTypeAllowed(layout.rule, type))
        return Status::BadType;

    unsigned immediates = 0;
    unsigned alignment = layout.alignment;
    if (opcode == OpConstant) {
        const unsigned n = componentCount(type);
        if (type == TypeBoolean) {
            immediates = 1;
            alignment = 1;
        } else {
            // Two words for each component, so a constant of four components has 8 immediates. A
            // boolean has one word and needs no alignment.
            immediates = 2 * n;
            alignment = n == 0 ? 1 : 2;
        }
    } else if (layout.immediates < 0) {
        // Image samples: one argument and one or two immediate words.
        if (words < 2 || words > 3)
            return Status::BadLength;
        // Two words leave one immediate after the argument, three words leave two.
        immediates = words - 1;
    } else {
        immediates = unsigned(layout.immediates);
    }

    unsigned padding = 0;
    if (immediates > 0 && alignment == 2) {
        // Counted from the start of the block, including the count word and this header. A
        // constant at stream offset 0 has its first immediate at word 2 and needs no padding; at
        // offset 2 it would fall on word 3, so one padding word is expected.
        const size_t firstImmediateWord = streamOffset / 2 + 2 + layout.arguments;
        padding = firstImmediateWord % 2;
    }
    if (words != layout.arguments + padding + immediates)
        return Status::BadLength;

    const uint8_t* p = program + headerByte + 2;
    out.opcode = uint8_t(opcode);
    out.type = uint8_t(type);
    out.argumentCount = layout.arguments;
    out.immediateCount = uint8_t(immediates);
    // Unused argument places hold NoRegister instead of whatever an earlier decode left there.
    for (unsigned i = 0; i < 4; ++i)
        out.arguments[i] = NoRegister;
    for (unsigned i = 0; i < layout.arguments; ++i, p += 2)
        out.arguments[i] = readWord(p);
    for (unsigned i = 0; i < padding; ++i, p += 2)
        if (readWord(p) != 0)
            return Status::BadPadding;
    for (unsigned i = 0; i < immediates; ++i, p += 2)
        out.immediates[i] = readWord(p);
    // Includes the header's own two bytes.
    out.byteLength = 2 + words * 2;
    return Status::Ok;
}

} // namespace Tev::Bytecode
