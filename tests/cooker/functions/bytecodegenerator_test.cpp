/*
 * Drives BytecodeGenerator by hand, without a function graph, and compares the bytes it writes.
 * Two helpers play the argument nodes: one is a value still to be written, the other a register
 * that already holds one. Registers are numbered by instruction, and a constant argument takes one
 * of its own just before the instruction using it. stream() gives the bare records, while finish()
 * puts a two-byte instruction count in front when there are any.
 */
#include "FuncGraphTestSupport.h"

#include "cooker/functions/Bytecode.h"
#include "cooker/Context.h"

#include "bytecode/Instruction.h"
#include "bytecode/Value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Tev::Cooker::Detail {
namespace {

// Built byte by byte so that zeros stay part of the string; a plain literal would end at the first
// one. The cast lets values above 127, such as 0xC0, through.
std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int value : values)
        out.push_back(char(value));
    return out;
}

NodeResult constant(uint32_t type, ParamValue value)
{
    NodeResult result;
    result.valid = 1;
    result.isConstant = 1;
    result.type = type;
    result.value = std::move(value);
    return result;
}

NodeResult written(uint16_t reg)
{
    NodeResult result;
    result.valid = 1;
    result.reg = reg;
    return result;
}

// The generator is built from context and functions, so it must stay declared after them; members
// are initialised in declaration order.
class Generator : public ::testing::Test {
protected:
    ImmediateData oneWord(uint16_t word) const
    {
        ImmediateData immediate;
        immediate.push(word);
        return immediate;
    }

    Context context;
    FunctionMap functions;
    BytecodeGenerator generator{context, functions, nullptr, nullptr, false};
};

TEST_F(Generator, WritesTheWorkedExampleOfTimeTimesTwo)
{
    NodeResult time = written(generator.emitInstruction(Bytecode::OpStaticVariable, TypeFloat1, {}, oneWord(0)));
    generator.addDependency(kTimeDependency);
    NodeResult two = constant(TypeFloat1, 2.0f);
    // The read is register 0, the constant 2.0 is written as register 1 and noted in two.reg, and
    // the product comes back as register 2.
    EXPECT_EQ(generator.emitInstruction(Bytecode::OpMul, TypeFloat1, {&time, &two}, ImmediateData()), 2);
    EXPECT_EQ(two.reg, 1);

    BytecodeProgram program;
    generator.finish(program);
    EXPECT_EQ(program.bytes, bytes({0x03, 0x00, 0x01, 0x05, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x40, 0x14,
                                    0x09, 0x00, 0x00, 0x01, 0x00}));
    EXPECT_EQ(program.dependencies, std::vector<uint32_t>{kTimeDependency});
}

TEST_F(Generator, AlignsThirtyTwoBitImmediatesFromTheStartOfTheRecord)
{
    NodeResult value = constant(TypeFloat1, 1.5f);
    generator.emitConstant(value);
    BytecodeProgram program;
    generator.finish(program);
    EXPECT_EQ(program.bytes, bytes({0x01, 0x00, 0x00, 0x09, 0x00, 0x00, 0xC0, 0x3F}));

    // After two words (B = 4) the immediate falls on word 4: no padding.
    BytecodeGenerator even(context, functions, nullptr, nullptr, false);
    even.emitInstruction(Bytecode::OpStaticVariable, TypeFloat1, {}, oneWord(0));
    even.emitConstant(value);
    EXPECT_EQ(even.stream().substr(4, 2), bytes({0x00, 0x09}));

    // After five words (B = 10) it would fall on word 7: one zero word first.
    BytecodeGenerator odd(context, functions, nullptr, nullptr, false);
    odd.emitInstruction(Bytecode::OpStaticVariable, TypeFloat1, {}, oneWord(0));
    odd.emitStoreSlot(0, TypeFloat1);
    ASSERT_EQ(odd.stream().size(), 10u);
    odd.emitConstant(value);
    EXPECT_EQ(odd.stream().substr(10), bytes({0x00, 0x0D, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x3F}));

    // Both read back through the engine's decoder.
    BytecodeProgram oddProgram;
    odd.finish(oddProgram);
    const auto* record = reinterpret_cast<const uint8_t*>(oddProgram.bytes.data());
    Bytecode::Instruction instruction;
    // Decoder offsets start behind the count, so 10 names the record at byte 12 of the program;
    // its float lies at byte 16, after the padding.
    ASSERT_EQ(Bytecode::decodeInstruction(record, oddProgram.bytes.size(), 10, instruction), Bytecode::Status::Ok);
    EXPECT_EQ(instruction.immediate32(0), 0x3FC00000u);
    // The assembly reader finds the padded value where the engine does.
    Tev::Cooker::Test::expectAssemblyReaderAgrees(oddProgram.bytes);
}

TEST_F(Generator, ConstantsAreWrittenAtEveryUseAndAbsentArgumentsAreFFFF)
{
    NodeResult time = written(generator.emitInstruction(Bytecode::OpStaticVariable, TypeFloat1, {}, oneWord(0)));
    NodeResult half = constant(TypeFloat1, 0.5f);
    const uint16_t first = generator.emitInstruction(Bytecode::OpAdd, TypeFloat1, {&time, &half}, ImmediateData());
    // Saved now because the next use overwrites half.reg. The order is read 0, constant 1, add 2,
    // constant again 3, mul 4, hence a count of five.
    const uint16_t firstCopy = half.reg;
    NodeResult sum = written(first);
    generator.emitInstruction(Bytecode::OpMul, TypeFloat1, {&sum, &half}, ImmediateData());
    EXPECT_EQ(firstCopy, 1);
    EXPECT_EQ(half.reg, 3);
    EXPECT_EQ(generator.count(), 5);

    BytecodeGenerator lone(context, functions, nullptr, nullptr, false);
    lone.emitInstruction(Bytecode::OpAdd, TypeFloat1, {nullptr, nullptr}, ImmediateData());
    EXPECT_EQ(lone.stream(), bytes({0x12, 0x09, 0xFF, 0xFF, 0xFF, 0xFF}));

    // A boolean constant is one word; true is all ones.
    NodeResult yes = constant(TypeBoolean, int32_t(5));
    lone.emitConstant(yes);
    // The 5 is not copied but normalised to 0xFFFF; the substring skips the six bytes of the add
    // before it.
    EXPECT_EQ(lone.stream().substr(6), bytes({0x40, 0x04, 0xFF, 0xFF}));
}

