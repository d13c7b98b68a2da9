/*
 * Runs whole programs through validation and the interpreter against a small in-memory host.
 * TestHost plays both roles the code under test asks for, the limits used by validateProgram and
 * the environment used by runProgram, so both see the same areas. Programs come from ProgramWriter
 * or literal bytes, and run() validates first, sizes the register file from the resulting info and
 * returns the program's result. The tests then compare that result, and the host state left behind
 * by stores, samples and random draws, with values computed in plain C++.
 */
#include "ProgramWriter.h"

#include "bytecode/Interpreter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace Tev::Bytecode;
using Tev::Test::ProgramWriter;

namespace {

// A host with 16 static words, 64 value slots, 8 variables and one input.
class TestHost : public Environment, public ProgramLimits {
public:
    uint32_t statics[16] = {};
    uint32_t slots[64] = {};
    uint32_t variables[8] = {};
    float input[4] = {};
    uint32_t seed = 1;
    unsigned samples = 0;

    void setStatic(unsigned i, float f) { std::memcpy(&statics[i], &f, 4); }
    float slotFloat(unsigned i) const
    {
        float f;
        std::memcpy(&f, &slots[i], 4);
        return f;
    }

    unsigned staticSlots() const override { return 16; }
    unsigned valueSlots() const override { return 64; }
    unsigned variableSlots() const override { return 8; }
    bool hasInput(uint32_t id) const override { return id == 1234; }

    // The caller sets v.type beforehand, since it decides how many words are copied. Components
    // past the end of the area read as 0: two components at 15 of 16 give the last word and a 0.
    void read(const uint32_t* area, unsigned size, unsigned first, Value& v)
    {
        for (unsigned i = 0; i < componentCount(v.type); ++i)
            v.bits[i] = first + i < size ? area[first + i] : 0;
    }
    // Components past the end are dropped and the ones before it are still written, so a store can
    // never leave the array.
    void write(uint32_t* area, unsigned size, unsigned first, const Value& v)
    {
        for (unsigned i = 0; i < componentCount(v.type); ++i)
            if (first + i < size)
                area[first + i] = v.bits[i];
    }
    void readStatic(unsigned index, Value& v) override { read(statics, 16, index, v); }
    void readInput(uint32_t id, Value& v) override
    {
        for (unsigned i = 0; i < componentCount(v.type); ++i)
            v.setFloat(i, id == 1234 ? input[i] : 0.0f);
    }
    void readSlot(unsigned s, Value& v) override { read(slots, 64, s, v); }
    void writeSlot(unsigned s, const Value& v) override { write(slots, 64, s, v); }
    void readVariable(unsigned s, Value& v) override { read(variables, 8, s, v); }
    void writeVariable(unsigned s, const Value& v) override { write(variables, 8, s, v); }
    float random(float maximum) override
    {
        // The state wraps modulo 2^32 and stays in the host, so draws continue across programs run
        // on the same host.
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly, so the fraction lies in [0, 1) before it is
        // scaled by maximum.
        return float(seed >> 8) * (1.0f / 16777216.0f) * maximum;
    }
    // Every lane gets the sum of the first two position components, so a test can predict the
    // value without a texture. The counter shows how often the program sampled.
    void sample(const Instruction&, const Value& position, Value& v) override
    {
        ++samples;
        for (unsigned i = 0; i < componentCount(v.type); ++i)
            v.setFloat(i, position.asFloat(0) + position.asFloat(1));
    }
};

Value run(const std::vector<uint8_t>& bytes, TestHost& host)
{
    ProgramInfo info;
    // EXPECT is used because ASSERT returns from the function without a value and so compiles only
    // in void functions.
    EXPECT_EQ(validateProgram(bytes.data(), bytes.size(), host, info), Status::Ok);
    // One register per instruction, because each instruction writes the register of its own index.
    std::vector<Value> registers(info.instructionCount);
    Value result;
    // The result is the value of the last instruction; a store at the end yields the value it
    // stored.
    EXPECT_EQ(runProgram(bytes.data(), bytes.size(), host, registers.data(), registers.size(), result), Status::Ok);
    return result;
}

} // namespace

