/*
 * Evaluates a program in one forward pass over its instructions, with no jumps: instruction i
 * writes register i and may read registers below i. A validation pass walks the same record first,
 * using the same decoder, and also tests slots, variables and inputs against the host's limits.
 * The run repeats the decoding and register checks but not those address checks, so it relies on
 * earlier validation or on a host that tolerates any slot. Stores, random numbers and samples go
 * to the host; the remaining opcodes go to applyOperation.
 */
#include "bytecode/Interpreter.h"

#include "bytecode/Operations.h"

namespace Tev::Bytecode {

namespace {

uint16_t programCount(const uint8_t* program) { return uint16_t(program[0] | (program[1] << 8)); }

// Subtracts instead of adding first and count, so a large start cannot wrap. With limit 8, first 6
// and count 4, the test is 4 <= 2 and the range is refused.
bool rangeFits(unsigned first, unsigned count, unsigned limit)
{
    return first <= limit && count <= limit - first;
}

Status checkAddresses(const Instruction& in, const ProgramLimits& limits)
{
    const unsigned components = componentCount(in.type);
    switch (in.opcode) {
    case OpStaticVariable:
        return rangeFits(in.immediates[0], components, limits.staticSlots()) ? Status::Ok : Status::BadSlot;
    case OpReadSlot:
        return rangeFits(in.immediates[0], components, limits.valueSlots()) ? Status::Ok : Status::BadSlot;
    case OpStoreSlot:
        // The range is tested first, so the host is asked about writability only for slots that
        // exist.
        return rangeFits(in.immediates[0], components, limits.valueSlots()) &&
                       limits.slotWritable(in.immediates[0], components)
                   ? Status::Ok
                   : Status::BadSlot;
    case OpReadVariable:
    case OpStoreVariable:
        return rangeFits(in.immediates[0], components, limits.variableSlots()) ? Status::Ok : Status::BadSlot;
    case OpGraphInput:
        return limits.hasInput(in.immediate32(0)) ? Status::Ok : Status::UnknownInput;
    default:
        return Status::Ok;
    }
}

} // namespace

Status validateProgram(const uint8_t* program, size_t available, const ProgramLimits& limits, ProgramInfo& info)
{
    if (!program || available < 2)
        return Status::Truncated;
    const unsigned count = programCount(program);
    if (count == 0)
        return Status::EmptyProgram;
    if (count == NoRegister)
        return Status::BadLength; // its last register would read as "absent"
    size_t offset = 0;
    for (unsigned index = 0; index < count; ++index) {
        Instruction in;
        const Status decoded = decodeInstruction(program, available, offset, in);
        if (decoded != Status::Ok)
            return decoded;
        // Requiring a strictly lower register rules out self-references and cycles, which is what
        // lets a single pass evaluate the program. Instruction 0 can therefore only have absent
        // arguments.
        for (unsigned a = 0; a < in.argumentCount; ++a)
            if (in.arguments[a] != NoRegister && in.arguments[a] >= index)
                return Status::BadRegister;
        const Status addressed = checkAddresses(in, limits);
        if (addressed != Status::Ok)
            return addressed;
        offset += in.byteLength;
    }
    // Filled in only on success; a refused program leaves the caller's info as it was.
    info.instructionCount = uint16_t(count);
    info.byteLength = 2 + offset;
    return Status::Ok;
}

Status runProgram(const uint8_t* program, size_t available, Environment& environment, Value* registers,
                  size_t registerCapacity, Value& result)
{
    if (!program || available < 2)
        return Status::Truncated;
    const unsigned count = programCount(program);
    if (count == 0)
        return Status::EmptyProgram;
    if (count > registerCapacity)
        return Status::TooManyRegisters;
    size_t offset = 0;
    for (unsigned index = 0; index < count; ++index) {
        Instruction in;
        const Status decoded = decodeInstruction(program, available, offset, in);
        if (decoded != Status::Ok)
            return decoded;
        const Value* args[4] = {nullptr, nullptr, nullptr, nullptr};
        for (unsigned a = 0; a < in.argumentCount; ++a) {
            const uint16_t reg = in.arguments[a];
            if (reg == NoRegister)
                continue;
            if (reg >= index)
                return Status::BadRegister;
            args[a] = &registers[reg];
        }
        // Arguments point at registers below index, so resetting this one cannot destroy an input.
        Value& out = registers[index];
        out = Value();
        out.type = in.type;
        switch (in.opcode) {
        case OpStaticVariable: environment.readStatic(in.immediates[0], out); break;
        case OpGraphInput: environment.readInput(in.immediate32(0), out); break;
        case OpReadSlot: environment.readSlot(in.immediates[0], out); break;
        case OpReadVariable: environment.readVariable(in.immediates[0], out); break;
        case OpStoreSlot:
        case OpStoreVariable: {
            // Borrows OpSequence, which converts its second argument to the result type, so 1.5
            // stored as TypeInteger1 becomes 1.
            Value stored;
            stored.type = in.type;
            if (args[0]) {
                const Value* source[2] = {nullptr, args[0]};
                applyOperation(OpSequence, in.type, source, 2, nullptr, 0, stored);
            }
            if (in.opcode == OpStoreSlot)
                environment.writeSlot(in.immediates[0], stored);
            else
                environment.writeVariable(in.immediates[0], stored);
            // Later readers of this register see the converted value, not the original argument.
            out = stored;
            break;
        }
        case OpRand: out.setFloat(0, environment.random(laneAsFloat(args[0], 0))); break;
        case OpSampleLum:
        case OpSampleCol: {
            // A one-component argument replicates, so 0.5 samples at (0.5, 0.5); an absent one
            // samples at (0, 0).
            Value position;
            position.type = TypeFloat2;
            position.setFloat(0, laneAsFloat(args[0], 0));
            position.setFloat(1, laneAsFloat(args[0], 1));
            environment.sample(in, position, out);
            out.type = in.type;
            break;
        }
        default: {
            const Status applied = applyOperation(in, args, out);
            if (applied != Status::Ok)
                return applied;
            break;
        }
        }
        offset += in.byteLength;
    }
    result = registers[count - 1];
    return Status::Ok;
}

} // namespace Tev::Bytecode
