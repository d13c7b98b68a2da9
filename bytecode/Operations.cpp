/*
 * Computes one result from argument values, a result type and immediate words, keeping no state
 * between calls. applyOperation rejects opcodes that are not pure, resets the output, then
 * dispatches on the opcode. Arithmetic reads its arguments lane by lane through laneAsFloat or
 * laneAsInteger, which convert to the result's kind before the operation runs. Concatenation and
 * swizzling instead take each argument's own components without replication. Absent arguments and
 * division by zero give defined results rather than errors.
 */
#include "bytecode/Operations.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace Tev::Bytecode {

namespace {

enum class Kind { Unsigned, Signed, Float };

Kind kindOf(unsigned type)
{
    if (isFloatType(type))
        return Kind::Float;
    // The range test needs the codes from TypeInteger2 to TypeInteger4 to stay consecutive.
    // Booleans, TypeInteger1 and unknown codes fall through to Unsigned.
    if (type >= TypeInteger2 && type <= TypeInteger4)
        return Kind::Signed;
    return Kind::Unsigned;
}

// Index of the lane to read for result lane i: one-component values replicate.
bool sourceLane(const Value* value, unsigned lane, unsigned& index)
{
    if (!value)
        return false;
    const unsigned n = componentCount(value->type);
    if (n == 0)
        return false;
    // Only one-component values replicate. Read over four lanes, a lone x gives x, x, x, x, while
    // (x, y) gives x, y and then two failed lookups that callers turn into 0.
    index = n == 1 ? 0 : lane;
    return index < n;
}

// Float to integer conversions never invoke undefined behaviour: NaN reads 0,
// out-of-range values saturate.
int64_t floorToInt64(float f)
{
    // NaN must be handled first, since it fails both range comparisons below and would reach the
    // cast.
    if (std::isnan(f))
        return 0;
    const double d = std::floor(double(f));
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    // The bound is 2^63 with >=, because the largest int64_t has no exact double and would round
    // up to 2^63.
    if (d >= 9223372036854775808.0)
        return std::numeric_limits<int64_t>::max();
    return int64_t(d);
}

// Narrows by way of 64 bits so that the limits can be compared before the cast: 3e9 becomes
// 2147483647, and -0.5 becomes -1.
int32_t floorToInt32(float f)
{
    const int64_t v = floorToInt64(f);
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return int32_t(v);
}

// Rounds toward zero, so -1.5 gives -1 where floorToInt64 gives -2. The unsigned forms of OpMod
// and OpNeg use it on their float results.
int64_t truncateToInt64(float f)
{
    if (std::isnan(f))
        return 0;
    const double d = std::trunc(double(f));
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    if (d >= 9223372036854775808.0)
        return std::numeric_limits<int64_t>::max();
    return int64_t(d);
}

uint32_t floatBits(float f)
{
    Value v;
    v.setFloat(0, f);
    return v.bits[0];
}

// Works on raw 32-bit patterns. Addition, subtraction and multiplication wrap modulo 2^32 and give
// the same bits for signed and unsigned operands; the other cases depend on kind.
uint32_t binaryInteger(unsigned opcode, Kind kind, uint32_t a, uint32_t b)
{
    const int32_t sa = int32_t(a);
    const int32_t sb = int32_t(b);
    switch (opcode) {
    case OpAdd: return a + b;
    case OpSub: return a - b;
    case OpMul: return a * b;
    case OpDiv:
        if (b == 0)
            return 0;
        if (kind == Kind::Unsigned)
            return a / b;
        if (sa == std::numeric_limits<int32_t>::min() && sb == -1)
            return a; // the one quotient that does not fit wraps to itself
        return uint32_t(sa / sb);
    case OpMod:
        if (b == 0)
            return 0;
        if (kind == Kind::Unsigned) {
            // The quotient is an integer but the product and difference are floats: 7 and 3 give q
            // = 2, then 7 - 6 = 1. Plain a % b is not interchangeable with this above 2^24, where
            // floats round.
            const uint32_t q = a / b;
            const float r = float(a) - float(q) * float(b);
            return uint32_t(truncateToInt64(r));
        } else {
            // Floored remainder, matching the float rule a - floor(a / b) * b.
            int64_t r = int64_t(sa) % int64_t(sb);
            // C++ remainders take the dividend's sign, so a mismatch with the divisor is shifted
            // by one divisor: -7 and 3 give -1, then 2. The 64-bit operands also keep the minimum
            // int32_t with -1 from overflowing.
            if (r != 0 && ((r < 0) != (sb < 0)))
                r += sb;
            return uint32_t(r);
        }
    case OpMin:
        if (kind == Kind::Unsigned)
            return a < b ? a : b;
        return sa < sb ? a : b;
    case OpMax:
        if (kind == Kind::Unsigned)
            return a > b ? a : b;
        return sa > sb ? a : b;
    default: return 0;
    }
}

float binaryFloat(unsigned opcode, float a, float b)
{
    switch (opcode) {
    case OpAdd: return a + b;
    case OpSub: return a - b;
    case OpMul: return a * b;
    // A zero divisor, negative zero included, gives 0 instead of infinity or NaN.
    case OpDiv: return b == 0.0f ? 0.0f : a / b;
    case OpMod: return b == 0.0f ? 0.0f : a - std::floor(a / b) * b;
    // Comparisons with NaN are false, so b is returned when either operand is NaN. Swapping the
    // operands would change which value survives.
    case OpMin: return a < b ? a : b;
    case OpMax: return a > b ? a : b;
    default: return 0.0f;
    }
}

// Has no domain checks: the square root of a negative number is NaN and travels on as such, until
// an integer conversion reads it as 0.
float unaryFloat(unsigned opcode, float a)
{
    switch (opcode) {
    case OpNeg: return a * -1.0f;
    case OpAbs: return std::fabs(a);
    case OpFloor: return std::floor(a);
    case OpCeil: return std::ceil(a);
    case OpCos: return std::cos(a);
    case OpSin: return std::sin(a);
    case OpSqrt: return std::sqrt(a);
    case OpLog: return std::log(a);
    case OpExp: return std::exp(a);
    case OpPow2: return std::exp2(a);
    case OpTan: return std::tan(a);
    case OpLog2: return std::log2(a);
    default: return a;
    }
}

uint32_t unaryInteger(unsigned opcode, Kind kind, uint32_t a)
{
    switch (opcode) {
    case OpNeg:
        // Negates through float, then keeps the low 32 bits: 5 becomes -5 and is stored as
        // 0xFFFFFFFB.
        if (kind == Kind::Unsigned)
            return uint32_t(truncateToInt64(float(a) * -1.0f));
        return 0u - a;
    // Unsigned negation keeps the minimum int32_t defined; it wraps to itself.
    case OpAbs: return int32_t(a) < 0 ? 0u - a : a;
    default: return a; // floor and ceil of an integer
    }
}

// Writes lane i of `out` from a value read in the result's kind.
void copyConverted(const Value* from, Value& out)
{
    // Booleans take the truth of component 0 rather than a numeric conversion, so 0.5 becomes 1
    // although flooring it would give 0.
    if (out.type == TypeBoolean) {
        out.bits[0] = isTrue(from) ? 1u : 0u;
        return;
    }
    const unsigned n = componentCount(out.type);
    for (unsigned i = 0; i < n; ++i) {
        if (isFloatType(out.type))
            out.setFloat(i, laneAsFloat(from, i));
        else
            out.bits[i] = laneAsInteger(from, i, out.type);
    }
}

// Components of a value in its own count (no replication), converted to the
// kind of `resultType`.
unsigned ownComponents(const Value* from, unsigned resultType, uint32_t* into, unsigned room)
{
    if (!from)
        return 0;
    const unsigned n = componentCount(from->type);
    const Kind fromKind = kindOf(from->type);
    unsigned written = 0;
    // The room limit keeps a wide value from writing past the caller's array. The returned count
    // tells OpConcat where the next argument begins.
    for (unsigned i = 0; i < n && written < room; ++i) {
        const uint32_t bits = from->bits[i];
        uint32_t converted = bits;
        if (isFloatType(resultType) && fromKind != Kind::Float) {
            converted = floatBits(fromKind == Kind::Signed ? float(int32_t(bits)) : float(bits));
        } else if (!isFloatType(resultType) && fromKind == Kind::Float) {
            // Wraps the raw bits as a one-component float so that laneAsInteger applies the same
            // flooring and saturation as elsewhere.
            Value f;
            f.type = TypeFloat1;
            f.bits[0] = bits;
            converted = laneAsInteger(&f, 0, resultType);
        }
        into[written++] = converted;
    }
    return written;
}

// Orders lane 0 of both values: -1, 0 or 1, or 2 when unordered. Unsigned comparison takes
// precedence over signed, and signed over float, so a float 2.7 is floored and equals a
// TypeInteger1 holding 2. In the same way, -1 held as TypeInteger2 compares greater than a
// TypeInteger1 holding 1.
int compareValues(const Value* a, const Value* b)
{
    const unsigned ta = a ? unsigned(a->type) : 0u;
    const unsigned tb = b ? unsigned(b->type) : 0u;
    const bool unsignedCompare = ta == TypeInteger1 || tb == TypeInteger1 || ta == TypeBoolean || tb == TypeBoolean;
    const bool signedCompare = kindOf(ta) == Kind::Signed && isIntegerType(ta);
    const bool signedCompareB = kindOf(tb) == Kind::Signed && isIntegerType(tb);
    if (unsignedCompare) {
        const uint32_t x = laneAsInteger(a, 0, TypeInteger1);
        const uint32_t y = laneAsInteger(b, 0, TypeInteger1);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (signedCompare || signedCompareB) {
        const int32_t x = int32_t(laneAsInteger(a, 0, TypeInteger2));
        const int32_t y = int32_t(laneAsInteger(b, 0, TypeInteger2));
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const float x = laneAsFloat(a, 0);
    const float y = laneAsFloat(b, 0);
    if (std::isnan(x) || std::isnan(y))
        return 2; // unordered: every comparison but "not equal" is false
    return x < y ? -1 : (x > y ? 1 : 0);
}

} // namespace

float laneAsFloat(const Value* value, unsigned lane)
{
    unsigned index = 0;
    if (!sourceLane(value, lane, index))
        return 0.0f;
    // The type decides how the bits read: 0xFFFFFFFF is -1 in a signed value but about 4.29e9 in
    // an unsigned one.
    switch (kindOf(value->type)) {
    case Kind::Float: return value->asFloat(index);
    case Kind::Signed: return float(value->asInt(index));
    case Kind::Unsigned: return float(value->bits[index]);
    }
    return 0.0f;
}

uint32_t laneAsInteger(const Value* value, unsigned lane, unsigned integerType)
{
    unsigned index = 0;
    if (!sourceLane(value, lane, index))
        return 0;
    if (isFloatType(value->type)) {
        const float f = value->asFloat(index);
        if (kindOf(integerType) == Kind::Signed)
            return uint32_t(floorToInt32(f));
        // Keeps the low 32 bits of the 64-bit result, so -1.0 becomes 0xFFFFFFFF and 2^32 wraps to
        // 0, whereas signed targets saturate at the 32-bit limits.
        return uint32_t(uint64_t(floorToInt64(f)));
    }
    // Between integer types the bits pass through unchanged, without a range check.
    return value->bits[index];
}

bool isTrue(const Value* value)
{
    if (!value || componentCount(value->type) == 0)
        return false;
    // NaN compares unequal to zero and so counts as true.
    if (isFloatType(value->type))
        return value->asFloat(0) != 0.0f;
    return value->bits[0] != 0;
}

bool isPureOpcode(unsigned opcode)
{
    switch (opcode) {
    case OpStaticVariable: case OpGraphInput: case OpReadSlot: case OpReadVariable: case OpStoreSlot:
    case OpStoreVariable: case OpRand: case OpSampleLum: case OpSampleCol:
        return false;
    default:
        // The excluded numbers are the gaps in Opcode below OpLog2. A pure opcode numbered above
        // OpLog2 needs this bound raised, and one placed in a gap needs its exclusion removed.
        return opcode <= OpLog2 && opcode != 5 && opcode != 8 && opcode != 10 && opcode != 11 && opcode != 14;
    }
}

Status applyOperation(unsigned opcode, unsigned resultType, const Value* const* arguments, unsigned argumentCount,
                      const uint16_t* immediates, unsigned immediateCount, Value& out)
{
    if (!isPureOpcode(opcode))
        return Status::UnknownOpcode;
    if (!isValidType(resultType))
        return Status::BadType;
    // The reset comes before any argument is read, so out must not be one of the arguments. The
    // refusals above leave it untouched.
    out = Value();
    out.type = uint8_t(resultType);
    const Value* arg[4] = {nullptr, nullptr, nullptr, nullptr};
    for (unsigned i = 0; i < argumentCount && i < 4; ++i)
        arg[i] = arguments[i];
    const unsigned n = componentCount(resultType);
    const Kind kind = kindOf(resultType);

    switch (opcode) {
    case OpConstant:
        if (resultType == TypeBoolean) {
            out.bits[0] = immediateCount > 0 && immediates[0] != 0 ? 1u : 0u;
        } else {
            // Each lane takes two words, low half first: 0x0000 then 0x3F80 makes 0x3F800000,
            // which is 1.0f. A lane lacking either word is skipped.
            for (unsigned i = 0; i < n && 2 * i + 1 < immediateCount; ++i)
                out.bits[i] = uint32_t(immediates[2 * i]) | (uint32_t(immediates[2 * i + 1]) << 16);
        }
        return Status::Ok;
    // Only selects a value. Both candidates were computed by earlier instructions, so stores among
    // them have already taken effect whichever is chosen.
    case OpIfElse:
        copyConverted(isTrue(arg[0]) ? arg[1] : arg[2], out);
        return Status::Ok;
    // The first argument is ignored here; whatever it did happened when its own instruction ran.
    case OpSequence:
        copyConverted(arg[1], out);
        return Status::Ok;
    case OpConcat: {
        // An argument of the other number kind adds nothing, as in folding.
        auto sameKind = [resultType](const Value* v) {
            return v && isFloatType(v->type) == isFloatType(resultType) ? v : nullptr;
        };
        // Eight lanes hold two full arguments before the result's count cuts them. Three
        // components (1, 2, 3) followed by (4, 5) give 1, 2, 3, 4 in a four-component result, and
        // unfilled lanes are 0.
        uint32_t lanes[8] = {};
        unsigned filled = ownComponents(sameKind(arg[0]), resultType, lanes, 4);
        filled += ownComponents(sameKind(arg[1]), resultType, lanes + filled, 4);
        for (unsigned i = 0; i < n; ++i)
            out.bits[i] = lanes[i];
        (void)filled;
        return Status::Ok;
    }
    case OpFloat4FromScalars:
        for (unsigned i = 0; i < 4; ++i)
            out.setFloat(i, laneAsFloat(arg[i], 0));
        return Status::Ok;
    case OpSwizzle: {
        uint32_t lanes[4] = {};
        ownComponents(arg[0], resultType, lanes, 4);
        const unsigned selector = immediateCount > 0 ? immediates[0] : 0;
        // Two selector bits choose each lane, lowest bits first: 0x1B picks lanes 3, 2, 1, 0 and
        // reverses a four-component value. Choosing a component the source lacks gives 0.
        for (unsigned i = 0; i < n; ++i)
            out.bits[i] = lanes[(selector >> (2 * i)) & 3];
        return Status::Ok;
    }
    case OpConvert:
        copyConverted(arg[0], out);
        return Status::Ok;
    case OpAdd: case OpSub: case OpMul: case OpDiv: case OpMod: case OpMin: case OpMax:
        // Operands are converted before the operation, so 2.6 + 2.6 with an integer result is 2 +
        // 2 = 4, not 5.
        for (unsigned i = 0; i < n; ++i) {
            if (kind == Kind::Float)
                out.setFloat(i, binaryFloat(opcode, laneAsFloat(arg[0], i), laneAsFloat(arg[1], i)));
            else
                out.bits[i] = binaryInteger(opcode, kind, laneAsInteger(arg[0], i, resultType),
                                            laneAsInteger(arg[1], i, resultType));
        }
        return Status::Ok;
    case OpNeg: case OpAbs: case OpFloor: case OpCeil: case OpCos: case OpSin: case OpSqrt: case OpLog:
    case OpExp: case OpPow2: case OpTan: case OpLog2:
        for (unsigned i = 0; i < n; ++i) {
            if (kind == Kind::Float)
                out.setFloat(i, unaryFloat(opcode, laneAsFloat(arg[0], i)));
            else
                out.bits[i] = unaryInteger(opcode, kind, laneAsInteger(arg[0], i, resultType));
        }
        return Status::Ok;
    case OpDot: {
        const unsigned first = arg[0] ? componentCount(arg[0]->type) : 0;
        // The first argument sets the lane count, with a minimum of two so that a single component
        // still replicates: 3 with (4, 5) gives 12 + 15 = 27.
        const unsigned lanes = first < 2 ? 2 : first;
        float sum = 0.0f;
        for (unsigned i = 0; i < lanes; ++i)
            sum += laneAsFloat(arg[0], i) * laneAsFloat(arg[1], i);
        out.setFloat(0, sum);
        return Status::Ok;
    }
    case OpCross: {
        float a[3], b[3];
        for (unsigned i = 0; i < 3; ++i) {
            a[i] = laneAsFloat(arg[0], i);
            b[i] = laneAsFloat(arg[1], i);
        }
        const float c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        for (unsigned i = 0; i < n && i < 3; ++i)
            out.setFloat(i, c[i]);
        return Status::Ok;
    }
    case OpAnd: out.bits[0] = isTrue(arg[0]) && isTrue(arg[1]); return Status::Ok;
    case OpOr: out.bits[0] = isTrue(arg[0]) || isTrue(arg[1]); return Status::Ok;
    case OpNot: out.bits[0] = !isTrue(arg[0]); return Status::Ok;
    // The cases list the accepted codes one by one because unordered is 2; testing c >= 0 for
    // OpGtEq would make NaN comparisons true.
    case OpEq: case OpNotEq: case OpGt: case OpGtEq: case OpLess: case OpLessEq: {
        const int c = compareValues(arg[0], arg[1]);
        bool r = false;
        switch (opcode) {
        case OpEq: r = c == 0; break;
        case OpNotEq: r = c != 0; break;
        case OpGt: r = c == 1; break;
        case OpGtEq: r = c == 1 || c == 0; break;
        case OpLess: r = c == -1; break;
        case OpLessEq: r = c == -1 || c == 0; break;
        default: break;
        }
        out.bits[0] = r ? 1u : 0u;
        return Status::Ok;
    }
    case OpAtan2:
        // One argument carries both coordinates: lane 1 is y and lane 0 is x.
        out.setFloat(0, std::atan2(laneAsFloat(arg[0], 1), laneAsFloat(arg[0], 0)));
        return Status::Ok;
    case OpCartesian: {
        const float rho = laneAsFloat(arg[0], 0);
        const float theta = laneAsFloat(arg[1], 0);
        // The angle is in radians; radius 2 at angle 0 gives (2, 0).
        out.setFloat(0, rho * std::cos(theta));
        out.setFloat(1, rho * std::sin(theta));
        return Status::Ok;
    }
    case OpLerp:
        for (unsigned i = 0; i < n; ++i) {
            // The third argument is the weight and is not clamped. From 2 to 10, a weight of 0.25
            // gives 1.5 + 2.5 = 4, and 1.5 extrapolates to 14.
            const float x = laneAsFloat(arg[2], i);
            out.setFloat(i, (1.0f - x) * laneAsFloat(arg[0], i) + x * laneAsFloat(arg[1], i));
        }
        return Status::Ok;
    // Reached by an opcode that isPureOpcode accepts but that has no case here, so the two
    // switches must be extended together.
    default:
        return Status::UnknownOpcode;
    }
}

} // namespace Tev::Bytecode