TEST(Interpreter, RunsTheCookersTimesTwoRecord)
{
    const std::vector<uint8_t> bytes = {0x03, 0x00, 0x01, 0x05, 0x00, 0x00, 0x00, 0x09, 0x00,
                                        0x00, 0x00, 0x40, 0x14, 0x09, 0x00, 0x00, 0x01, 0x00};
    TestHost host;
    host.setStatic(0, 1.25f);
    const Value r = run(bytes, host);
    EXPECT_EQ(r.type, TypeFloat1);
    EXPECT_FLOAT_EQ(r.asFloat(0), 2.5f);
}

// One program that touches every opcode family; the expectation is computed
// here with plain arithmetic, independently of the interpreter.
TEST(Interpreter, EveryOpcodeFamilyMatchesAReference)
{
    TestHost host;
    host.setStatic(1, 256.0f); // width
    host.setStatic(2, 128.0f); // height
    host.setStatic(3, 8.0f);   // log2 width
    host.setStatic(4, 7.0f);   // log2 height
    host.input[0] = 0.75f;
    host.input[1] = -2.0f;
    host.slots[40] = 9;
    ProgramWriter w;
    const uint16_t sizeLog2 = w.emit(OpStaticVariable, TypeFloat2, {}, {3});          // (8, 7)
    // Two bits select each component, the lowest pair for the first: 1 means component 1, then
    // component 0.
    const uint16_t swapped = w.emit(OpSwizzle, TypeFloat2, {sizeLog2}, {1});           // (7, 8)
    const uint16_t diff = w.emit(OpSub, TypeFloat2, {swapped, sizeLog2});              // (-1, 1)
    const uint16_t zero2 = w.constantFloat({0, 0});
    const uint16_t clipped = w.emit(OpMin, TypeFloat2, {diff, zero2});                 // (-1, 0)
    const uint16_t ratio = w.emit(OpPow2, TypeFloat2, {clipped});                      // (0.5, 1)
    const uint16_t in = w.input(1234, TypeFloat2);                                     // (0.75, -2)
    const uint16_t absIn = w.emit(OpAbs, TypeFloat2, {in});                            // (0.75, 2)
    const uint16_t prod = w.emit(OpMul, TypeFloat2, {ratio, absIn});                   // (0.375, 2)
    const uint16_t dot = w.emit(OpDot, TypeFloat1, {prod, ratio});                     // 0.1875 + 2
    const uint16_t slotInt = w.emit(OpReadSlot, TypeInteger1, {}, {40});               // 9
    const uint16_t three = w.constantInt({3});
    const uint16_t modulo = w.emit(OpMod, TypeInteger1, {slotInt, three});             // 0
    const uint16_t asFloat = w.emit(OpConvert, TypeFloat1, {slotInt});                 // 9.0
    // Compares the remainder 0 with 3, not with zero, so the result is false and the OpNot below
    // makes it true.
    const uint16_t isZero = w.emit(OpEq, TypeBoolean, {modulo, three});                // 0 == 3: false
    const uint16_t notZero = w.emit(OpNot, TypeBoolean, {isZero});                     // true
    const uint16_t gt = w.emit(OpGt, TypeBoolean, {asFloat, dot});                     // 9 > 2.1875
    const uint16_t both = w.emit(OpAnd, TypeBoolean, {notZero, gt});                  // true
    const uint16_t sq = w.emit(OpSqrt, TypeFloat1, {asFloat});                         // 3
    const uint16_t lg = w.emit(OpLog2, TypeFloat1, {asFloat});                         // log2 9
    // The condition is true, so the second argument wins: 3 and not log2 9, about 3.17.
    const uint16_t pick = w.emit(OpIfElse, TypeFloat1, {both, sq, lg});                // 3
    // The store takes a register as well, although its number is not kept here. It must come
    // before the read below, which gets the 3 back from the host.
    w.emit(OpStoreVariable, TypeFloat1, {pick}, {2});
    const uint16_t var = w.emit(OpReadVariable, TypeFloat1, {}, {2});                  // 3
    const uint16_t half = w.constantFloat({0.5f});
    const uint16_t mixed = w.emit(OpLerp, TypeFloat1, {dot, var, half});               // (2.1875+3)/2
    // The one argument holds x first and y second, the reverse of std::atan2's parameter order.
    // The angle is about -1.212.
    const uint16_t angle = w.emit(OpAtan2, TypeFloat1, {in});                          // atan2(-2, 0.75)
    // The inner emits run, left to right, before the outer one, so their registers are lower than
    // that of the OpAdd which reads them. The sum is about -0.585.
    const uint16_t trig = w.emit(OpAdd, TypeFloat1, {w.emit(OpCos, TypeFloat1, {angle}),
                                                      w.emit(OpSin, TypeFloat1, {angle})});
    // The arguments are radius and angle: 3 at -1.212 gives about (1.053, -2.809).
    const uint16_t polar = w.emit(OpCartesian, TypeFloat2, {var, angle});
    const uint16_t vec3 = w.emit(OpConcat, TypeFloat3, {polar, mixed});
    const uint16_t neg = w.emit(OpNeg, TypeFloat3, {vec3});
    const uint16_t crossed = w.emit(OpCross, TypeFloat3, {vec3, neg});                 // zero vector
    // floor(2.59375) + ceil(-0.585) = 2 + 0 = 2.
    const uint16_t floorCeil = w.emit(OpAdd, TypeFloat1, {w.emit(OpFloor, TypeFloat1, {mixed}),
                                                           w.emit(OpCeil, TypeFloat1, {trig})});
    const uint16_t expLog = w.emit(OpLog, TypeFloat1, {w.emit(OpExp, TypeFloat1, {half})}); // 0.5
    const uint16_t tangent = w.emit(OpTan, TypeFloat1, {half});
    const uint16_t divided = w.emit(OpDiv, TypeFloat1, {tangent, expLog});
    const uint16_t maxed = w.emit(OpMax, TypeFloat1, {divided, floorCeil});
    // A sequence yields its last argument, here max(1.093, 2) = 2. The zero vector in crossed does
    // not reach the result.
    const uint16_t seq = w.emit(OpSequence, TypeFloat1, {crossed, maxed});
    // The conversion rounds down, so (1.053, -2.809) becomes (1, -3).
    const uint16_t asInt = w.emit(OpConvert, TypeInteger2, {polar});
    const uint16_t sampled = w.emit(OpSampleCol, TypeFloat4, {prod}, {1, 2});          // 2.375 x4
    // Each argument supplies its first component: sampled has four lanes but gives a single 2.375.
    // The vector is about (2, 1, 2.375, -0.585).
    w.emit(OpFloat4FromScalars, TypeFloat4, {seq, w.emit(OpConvert, TypeFloat1, {asInt}), sampled, trig});
    // count() - 1 is the register of the vector just emitted; it is evaluated before the store
    // takes its own number. Four components at 20 fill slots 20 to 23.
    w.emit(OpStoreSlot, TypeFloat4, {uint16_t(w.count() - 1)}, {20});

    const Value r = run(w.bytes(), host);

    // Reference.
    const float dotRef = 0.375f * 0.5f + 2.0f * 1.0f;
    const float varRef = std::sqrt(9.0f);
    const float mixedRef = 0.5f * dotRef + 0.5f * varRef;
    const float angleRef = std::atan2(-2.0f, 0.75f);
    const float trigRef = std::cos(angleRef) + std::sin(angleRef);
    const float polarX = varRef * std::cos(angleRef);
    const float floorCeilRef = std::floor(mixedRef) + std::ceil(trigRef);
    const float dividedRef = std::tan(0.5f) / std::log(std::exp(0.5f));
    const float seqRef = std::max(dividedRef, floorCeilRef);
    // Follows the first lane of the integer round trip: 1.053 is floored to 1 and converted back
    // to 1.0.
    const float asIntRef = float(int(std::floor(polarX)));

    ASSERT_EQ(r.type, TypeFloat4);
    EXPECT_FLOAT_EQ(r.asFloat(0), seqRef);
    EXPECT_FLOAT_EQ(r.asFloat(1), asIntRef);
    EXPECT_FLOAT_EQ(r.asFloat(2), 0.375f + 2.0f);
    EXPECT_FLOAT_EQ(r.asFloat(3), trigRef);
    EXPECT_EQ(host.samples, 1u);
    EXPECT_FLOAT_EQ(host.slotFloat(20), seqRef) << "stored into the value slot";
    EXPECT_FLOAT_EQ(host.slotFloat(23), trigRef);
    EXPECT_EQ(host.variables[2], 0x40400000u) << "variable holds 3.0";
}

