/*
 * Turns a pixel program's bytecode into the text of a GLSL fragment shader. One pass over the
 * instructions writes each result lane as a local variable named after the instruction's index,
 * which is also its register number, and the last register becomes the output colour. The pass
 * also collects the parameters, images, variables and random state it meets, so the declarations
 * are put in front only once the body is complete. Integer and boolean lanes are held as uint and
 * cast to int where the sign matters; variables hold raw bits for every type.
 */
#include "linker/processors/GlslGenerator.h"

#include "bytecode/Instruction.h"
#include "bytecode/Value.h"
#include "linker/LinkerFailure.h"
#include "linker/SorbexLinker.h"

#include <cstdio>
#include <map>
#include <set>
#include <utility>

namespace SorbexLinker {

namespace {

using namespace Tev::Bytecode;

// Helpers every text carries: the interpreter's float-to-integer rules and
// the repeat-wrapped sampling of an image input (one-channel views read as
// grey with opaque alpha, like the CPU records).
const char* const kPrelude = R"(#version 330 core
in vec2 uv;
out vec4 colour;
uint sbx_f2u(float f)
{
    if (isnan(f))
        return 0u;
    f = floor(f);
    if (f >= 9.2233720e18)
        return 0xFFFFFFFFu;
    if (f <= -9.2233720e18)
        return 0u;
    if (f >= 0.0 && f < 4294967296.0)
        return uint(f);
    if (f < 0.0 && f >= -2147483648.0)
        return uint(int(f));
    return uint(f - floor(f / 4294967296.0) * 4294967296.0);
}
int sbx_f2i(float f)
{
    if (isnan(f))
        return 0;
    f = floor(f);
    if (f >= 2147483647.0)
        return 2147483647;
    if (f <= -2147483648.0)
        return -2147483647 - 1;
    return int(f);
}
uint sbx_udiv(uint a, uint b)
{
    return b == 0u ? 0u : a / b;
}
uint sbx_umod(uint a, uint b)
{
    if (b == 0u)
        return 0u;
    float r = float(a) - float(a / b) * float(b);
    return r < 0.0 ? uint(int(trunc(r))) : uint(trunc(r));
}
uint sbx_idiv(uint a, uint b)
{
    int x = int(a), y = int(b);
    if (y == 0)
        return 0u;
    if (x == -2147483647 - 1 && y == -1)
        return a;
    uint q = uint(abs(x)) / uint(abs(y));
    return (x < 0) != (y < 0) ? 0u - q : q;
}
uint sbx_imod(uint a, uint b)
{
    int x = int(a), y = int(b);
    if (y == 0)
        return 0u;
    uint m = uint(abs(x)) % uint(abs(y));
    int r = x < 0 ? -int(m) : int(m);
    if (r != 0 && ((r < 0) != (y < 0)))
        r += y;
    return uint(r);
}
float sbx_fdiv(float a, float b)
{
    return b == 0.0 ? 0.0 : a / b;
}
float sbx_fmod(float a, float b)
{
    return b == 0.0 ? 0.0 : a - floor(a / b) * b;
}
vec4 sbx_texel(sampler2D s, vec4 m, ivec2 size, ivec2 p)
{
    p = ivec2(mod(vec2(p), vec2(size)));
    vec4 t = texelFetch(s, p, 0);
    if (m.x + m.y + m.z + m.w == 1.0) {
        float g = dot(t, m);
        return vec4(g, g, g, 1.0);
    }
    return t;
}
vec4 sbx_sample(sampler2D s, vec4 m, vec2 pos, bool nearest)
{
    if (isnan(pos.x) || isnan(pos.y) || isinf(pos.x) || isinf(pos.y))
        return vec4(0.0);
    ivec2 size = textureSize(s, 0);
    float u = (pos.x - floor(pos.x)) * float(size.x);
    float v = (pos.y - floor(pos.y)) * float(size.y);
    if (nearest)
        return sbx_texel(s, m, size, ivec2(floor(u), floor(v)));
    float fu = u - 0.5, fv = v - 0.5;
    float u0 = floor(fu), v0 = floor(fv);
    float tu = fu - u0, tv = fv - v0;
    ivec2 p = ivec2(u0, v0);
    vec4 a = sbx_texel(s, m, size, p);
    vec4 b = sbx_texel(s, m, size, p + ivec2(1, 0));
    vec4 c = sbx_texel(s, m, size, p + ivec2(0, 1));
    vec4 d = sbx_texel(s, m, size, p + ivec2(1, 1));
    vec4 top = a + (b - a) * tu;
    vec4 bottom = c + (d - c) * tu;
    return top + (bottom - top) * tv;
}
)";

// Floats are written through this as bit patterns too, so no decimal rounding gets into the text.
std::string hex32(uint32_t v)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08Xu", v);
    return buffer;
}

