/*
 * Pins down the arithmetic, conversion, vector and comparison rules of applyOperation, one
 * operation at a time and without a host. The helper apply() passes argument pointers and
 * immediates straight through, with a null pointer standing for an absent argument, and checks
 * that the status is Ok. Most expectations sit on edges where C++ alone would trap, be undefined
 * or round differently: zero divisors, NaN, overflow, and signed against unsigned integers. The
 * last test covers opcodes that applyOperation must turn away.
 */
#include "bytecode/Operations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Tev::Bytecode;

namespace {

// The status check does not stop the test; after a failure the caller still gets out, in whatever
// state the operation left it.
Value apply(unsigned opcode, unsigned type, std::vector<const Value*> args, std::vector<uint16_t> imm = {})
{
    Value out;
    const Status s = applyOperation(opcode, type, args.data(), unsigned(args.size()), imm.data(),
                                    unsigned(imm.size()), out);
    EXPECT_EQ(s, Status::Ok) << "opcode " << opcode;
    return out;
}

// Sets the bits directly, so values above INT32_MAX can be given for the unsigned INTEGER1.
Value u32(uint32_t v)
{
    Value r;
    r.type = TypeInteger1;
    r.bits[0] = v;
    return r;
}

void expectFloats(const Value& v, std::vector<float> expected, const char* what)
{
    // A wrong lane count ends this helper before the loop, so the lanes compared below exist in
    // both. The calling test goes on.
    ASSERT_EQ(componentCount(v.type), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ(v.asFloat(unsigned(i)), expected[i]) << what << " lane " << i;
}

} // namespace

TEST(Operations, ArithmeticByNumberKind)
{
    const Value one = Value::floats({1.0f});
    EXPECT_EQ(apply(OpDiv, TypeFloat1, {&one, nullptr}).asFloat(0), 0.0f) << "divisor absent reads 0";

    const Value a2 = Value::floats({4, 6}), b2 = Value::floats({2, 0});
    expectFloats(apply(OpDiv, TypeFloat2, {&a2, &b2}), {2, 0}, "float2 div by zero lane");

    const Value m = Value::floats({-1.5f});
    // The remainder takes the divisor's sign: -1.5 - 1 * floor(-1.5) = 0.5, where std::fmod would
    // give -0.5.
    EXPECT_FLOAT_EQ(apply(OpMod, TypeFloat1, {&m, &one}).asFloat(0), 0.5f);

    const Value seven = u32(7), three = u32(3), two = u32(2), zero = u32(0);
    EXPECT_EQ(apply(OpMod, TypeInteger1, {&seven, &three}).bits[0], 1u);
    // Integer division by zero, which is undefined in C++, is defined here as 0, and so is the
    // remainder two lines on.
    EXPECT_EQ(apply(OpDiv, TypeInteger1, {&seven, &zero}).bits[0], 0u);
    EXPECT_EQ(apply(OpDiv, TypeInteger1, {&seven, &two}).bits[0], 3u);
    EXPECT_EQ(apply(OpMod, TypeInteger1, {&seven, &zero}).bits[0], 0u);

    // INTEGER1 is unsigned: 0xFFFFFFFF is the largest, not -1.
    const Value big = u32(0xFFFFFFFFu);
    EXPECT_EQ(apply(OpMax, TypeInteger1, {&big, &seven}).bits[0], 0xFFFFFFFFu);
    EXPECT_EQ(apply(OpAdd, TypeInteger1, {&big, &two}).bits[0], 1u) << "wraps around";
    EXPECT_EQ(apply(OpNeg, TypeInteger1, {&seven}).bits[0], uint32_t(-7));
    EXPECT_EQ(apply(OpAbs, TypeInteger1, {&big}).bits[0], 1u) << "read as signed";

    // INTEGER2-4 are signed; the one overflowing quotient does not trap.
    const Value s1 = Value::integers({-7, 6}), s2 = Value::integers({2, -4});
    // Signed quotients are cut towards zero: -7 / 2 is -3 and 6 / -4 is -1. Float to integer
    // conversion rounds down instead.
    const Value q = apply(OpDiv, TypeInteger2, {&s1, &s2});
    EXPECT_EQ(q.asInt(0), -3);
    EXPECT_EQ(q.asInt(1), -1);
    const Value mn = apply(OpMin, TypeInteger2, {&s1, &s2});
    EXPECT_EQ(mn.asInt(0), -7);
    EXPECT_EQ(mn.asInt(1), -4);
    // INT32_MIN / -1 would be 2147483648, one more than an int32_t holds; the result stays
    // INT32_MIN. The second lane divides 1 by 0.
    const Value intMin = Value::integers({INT32_MIN, 1}), minusOne = Value::integers({-1, 0});
    EXPECT_EQ(apply(OpDiv, TypeInteger2, {&intMin, &minusOne}).asInt(0), INT32_MIN);
    EXPECT_EQ(apply(OpDiv, TypeInteger2, {&intMin, &minusOne}).asInt(1), 0);
}

TEST(Operations, ConversionsAndVectors)
{
    const Value neg = Value::floats({-1.5f});
    // Rounds down, not towards zero: -1.5 becomes -2, kept as its bit pattern in the unsigned
    // type.
    EXPECT_EQ(apply(OpConvert, TypeInteger1, {&neg}).bits[0], uint32_t(-2));
    const Value pair = Value::floats({2.7f, -0.2f});
    const Value ints = apply(OpConvert, TypeInteger2, {&pair});
    EXPECT_EQ(ints.asInt(0), 2);
    EXPECT_EQ(ints.asInt(1), -1);
    // NaN has no integer counterpart and gives 0; 1e20 is too large and is clamped.
    const Value nan = Value::floats({std::nanf(""), 1e20f});
    const Value saturated = apply(OpConvert, TypeInteger2, {&nan});
    EXPECT_EQ(saturated.asInt(0), 0);
    EXPECT_EQ(saturated.asInt(1), INT32_MAX);
    const Value big = u32(0xFFFFFFFFu);
    // 4294967295 has no exact float, and the nearest one is 2^32. Read as signed, the same bits
    // would give -1.
    EXPECT_FLOAT_EQ(apply(OpConvert, TypeFloat1, {&big}).asFloat(0), 4294967296.0f) << "INTEGER1 is unsigned";

    const Value five = u32(5);
    // An absent argument takes up no lanes, so the 5 lands in the first one and the rest are
    // filled with 0.
    const Value v3 = apply(OpConcat, TypeInteger3, {nullptr, &five});
    EXPECT_EQ(v3.asInt(0), 5);
    EXPECT_EQ(v3.asInt(1), 0);
    EXPECT_EQ(v3.asInt(2), 0);

    const Value f3 = Value::floats({1, 2, 3}), f1 = Value::floats({4});
    expectFloats(apply(OpConcat, TypeFloat4, {&f3, &f1}), {1, 2, 3, 4}, "vector4 of float3 and float1");
    expectFloats(apply(OpConcat, TypeFloat2, {&five, &f1}), {4, 0}, "an integer adds nothing to a float vector");

    const Value f4 = Value::floats({1, 2, 3, 4});
    expectFloats(apply(OpSwizzle, TypeFloat2, {&f4}, {uint16_t(3 | 0 << 2)}), {4, 1}, "swizzle (3, 0)");
    // Only the low two bits of 5 count for the first lane: 5 & 3 = 1, which holds the 2.
    expectFloats(apply(OpSwizzle, TypeFloat1, {&f4}, {5}), {2}, "index 5 selects component 1");
    expectFloats(apply(OpSwizzle, TypeFloat1, {nullptr}, {0}), {0}, "absent swizzle source");
    expectFloats(apply(OpFloat4FromScalars, TypeFloat4, {&f1, &f1, &f1, nullptr}), {4, 4, 4, 0}, "float4 of scalars");

    const Value a3 = Value::floats({1, 2, 3}), b3 = Value::floats({4, 5, 6});
    // 1 * 4 + 2 * 5 + 3 * 6 = 32.
    EXPECT_FLOAT_EQ(apply(OpDot, TypeFloat1, {&a3, &b3}).asFloat(0), 32.0f);
    expectFloats(apply(OpCross, TypeFloat3, {&a3, &b3}), {-3, 6, -3}, "cross");
    const Value three = Value::floats({3});
    EXPECT_FLOAT_EQ(apply(OpPow2, TypeFloat1, {&three}).asFloat(0), 8.0f);
    const Value xAxis = Value::floats({1, 0});
    EXPECT_FLOAT_EQ(apply(OpAtan2, TypeFloat1, {&xAxis}).asFloat(0), 0.0f);
    // The vector holds x first, so (0, 2) points along y and gives a quarter turn.
    const Value yAxis = Value::floats({0, 2});
    EXPECT_FLOAT_EQ(apply(OpAtan2, TypeFloat1, {&yAxis}).asFloat(0), float(M_PI / 2));
    // A FLOAT1 operand of a vector operation is replicated.
    expectFloats(apply(OpMul, TypeFloat3, {&a3, &three}), {3, 6, 9}, "mulscalar");
}

TEST(Operations, BooleansAndComparisons)
{
    const Value two = Value::floats({2.0f}), oneHalf = Value::floats({1.5f});
    EXPECT_EQ(apply(OpGt, TypeBoolean, {&two, &oneHalf}).bits[0], 1u);
    EXPECT_EQ(apply(OpLessEq, TypeBoolean, {&two, &oneHalf}).bits[0], 0u);
    // NaN is unequal even to itself, so of these three comparisons only not-equal holds.
    const Value nan = Value::floats({std::nanf("")});
    EXPECT_EQ(apply(OpEq, TypeBoolean, {&nan, &nan}).bits[0], 0u);
    EXPECT_EQ(apply(OpNotEq, TypeBoolean, {&nan, &nan}).bits[0], 1u);
    EXPECT_EQ(apply(OpGtEq, TypeBoolean, {&nan, &two}).bits[0], 0u);

    // With an INTEGER1 operand the comparison is unsigned.
    Value big;
    big.type = TypeInteger1;
    // As a signed number this would be INT32_MIN and less than 1, so the result tells the two
    // readings apart.
    big.bits[0] = 0x80000000u;
    Value small;
    small.type = TypeInteger1;
    small.bits[0] = 1;
    EXPECT_EQ(apply(OpGt, TypeBoolean, {&big, &small}).bits[0], 1u);
    const Value negative = Value::integers({-1, 0}), positive = Value::integers({1, 0});
    EXPECT_EQ(apply(OpLess, TypeBoolean, {&negative, &positive}).bits[0], 1u) << "INTEGER2 compares signed";

    const Value t = Value::boolean(true), f = Value::boolean(false);
    EXPECT_EQ(apply(OpAnd, TypeBoolean, {&t, &f}).bits[0], 0u);
    EXPECT_EQ(apply(OpOr, TypeBoolean, {&t, &f}).bits[0], 1u);
    EXPECT_EQ(apply(OpNot, TypeBoolean, {nullptr}).bits[0], 1u) << "absent is false";

    // A BOOLEAN sequence of an INTEGER1 7 is true.
    Value seven;
    seven.type = TypeInteger1;
    seven.bits[0] = 7;
    // The sequence takes its last argument and reduces it to 0 or 1 for a BOOLEAN, so the 7 does
    // not come through as 7.
    EXPECT_EQ(apply(OpSequence, TypeBoolean, {nullptr, &seven}).bits[0], 1u);
    expectFloats(apply(OpIfElse, TypeFloat1, {&f, &two, &oneHalf}), {1.5f}, "else path");
    // The constant true is written as 0xFFFF and reads as 1.
    EXPECT_EQ(apply(OpConstant, TypeBoolean, {}, {0xFFFF}).bits[0], 1u);
}

TEST(Operations, RefusesOpcodesThatNeedTheHost)
{
    Value out;
    // Null arguments and zero counts leave the opcode as the one thing to judge, so the status
    // must be settled before any argument is read.
    for (unsigned opcode : {1u, 2u, 3u, 4u, 6u, 7u, 50u, 51u, 52u, 5u, 14u, 54u})
        EXPECT_EQ(applyOperation(opcode, TypeFloat1, nullptr, 0, nullptr, 0, out), Status::UnknownOpcode) << opcode;
}
