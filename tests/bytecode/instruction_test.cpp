/*
 * Checks the decoding of single instructions and the validation of whole programs against
 * hand-made byte records. Well-formed records come from literal bytes or ProgramWriter, while
 * malformed ones are spelled out word by word, because the writer computes lengths and padding
 * itself. Limits supplies the fixed slot areas and inputs that the expected statuses are measured
 * against, and validate() runs a record through them.
 */
#include "ProgramWriter.h"

#include "bytecode/Instruction.h"
#include "bytecode/Interpreter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Tev::Bytecode;

namespace {

class Limits : public ProgramLimits {
public:
    unsigned staticSlots() const override { return 16; }
    unsigned valueSlots() const override { return 80; }
    unsigned variableSlots() const override { return 8; }
    // The second identifier has its top bit set, so it is found only if both 16-bit halves are
    // joined without losing the sign bit.
    bool hasInput(uint32_t identifier) const override { return identifier == 77 || identifier == 0x80000001; }
    // Slots 40 and 41 hold what only the host writes.
    bool slotWritable(unsigned first, unsigned count) const override { return first + count <= 40 || first >= 42; }
};

Status validate(const std::vector<uint8_t>& bytes, ProgramInfo* infoOut = nullptr)
{
    ProgramInfo info;
    const Status s = validateProgram(bytes.data(), bytes.size(), Limits(), info);
    // The info is copied out whatever the status, so a caller should look at the status first.
    if (infoOut)
        *infoOut = info;
    return s;
}

} // namespace

// The record of "$time * 2.0" as the cooker writes it.
TEST(Instruction, DecodesTheCookersTimesTwoRecord)
{
    const std::vector<uint8_t> bytes = {0x03, 0x00, 0x01, 0x05, 0x00, 0x00, 0x00, 0x09, 0x00,
                                        0x00, 0x00, 0x40, 0x14, 0x09, 0x00, 0x00, 0x01, 0x00};
    Instruction in;
    // Offsets count from the first instruction, behind the count word. The lengths chain: 0 + 4 =
    // 4, then 4 + 6 = 10.
    ASSERT_EQ(decodeInstruction(bytes.data(), bytes.size(), 0, in), Status::Ok);
    EXPECT_EQ(in.opcode, OpStaticVariable);
    EXPECT_EQ(in.type, TypeFloat1);
    EXPECT_EQ(in.immediates[0], 0);
    EXPECT_EQ(in.byteLength, 4u);

    ASSERT_EQ(decodeInstruction(bytes.data(), bytes.size(), 4, in), Status::Ok);
    EXPECT_EQ(in.opcode, OpConstant);
    EXPECT_EQ(in.immediate32(0), 0x40000000u); // 2.0f
    EXPECT_EQ(in.byteLength, 6u);

    ASSERT_EQ(decodeInstruction(bytes.data(), bytes.size(), 10, in), Status::Ok);
    EXPECT_EQ(in.opcode, OpMul);
    EXPECT_EQ(in.argumentCount, 2);
    EXPECT_EQ(in.arguments[0], 0);
    EXPECT_EQ(in.arguments[1], 1);

    ProgramInfo info;
    ASSERT_EQ(validate(bytes, &info), Status::Ok);
    // The byte length includes the count word: 2 + 4 + 6 + 6 = 18.
    EXPECT_EQ(info.instructionCount, 3);
    EXPECT_EQ(info.byteLength, bytes.size());
}

TEST(Instruction, ConstantPaddingFollowsTheStreamPosition)
{
    // A lone constant: first immediate word is word 2, no padding.
    Tev::Test::ProgramWriter alone;
    alone.constantFloat({1.5f});
    EXPECT_EQ(alone.bytes(), (std::vector<uint8_t>{0x01, 0x00, 0x00, 0x09, 0x00, 0x00, 0xC0, 0x3F}));

    // After a three-word instruction the constant needs one padding word.
    Tev::Test::ProgramWriter padded;
    // Header, argument and slot make three words, so the constant starts at stream offset 6 and
    // its first immediate would fall on the odd record word 5.
    padded.emit(OpStoreSlot, TypeFloat1, {NoRegister}, {20});
    padded.constantFloat({1.5f});
    const auto bytes = padded.bytes();
    Instruction in;
    ASSERT_EQ(decodeInstruction(bytes.data(), bytes.size(), 6, in), Status::Ok);
    // The count word shifts stream offset 6 to byte 8. The header announces three words, one
    // padding and two for the float; immediate32(0) must skip the padding.
    EXPECT_EQ(bytes[8] | (bytes[9] << 8), 0x0D00);
    EXPECT_EQ(in.immediate32(0), 0x3FC00000u);
    EXPECT_EQ(in.byteLength, 8u);
}