// For example 's' and 10 give "s000A". The mask limits the number to four digits, which keeps the
// name within the buffer.
std::string uniformName(char letter, unsigned index)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%c%04X", letter, index & 0xFFFFu);
    return buffer;
}

// TypeInteger1 is outside the range and counts as unsigned, so its division uses sbx_udiv while
// the wider integer types use sbx_idiv. The test needs the enumerators to be consecutive.
bool isSigned(unsigned type)
{
    return type >= TypeInteger2 && type <= TypeInteger4;
}

// Good for one run() only, since the body and the collected declarations pile up in the members.
// It keeps a reference to the program bytes, which must outlive it.
class Generator {
public:
    Generator(const std::vector<uint8_t>& program, bool colour, unsigned imageInputs)
        : m_program(program), m_colour(colour), m_imageInputs(imageInputs)
    {
    }

    GlslProgram run()
    {
        const size_t size = m_program.size();
        if (size < 2)
            cannot("empty program");
        // The record starts with its instruction count, low byte first.
        const unsigned count = unsigned(m_program[0] | m_program[1] << 8);
        m_types.resize(count);
        size_t stream = 0;
        for (unsigned i = 0; i < count; ++i) {
            Instruction in;
            if (decodeInstruction(m_program.data(), size, stream, in) != Status::Ok)
                cannot("program does not decode");
            // The type is noted before the text is written because later instructions look up
            // their operands here, and define() names its locals from m_index.
            m_types[i] = in.type;
            m_index = i;
            emit(in);
            stream += in.byteLength;
        }
        if (count == 0)
            cannot("empty program");
        const unsigned last = count - 1;
        // For colour output laneF() fills the gaps: a one-component result is repeated in all four
        // channels, while a float3 result gets alpha 0.0. For grey output a single scalar goes
        // into vec4(), which copies it to every channel.
        std::string result = "    colour = vec4(";
        if (m_colour) {
            for (unsigned l = 0; l < 4; ++l)
                result += (l ? ", " : "") + laneF(uint16_t(last), l);
        } else {
            result += laneF(uint16_t(last), 0);
        }
        result += ");\n";

        GlslProgram out;
        out.usesSeed = m_usesSeed;
        out.text = kPrelude;
        for (size_t p = 0; p < m_parameters.size(); ++p) {
            const unsigned words = m_parameters[p].words;
            // Parameters are declared as raw words, uint or uvec2 to uvec4, and float reads
            // reinterpret the bits. The uniform's number is its position in the returned parameter
            // list, so the two must stay in step.
            out.text += "uniform " + std::string(words == 1 ? "uint" : "uvec" + std::to_string(words)) + " " +
                        uniformName('u', unsigned(p)) + ";\n";
        }
        for (unsigned input : m_sampled)
            out.text += "uniform sampler2D " + uniformName('s', input) + ";\nuniform vec4 " +
                        uniformName('g', input) + ";\n";
        // The seed is one uniform, so each pixel starts its random sequence from the same state.
        // usesSeed tells the caller whether the uniform exists.
        if (m_usesSeed)
            out.text += "uniform uint useed;\n";
        out.text += "void main()\n{\n";
        // Recovers the target size from the pixel centre, given that uv runs from 0 to 1 across
        // it: at 100.5 in a 256 wide target uv.x is about 0.39258, and the quotient is about 256.
        // Adding 0.5 before floor() removes the rounding error of the division.
        out.text += "    vec2 sbx_size = floor(gl_FragCoord.xy / uv + 0.5);\n";
        if (m_usesSeed)
            out.text += "    uint sbx_random = useed;\n";
        // Variables start at zero, so a read that comes before any store gives 0. The set makes
        // sure each name is declared once, however often it is used.
        for (unsigned v : m_variables)
            out.text += "    uint v" + std::to_string(v) + " = 0u;\n";
        out.text += m_body;
        out.text += result;
        out.text += "}\n";
        out.parameters = m_parameters;
        return out;
    }

private:
    // Refuses the whole program. No partial text gets out, since run() returns only after the last
    // instruction has been written.
    [[noreturn]] static void cannot(const std::string& reason)
    {
        throw LinkerFailure(SORBEX_LINKER_UNSUPPORTED, "pixel processor: " + reason);
    }

