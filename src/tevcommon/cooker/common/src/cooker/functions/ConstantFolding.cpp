/*
 * Runs a node's function at cook time on constant arguments and hands back a constant value.
 * foldNode is the way in: it checks the function against the output type, selects the arguments to
 * read, converts them to bytecode values, calls applyOperation and converts the answer back. The
 * result is written only after the operation has succeeded, so a refused fold leaves it as it was.
 * opcodeOfFunctionType also serves the frame visits when they choose an instruction.
 */
#include "cooker/functions/ConstantFolding.h"

#include "bytecode/Operations.h"
#include "image/core/DebugListener.h"
#include "vgrdata/library/Function.h"

#include <initializer_list>

namespace Tev::Cooker::Detail {

namespace {

const char kSourceFile[] = "cookerdetailbytecode";

// The swizzle and vector families are contiguous, so foldNode can test them with inRange: 30 lies
// between Swizzle1 and Swizzle4. An id placed inside a range joins that family.
enum FunctionType : uint32_t {
    Sequence = 0,
    Vector2 = 26,
    Vector4 = 28,
    Swizzle1 = 29,
    Swizzle4 = 32,
    IVector2 = 33,
    IVector4 = 35,
    ISwizzle1 = 36,
    ISwizzle4 = 39,
    LastFunctionType = 85,
};

bool among(uint32_t type, std::initializer_list<uint32_t> ids)
{
    for (uint32_t id : ids)
        if (id == type)
            return true;
    return false;
}

bool inRange(uint32_t type, uint32_t first, uint32_t last) { return type >= first && type <= last; }

// Which function types each output type folds.
bool foldsFor(uint32_t outputType, uint32_t functionType)
{
    // An id missing from a row is never folded for that type, even with constant arguments; 56 is
    // in no row. Each id listed has an opcode in opcodeOfFunctionType, which foldNode relies on
    // when it casts the opcode to unsigned, so a new id here needs an entry there too.
    switch (outputType) {
    case TypeBoolean: return functionType == Sequence || inRange(functionType, 57, 65);
    case TypeInteger1: return among(functionType, {0, 36, 40, 48, 49, 50, 52, 53, 54, 66, 79, 80});
    case TypeInteger2:
    case TypeInteger3:
    case TypeInteger4:
        return functionType == Sequence || inRange(functionType, 33, 35) || inRange(functionType, 37, 39) ||
               inRange(functionType, 41, 43) || among(functionType, {48, 49, 50, 79, 80});
    case TypeFloat1:
        return among(functionType, {0, 29, 44, 48, 49, 50, 52, 53, 54, 55, 78, 79, 80, 84}) ||
               inRange(functionType, 66, 76);
    case TypeFloat2:
    case TypeFloat3:
    case TypeFloat4:
        return functionType == Sequence || inRange(functionType, 26, 28) || inRange(functionType, 30, 32) ||
               inRange(functionType, 45, 54) || inRange(functionType, 66, 75) ||
               among(functionType, {78, 79, 80, 84});
    default: return false;
    }
}

bool isPresentNonConstant(const NodeResult* argument) { return argument != nullptr && !argument->isConstant; }

template <size_t N>
Bytecode::Value floatValue(const std::array<float, N>& components)
{
    Bytecode::Value value;
    // Relies on consecutive bytecode type codes: three components give TypeFloat1 + 2. These codes
    // are not the bit flags that node types use.
    value.type = uint8_t(Bytecode::TypeFloat1 + N - 1);
    for (size_t i = 0; i < N; ++i)
        value.setFloat(unsigned(i), components[i]);
    return value;
}

template <size_t N>
Bytecode::Value integerValue(const std::array<int32_t, N>& components)
{
    Bytecode::Value value;
    value.type = uint8_t(Bytecode::TypeInteger1 + N - 1);
    for (size_t i = 0; i < N; ++i)
        value.setInt(unsigned(i), components[i]);
    return value;
}

// The bytecode value of a constant argument; false for values no opcode reads
// (texts and the shared-pointer alternatives).
bool toBytecodeValue(const NodeResult& argument, Bytecode::Value& out)
{
    const ParamValue& value = argument.value;
    switch (value.index()) {
    case 0:
        out = Bytecode::Value();
        // Booleans and single integers share the int32 alternative, so the argument's declared
        // type decides which bytecode type the bits get.
        out.type = argument.type == TypeBoolean ? Bytecode::TypeBoolean : Bytecode::TypeInteger1;
        out.bits[0] = uint32_t(std::get<int32_t>(value));
        return true;
    case 1: out = integerValue(std::get<1>(value)); return true;
    case 2: out = integerValue(std::get<2>(value)); return true;
    case 3: out = integerValue(std::get<3>(value)); return true;
    case 4: out = floatValue(std::array<float, 1>{std::get<float>(value)}); return true;
    case 5: out = floatValue(std::get<5>(value)); return true;
    case 6: out = floatValue(std::get<6>(value)); return true;
    case 7: out = floatValue(std::get<7>(value)); return true;
    default: return false;
    }
}

template <size_t N>
std::array<float, N> floatsOf(const Bytecode::Value& value)
{
    std::array<float, N> components{};
    for (size_t i = 0; i < N; ++i)
        components[i] = value.asFloat(unsigned(i));
    return components;
}

template <size_t N>
std::array<int32_t, N> integersOf(const Bytecode::Value& value)
{
    std::array<int32_t, N> components{};
    for (size_t i = 0; i < N; ++i)
        components[i] = value.asInt(unsigned(i));
    return components;
}

ParamValue fromBytecodeValue(uint32_t outputType, const Bytecode::Value& value)
{
    switch (outputType) {
    // Any non-zero word becomes 1, so a folded boolean is 0 or 1.
    case TypeBoolean: return int32_t(value.bits[0] != 0 ? 1 : 0);
    case TypeInteger1: return int32_t(value.bits[0]);
    case TypeInteger2: return integersOf<2>(value);
    case TypeInteger3: return integersOf<3>(value);
    case TypeInteger4: return integersOf<4>(value);
    case TypeFloat1: return value.asFloat(0);
    case TypeFloat2: return floatsOf<2>(value);
    case TypeFloat3: return floatsOf<3>(value);
    default: return floatsOf<4>(value);
    }
}

// The packed component indices of a swizzle, from the node's data; without
// data the components keep their order.
uint16_t swizzleSelector(const FuncNodeStruct& node, uint32_t functionType)
{
    // Two bits per component, the first component lowest. Indices {2, 0} give 2, then positions 2
    // and 3 are filled with themselves: 2 + 32 + 192 = 226. Without data the result is 4 + 32 +
    // 192 = 228.
    int32_t indices[4] = {0, 1, 2, 3};
    unsigned count = 4;
    if (node.data) {
        const ParamValue& data = node.data->value;
        if (functionType == Swizzle1 || functionType == ISwizzle1) {
            // std::get throws on another alternative, so a single swizzle must carry one int32.
            // The other widths follow from the alternative held, not from the function type.
            indices[0] = std::get<int32_t>(data);
            count = 1;
        } else if (const auto* two = std::get_if<std::array<int32_t, 2>>(&data)) {
            std::copy(two->begin(), two->end(), indices);
            count = 2;
        } else if (const auto* three = std::get_if<std::array<int32_t, 3>>(&data)) {
            std::copy(three->begin(), three->end(), indices);
            count = 3;
        } else {
            const auto& four = std::get<std::array<int32_t, 4>>(data);
            std::copy(four.begin(), four.end(), indices);
        }
    }
    uint16_t selector = 0;
    // The mask keeps an index within its two bits: 5 selects component 1 and -1 selects component
    // 3.
    for (unsigned i = 0; i < count; ++i)
        selector = uint16_t(selector | ((uint32_t(indices[i]) & 3u) << (2 * i)));
    for (unsigned i = count; i < 4; ++i)
        selector = uint16_t(selector | (i << (2 * i)));
    return selector;
}

bool sameNumberKind(uint32_t a, uint32_t b)
{
    // Tests floats against everything else, so integers and booleans count as the same kind.
    const uint32_t floats = TypeFloat1 | TypeFloat2 | TypeFloat3 | TypeFloat4;
    return ((a & floats) != 0) == ((b & floats) != 0);
}

// Vector construction reads arguments only until the result is full; a
// non-constant argument before that stops the fold.
bool vectorArgumentsKnown(uint32_t outputType, const std::vector<NodeResult*>& arguments,
                          std::vector<NodeResult*>& read)
{
    // For a four-component float result, two float2 arguments bring `filled` to 4 and end the
    // loop, so a non-constant third argument does not stop the fold. `read` keeps the positions of
    // `arguments`, with null for whatever was absent or not reached.
    const uint32_t wanted = componentCount(outputType);
    uint32_t filled = 0;
    read.assign(arguments.size(), nullptr);
    for (size_t i = 0; i < arguments.size() && filled < wanted; ++i) {
        NodeResult* argument = arguments[i];
        if (argument == nullptr)
            continue;
        if (!argument->isConstant)
            return false;
        read[i] = argument;
        // The width comes from the value held. A constant of the other number kind is still passed
        // on but adds nothing to `filled`, so reading continues past it.
        const uint32_t type = valueTypeOfAlternative(argument->value);
        if (sameNumberKind(type, outputType))
            filled += componentCount(type);
    }
    return true;
}

} // namespace

int opcodeOfFunctionType(uint32_t functionType)
{
    using namespace Tev::Bytecode;
    // Ids that differ in number kind or width share an opcode, such as 26 to 28 and 33 to 35; the
    // type code passed beside the opcode tells them apart.
    switch (functionType) {
    case 0: return OpSequence;
    case 1: return OpIfElse;
    case 4: return OpStoreVariable;
    case 26: case 27: case 28: case 33: case 34: case 35: return OpConcat;
    case 29: case 30: case 31: case 32: case 36: case 37: case 38: case 39: return OpSwizzle;
    case 40: case 41: case 42: case 43: case 44: case 45: case 46: case 47: return OpConvert;
    case 48: return OpAdd;
    case 49: return OpSub;
    case 50: case 51: return OpMul;
    case 52: return OpDiv;
    case 53: return OpNeg;
    case 54: return OpMod;
    case 55: return OpDot;
    case 56: return OpCross;
    case 57: return OpAnd;
    case 58: return OpOr;
    case 59: return OpNot;
    case 60: return OpEq;
    case 61: return OpNotEq;
    case 62: return OpGt;
    case 63: return OpGtEq;
    case 64: return OpLess;
    case 65: return OpLessEq;
    case 66: return OpAbs;
    case 67: return OpFloor;
    case 68: return OpCeil;
    case 69: return OpCos;
    case 70: return OpSin;
    case 71: return OpSqrt;
    case 72: return OpLog;
    case 73: return OpExp;
    case 74: return OpPow2;
    case 75: return OpTan;
    case 76: return OpAtan2;
    case 77: return OpCartesian;
    case 78: return OpLerp;
    case 79: return OpMin;
    case 80: return OpMax;
    case 81: return OpRand;
    case 82: return OpSampleLum;
    case 83: return OpSampleCol;
    case 84: return OpLog2;
    default: return -1;
    }
}

bool foldNode(const FuncNodeStruct& node, const std::vector<NodeResult*>& arguments, NodeResult& result)
{
    if (node.function == nullptr)
        return false;
    const uint32_t functionType = node.function->type;
    // Id 85 passes this test and is turned away by foldsFor; larger ids are reported.
    if (functionType > LastFunctionType) {
        Tev::debugError("Cooker/Bytecode: Unknown function type", kSourceFile, 2240);
        return false;
    }
    if (!foldsFor(node.type, functionType))
        return false;

    std::vector<NodeResult*> read = arguments;
    uint16_t selector = 0;
    unsigned immediateCount = 0;
    // Vector construction may stop reading early and so has its own check. For the other functions
    // one present non-constant argument ends the fold, while a null one does not.
    if (inRange(functionType, Vector2, Vector4) || inRange(functionType, IVector2, IVector4)) {
        if (!vectorArgumentsKnown(node.type, arguments, read))
            return false;
    } else {
        for (const NodeResult* argument : arguments)
            if (isPresentNonConstant(argument))
                return false;
        if (inRange(functionType, Swizzle1, Swizzle4) || inRange(functionType, ISwizzle1, ISwizzle4)) {
            selector = swizzleSelector(node, functionType);
            immediateCount = 1;
        }
    }

    // The pointers refer into `values`, which must therefore outlive the applyOperation call. A
    // null pointer marks an argument that is absent or has no bytecode form and keeps the later
    // ones in position; arguments past the fourth are not passed.
    Bytecode::Value values[4];
    const Bytecode::Value* pointers[4] = {nullptr, nullptr, nullptr, nullptr};
    for (size_t i = 0; i < read.size() && i < 4; ++i)
        if (read[i] != nullptr && toBytecodeValue(*read[i], values[i]))
            pointers[i] = &values[i];
    Bytecode::Value folded;
    const Bytecode::Status status =
        Bytecode::applyOperation(unsigned(opcodeOfFunctionType(functionType)), instructionTypeCode(node.type),
                                 pointers, unsigned(std::min<size_t>(read.size(), 4)), &selector, immediateCount, folded);
    // Nothing has been written to `result` yet, so the caller can still emit an instruction for
    // the node.
    if (status != Bytecode::Status::Ok)
        return false;
    result.value = fromBytecodeValue(node.type, folded);
    result.isConstant = 1;
    return true;
}

} // namespace Tev::Cooker::Detail
