// Decoding of one instruction record of a bytecode program, shared by the
// validator and the interpreter so both read the bytes the same way.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tev::Bytecode {

enum Opcode : uint8_t {
    OpConstant = 0,
    OpStaticVariable = 1,
    OpGraphInput = 2,
    OpReadSlot = 3,
    OpReadVariable = 4,
    OpStoreSlot = 6,
    OpStoreVariable = 7,
    OpIfElse = 9,
    OpSequence = 12,
    OpConcat = 13,
    OpFloat4FromScalars = 15,
    OpSwizzle = 16,
    OpConvert = 17,
    OpAdd = 18,
    OpSub = 19,
    OpMul = 20,
    OpDiv = 21,
    OpMod = 22,
    OpNeg = 23,
    OpDot = 24,
    OpCross = 25,
    OpAnd = 26,
    OpOr = 27,
    OpNot = 28,
    OpEq = 29,
    OpNotEq = 30,
    OpGt = 31,
    OpGtEq = 32,
    OpLess = 33,
    OpLessEq = 34,
    OpAbs = 35,
    OpFloor = 36,
    OpCeil = 37,
    OpCos = 38,
    OpSin = 39,
    OpSqrt = 40,
    OpLog = 41,
    OpExp = 42,
    OpPow2 = 43,
    OpTan = 44,
    OpAtan2 = 45,
    OpCartesian = 46,
    OpLerp = 47,
    OpMin = 48,
    OpMax = 49,
    OpRand = 50,
    OpSampleLum = 51,
    OpSampleCol = 52,
    OpLog2 = 53,
};

// Register value meaning "no argument" (an unconnected input).
constexpr uint16_t NoRegister = 0xFFFF;

enum class Status {
    Ok = 0,
    Truncated,        // the record runs past the bytes available
    UnknownOpcode,    // an opcode that is never written
    BadType,          // a type code that does not exist or does not suit the opcode
    BadLength,        // the word count does not match the opcode's layout
    BadPadding,       // alignment padding that is not zero
    BadRegister,      // an argument that names this or a later instruction
    BadSlot,          // a value slot, variable or static variable out of range
    UnknownInput,     // a graph input identifier that the host does not know
    TooManyRegisters, // the register file given to the interpreter is too small
    EmptyProgram,     // a program record with no instruction
};

const char* statusText(Status status);

struct Instruction {
    uint8_t opcode = 0;
    uint8_t type = 0;
    uint8_t argumentCount = 0;
    uint8_t immediateCount = 0;
    uint16_t arguments[4] = {NoRegister, NoRegister, NoRegister, NoRegister};
    uint16_t immediates[8] = {};
    // Bytes taken by the instruction (header included).
    uint32_t byteLength = 0;

    // The 32-bit immediate starting at immediate word i (little-endian words).
    uint32_t immediate32(unsigned i) const
    {
        return uint32_t(immediates[i]) | (uint32_t(immediates[i + 1]) << 16);
    }
};

// Decodes the instruction whose header lies at `streamOffset` bytes after the
// program's count word. `program` points at the count word and `available` is
// the number of bytes of the program record that may be read. Checks the
// layout (word count, padding, type code, opcode) but not the registers.
Status decodeInstruction(const uint8_t* program, size_t available, size_t streamOffset, Instruction& out);

} // namespace Tev::Bytecode