    // Lane 3 of instruction 12 is "r12_3".
    static std::string reg(uint16_t r, unsigned lane)
    {
        return "r" + std::to_string(r) + "_" + std::to_string(lane);
    }
    // A missing argument gets TypeNone here, which keeps NoRegister from being used as an index
    // into m_types.
    unsigned typeOf(uint16_t r) const { return r == NoRegister ? unsigned(TypeNone) : unsigned(m_types[r]); }

    // Lane `lane` of a register as the interpreter's laneAsFloat reads it.
    std::string laneF(uint16_t r, unsigned lane) const
    {
        const unsigned type = typeOf(r);
        const unsigned n = componentCount(type);
        // A one-component value answers for every lane; a wider one does not repeat. Lane 2 of a
        // float1 is its lane 0, but lane 2 of a float2 is "0.0".
        const unsigned index = n == 1 ? 0 : lane;
        if (n == 0 || index >= n)
            return "0.0";
        const std::string name = reg(r, index);
        if (isFloatType(type))
            return name;
        // The cast to int must come first: the bits 0xFFFFFFFF mean -1.0 for a signed type,
        // whereas a direct float() would give about 4294967296.0.
        return isSigned(type) ? "float(int(" + name + "))" : "float(" + name + ")";
    }
    // ... and as laneAsInteger reads it, in the kind of `integerType`.
    std::string laneI(uint16_t r, unsigned lane, unsigned integerType) const
    {
        const unsigned type = typeOf(r);
        const unsigned n = componentCount(type);
        const unsigned index = n == 1 ? 0 : lane;
        if (n == 0 || index >= n)
            return "0u";
        const std::string name = reg(r, index);
        // An integer lane passes unchanged whatever its sign, as both kinds share the same uint
        // bits.
        if (!isFloatType(type))
            return name;
        // The two conversions part above the signed range: 3000000000.0 is clamped to 2147483647
        // for a signed target but kept as 3000000000 for an unsigned one.
        return isSigned(integerType) ? "uint(sbx_f2i(" + name + "))" : "sbx_f2u(" + name + ")";
    }
    // Only lane 0 decides, and a value without components is false.
    std::string truth(uint16_t r) const
    {
        const unsigned type = typeOf(r);
        if (componentCount(type) == 0)
            return "false";
        return isFloatType(type) ? "(" + reg(r, 0) + " != 0.0)" : "(" + reg(r, 0) + " != 0u)";
    }
    // Lane of `r` converted to `type` as copyConverted does.
    std::string converted(uint16_t r, unsigned type, unsigned lane) const
    {
        // A boolean is reduced to 0 or 1 here, so an integer 7 becomes 1u; the requested lane
        // plays no part.
        if (type == TypeBoolean)
            return "(" + truth(r) + " ? 1u : 0u)";
        return isFloatType(type) ? laneF(r, lane) : laneI(r, lane, type);
    }
    // The value's own components converted to the kind of `type` (no
    // replication), as ownComponents gives them.
    std::vector<std::string> own(uint16_t r, unsigned type) const
    {
        // Unlike laneF() and laneI(), the list is only as long as the source value. Callers must
        // check its size before picking a lane, and they supply the zeros themselves.
        std::vector<std::string> lanes;
        const unsigned from = typeOf(r);
        for (unsigned i = 0; i < componentCount(from) && i < 4; ++i) {
            const std::string name = reg(r, i);
            if (isFloatType(type) && !isFloatType(from))
                lanes.push_back(isSigned(from) ? "float(int(" + name + "))" : "float(" + name + ")");
            else if (!isFloatType(type) && isFloatType(from))
                lanes.push_back(isSigned(type) ? "uint(sbx_f2i(" + name + "))" : "sbx_f2u(" + name + ")");
            else
                lanes.push_back(name);
        }
        return lanes;
    }
    std::string zero(unsigned type) const { return isFloatType(type) ? "0.0" : "0u"; }

