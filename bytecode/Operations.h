// The semantics of the opcodes that compute a value from their arguments
// alone: the single definition used by the engine's interpreter and by
// cook-time constant folding.
#pragma once

#include "bytecode/Instruction.h"
#include "bytecode/Value.h"

namespace Tev::Bytecode {

// True for opcodes whose value depends only on their arguments and immediate
// words (no variable, slot, input, random number or image is read or written).
bool isPureOpcode(unsigned opcode);

// Computes a pure instruction. `arguments` holds `argumentCount` pointers in
// input order; a null pointer is an absent argument, which reads as zero.
// Arguments of another number kind than the result are converted per lane, and
// one-component arguments are replicated across the result's lanes.
// Returns Status::UnknownOpcode for an opcode that is not pure.
Status applyOperation(unsigned opcode, unsigned resultType, const Value* const* arguments, unsigned argumentCount,
                      const uint16_t* immediates, unsigned immediateCount, Value& out);

inline Status applyOperation(const Instruction& instruction, const Value* const* arguments, Value& out)
{
    return applyOperation(instruction.opcode, instruction.type, arguments, instruction.argumentCount,
                          instruction.immediates, instruction.immediateCount, out);
}

// Lane i of a value read as a float / as a 32-bit integer of the given type's
// kind (INTEGER1 and BOOLEAN unsigned, INTEGER2-4 signed). Null reads 0.
float laneAsFloat(const Value* value, unsigned lane);
uint32_t laneAsInteger(const Value* value, unsigned lane, unsigned integerType);

// Truth of a condition argument (component 0 not zero).
bool isTrue(const Value* value);

} // namespace Tev::Bytecode
