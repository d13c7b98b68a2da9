// Pixel processors linked from their per-pixel programs: the GLSL draw and
// the engine's CPU fall-back (which interprets the same bytecode) both match
// a reference written here, and each other.
#include "../bytecode/ProgramWriter.h"
#include "GraphKit.h"
#include "RenderKit.h"

#include "bytecode/Instruction.h"
#include "bytecode/Value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace LinkerTest;
using namespace Tev::Bytecode;

namespace {

// The graphs draw 32 x 32 pixels. greyProgram holds the width as a literal 32.0, so a change here
// must be made there too, or its columns no longer match x % 3 in greyReference.
constexpr unsigned log2Size = 5;
constexpr unsigned side = 1u << log2Size;
constexpr uint32_t kInputUid = 77;
// Written into the node's record by processorGraph and stepped once by greyReference, so the
// expected random value follows from this number.
constexpr uint32_t kSeed = 12345;
// Stands in an operand list where no register is given; colourReference expects that lane to come
// out as 0.
constexpr uint16_t None = NoRegister;

// Graph inputs keep their default values as raw 32-bit words, so a float has to go in by its bit
// pattern: 0.25f becomes 0x3E800000. The copy through memcpy avoids the undefined behaviour of a
// pointer cast.
uint32_t floatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Colour: the bitmap sampled (nearest) at twice the pixel position, mixed
// half and half with (x, input, 0, y).
std::vector<uint8_t> colourProgram()
{
    Tev::Test::ProgramWriter p;
    // Static variables are addressed by scalar slot: a Float2 read at 8 covers slots 8 and 9,
    // which is why y alone can be read at 9 below.
    const uint16_t pos = p.emit(OpStaticVariable, TypeFloat2, {}, {8});
    const uint16_t two = p.constantFloat({2.0f, 2.0f});
    const uint16_t scaled = p.emit(OpMul, TypeFloat2, {pos, two});
    // The second immediate, 1, goes with nearest sampling. Doubled pixel centres lie on texel
    // edges, (2x + 1) / 32, where a bilinear sample would blend two neighbours and miss the
    // reference.
    const uint16_t texel = p.emit(OpSampleCol, TypeFloat4, {scaled}, {0, 1});
    const uint16_t input = p.input(kInputUid, TypeFloat1);
    const uint16_t y = p.emit(OpStaticVariable, TypeFloat1, {}, {9});
    // pos is a Float2 used where a scalar is wanted, and its first lane, x, is what the reference
    // expects there.
    const uint16_t mixed = p.emit(OpFloat4FromScalars, TypeFloat4, {pos, input, None, y});
    const uint16_t half = p.constantFloat({0.5f});
    // The last instruction emitted gives the program's result, so its register is not kept. The
    // one-lane factor applies to all four lanes.
    p.emit(OpLerp, TypeFloat4, {texel, mixed, half});
    return p.bytes();
}

// Grey: integer remainders, signed division and floored remainders, a
// comparison choosing between them and the random generator.
std::vector<uint8_t> greyProgram()
{
    Tev::Test::ProgramWriter p;
    const uint16_t x = p.emit(OpStaticVariable, TypeFloat1, {}, {8});
    const uint16_t width = p.constantFloat({32.0f});
    // x times 32 gives the column plus one half, which the conversion cuts to the column: 7.5
    // becomes 7, its phase 7 mod 3 is 1, and steps is 0.25.
    const uint16_t column = p.emit(OpConvert, TypeInteger1, {p.emit(OpMul, TypeFloat1, {x, width})});
    const uint16_t three = p.constantInt({3});
    const uint16_t phase = p.emit(OpMod, TypeInteger1, {column, three});
    const uint16_t quarter = p.constantFloat({0.25f});
    const uint16_t steps = p.emit(OpMul, TypeFloat1, {p.emit(OpConvert, TypeFloat1, {phase}), quarter});
    // The reference has one random value for the whole image: it depends on the seed and not on
    // the pixel.
    const uint16_t random = p.emit(OpRand, TypeFloat1, {p.constantFloat({1.0f})});
    const uint16_t noise = p.emit(OpMul, TypeFloat1, {random, p.constantFloat({0.1f})});
    const uint16_t y = p.emit(OpStaticVariable, TypeFloat1, {}, {9});
    const uint16_t top = p.emit(OpLess, TypeBoolean, {y, p.constantFloat({0.5f})});
    const uint16_t chosen = p.emit(OpIfElse, TypeFloat1, {top, steps, noise});
    // Operands of mixed sign tell rounding rules apart: -7 / 2 is -3 when truncated but -4 when
    // floored, and the remainder of 9 by -4 is -3 when floored but 1 when truncated.
    const uint16_t a = p.constantInt({-7, 9});
    const uint16_t b = p.constantInt({2, -4});
    const uint16_t quotient = p.emit(OpConvert, TypeFloat2, {p.emit(OpDiv, TypeInteger2, {a, b})});
    const uint16_t remainder = p.emit(OpConvert, TypeFloat2, {p.emit(OpMod, TypeInteger2, {a, b})});
    // The two lanes get different weights, so that one sum shows an error in either: -3 x 0.01 +
    // -2 x 0.02 = -0.07.
    const uint16_t q = p.emit(OpDot, TypeFloat1, {quotient, p.constantFloat({0.01f, 0.02f})});
    const uint16_t r = p.emit(OpDot, TypeFloat1, {remainder, p.constantFloat({0.01f, -0.01f})});
    // Quotients and remainders add up to -0.07 + 0.04 = -0.03. The 0.1 lifts this to 0.07, since a
    // negative sum would be clamped to 0 by the 8-bit target wherever steps is 0.
    const uint16_t offset = p.emit(OpAdd, TypeFloat1, {p.emit(OpAdd, TypeFloat1, {q, r}), p.constantFloat({0.1f})});
    p.emit(OpAdd, TypeFloat1, {chosen, offset});
    return p.bytes();
}

// Position of a pixel's centre in 0..1, as static variables 8 and 9 deliver it: pixel 0 gives
// 0.015625 and pixel 31 gives 0.984375. With a side of 32 these values are exact in a float.
float pixelCentre(unsigned i)
{
    return (float(i) + 0.5f) / float(side);
}

// Repeats colourProgram for one pixel. The default for input equals the value processorGraph gives
// its input; the test that changes the input passes its own.
std::array<float, 4> colourReference(const std::vector<uint8_t>& pixels, unsigned x, unsigned y, float input = 0.25f)
{
    // The doubled position falls on the lower edge of texel 2x + 1, and positions past the image
    // wrap round: x = 20 samples column 41 % 32 = 9.
    const unsigned sx = (2 * x + 1) % side, sy = (2 * y + 1) % side;
    const float mixed[4] = {pixelCentre(x), input, 0.0f, pixelCentre(y)};
    std::array<float, 4> out{};
    // Quantising happens once, after the mix, because the target rounds the finished colour and
    // not the terms.
    for (unsigned c = 0; c < 4; ++c)
        out[c] = quantised8(0.5f * pixels[(size_t(sy) * side + sx) * 4 + c] / 255.0f + 0.5f * mixed[c]);
    return out;
}

// Repeats greyProgram for one pixel. Lanes after the first are fillers that the caller leaves out
// by comparing one channel.
std::array<float, 4> greyReference(unsigned x, unsigned y)
{
    // One step of a linear congruential generator, wrapping modulo 2^32 as unsigned arithmetic
    // does. The upper 24 bits fit a float exactly; for this seed the state is 87628868 and the
    // random value about 0.0204.
    const uint32_t state = kSeed * 1664525u + 1013904223u;
    const float random = float(state >> 8) / 16777216.0f;
    // (-7, 9) / (2, -4) = (-3, -2); floored remainders (1, -3).
    const float offset = (-3 * 0.01f + -2 * 0.02f) + (1 * 0.01f + -3 * -0.01f) + 0.1f;
    // The upper half of the image shows a repeating 0, 0.25, 0.5 staircase, the lower half a flat
    // tenth of the random value.
    const float chosen = pixelCentre(y) < 0.5f ? float(x % 3) * 0.25f : random * 0.1f;
    return {quantised8(chosen + offset), 0, 0, 0};
}

// Builds a graph of one bitmap, one float input and one processor, of kind 41 for colour and 40
// for grey. Both kinds list the bitmap, though greyProgram does not sample it.
AssemblyBuilder processorGraph(bool colour)
{
    AssemblyBuilder b;
    b.inputs.push_back({kInputUid, 0, {floatBits(0.25f)}});
    // Added first because the processor's record refers to the bitmap by the index addNode
    // returns.
    const uint32_t bitmap = b.addNode(bitmapNode(patternPixels(log2Size), log2Size));
    // Bit 22 goes with the seed word in the record below; the graphs here that set no such bit
    // write no seed either.
    const uint32_t header = recordHeader(40 + (colour ? 1 : 0), log2Size, log2Size, 0, 1u << 22);
    // The words must stand in this order: header, image count, that many node indices, the seed,
    // then the program.
    const uint32_t node = b.addNode({word(header), word(1), word(bitmap), word(kSeed),
                                     program(colour ? colourProgram() : greyProgram())});
    b.outputs.push_back({100, 0x01, node});
    return b;
}

// The same binary with its GLSL text broken, so the engine takes the CPU path.
std::string withoutGlsl(std::string binary, unsigned kind)
{
    // The binary is a copy, and the offsets are worked out before the first write to it. If it
    // doesn't parse or has no record of this kind, the result is empty, which callers can test
    // for.
    const ParsedBinary parsed(binary);
    const uint8_t* record = parsed.lastOfKind(kind);
    if (!parsed.ok || !record)
        return {};
    const uint32_t offset = sorbex::read_u32(record + 4);
    // Turns a pointer into the constants into an index into the string. The program record has 32
    // bytes before its text, so this is the '#' of "#version", and overwriting it makes the shader
    // fail to compile.
    const size_t text = size_t(parsed.constants() - parsed.view.start) + offset + 32;
    binary[text] = '!';
    // Byte 12 of the program record. With the key unchanged, a program already built from the
    // intact text could be reused and the CPU path would not run; XOR with a non-zero value is
    // sure to change the byte.
    binary[text - 20] ^= 0x5A; // another cache key too
    return binary;
}

// The parameter is true for the colour processor and false for the grey one.
class ProcessorRender : public ::testing::TestWithParam<bool> {};

// Links once, then renders the binary as it is and again with its shader text broken, so both
// paths start from the same linked bytecode.
TEST_P(ProcessorRender, GpuAndCpuPathsMatchTheReference)
{
    ASSERT_TRUE(LinkerLibrary::instance().missing.empty()) << LinkerLibrary::instance().missing;
    const bool colour = GetParam();
    int result = -1;
    const std::string binary = linkAlone(processorGraph(colour).build(), &result);
    ASSERT_EQ(result, 0);
    const std::vector<uint8_t> pixels = patternPixels(log2Size);
    auto reference = [&](unsigned x, unsigned y) {
        return colour ? colourReference(pixels, x, y) : greyReference(x, y);
    };
    const unsigned channels = colour ? 4 : 1;
    const std::vector<float> gpu = renderBinary(binary, side);
    ASSERT_EQ(gpu.size(), size_t(side) * side * 4);
    // One 8-bit step is allowed for rounding a value near the middle of two steps either way, plus
    // a little for float error.
    EXPECT_LE(worstDifference(gpu, side, channels, reference), 1.0f / 255.0f + 1e-5f);

    const std::string broken = withoutGlsl(binary, colour ? 41 : 40);
    ASSERT_FALSE(broken.empty());
    const std::vector<float> cpu = renderBinary(broken, side);
    ASSERT_EQ(cpu.size(), gpu.size());
    EXPECT_LE(worstDifference(cpu, side, channels, reference), 1.0f / 255.0f + 1e-5f);
    // Being near the reference is not enough: one path could lie a step above it and the other a
    // step below, two steps apart. This comparison holds them to one step of each other.
    EXPECT_LE(worstDifference(cpu, side, channels,
                              [&](unsigned x, unsigned y) {
                                  // Rendered images have four floats per pixel even for a grey
                                  // output, hence the factor of 4; the channel count limits what
                                  // is compared.
                                  const float* p = &gpu[(size_t(y) * side + x) * 4];
                                  return std::array<float, 4>{p[0], p[1], p[2], p[3]};
                              }),
              1.0f / 255.0f + 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(ColourAndGrey, ProcessorRender, ::testing::Values(true, false));

// Pins the byte layout that the linker writes for a colour processor: the node record in the code,
// and the program record it points to in the constants.
TEST(ProcessorRecord, ProgramRecordCarriesTextUniformsAndFallback)
{
    int result = -1;
    const std::string binary = linkAlone(processorGraph(true).build(), &result);
    ASSERT_EQ(result, 0);
    const ParsedBinary parsed(binary);
    ASSERT_TRUE(parsed.ok);
    const uint8_t* record = parsed.lastOfKind(41);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record[2] & 0x03, 0x03); // an input list and a seed function
    EXPECT_EQ(sorbex::read_u32(record + 8), 1u);
    const uint8_t* programRecord = parsed.constants() + sorbex::read_u32(record + 4);
    EXPECT_EQ(sorbex::read_u32(programRecord), 0u); // no random numbers: no seed uniform
    // This word and the next are both 1, and the program reads one input value and samples one
    // image.
    EXPECT_EQ(sorbex::read_u32(programRecord + 4), 1u);
    EXPECT_EQ(sorbex::read_u32(programRecord + 8), 1u);
    const uint32_t length = sorbex::read_u32(programRecord + 28);
    const std::string text(reinterpret_cast<const char*>(programRecord + 32), length);
    // Searching backwards from position 0 can match at the start alone, so this tests that the
    // text begins with the version line.
    EXPECT_EQ(text.rfind("#version 330", 0), 0u);
    EXPECT_NE(text.find("uniform uint u0000;"), std::string::npos);
    EXPECT_NE(text.find("uniform sampler2D s0000;"), std::string::npos);
    // Skips the length word, the text and at least one more byte, rounded up to a multiple of
    // four. A length of 5 gives 12, so the tail starts at byte 40; a length of 8 gives 16, a whole
    // extra word after the text.
    const uint8_t* tail = programRecord + 28 + ((length + 8) & ~3u);
    // The input's value slot (the first after the engine's 16) as unsigned words.
    EXPECT_EQ(sorbex::read_u32(tail), 0x2010000u | 16u);
    EXPECT_EQ(sorbex::read_u32(tail + 4), 4u);
    // An offset into the code section, not the constants, and so it is checked against the code's
    // size.
    const uint32_t fallback = sorbex::read_u32(tail + 8);
    EXPECT_LT(fallback, parsed.view.code.code_size);
}

// "$time" is read as static variable 0 and "$normalformat" by its engine
// identifier; both draw the graph's own input of that value, and read zero
// in a graph that lists neither.
std::vector<uint8_t> engineValuesProgram()
{
    Tev::Test::ProgramWriter p;
    const uint16_t pos = p.emit(OpStaticVariable, TypeFloat2, {}, {8});
    const uint16_t time = p.emit(OpStaticVariable, TypeFloat1, {}, {0});
    // The identifier is declared as an integer and converted before use: a listed value of 1 gives
    // 1.0, then 0.5 in the green lane.
    const uint16_t format = p.emit(OpConvert, TypeFloat1, {p.input(0x80000001u, TypeInteger1)});
    const uint16_t green = p.emit(OpMul, TypeFloat1, {format, p.constantFloat({0.5f})});
    p.emit(OpFloat4FromScalars, TypeFloat4, {pos, green, time, p.constantFloat({1.0f})});
    return p.bytes();
}

// The parameter tells whether the graph lists the two engine values among its inputs.
class EngineValueRender : public ::testing::TestWithParam<bool> {};

TEST_P(EngineValueRender, BothPathsDrawTheGraphsValues)
{
    const bool listed = GetParam();
    AssemblyBuilder b;
    if (listed) {
        b.inputs.push_back({0x80000000u, 0, {floatBits(0.75f)}});
        // Type 4 is an integer input, so its default is the plain number 1 and not a float's bits
        // as in the line above.
        b.inputs.push_back({0x80000001u, 4, {1}});
    }
    // A record with no images and no seed: the count is 0, bit 22 is clear, and the program
    // follows directly.
    const uint32_t node = b.addNode({word(recordHeader(41, log2Size, log2Size)), word(0), program(engineValuesProgram())});
    b.outputs.push_back({100, 0x01, node});
    int result = -1;
    const std::string binary = linkAlone(b.build(), &result);
    ASSERT_EQ(result, 0);
    auto reference = [listed](unsigned x, unsigned) {
        // Only the red lane varies, and by column, so y has no name. The unrounded 0.5 and 0.75
        // lie within half a step of their 8-bit values, which the tolerance covers.
        return std::array<float, 4>{quantised8(pixelCentre(x)), listed ? 0.5f : 0.0f, listed ? 0.75f : 0.0f, 1.0f};
    };
    const std::vector<float> gpu = renderBinary(binary, side);
    EXPECT_LE(worstDifference(gpu, side, 4, reference), 1.0f / 255.0f + 1e-5f);
    const std::vector<float> cpu = renderBinary(withoutGlsl(binary, 41), side);
    EXPECT_LE(worstDifference(cpu, side, 4, reference), 1.0f / 255.0f + 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(ListedAndNot, EngineValueRender, ::testing::Values(true, false));

// The program reads static variable 0 as a float while the graph lists that value as an integer
// (type 4). Linking must fail rather than reinterpret the bits.
TEST(ProcessorRecord, EngineValuesOfAnotherKindAreRefused)
{
    AssemblyBuilder b;
    b.inputs.push_back({0x80000000u, 4, {0}});
    const uint32_t node = b.addNode({word(recordHeader(41, log2Size, log2Size)), word(0), program(engineValuesProgram())});
    b.outputs.push_back({100, 0x01, node});
    int result = -1;
    linkAlone(b.build(), &result);
    EXPECT_EQ(result, SORBEX_LINKER_BAD_ASSEMBLY);
}

} // namespace

namespace {

// Every kind of instruction the generator writes, folded into four float
// lanes: the GPU draw and the CPU fall-back must agree on a float target.
std::vector<uint8_t> everyOpcodeProgram()
{
    Tev::Test::ProgramWriter p;
    auto f = [&p](float v) { return p.constantFloat({v}); };
    // Shorthand for instructions that take registers alone; those with immediates call p.emit
    // directly.
    auto op = [&p](unsigned opcode, unsigned type, std::initializer_list<uint16_t> args) {
        return p.emit(opcode, type, args);
    };
    std::vector<uint16_t> terms;
    // Scales a scalar and queues it for the sum at the end, so that a wrong result in any queued
    // instruction can show in the image. The weights bring large and small results to comparable
    // sizes.
    auto term = [&](uint16_t value, float weight) { terms.push_back(op(OpMul, TypeFloat1, {value, f(weight)})); };
    const uint16_t pos = p.emit(OpStaticVariable, TypeFloat2, {}, {8});
    // A swizzle's immediate holds two bits per result lane, lowest lane first: 0 picks x and 1
    // picks y.
    const uint16_t x = p.emit(OpSwizzle, TypeFloat1, {pos}, {0});
    const uint16_t y = p.emit(OpSwizzle, TypeFloat1, {pos}, {1});
    for (uint16_t slot : {1, 2, 3, 4}) // the node's size and its log2
        term(p.emit(OpStaticVariable, TypeFloat1, {}, {slot}), 0.01f);
    term(op(OpFloor, TypeFloat1, {op(OpMul, TypeFloat1, {x, f(7.3f)})}), 0.1f);
    term(op(OpCeil, TypeFloat1, {op(OpMul, TypeFloat1, {y, f(5.1f)})}), 0.1f);
    term(op(OpAbs, TypeFloat1, {op(OpSub, TypeFloat1, {x, f(0.5f)})}), 1.0f);
    term(op(OpNeg, TypeFloat1, {y}), 0.5f);
    term(op(OpSqrt, TypeFloat1, {x}), 0.5f);
    term(op(OpLog, TypeFloat1, {op(OpAdd, TypeFloat1, {x, f(0.1f)})}), 0.2f);
    term(op(OpExp, TypeFloat1, {y}), 0.2f);
    term(op(OpPow2, TypeFloat1, {x}), 0.2f);
    term(op(OpTan, TypeFloat1, {op(OpMul, TypeFloat1, {y, f(0.5f)})}), 0.5f);
    term(op(OpLog2, TypeFloat1, {op(OpAdd, TypeFloat1, {x, f(1.0f)})}), 0.5f);
    term(op(OpMin, TypeFloat1, {x, y}), 0.3f);
    term(op(OpMax, TypeFloat1, {x, y}), 0.3f);
    term(op(OpMod, TypeFloat1, {op(OpMul, TypeFloat1, {x, f(3.0f)}), f(0.7f)}), 0.5f);
    // Pixel centres miss 0.5 by at least 1/64, so the divisor is not zero and the quotient stays
    // within 63; the weight brings that down to about 0.32.
    term(op(OpDiv, TypeFloat1, {x, op(OpSub, TypeFloat1, {y, f(0.5f)})}), 0.005f);
    // Division by zero may give an unspecified result in GLSL 3.30, so both paths need one defined
    // answer here.
    term(op(OpDiv, TypeFloat1, {x, f(0.0f)}), 1.0f);
    const uint16_t centred = op(OpSub, TypeFloat2, {pos, p.constantFloat({0.5f, 0.5f})});
    // No pixel centre lies at (0.5, 0.5), so the angle of a zero vector is not asked for.
    term(op(OpAtan2, TypeFloat1, {centred}), 0.1f);
    const uint16_t polar = op(OpCartesian, TypeFloat2, {x, op(OpMul, TypeFloat1, {y, f(6.0f)})});
    term(op(OpDot, TypeFloat1, {polar, p.constantFloat({0.5f, -0.5f})}), 1.0f);
    const uint16_t a3 = op(OpConcat, TypeFloat3, {pos, f(1.0f)});
    const uint16_t b3 = op(OpConcat, TypeFloat3, {op(OpConcat, TypeFloat2, {y, f(0.5f)}), x});
    // The dot product with ones adds the three lanes of the cross product into one scalar term.
    term(op(OpDot, TypeFloat1, {op(OpCross, TypeFloat3, {a3, b3}), p.constantFloat({1.0f, 1.0f, 1.0f})}), 0.5f);
    // A Float2 stored at variable 3 takes 3 and 4, so reading a scalar from 4 has to give y.
    p.emit(OpStoreVariable, TypeFloat2, {pos}, {3});
    term(p.emit(OpReadVariable, TypeFloat1, {}, {4}), 1.0f);
    // Unsigned integers.
    const uint16_t u = op(OpConvert, TypeInteger1, {op(OpMul, TypeFloat1, {x, f(100.0f)})});
    const uint16_t seven = p.constantInt({7});
    term(op(OpConvert, TypeFloat1, {op(OpDiv, TypeInteger1, {u, seven})}), 0.05f);
    const uint16_t remainder = op(OpMod, TypeInteger1, {u, seven});
    term(op(OpConvert, TypeFloat1, {remainder}), 0.1f);
    // Negating an unsigned number wraps to just under 2^32; the tiny weight turns that into about
    // 0.43.
    term(op(OpConvert, TypeFloat1, {op(OpNeg, TypeInteger1, {u})}), 1e-10f);
    term(op(OpConvert, TypeFloat1, {op(OpMin, TypeInteger1, {u, p.constantInt({40})})}), 0.01f);
    term(op(OpConvert, TypeFloat1, {op(OpMax, TypeInteger1, {u, p.constantInt({40})})}), 0.01f);
    // Integer division by zero is undefined in GLSL and in C++, so each path has to treat a zero
    // divisor itself.
    term(op(OpConvert, TypeFloat1, {op(OpDiv, TypeInteger1, {u, p.constantInt({0})})}), 1.0f);
    // Signed integers.
    const uint16_t s = op(OpConvert, TypeInteger2, {op(OpSub, TypeFloat2, {op(OpMul, TypeFloat2, {pos, f(100.0f)}),
                                                                            f(50.0f)})});
    // s runs from -48 to 48 in each lane, so with divisors 3 and -3 division and remainder meet
    // all four combinations of signs.
    const uint16_t three = p.constantInt({3, -3});
    const uint16_t weights = p.constantFloat({0.01f, -0.02f});
    for (unsigned opcode : {OpAbs, OpNeg})
        term(op(OpDot, TypeFloat1, {op(OpConvert, TypeFloat2, {op(opcode, TypeInteger2, {s})}), weights}), 1.0f);
    for (unsigned opcode : {OpDiv, OpMod, OpMin, OpMax, OpAdd, OpMul})
        term(op(OpDot, TypeFloat1, {op(OpConvert, TypeFloat2, {op(opcode, TypeInteger2, {s, three})}), weights}),
             1.0f);
    // Comparisons, logic and choices.
    const uint16_t isThree = op(OpEq, TypeBoolean, {remainder, p.constantInt({3})});
    const uint16_t notTwo = op(OpNotEq, TypeBoolean, {remainder, p.constantInt({2})});
    const uint16_t above = op(OpGt, TypeBoolean, {x, y});
    const uint16_t atLeast = op(OpGtEq, TypeBoolean, {s, p.constantInt({0, 0})});
    const uint16_t atMost = op(OpLessEq, TypeBoolean, {y, f(0.25f)});
    const uint16_t both = op(OpAnd, TypeBoolean, {isThree, above});
    const uint16_t either = op(OpOr, TypeBoolean, {notTwo, atMost});
    term(op(OpIfElse, TypeFloat1, {both, f(0.3f), f(0.7f)}), 1.0f);
    term(op(OpIfElse, TypeFloat1, {op(OpNot, TypeBoolean, {either}), f(0.2f), f(0.4f)}), 1.0f);
    term(op(OpConvert, TypeFloat1, {atLeast}), 0.25f);
    term(op(OpSequence, TypeFloat1, {x, y}), 0.5f);
    // Image samples, bilinear and grey.
    const uint16_t lum = p.emit(OpSampleLum, TypeFloat1, {op(OpMul, TypeFloat2, {pos, p.constantFloat({1.5f, 0.7f})})},
                                {0});
    term(lum, 1.0f);
    // As a Float2 swizzle the immediate 1 reads lane 1 and then lane 0, giving (y, x) and sampling
    // the image transposed.
    const uint16_t swapped = p.emit(OpSwizzle, TypeFloat2, {pos}, {1});
    const uint16_t texel = p.emit(OpSampleCol, TypeFloat4, {swapped}, {0});
    // The packed selectors 3, 2, 1, 0 reverse the texel's lanes.
    const uint16_t reversed = p.emit(OpSwizzle, TypeFloat4, {texel}, {3 | 2 << 2 | 1 << 4 | 0 << 6});
    const uint16_t rand = p.emit(OpRand, TypeFloat1, {f(0.5f)});
    // Four lanes: the terms spread round robin, then the texel and a random value.
    uint16_t lanes[4] = {f(0.0f), f(0.0f), f(0.0f), f(0.0f)};
    // Term i goes to lane i % 4. A term inserted in the middle moves later ones to other lanes,
    // which is harmless because the two paths are compared with each other and not with fixed
    // values.
    for (size_t i = 0; i < terms.size(); ++i)
        lanes[i % 4] = op(OpAdd, TypeFloat1, {lanes[i % 4], terms[i]});
    const uint16_t sum = p.emit(OpFloat4FromScalars, TypeFloat4, {lanes[0], lanes[1], lanes[2], lanes[3]});
    const uint16_t withTexel = op(OpLerp, TypeFloat4, {sum, reversed, f(0.25f)});
    // The one-lane random value is added to all four lanes and ends the program, so this sum is
    // the pixel.
    op(OpAdd, TypeFloat4, {withTexel, rand});
    return p.bytes();
}

TEST(ProcessorRender, EveryInstructionAgreesOnGpuAndCpu)
{
    AssemblyBuilder b;
    const uint32_t bitmap = b.addNode(bitmapNode(patternPixels(log2Size), log2Size));
    const uint32_t node = b.addNode({word(recordHeader(41, log2Size, log2Size, 3, 1u << 22)), word(1), word(bitmap),
                                     word(99), program(everyOpcodeProgram())});
    // The float target keeps sums outside 0..1 and small differences, which eight bits would clamp
    // or round away.
    b.outputs.push_back({100, 64u << 4 | 1u, node}); // RGBA float
    int result = -1;
    const std::string binary = linkAlone(b.build(), &result);
    ASSERT_EQ(result, 0);
    const std::vector<float> gpu = renderBinary(binary, side);
    const std::vector<float> cpu = renderBinary(withoutGlsl(binary, 41), side);
    ASSERT_EQ(gpu.size(), size_t(side) * side * 4);
    ASSERT_EQ(cpu.size(), gpu.size());
    float worst = 0.0f, largest = 0.0f;
    for (size_t i = 0; i < gpu.size(); ++i) {
        worst = std::max(worst, std::fabs(gpu[i] - cpu[i]));
        largest = std::max(largest, std::fabs(cpu[i]));
    }
    EXPECT_LE(worst, 1e-3f);
    // Two black images would agree perfectly, so at least one value must be clearly non-zero.
    EXPECT_GT(largest, 0.5f) << "the lanes carry values";
}

} // namespace

namespace {

// A value processor keeps its own result type: its words are the output's.
TEST(ProcessorRender, ValueProcessorFillsItsNumericOutput)
{
    Tev::Test::ProgramWriter p;
    const uint16_t v = p.input(kInputUid, TypeFloat1);
    const uint16_t doubled = p.emit(OpMul, TypeFloat1, {v, p.constantFloat({2.0f})});
    const uint16_t shifted = p.emit(OpAdd, TypeFloat1, {v, p.constantFloat({1.0f})});
    p.emit(OpConcat, TypeFloat2, {doubled, shifted});
    AssemblyBuilder b;
    b.inputs.push_back({kInputUid, 0, {floatBits(0.25f)}});
    // The upper half of the second word gives the number of floats in the result, here 2. Without
    // it, kind 40 at size 1 x 1 would be a grey pixel processor.
    const uint32_t node = b.addNode({word(recordHeader(40, 0, 0)), word(2u << 16), program(p.bytes())});
    b.outputs.push_back({100, 0x20001u, node});
    int result = -1;
    const std::string binary = linkAlone(b.build(), &result);
    ASSERT_EQ(result, 0);

    HandleOnDevice device;
    ASSERT_TRUE(device.open(binary));
    Tev::Test::EngineLibrary& engine = device.engine;
    engine_handle* const handle = device.handle;
    // No output is named, and the graph's one output is still computed. The push queues the work,
    // Start runs it, and the result is read after that.
    EXPECT_EQ(engine.sorbexHandlePushOutputs(handle, 0, nullptr, 0, nullptr), 0u);
    EXPECT_EQ(engine.sorbexHandleStart(handle, 0), 0u);
    // The array starts at -1, so a call that wrote nothing can't pass for a result.
    float values[4] = {-1, -1, -1, -1};
    EXPECT_EQ(engine.sorbexHandleGetOutputs(handle, 0x10, 0, 1, values), 0u); // numeric
    // Exact comparison holds because 0.25 x 2 and 0.25 + 1 have no rounding error in binary.
    EXPECT_EQ(values[0], 0.5f);
    EXPECT_EQ(values[1], 1.25f);
}

// A value processor that stores its result into a node value slot and one
// that reads the slot: the slots follow the input values in the value area,
// and the writer is computed before its reader, which the record does not
// name. Each writes its own output (the engine takes a processor with no
// numeric output for a pixel processor).
TEST(ProcessorRender, NodeValueSlotsReachTheirReader)
{
    Tev::Test::ProgramWriter writer;
    const uint16_t v = writer.input(kInputUid, TypeFloat1);
    // A Float2 stored at slot 0 fills slots 0 and 1, which the reader fetches one by one: the
    // input's value and 3.0.
    writer.emit(OpStoreSlot, TypeFloat2, {writer.emit(OpConcat, TypeFloat2, {v, writer.constantFloat({3.0f})})},
                {0});
    Tev::Test::ProgramWriter reader;
    const uint16_t first = reader.emit(OpReadSlot, TypeFloat1, {}, {0});
    const uint16_t second = reader.emit(OpReadSlot, TypeFloat1, {}, {1});
    reader.emit(OpAdd, TypeFloat1, {first, second});
    AssemblyBuilder b;
    b.inputs.push_back({kInputUid, 0, {floatBits(0.25f)}});
    // The reader is added before the writer on purpose: in node order it would run first, so the
    // right order has to come from the slots the programs use.
    const uint32_t read = b.addNode({word(recordHeader(40, 0, 0)), word(1u << 16), program(reader.bytes())});
    const uint32_t written = b.addNode({word(recordHeader(40, 0, 0)), word(2u << 16), program(writer.bytes())});
    b.outputs.push_back({100, 0x20000u, read});
    b.outputs.push_back({101, 0x20001u, written});
    int result = -1;
    const std::string binary = linkAlone(b.build(), &result);
    ASSERT_EQ(result, 0);

    HandleOnDevice device;
    ASSERT_TRUE(device.open(binary));
    Tev::Test::EngineLibrary& engine = device.engine;
    engine_handle* const handle = device.handle;
    // Only the reader's output is asked for: the writer comes with it.
    const uint32_t wanted = 0;
    EXPECT_EQ(engine.sorbexHandlePushOutputs(handle, 0, &wanted, 1, nullptr), 0u);
    EXPECT_EQ(engine.sorbexHandleStart(handle, 0), 0u);
    float value = -1;
    EXPECT_EQ(engine.sorbexHandleGetOutputs(handle, 0x10, 0, 1, &value), 0u);
    // 0.25 from the input plus the stored 3.0.
    EXPECT_EQ(value, 3.25f);
    const float changed = 0.5f;
    EXPECT_EQ(engine.sorbexHandlePushSetInput(handle, 0, 0, 0, &changed, nullptr), 0u);
    // Each Start follows a push of its own, so the output is asked for again after the input
    // changes.
    EXPECT_EQ(engine.sorbexHandlePushOutputs(handle, 0, &wanted, 1, nullptr), 0u);
    EXPECT_EQ(engine.sorbexHandleStart(handle, 0), 0u);
    EXPECT_EQ(engine.sorbexHandleGetOutputs(handle, 0x10, 0, 1, &value), 0u);
    EXPECT_EQ(value, 3.5f) << "a changed input reaches the reader through the writer";
    // The writer's own output is the value it stores.
    const uint32_t writerOutput = 1;
    EXPECT_EQ(engine.sorbexHandlePushOutputs(handle, 0, &writerOutput, 1, nullptr), 0u);
    EXPECT_EQ(engine.sorbexHandleStart(handle, 0), 0u);
    float stored[2] = {-1, -1};
    EXPECT_EQ(engine.sorbexHandleGetOutputs(handle, 0x10, 1, 1, stored), 0u);
    // The input is still 0.5 from the change above, so the writer shows the new value and not the
    // default.
    EXPECT_EQ(stored[0], 0.5f);
    EXPECT_EQ(stored[1], 3.0f);
}

} // namespace

namespace {

// A writer with no output of its own, as the cooker leaves a value processor
// whose value an output's identity processor reads: its record alone must
// make it a value processor, or it is drawn as a pixel processor, never
// stores its slot, and the reader gives 0.
TEST(ProcessorRender, NodeValueSlotWriterWithoutOutput)
{
    Tev::Test::ProgramWriter writer;
    writer.emit(OpStoreSlot, TypeFloat1, {writer.constantFloat({0.5f})}, {0});
    Tev::Test::ProgramWriter reader;
    reader.emit(OpReadSlot, TypeFloat1, {}, {0});
    AssemblyBuilder b;
    const uint32_t written = b.addNode({word(recordHeader(40, 0, 0)), word(1u << 16), program(writer.bytes())});
    const uint32_t read = b.addNode({word(recordHeader(40, 0, 0)), word(1u << 16), program(reader.bytes())});
    // Here the writer already comes first, so a failure points to how the writer is classified and
    // not to the order of the nodes.
    EXPECT_LT(written, read);
    b.outputs.push_back({100, 0x20000u, read});
    int result = -1;
    const std::string binary = linkAlone(b.build(), &result);
    ASSERT_EQ(result, 0);

    HandleOnDevice device;
    ASSERT_TRUE(device.open(binary));
    Tev::Test::EngineLibrary& engine = device.engine;
    engine_handle* const handle = device.handle;
    EXPECT_EQ(engine.sorbexHandlePushOutputs(handle, 0, nullptr, 0, nullptr), 0u);
    EXPECT_EQ(engine.sorbexHandleStart(handle, 0), 0u);
    float value = -1;
    EXPECT_EQ(engine.sorbexHandleGetOutputs(handle, 0x10, 0, 1, &value), 0u);
    EXPECT_EQ(value, 0.5f);
}

} // namespace

namespace {

// The input's value reaches the draw through its uniform: a new value
// renders the node again with it.
TEST(ProcessorRender, ChangedInputRendersAgainWithItsValue)
{
    int result = -1;
    const std::string binary = linkAlone(processorGraph(true).build(), &result);
    ASSERT_EQ(result, 0);
    HandleOnDevice device;
    ASSERT_TRUE(device.open(binary));
    Tev::Test::EngineLibrary& engine = device.engine;
    engine_handle* const handle = device.handle;
    const std::vector<uint8_t> pixels = patternPixels(log2Size);
    // One handle serves both rounds. The first leaves the input alone and so checks the default in
    // the binary; the second sets it to 0.75.
    for (float value : {0.25f, 0.75f}) {
        if (value != 0.25f) {
            EXPECT_EQ(engine.sorbexHandlePushSetInput(handle, 0, 0, 0, &value, nullptr), 0u);
        }
        EXPECT_EQ(engine.sorbexHandlePushOutputs(handle, 0, nullptr, 0, nullptr), 0u);
        EXPECT_EQ(engine.sorbexHandleStart(handle, 0), 0u);
        uint32_t name = 0;
        EXPECT_EQ(engine.sorbexHandleGetOutputs(handle, 0, 0, 1, &name), 0u);
        // Without the numeric flag the call returns a texture name, and 0 names no texture, so the
        // test stops before reading pixels from it.
        ASSERT_NE(name, 0u);
        const std::vector<float> got = Tev::Test::takeRgbaFloat(name, size_t(side) * side);
        // Going from 0.25 to 0.75 moves the green lane by 0.25, about 64 steps of 8 bits, so an
        // image kept from the first round would fail by far.
        EXPECT_LE(worstDifference(got, side, 4,
                                  [&](unsigned x, unsigned y) { return colourReference(pixels, x, y, value); }),
                  1.0f / 255.0f + 1e-5f)
            << "input " << value;
    }
}

} // namespace