    // Each instruction calls this at most once, so its names stay unique in main(). The number of
    // lanes has to agree with the type, because later reads build their names from the type alone.
    void define(unsigned type, const std::vector<std::string>& lanes)
    {
        const std::string glslType = isFloatType(type) ? "float" : "uint";
        for (size_t l = 0; l < lanes.size(); ++l)
            m_body += "    " + glslType + " " + reg(uint16_t(m_index), unsigned(l)) + " = " + lanes[l] + ";\n";
    }

    // A float static slot as the engine's frame holds it while a pixel runs.
    std::string staticSlot(unsigned slot) const
    {
        // Slots without a case read as 0.0. Slots 14 and 15 make the program unsupported; cannot()
        // does not return, so they never reach the default.
        switch (slot) {
        case 1: return "sbx_size.x";
        case 2: return "sbx_size.y";
        case 3: return "log2(sbx_size.x)";
        case 4: return "log2(sbx_size.y)";
        case 8: return "uv.x";
        case 9: return "uv.y";
        case 14:
        case 15: cannot("a program reads the image record address");
        default: return "0.0";
        }
    }

    unsigned parameter(uint32_t uid, unsigned words)
    {
        // The width is part of the key because it sets the uniform's GLSL type: one uid read as
        // one word and as four words becomes two uniforms, while a repeated read of the same width
        // shares one.
        const auto key = std::make_pair(uid, words);
        const auto it = m_parameterIndex.find(key);
        if (it != m_parameterIndex.end())
            return it->second;
        const unsigned index = unsigned(m_parameters.size());
        m_parameters.push_back({uid, words});
        m_parameterIndex[key] = index;
        return index;
    }