TEST(Interpreter, RandomNumbersComeFromTheHostSeed)
{
    ProgramWriter w;
    const uint16_t range = w.constantFloat({10.0f});
    w.emit(OpRand, TypeFloat1, {range});
    TestHost host;
    host.seed = 7;
    const Value first = run(w.bytes(), host);
    // The same step as in TestHost::random, worked out separately: from seed 7 the state becomes
    // 1025555898, its upper 24 bits are 4006077, and the value is about 2.388 of 10.
    const uint32_t next = 7u * 1664525u + 1013904223u;
    EXPECT_FLOAT_EQ(first.asFloat(0), float(next >> 8) / 16777216.0f * 10.0f);
    EXPECT_EQ(host.seed, next);
}

TEST(Interpreter, RefusesASmallRegisterFile)
{
    ProgramWriter w;
    w.constantFloat({1});
    w.constantFloat({2});
    const auto bytes = w.bytes();
    TestHost host;
    Value registers[1];
    Value result;
    // Two instructions need two registers and one is offered. The refusal has to come before a
    // second value is written, since the array ends there.
    EXPECT_EQ(runProgram(bytes.data(), bytes.size(), host, registers, 1, result), Status::TooManyRegisters);
}

// Hundreds of truncated and mutated programs: validation answers with a status
// and whatever validates also runs without fault.
TEST(Interpreter, SurvivesMutatedPrograms)
{
    ProgramWriter w;
    const uint16_t t = w.emit(OpStaticVariable, TypeFloat2, {}, {1});
    const uint16_t c = w.constantFloat({0.25f, 4.0f});
    const uint16_t m = w.emit(OpMul, TypeFloat2, {t, c});
    // The slots of a fresh host are zero, so f is zero and the division below has zero divisors
    // even in the unmodified program.
    const uint16_t s = w.emit(OpReadSlot, TypeInteger1, {}, {3});
    const uint16_t f = w.emit(OpConvert, TypeFloat2, {s});
    const uint16_t d = w.emit(OpDiv, TypeFloat2, {m, f});
    w.emit(OpStoreSlot, TypeFloat2, {d}, {10});
    w.emit(OpSampleLum, TypeFloat1, {d}, {1});
    const std::vector<uint8_t> original = w.bytes();

    // The seed is fixed and mt19937's output is defined by the standard. Reducing it with %
    // instead of a library distribution keeps the mutations the same on every standard library.
    std::mt19937 rng(20261217);
    unsigned accepted = 0;
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> bytes = original;
        if (round % 4 == 0) {
            // The new length is below the old one, so this always cuts something off, down to an
            // empty record.
            bytes.resize(rng() % bytes.size());
        } else {
            const int flips = 1 + int(rng() % 4);
            // One to four single-bit flips. Two may hit the same bit and cancel out, so a round
            // can end up with the original program.
            for (int i = 0; i < flips; ++i)
                bytes[rng() % bytes.size()] ^= uint8_t(1u << (rng() % 8));
        }
        // A new host each round keeps stores made by one mutated program from reaching the next.
        TestHost host;
        ProgramInfo info;
        if (validateProgram(bytes.data(), bytes.size(), host, info) != Status::Ok)
            continue;
        ++accepted;
        // Checked before running: a validated program may not claim more bytes than the buffer
        // holds.
        ASSERT_LE(info.byteLength, bytes.size());
        std::vector<Value> registers(info.instructionCount);
        Value result;
        EXPECT_EQ(runProgram(bytes.data(), bytes.size(), host, registers.data(), registers.size(), result),
                  Status::Ok);
    }
    // Without one accepted program the loop would pass without ever calling the interpreter.
    EXPECT_GT(accepted, 0u);
}
