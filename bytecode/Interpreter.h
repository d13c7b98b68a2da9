// Validation and evaluation of whole bytecode programs against the host that
// supplies variables, value slots, graph inputs, random numbers and images.
#pragma once

#include "bytecode/Instruction.h"
#include "bytecode/Value.h"

#include <cstddef>
#include <cstdint>

namespace Tev::Bytecode {

// What a program may address; checked once, before a program is ever run.
class ProgramLimits {
public:
    virtual ~ProgramLimits() = default;
    // Static variables occupy `staticSlots()` words addressed by engine index.
    virtual unsigned staticSlots() const = 0;
    virtual unsigned valueSlots() const = 0;
    virtual unsigned variableSlots() const = 0;
    virtual bool hasInput(uint32_t identifier) const = 0;
    // Whether a program may store into `count` value slots from `first`; a
    // host refuses slots that hold what only it may write.
    virtual bool slotWritable(unsigned first, unsigned count) const
    {
        (void)first;
        (void)count;
        return true;
    }
};

// The host side of an evaluation. Reads fill `value.bits` for the components
// of `value.type`, which the interpreter sets beforehand. Implementations must
// tolerate any slot (the interpreter has validated against ProgramLimits, but a
// host may hand a program to another host).
class Environment {
public:
    virtual ~Environment() = default;
    virtual void readStatic(unsigned index, Value& value) = 0;
    virtual void readInput(uint32_t identifier, Value& value) = 0;
    virtual void readSlot(unsigned slot, Value& value) = 0;
    virtual void writeSlot(unsigned slot, const Value& value) = 0;
    virtual void readVariable(unsigned slot, Value& value) = 0;
    virtual void writeVariable(unsigned slot, const Value& value) = 0;
    // A random value between 0 and `maximum`; advances the host's seed.
    virtual float random(float maximum) = 0;
    // An image sample at `position`; `instruction` carries the sampler words.
    virtual void sample(const Instruction& instruction, const Value& position, Value& value) = 0;
};

struct ProgramInfo {
    uint16_t instructionCount = 0;
    // Bytes of the whole program record, count word included.
    size_t byteLength = 0;
};

// Checks a program record that starts at `program`, of which `available` bytes
// may be read: every instruction decodes, every argument names an earlier
// register, every slot, variable, static variable and input is within
// `limits`, and every stored slot is one `limits` lets programs write. A
// record without instructions is refused: it has no result.
Status validateProgram(const uint8_t* program, size_t available, const ProgramLimits& limits, ProgramInfo& info);

// Runs a program and returns the value of its last instruction in `result`.
// `registers` must hold at least the program's instruction count.
Status runProgram(const uint8_t* program, size_t available, Environment& environment, Value* registers,
                  size_t registerCapacity, Value& result);

} // namespace Tev::Bytecode