    // Most cases only fill `lanes` with expressions and leave it to define() at the end to write
    // them. Statements that must come before those expressions, such as a texel fetch or a random
    // step, go straight into m_body.
    void emit(const Instruction& in)
    {
        const unsigned type = in.type;
        const unsigned n = componentCount(type);
        const uint16_t* a = in.arguments;
        std::vector<std::string> lanes;
        switch (in.opcode) {
        case OpConstant:
            for (unsigned l = 0; l < n; ++l) {
                if (type == TypeBoolean)
                    lanes.push_back(in.immediateCount > 0 && in.immediates[0] != 0 ? "1u" : "0u");
                else if (isFloatType(type))
                    lanes.push_back("uintBitsToFloat(" + hex32(in.immediate32(2 * l)) + ")");
                else
                    lanes.push_back(hex32(in.immediate32(2 * l)));
            }
            break;
        case OpStaticVariable:
            for (unsigned l = 0; l < n; ++l) {
                // A read that runs past slot 15 gives 0.0 for the extra lanes. Integer types
                // receive the slot's float bits, not a converted number: slot 1 at width 256 reads
                // as 0x43800000.
                const std::string value = in.immediates[0] + l < 16 ? staticSlot(in.immediates[0] + l) : "0.0";
                lanes.push_back(isFloatType(type) ? value : "floatBitsToUint(" + value + ")");
            }
            break;
        case OpGraphInput: {
            const uint32_t uid = in.immediate32(0);
            // Leaving here keeps a read without components from declaring a uniform of zero words.
            if (n == 0)
                break;
            const std::string name = uniformName('u', parameter(uid, n));
            static const char* const fields[4] = {".x", ".y", ".z", ".w"};
            for (unsigned l = 0; l < n; ++l) {
                // A one-word uniform is a plain uint, which has no ".x" to select.
                const std::string word = n == 1 ? name : name + fields[l];
                lanes.push_back(isFloatType(type) ? "uintBitsToFloat(" + word + ")" : word);
            }
            break;
        }
        case OpReadVariable:
            for (unsigned l = 0; l < n; ++l) {
                const unsigned v = in.immediates[0] + l;
                // Registered on reading too, so that a variable the program never stores is still
                // declared.
                m_variables.insert(v);
                const std::string word = "v" + std::to_string(v);
                lanes.push_back(isFloatType(type) ? "uintBitsToFloat(" + word + ")" : word);
            }
            break;
        case OpStoreVariable:
            for (unsigned l = 0; l < n; ++l)
                lanes.push_back(a[0] == NoRegister ? zero(type) : converted(a[0], type, l));
            // The converted value becomes this instruction's own register first, then its bits are
            // copied to the variables. A later instruction can therefore use the store itself as
            // an operand.
            define(type, lanes);
            for (unsigned l = 0; l < n; ++l) {
                const unsigned v = in.immediates[0] + l;
                m_variables.insert(v);
                const std::string value = reg(uint16_t(m_index), l);
                m_body += "    v" + std::to_string(v) + " = " +
                          (isFloatType(type) ? "floatBitsToUint(" + value + ")" : value) + ";\n";
            }
            return;
        case OpReadSlot:
        case OpStoreSlot: cannot("a program addresses node value slots");
        // Both branches were already computed by earlier instructions and this only selects one. A
        // random draw or a variable store in the branch not taken still has its effect.
        case OpIfElse:
            for (unsigned l = 0; l < n; ++l)
                lanes.push_back("(" + truth(a[0]) + " ? " + converted(a[1], type, l) + " : " +
                                converted(a[2], type, l) + ")");
            break;
        case OpSequence:
        case OpConvert: {
            // A sequence yields its second argument. The first needs no mention, because its
            // statements are already in the body.
            const uint16_t from = in.opcode == OpSequence ? a[1] : a[0];
            for (unsigned l = 0; l < n; ++l)
                lanes.push_back(converted(from, type, l));
            break;
        }
        case OpConcat: {
            std::vector<std::string> all;
            for (unsigned k = 0; k < 2; ++k) {
                const unsigned from = typeOf(a[k]);
                // An operand whose float or integer kind differs from the result's is dropped, not
                // converted. The remaining components are packed from lane 0: a float2 and a
                // float1 joined into a float4 give x, y, z and 0.0.
                if (a[k] == NoRegister || isFloatType(from) != isFloatType(type))
                    continue;
                for (const std::string& s : own(a[k], type))
                    all.push_back(s);
            }
            for (unsigned l = 0; l < n; ++l)
                lanes.push_back(l < all.size() ? all[l] : zero(type));
            break;
        }
        case OpFloat4FromScalars:
            for (unsigned l = 0; l < 4; ++l)
                lanes.push_back(laneF(a[l], 0));
            break;
        case OpSwizzle: {
            const std::vector<std::string> from = a[0] == NoRegister ? std::vector<std::string>() : own(a[0], type);
            const unsigned selector = in.immediateCount > 0 ? in.immediates[0] : 0;
            for (unsigned l = 0; l < n; ++l) {
                // Two selector bits per result lane, lowest first: 0x1B picks 3, 2, 1, 0 and so
                // reverses a four-component value. A pick beyond the source's own components gives
                // zero, even when the source is a scalar.
                const unsigned pick = (selector >> (2 * l)) & 3;
                lanes.push_back(pick < from.size() ? from[pick] : zero(type));
            }
            break;
        }
        case OpAdd: case OpSub: case OpMul: case OpDiv: case OpMod: case OpMin: case OpMax:
            for (unsigned l = 0; l < n; ++l)
                lanes.push_back(binary(in.opcode, type, l, a[0], a[1]));
            break;
        case OpNeg: case OpAbs: case OpFloor: case OpCeil: case OpCos: case OpSin: case OpSqrt: case OpLog:
        case OpExp: case OpPow2: case OpTan: case OpLog2:
            for (unsigned l = 0; l < n; ++l)
                lanes.push_back(unary(in.opcode, type, l, a[0]));
            break;
        case OpDot: {
            const unsigned first = componentCount(typeOf(a[0]));
            // The first operand sets the length, with a minimum of two lanes. A scalar is
            // repeated, so 2 with (3, 4) gives 2 * 3 + 2 * 4 = 14.
            const unsigned count = first < 2 ? 2 : first;
            std::string sum = "0.0";
            for (unsigned l = 0; l < count; ++l)
                sum = "(" + sum + " + " + laneF(a[0], l) + " * " + laneF(a[1], l) + ")";
            lanes.push_back(sum);
            break;
        }
        case OpCross: {
            auto x = [&](unsigned k, unsigned l) { return laneF(a[k], l); };
            const std::string c[3] = {x(0, 1) + " * " + x(1, 2) + " - " + x(0, 2) + " * " + x(1, 1),
                                      x(0, 2) + " * " + x(1, 0) + " - " + x(0, 0) + " * " + x(1, 2),
                                      x(0, 0) + " * " + x(1, 1) + " - " + x(0, 1) + " * " + x(1, 0)};
            // A cross product has three lanes; a fourth one, if the type asks for it, is 0.0.
            for (unsigned l = 0; l < n; ++l)
                lanes.push_back(l < 3 ? "(" + c[l] + ")" : "0.0");
            break;
        }
        case OpAnd: lanes.push_back("((" + truth(a[0]) + " && " + truth(a[1]) + ") ? 1u : 0u)"); break;
        case OpOr: lanes.push_back("((" + truth(a[0]) + " || " + truth(a[1]) + ") ? 1u : 0u)"); break;
        case OpNot: lanes.push_back("(" + truth(a[0]) + " ? 0u : 1u)"); break;
        case OpEq: case OpNotEq: case OpGt: case OpGtEq: case OpLess: case OpLessEq:
            // Comparisons look at lane 0 of each operand and give a single 0 or 1.
            lanes.push_back("(" + comparison(in.opcode, a[0], a[1]) + " ? 1u : 0u)");
            break;
        // One argument carries both coordinates. GLSL's atan takes y first, hence lane 1 before
        // lane 0.
        case OpAtan2: lanes.push_back("atan(" + laneF(a[0], 1) + ", " + laneF(a[0], 0) + ")"); break;
        case OpCartesian:
            lanes.push_back(laneF(a[0], 0) + " * cos(" + laneF(a[1], 0) + ")");
            lanes.push_back(laneF(a[0], 0) + " * sin(" + laneF(a[1], 0) + ")");
            break;
        case OpLerp:
            for (unsigned l = 0; l < n; ++l) {
                // The third argument is the weight and is not clamped: 0.25 between 2 and 6 gives
                // 0.75 * 2 + 0.25 * 6 = 3.
                const std::string x = laneF(a[2], l);
                lanes.push_back("((1.0 - " + x + ") * " + laneF(a[0], l) + " + " + x + " * " + laneF(a[1], l) + ")");
            }
            break;
        case OpRand:
            m_usesSeed = true;
            // The state advances before its value is used, in a statement of its own, so draws
            // follow instruction order. The top 24 bits fit a float exactly and scale to a number
            // from 0 up to but not including 1: from seed 0 the state is 1013904223, shifted
            // 3960563, giving about 0.23607 before the argument multiplies it.
            m_body += "    sbx_random = sbx_random * 1664525u + 1013904223u;\n";
            lanes.push_back("float(sbx_random >> 8u) * (1.0 / 16777216.0) * " + laneF(a[0], 0));
            break;
        case OpSampleLum:
        case OpSampleCol: {
            const unsigned input = in.immediateCount > 0 ? in.immediates[0] : 0;
            // Only the value 1 selects nearest sampling; a missing or different immediate means
            // bilinear.
            const bool nearest = in.immediateCount > 1 && in.immediates[1] == 1;
            const std::string texel = "t" + std::to_string(m_index);
            // An input index beyond the image inputs reads as transparent black and declares no
            // sampler.
            if (input >= m_imageInputs) {
                m_body += "    vec4 " + texel + " = vec4(0.0);\n";
            } else {
                m_sampled.insert(input);
                m_body += "    vec4 " + texel + " = sbx_sample(" + uniformName('s', input) + ", " +
                          uniformName('g', input) + ", vec2(" + laneF(a[0], 0) + ", " + laneF(a[0], 1) + "), " +
                          (nearest ? "true" : "false") + ");\n";
            }
            if (in.opcode == OpSampleLum) {
                const std::string mask = input < m_imageInputs ? uniformName('g', input) : "vec4(0.0)";
                // A mask that sums to 1 marks a one-channel view, whose grey value sbx_sample()
                // has already put in x. Otherwise the luminance is the plain average of red, green
                // and blue, so (0.3, 0.6, 0.9) gives 0.6.
                lanes.push_back("(" + mask + ".x + " + mask + ".y + " + mask + ".z + " + mask + ".w == 1.0 ? " +
                                texel + ".x : (" + texel + ".x + " + texel + ".y + " + texel + ".z) / 3.0)");
            } else {
                for (const char* c : {".x", ".y", ".z", ".w"})
                    lanes.push_back(texel + c);
            }
            break;
        }
        default: cannot("opcode " + std::to_string(in.opcode));
        }
        define(type, lanes);
    }

