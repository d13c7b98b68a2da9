/*
 * Builds a function program as a stream of 16-bit words. All emitting methods end in
 * writeInstruction, which appends one instruction and returns its position, the register by which
 * later instructions name its result; operands must therefore be written before their users.
 * finish puts the instruction count in front of the stream and stores it in a program record with
 * flags, features and sorted dependencies. resume loads such a record back so that more
 * instructions can follow.
 */
#include "cooker/functions/Bytecode.h"

#include "bytecode/Instruction.h"
#include "bytecode/Value.h"

#include <algorithm>
#include <cstring>

namespace Tev::Cooker::Detail {

namespace {

// Copies the bit pattern instead of converting the number: 1.0f gives 0x3F800000, which push32
// stores as the words 0x0000 and 0x3F80.
uint32_t floatBits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// `words` holds 8 entries and push does not check the bound, so N may be at most 4 when starting
// from an empty immediate.
template <size_t N>
void pushFloats(ImmediateData& immediate, const std::array<float, N>& values)
{
    for (float value : values)
        immediate.push32(floatBits(value));
}

template <size_t N>
void pushIntegers(ImmediateData& immediate, const std::array<int32_t, N>& values)
{
    for (int32_t value : values)
        immediate.push32(uint32_t(value));
}

// The immediate words of a constant of `type`; a value held in another
// alternative than the type's raises std::bad_variant_access.
ImmediateData constantImmediate(uint32_t type, const ParamValue& value)
{
    ImmediateData immediate;
    switch (type) {
    // A boolean is a single word, all bits set for true. It returns early to keep an alignment of
    // 1, while the 32-bit types go on to get 2.
    case TypeBoolean: immediate.push(std::get<int32_t>(value) != 0 ? 0xFFFF : 0); return immediate;
    case TypeInteger1: immediate.push32(uint32_t(std::get<int32_t>(value))); break;
    case TypeInteger2: pushIntegers(immediate, std::get<std::array<int32_t, 2>>(value)); break;
    case TypeInteger3: pushIntegers(immediate, std::get<std::array<int32_t, 3>>(value)); break;
    case TypeInteger4: pushIntegers(immediate, std::get<std::array<int32_t, 4>>(value)); break;
    case TypeFloat1: immediate.push32(floatBits(std::get<float>(value))); break;
    case TypeFloat2: pushFloats(immediate, std::get<std::array<float, 2>>(value)); break;
    case TypeFloat3: pushFloats(immediate, std::get<std::array<float, 3>>(value)); break;
    case TypeFloat4: pushFloats(immediate, std::get<std::array<float, 4>>(value)); break;
    // Types without an immediate form, strings among them, give no words, so their constant is a
    // header alone.
    default: return immediate;
    }
    immediate.alignment = 2;
    return immediate;
}

} // namespace

uint8_t instructionTypeCode(uint32_t valueType)
{
    switch (valueType) {
    case TypeBoolean: return Bytecode::TypeBoolean;
    case TypeFloat1: return Bytecode::TypeFloat1;
    case TypeFloat2: return Bytecode::TypeFloat2;
    case TypeFloat3: return Bytecode::TypeFloat3;
    case TypeFloat4: return Bytecode::TypeFloat4;
    case TypeInteger1: return Bytecode::TypeInteger1;
    case TypeInteger2: return Bytecode::TypeInteger2;
    case TypeInteger3: return Bytecode::TypeInteger3;
    case TypeInteger4: return Bytecode::TypeInteger4;
    default: return Bytecode::TypeNone;
    }
}

uint32_t valueTypeOfAlternative(const ParamValue& value)
{
    // Indexed by the variant's alternative, so the order must follow ParamValue's. The assertion
    // catches a changed number of alternatives but not a changed order.
    static const uint32_t kTypes[] = {TypeInteger1, TypeInteger2, TypeInteger3, TypeInteger4, TypeFloat1, TypeFloat2,
                                      TypeFloat3,   TypeFloat4,   TypeString,   2,            1};
    static_assert(std::size(kTypes) == std::variant_size_v<ParamValue>);
    return kTypes[value.index()];
}

// The context and the function map are held by reference and must outlive the generator.
BytecodeGenerator::BytecodeGenerator(Context& context, const FunctionMap& functions, ParametersBaseStruct* scopes,
                                     CompNodeStruct* node, bool evaluateAtCookTime)
    : flags(evaluateAtCookTime ? CookTimeEvaluation : 0)
    , m_context(context)
    , m_functions(functions)
    , m_scopes(scopes)
    , m_node(node)
{
    m_dependencies.reserve(4);
}

void BytecodeGenerator::writeWord(uint16_t word)
{
    // Low byte first whatever the machine's order. As each call adds two bytes, half the stream's
    // size is its length in words.
    m_stream.push_back(char(word & 0xFF));
    m_stream.push_back(char(word >> 8));
}

uint16_t BytecodeGenerator::writeInstruction(uint8_t opcode, uint32_t resultType,
                                             const std::vector<uint16_t>& registers, const ImmediateData& immediate)
{
    const uint32_t argumentCount = uint32_t(registers.size());
    // Word 0 of the record is the count: the header lands on word B/2 + 1.
    const uint32_t firstImmediate = uint32_t(m_stream.size() / 2) + 2 + argumentCount;
    // Padding places 32-bit immediates on an even word of the finished record. At the start of a
    // program an integer constant's value falls on word 2 and needs none. A second one finds 3
    // words in the stream, so its value would fall on word 5, and one zero word moves it to 6.
    uint32_t padding = 0;
    if (immediate.wordCount > 0) {
        const uint32_t alignment = std::max<uint32_t>(immediate.alignment, 1);
        padding = (firstImmediate + alignment - 1) / alignment * alignment - firstImmediate;
    }
    const uint32_t following = argumentCount + padding + immediate.wordCount;
    // Opcode in bits 0 to 5, type code in 6 to 9, number of following words in 10 to 15. That
    // number includes the padding and must stay below 64 to fit.
    writeWord(uint16_t((opcode & 0x3F) | (instructionTypeCode(resultType) << 6) | (following << 10)));
    for (uint16_t reg : registers)
        writeWord(reg);
    if (immediate.wordCount > 0) {
        for (uint32_t i = 0; i < padding; ++i)
            writeWord(0);
        for (uint32_t i = 0; i < immediate.wordCount; ++i)
            writeWord(immediate.words[i]);
    }
    // The position before the increment is the register, so the first instruction's result is
    // register 0.
    return m_count++;
}

uint16_t BytecodeGenerator::writeConstant(const NodeResult& constant)
{
    return writeInstruction(Bytecode::OpConstant, constant.type, {}, constantImmediate(constant.type, constant.value));
}

uint16_t BytecodeGenerator::emitInstruction(uint8_t opcode, uint32_t resultType, const std::vector<NodeResult*>& arguments,
                                 const ImmediateData& immediate)
{
    // Constants have no register of their own: each use writes its copy.
    for (NodeResult* argument : arguments)
        if (argument != nullptr && argument->isConstant)
            argument->reg = writeConstant(*argument);
    // Registers are collected only after all constants are written, since writing sets `reg`. A
    // constant passed as both arguments is written twice, and both arguments then name the second
    // copy.
    std::vector<uint16_t> registers;
    registers.reserve(arguments.size());
    for (const NodeResult* argument : arguments)
        registers.push_back(argument != nullptr ? argument->reg : kNoRegister);
    return writeInstruction(opcode, resultType, registers, immediate);
}

uint16_t BytecodeGenerator::emitWithLast(uint8_t opcode, uint16_t argument, uint32_t resultType)
{
    // Takes registers as they are and writes no constants. With 5 instructions present it reads
    // register 4 and returns 5; in an empty stream the second argument is kNoRegister.
    const uint16_t last = m_count > 0 ? uint16_t(m_count - 1) : kNoRegister;
    return writeInstruction(opcode, resultType, {argument, last}, ImmediateData());
}

uint16_t BytecodeGenerator::emitInput(uint32_t identifier, uint32_t resultType)
{
    // The identifier takes two words, hence the alignment of 2. It is not recorded as a dependency
    // here; that takes a separate addDependency call.
    ImmediateData immediate;
    immediate.push32(identifier);
    immediate.alignment = 2;
    return writeInstruction(Bytecode::OpGraphInput, resultType, {}, immediate);
}

uint16_t BytecodeGenerator::emitStoreSlot(uint16_t slot, uint32_t resultType)
{
    ImmediateData immediate;
    immediate.push(slot);
    const uint16_t last = m_count > 0 ? uint16_t(m_count - 1) : kNoRegister;
    return writeInstruction(Bytecode::OpStoreSlot, resultType, {last}, immediate);
}

uint16_t BytecodeGenerator::emitSizeRatio(bool squared)
{
    // Works on base-2 logarithms, where a ratio is a difference. Sides with logs (10, 8) swap to
    // (8, 10), differ by (-2, 2), are capped at 0 to (-2, 0) and give (0.25, 1). A square node
    // gives (1, 1).
    ImmediateData sizeLog2;
    sizeLog2.push(3);
    const uint16_t logs = writeInstruction(Bytecode::OpStaticVariable, TypeFloat2, {}, sizeLog2);
    ImmediateData swap;
    swap.push(1);
    const uint16_t swapped = writeInstruction(Bytecode::OpSwizzle, TypeFloat2, {logs}, swap);
    const uint16_t difference = writeInstruction(Bytecode::OpSub, TypeFloat2, {swapped, logs}, ImmediateData());
    NodeResult zero;
    zero.type = TypeFloat2;
    zero.value = std::array<float, 2>{0.0f, 0.0f};
    const uint16_t origin = writeConstant(zero);
    uint16_t exponent = writeInstruction(Bytecode::OpMin, TypeFloat2, {difference, origin}, ImmediateData());
    // Doubling the exponent squares the result: (-4, 0) gives (0.0625, 1).
    if (squared)
        exponent = writeInstruction(Bytecode::OpAdd, TypeFloat2, {exponent, exponent}, ImmediateData());
    return writeInstruction(Bytecode::OpPow2, TypeFloat2, {exponent}, ImmediateData());
}

void BytecodeGenerator::finish(BytecodeProgram& program) const
{
    // A generator that wrote nothing leaves the program's bytes as they were.
    if (m_count > 0) {
        program.bytes.clear();
        program.bytes.push_back(char(m_count & 0xFF));
        program.bytes.push_back(char(m_count >> 8));
        program.bytes += m_stream;
    }
    if (!m_dependencies.empty()) {
        // Sorting a copy brings equal identifiers together, so comparing with the last one stored
        // is enough to drop repeats: 9, 4, 9 enters an empty list as 4, 9.
        std::vector<uint32_t> sorted = m_dependencies;
        std::sort(sorted.begin(), sorted.end());
        for (uint32_t identifier : sorted)
            if (program.dependencies.empty() || program.dependencies.back() != identifier)
                program.dependencies.push_back(identifier);
    }
    // Only the two low bits, which have the same values in both Flag enums, pass between generator
    // and program; the evaluation mode bits stay behind.
    program.flags = uint8_t((program.flags & ~0x3u) | (flags & 0x3u));
    program.features = features;
}

void BytecodeGenerator::resume(const BytecodeProgram& program)
{
    // Meant for a generator that has written nothing yet: the count is replaced while the stream
    // is appended to, and the two must agree. Features, flags and dependencies are taken over even
    // when the program has no bytes.
    features = program.features;
    flags = uint8_t((flags & ~0x3u) | (program.flags & 0x3u));
    m_dependencies = program.dependencies;
    if (program.bytes.size() < 2)
        return;
    // The casts to uint8_t keep bytes above 0x7F from being sign-extended where char is signed.
    m_count = uint16_t(uint8_t(program.bytes[0]) | (uint8_t(program.bytes[1]) << 8));
    // Remembers the loaded program's last instruction, which stays addressable after more are
    // appended. A count of 0 wraps to 0xFFFF, which is kNoRegister.
    m_resumedResult = uint16_t(m_count - 1);
    // Skips the count word, because finish writes a new one.
    m_stream.append(program.bytes, 2, std::string::npos);
}

} // namespace Tev::Cooker::Detail
