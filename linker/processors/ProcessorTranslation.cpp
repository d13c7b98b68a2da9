// Pixel and value processor records (assembly opcode 40) become engine kinds
// 40 and 41. A value processor keeps its "function" program in the code
// block. A pixel processor gets a program record in the constant data: the
// GLSL text generated from its "perpixel" program, the uniforms of the
// graph inputs that program reads, and the same program in the code block
// as the CPU fall-back, so both paths evaluate one program.
#include "bytecode/Instruction.h"
#include "bytecode/Interpreter.h"
#include "bytecode/Value.h"
#include "linker/processors/GlslGenerator.h"
#include "linker/records/Translators.h"

namespace SorbexLinker {

namespace {

using namespace Tev::Bytecode;

// The result type of the program at `offset`, read before it is copied so
// that a value processor keeps its own type (its words go to the output
// as they are).
uint8_t resultType(const AssemblyGraph& graph, uint32_t node, uint32_t offset)
{
    if (offset == 0 || offset >= graph.dataSize)
        malformed(node, "processor without a program");
    const uint8_t* at = graph.data + offset;
    const size_t available = size_t(graph.dataSize - offset);
    if (available < 2)
        malformed(node, "processor program runs past the data");
    const unsigned count = unsigned(at[0] | at[1] << 8);
    size_t stream = 0;
    uint8_t type = TypeNone;
    for (unsigned i = 0; i < count; ++i) {
        Instruction in;
        if (decodeInstruction(at, available, stream, in) != Status::Ok)
            throw LinkerFailure(SORBEX_LINKER_BAD_PROGRAM, "node " + std::to_string(node) + ": processor program");
        type = in.type;
        stream += in.byteLength;
    }
    return type;
}

// A program whose value is the constant seed, as the engine's set-up
// function hands it back.
LinkProgram seedProgram(uint32_t seed)
{
    LinkProgram p;
    appendU16(p.bytes, 1);
    appendU16(p.bytes, uint16_t(OpConstant | TypeInteger1 << 6 | 2u << 10));
    appendU16(p.bytes, uint16_t(seed & 0xFFFF));
    appendU16(p.bytes, uint16_t(seed >> 16));
    return p;
}

// Two independent 64-bit hashes of the text: the key of the engine's
// program cache.
void programKey(const std::string& text, uint32_t key[4])
{
    uint64_t a = 0xCBF29CE484222325ull, b = 0x84222325CBF29CE4ull ^ text.size();
    for (unsigned char c : text) {
        a = (a ^ c) * 0x100000001B3ull;
        b = (b + c) * 0x9E3779B97F4A7C15ull;
        b ^= b >> 29;
    }
    key[0] = uint32_t(a);
    key[1] = uint32_t(a >> 32);
    key[2] = uint32_t(b);
    key[3] = uint32_t(b >> 32);
}

ConstantBlock programRecord(const GlslProgram& glsl, unsigned imageInputs, LinkProgram fallback)
{
    ConstantBlock block;
    std::vector<uint8_t>& r = block.bytes;
    appendU32(r, glsl.usesSeed ? 1u : 0u);
    appendU32(r, uint32_t(glsl.parameters.size()));
    appendU32(r, imageInputs);
    uint32_t key[4];
    programKey(glsl.text, key);
    for (uint32_t k : key)
        appendU32(r, k);
    if (glsl.text.size() > 0xFFFFFF00u)
        throw LinkerFailure(SORBEX_LINKER_TOO_LARGE, "pixel processor text");
    appendU32(r, uint32_t(glsl.text.size()));
    r.insert(r.end(), glsl.text.begin(), glsl.text.end());
    r.push_back(0);
    padTo(r, 4);
    for (const GlslProgram::Parameter& p : glsl.parameters) {
        block.inputSlots.push_back({r.size(), p.uid});
        appendU32(r, (0x200u + p.words) << 16); // unsigned words, straight from the value area
    }
    // Every input: its mask uniform, so a one-channel view reads as grey.
    for (unsigned i = 0; i < imageInputs; ++i)
        appendU32(r, 4);
    block.programs.push_back({r.size(), std::move(fallback)});
    appendU32(r, 0);
    block.recordFields.push_back(0); // filled with the record's field below
    return block;
}

} // namespace

void translateProcessor(AssemblyRecord& in, EngineRecord& out, bool colour)
{
    const uint32_t node = in.node();
    const uint32_t word = in.word();
    const unsigned imageInputs = word & 0xFFFF;
    const unsigned valueWords = (word >> 16) & 7;
    std::vector<uint32_t> inputs;
    for (unsigned i = 0; i < imageInputs; ++i)
        inputs.push_back(in.nodeIndex());
    LinkProgram dynamicSeed;
    const bool seedIsProgram = ((in.header >> 22) & 3) == 2;
    const uint32_t seed = in.seed(&dynamicSeed);
    const bool dynamicSize = (in.header & 0x10000) != 0;
    if (dynamicSize) {
        out.byte(2) |= 0x10;
        out.program(in.program(TypeFloat2));
    }
    const uint32_t offset = in.word();
    if (valueWords > 0) {
        // The word count travels with the record: a value processor that only
        // stores into a value slot for another node feeds no numeric output
        // from which the engine could tell it from a pixel processor.
        out.byte(3) |= uint8_t((valueWords < 4 ? valueWords : 4) << 5);
        out.program(readProgram(in.graph(), offset, resultType(in.graph(), node, offset)));
    } else {
        LinkProgram perPixel = readProgram(in.graph(), offset, colour ? TypeFloat4 : TypeFloat1);
        const GlslProgram glsl = generateGlsl(perPixel.bytes, colour, imageInputs);
        ConstantBlock block = programRecord(glsl, imageInputs, std::move(perPixel));
        block.recordFields[0] = out.word(0);
        out.constant(std::move(block));
    }
    if (imageInputs > 0) {
        out.byte(2) |= 0x01;
        out.word(imageInputs);
        for (uint32_t input : inputs)
            out.input(input);
    }
    if (seedIsProgram || seed != 0) {
        out.byte(2) |= 0x02;
        out.program(seedIsProgram ? std::move(dynamicSeed) : seedProgram(seed));
    }
}

} // namespace SorbexLinker