    std::string binary(unsigned opcode, unsigned type, unsigned l, uint16_t x, uint16_t y) const
    {
        if (isFloatType(type)) {
            const std::string p = laneF(x, l), q = laneF(y, l);
            switch (opcode) {
            case OpAdd: return "(" + p + " + " + q + ")";
            case OpSub: return "(" + p + " - " + q + ")";
            case OpMul: return "(" + p + " * " + q + ")";
            case OpDiv: return "sbx_fdiv(" + p + ", " + q + ")";
            case OpMod: return "sbx_fmod(" + p + ", " + q + ")";
            // Written as comparisons instead of min() and max() so that a NaN has a fixed outcome:
            // the test is false and the second operand is taken.
            case OpMin: return "(" + p + " < " + q + " ? " + p + " : " + q + ")";
            default: return "(" + p + " > " + q + " ? " + p + " : " + q + ")";
            }
        }
        const std::string p = laneI(x, l, type), q = laneI(y, l, type);
        const bool s = isSigned(type);
        // Add, subtract and multiply wrap to the same bits for signed and unsigned values, so only
        // the other operations look at the sign. The smaller of 0xFFFFFFFF and 1 is the former
        // (-1) when signed and 1 when unsigned.
        switch (opcode) {
        case OpAdd: return "(" + p + " + " + q + ")";
        case OpSub: return "(" + p + " - " + q + ")";
        case OpMul: return "(" + p + " * " + q + ")";
        case OpDiv: return (s ? "sbx_idiv(" : "sbx_udiv(") + p + ", " + q + ")";
        // The signed helpers round differently: -7 divided by 3 is cut toward zero to -2, while
        // the remainder takes the divisor's sign and is 2. One cannot be worked out from the
        // other.
        case OpMod: return (s ? "sbx_imod(" : "sbx_umod(") + p + ", " + q + ")";
        case OpMin: return s ? "uint(min(int(" + p + "), int(" + q + ")))" : "min(" + p + ", " + q + ")";
        default: return s ? "uint(max(int(" + p + "), int(" + q + ")))" : "max(" + p + ", " + q + ")";
        }
    }