TEST_F(Generator, StoreAndCombineOnAnEmptyGeneratorNameNoRegister)
{
    // With nothing written yet there is no last register to store, so 0xFFFF takes the argument's
    // place, followed by slot 3.
    generator.emitStoreSlot(3, TypeFloat1);
    EXPECT_EQ(generator.stream(), bytes({0x06, 0x09, 0xFF, 0xFF, 0x03, 0x00}));
    BytecodeGenerator other(context, functions, nullptr, nullptr, false);
    // The given register 7 comes first and the missing last result second, an order that matters
    // for operations that do not commute.
    other.emitWithLast(Bytecode::OpAdd, 7, TypeFloat1);
    EXPECT_EQ(other.stream(), bytes({0x12, 0x09, 0x07, 0x00, 0xFF, 0xFF}));
}

TEST_F(Generator, FinishSortsDependenciesAndKeepsAnEmptyRecordEmpty)
{
    // 7 goes in twice and out of order, to be listed once and sorted.
    for (uint32_t identifier : {7u, 3u, 7u, kTimeDependency})
        generator.addDependency(identifier);
    generator.flags |= BytecodeGenerator::RandomUsed | BytecodeGenerator::CookTimeEvaluation;
    generator.features = BytecodeProgram::Log2;
    BytecodeProgram program;
    // A bit set beforehand shows that finish() adds to the flags instead of replacing them: 0x80
    // is still there afterwards and 0x01 joins it.
    program.flags = 0x80;
    generator.finish(program);
    EXPECT_TRUE(program.bytes.empty());
    EXPECT_EQ(program.dependencies, (std::vector<uint32_t>{3, 7, kTimeDependency}));
    EXPECT_EQ(program.flags, 0x81);
    EXPECT_EQ(program.features, uint32_t(BytecodeProgram::Log2));
}

TEST_F(Generator, ResumeAppendsAfterTheLoadedProgram)
{
    generator.emitInstruction(Bytecode::OpStaticVariable, TypeFloat2, {}, oneWord(3));
    generator.emitConstant(constant(TypeFloat1, 2.0f));
    generator.addDependency(11);
    BytecodeProgram first;
    generator.finish(first);

    BytecodeGenerator resumed(context, functions, nullptr, nullptr, false);
    resumed.resume(first);
    // The loaded program has two instructions, so its result is register 1 and the appended mul
    // becomes register 2.
    EXPECT_EQ(resumed.resumedResult(), 1);
    EXPECT_EQ(resumed.emitWithLast(Bytecode::OpMul, 0, TypeFloat2), 2);
    BytecodeProgram second;
    resumed.finish(second);
    EXPECT_EQ(second.bytes.substr(0, 2), bytes({0x03, 0x00}));
    // Just the count changes, from 2 to 3; the old records must stay as they were, byte for byte.
    EXPECT_EQ(second.bytes.substr(2, first.bytes.size() - 2), first.bytes.substr(2));
    EXPECT_EQ(second.dependencies, std::vector<uint32_t>{11});

    BytecodeGenerator fromEmpty(context, functions, nullptr, nullptr, false);
    BytecodeProgram empty;
    // A program without bytes can still carry dependencies, and resuming must not lose them.
    empty.dependencies = {5};
    fromEmpty.resume(empty);
    EXPECT_TRUE(fromEmpty.stream().empty());
    EXPECT_EQ(fromEmpty.count(), 0);
    EXPECT_EQ(fromEmpty.resumedResult(), kNoRegister);
    EXPECT_EQ(fromEmpty.dependencies(), std::vector<uint32_t>{5});
}

TEST_F(Generator, SizeRatioIsTheFixedSequence)
{
    generator.emitSizeRatio(true);
    const auto* record = reinterpret_cast<const uint8_t*>(generator.stream().data());
    // The decoder expects the count in front, which stream() lacks, so it is put back here; its
    // low byte is enough for seven instructions.
    std::vector<uint8_t> withCount = {uint8_t(generator.count()), 0};
    withCount.insert(withCount.end(), record, record + generator.stream().size());
    std::vector<int> opcodes;
    size_t offset = 0;
    for (unsigned i = 0; i < generator.count(); ++i) {
        Bytecode::Instruction instruction;
        ASSERT_EQ(Bytecode::decodeInstruction(withCount.data(), withCount.size(), offset, instruction),
                  Bytecode::Status::Ok);
        EXPECT_EQ(instruction.type, Bytecode::TypeFloat2);
        opcodes.push_back(instruction.opcode);
        offset += instruction.byteLength;
    }
    EXPECT_EQ(opcodes, (std::vector<int>{1, 16, 19, 0, 48, 18, 43}));
    BytecodeGenerator plain(context, functions, nullptr, nullptr, false);
    plain.emitSizeRatio(false);
    EXPECT_EQ(plain.count(), 6);
}

} // namespace
} // namespace Tev::Cooker::Detail