TEST(Instruction, RejectsMalformedPrograms)
{
    // Turns words into bytes, low byte first. The caller gives the count word and the headers too,
    // so any of them can be wrong.
    auto program = [](std::initializer_list<uint16_t> words) {
        std::vector<uint8_t> bytes;
        for (uint16_t w : words) {
            bytes.push_back(uint8_t(w & 0xFF));
            bytes.push_back(uint8_t(w >> 8));
        }
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        Status expected;
    };
    // Headers are written as opcode | type << 6 | words << 10. Most slot cases miss by a little: a
    // four-component read at 78 needs 78 + 4 = 82 of 80 slots, a two-component variable at 7 needs
    // 9 of 8, and a two-component static at 15 needs 17 of 16. In the padding case the constant's
    // first immediate would be word 5, so the 7 there stands where a zero belongs.
    const std::vector<Case> cases = {
        {"empty record", {}, Status::Truncated},
        {"zero instructions", program({0}), Status::EmptyProgram},
        {"count beyond the bytes", program({2, 0x0900, 0, 0x3FC0}), Status::Truncated},
        {"never-written opcode 5", program({1, 0x0105}), Status::UnknownOpcode},
        {"opcode 60", program({1, 0x013C}), Status::UnknownOpcode},
        {"type code 2", program({1, 0x0080}), Status::BadType},
        {"comparison with a float result", program({1, 4 << 6 | 31 | 2 << 10, 0xFFFF, 0xFFFF}), Status::BadType},
        {"add with one word", program({1, 18 | 4 << 6 | 1 << 10, 0xFFFF}), Status::BadLength},
        {"constant with a missing word", program({1, 0x0500, 0}), Status::BadLength},
        {"non-zero padding", program({2, 6 | 4 << 6 | 2 << 10, 0xFFFF, 3, 0x0D00, 7, 0, 0x3FC0}),
         Status::BadPadding},
        {"argument names itself", program({1, 23 | 4 << 6 | 1 << 10, 0}), Status::BadRegister},
        {"argument names a later register", program({2, 23 | 4 << 6 | 1 << 10, 1, 0x0900, 0, 0x3FC0}),
         Status::BadRegister},
        {"value slot beyond the area", program({1, 3 | 7 << 6 | 1 << 10, 78}), Status::BadSlot},
        {"store beyond the area", program({1, 6 | 4 << 6 | 2 << 10, 0xFFFF, 80}), Status::BadSlot},
        {"store into a host slot", program({1, 6 | 4 << 6 | 2 << 10, 0xFFFF, 40}), Status::BadSlot},
        {"store into a host slot's second word", program({1, 6 | 4 << 6 | 2 << 10, 0xFFFF, 41}), Status::BadSlot},
        {"variable beyond the scope", program({1, 4 | 5 << 6 | 1 << 10, 7}), Status::BadSlot},
        {"static variable beyond 16", program({1, 1 | 5 << 6 | 1 << 10, 15}), Status::BadSlot},
        {"unknown input", program({1, 2 | 4 << 6 | 2 << 10, 78, 0}), Status::UnknownInput},
        {"sample with three immediates", program({1, 51 | 4 << 6 | 4 << 10, 0xFFFF, 1, 2, 3}),
         Status::BadLength},
        {"65535 instructions", program({0xFFFF, 0x0900}), Status::BadLength},
    };
    for (const Case& c : cases)
        EXPECT_EQ(validate(c.bytes), c.expected) << c.what;

    // The same layouts with legal values pass, so the cases above fail for
    // the reason they name.
    EXPECT_EQ(validate(program({1, 3 | 7 << 6 | 1 << 10, 76})), Status::Ok);
    // The neighbours of the host slots, 39 and 42, take a one-word store, which pins both edges of
    // the refused range.
    EXPECT_EQ(validate(program({1, 6 | 4 << 6 | 2 << 10, 0xFFFF, 39})), Status::Ok);
    EXPECT_EQ(validate(program({1, 6 | 4 << 6 | 2 << 10, 0xFFFF, 42})), Status::Ok);
    EXPECT_EQ(validate(program({1, 3 | 4 << 6 | 1 << 10, 40})), Status::Ok); // reading is allowed
    EXPECT_EQ(validate(program({1, 2 | 4 << 6 | 2 << 10, 77, 0})), Status::Ok);
    // Low half 1 and high half 0x8000 join to 0x80000001.
    EXPECT_EQ(validate(program({1, 2 | 4 << 6 | 2 << 10, 1, 0x8000})), Status::Ok);
    EXPECT_EQ(validate(program({1, 51 | 4 << 6 | 3 << 10, 0xFFFF, 1, 2})), Status::Ok);
}