    std::string unary(unsigned opcode, unsigned type, unsigned l, uint16_t x) const
    {
        if (isFloatType(type)) {
            const std::string p = laneF(x, l);
            switch (opcode) {
            case OpNeg: return "(" + p + " * -1.0)";
            case OpAbs: return "abs(" + p + ")";
            case OpFloor: return "floor(" + p + ")";
            case OpCeil: return "ceil(" + p + ")";
            case OpCos: return "cos(" + p + ")";
            case OpSin: return "sin(" + p + ")";
            case OpSqrt: return "sqrt(" + p + ")";
            case OpLog: return "log(" + p + ")";
            case OpExp: return "exp(" + p + ")";
            case OpPow2: return "exp2(" + p + ")";
            case OpTan: return "tan(" + p + ")";
            default: return "log2(" + p + ")";
            }
        }
        const std::string p = laneI(x, l, type);
        // The unsigned negation goes through a float, which drops low bits above 24: 16777217 is
        // negated as 16777216.
        if (opcode == OpNeg)
            return isSigned(type) ? "(0u - " + p + ")" : "(0u - sbx_f2u(float(" + p + ")))";
        // The sign bit is tested for unsigned types as well, so 0xFFFFFFFF becomes 1. 0x80000000
        // has no positive counterpart and stays as it is.
        if (opcode == OpAbs)
            return "(int(" + p + ") < 0 ? 0u - " + p + " : " + p + ")";
        // For integers the remaining opcodes leave the lane unchanged.
        return p;
    }

    std::string comparison(unsigned opcode, uint16_t x, uint16_t y) const
    {
        static const std::map<unsigned, const char*> operators = {{OpEq, " == "},  {OpNotEq, " != "},
                                                                  {OpGt, " > "},   {OpGtEq, " >= "},
                                                                  {OpLess, " < "}, {OpLessEq, " <= "}};
        const unsigned tx = typeOf(x), ty = typeOf(y);
        const char* op = operators.at(opcode);
        // The order of these tests matters: one boolean or TypeInteger1 operand makes the whole
        // comparison unsigned, whatever the other is. A float is floored on the way, so 2.7 equals
        // integer 2, and -1.0 turns into 0xFFFFFFFF and compares greater than 5.
        if (tx == TypeInteger1 || ty == TypeInteger1 || tx == TypeBoolean || ty == TypeBoolean)
            return "(" + laneI(x, 0, TypeInteger1) + op + laneI(y, 0, TypeInteger1) + ")";
        // Next, one signed operand is enough to compare both as int. Floats are compared as floats
        // only when neither side is an integer or boolean.
        if ((isSigned(tx) && isIntegerType(tx)) || (isSigned(ty) && isIntegerType(ty)))
            return "(int(" + laneI(x, 0, TypeInteger2) + ")" + op + "int(" + laneI(y, 0, TypeInteger2) + "))";
        return "(" + laneF(x, 0) + op + laneF(y, 0) + ")";
    }

    const std::vector<uint8_t>& m_program;
    bool m_colour;
    unsigned m_imageInputs;
    std::vector<uint8_t> m_types;
    unsigned m_index = 0;
    // The statements of main(), kept apart from the declarations that run() later puts before
    // them.
    std::string m_body;
    bool m_usesSeed = false;
    // The vector fixes the numbering in order of first use, and the map below only finds entries
    // again.
    std::vector<GlslProgram::Parameter> m_parameters;
    std::map<std::pair<uint32_t, unsigned>, unsigned> m_parameterIndex;
    std::set<unsigned> m_variables;
    std::set<unsigned> m_sampled;
};

} // namespace

// `colour` chooses between four output lanes and one repeated grey value. A program that cannot be
// expressed raises LinkerFailure, so a returned text is complete.
GlslProgram generateGlsl(const std::vector<uint8_t>& program, bool colour, unsigned imageInputs)
{
    return Generator(program, colour, imageInputs).run();
}

} // namespace SorbexLinker
