// Vector shape records (assembly opcode 10, "svg") become engine kinds 10 and
// 11. The cooker's shape record (command words with the opcode in bits 0-2
// and the operand above, points as 16-bit fractions of the unit square) is
// rewritten as the engine's shape list (opcode bytes, float vertices) in the
// constant data; gradient keys keep their bytes, which already are the
// engine's 8-bit key encoding with a midpoint word.
#include "bytecode/Value.h"
#include "linker/records/Translators.h"

namespace SorbexLinker {

namespace {

// The engine draws at most this many vertices or keys in one command.
constexpr uint32_t kMaxCount = 0x0FFFFFFF;

class ShapeListReader {
public:
    ShapeListReader(const AssemblyGraph& graph, uint32_t node, uint32_t offset)
        : m_graph(graph), m_node(node), m_cursor(graph.data, graph.dataSize, offset)
    {
    }
    uint32_t word()
    {
        uint32_t v = 0;
        if (!m_cursor.alignedU32(v))
            malformed(m_node, "vector shapes run past the data");
        return v;
    }
    uint16_t half()
    {
        uint16_t v = 0;
        if (!m_cursor.u16(v))
            malformed(m_node, "vector shapes run past the data");
        return v;
    }
    const uint8_t* bytes(uint64_t count)
    {
        uint8_t first = 0;
        const uint8_t* at = m_graph.data + m_cursor.position();
        for (uint64_t i = 0; i < count; ++i)
            if (!m_cursor.u8(first))
                malformed(m_node, "vector shapes run past the data");
        return at;
    }

private:
    const AssemblyGraph& m_graph;
    uint32_t m_node;
    ByteCursor m_cursor;
};

std::vector<uint8_t> engineShapeList(const AssemblyGraph& graph, uint32_t node, uint32_t offset)
{
    std::vector<uint8_t> out;
    ShapeListReader in(graph, node, offset);
    unsigned gradients = 0;
    for (;;) {
        const uint32_t command = in.word();
        const unsigned opcode = command & 7;
        const uint32_t operand = command >> 3;
        switch (opcode) {
        case 0:
            appendU32(out, 0);
            return out;
        case 1:
        case 2:
            if (operand > kMaxCount)
                malformed(node, "vector shape with too many points");
            appendU32(out, opcode);
            appendU32(out, operand);
            for (uint32_t i = 0; i < operand; ++i) {
                const uint16_t x = in.half(), y = in.half();
                appendU32(out, floatBits(float(x) / 65535.0f));
                appendU32(out, floatBits(float(y) / 65535.0f));
            }
            break;
        case 3:
            out.push_back(3);
            out.push_back(uint8_t(operand));
            out.push_back(uint8_t(operand >> 8));
            out.push_back(uint8_t(operand >> 16));
            break;
        case 4: {
            if (operand > kMaxCount)
                malformed(node, "gradient with too many keys");
            appendU32(out, 4);
            appendU32(out, operand);
            const uint8_t* keys = in.bytes(uint64_t(operand) * 8);
            out.insert(out.end(), keys, keys + size_t(operand) * 8);
            ++gradients;
            break;
        }
        case 5: {
            const unsigned gradient = operand >> 3;
            if (gradient >= gradients || gradient > 0xFF)
                malformed(node, "gradient fill of an undefined gradient");
            out.push_back(5);
            out.push_back(uint8_t(gradient));
            out.push_back(uint8_t(operand & 3)); // repeat 1, reflect 2, pad 3 (and 0) read as the engine's modes
            out.push_back(0);
            for (int i = 0; i < 3; ++i)
                appendU32(out, in.word());
            break;
        }
        default: malformed(node, "vector shape command " + std::to_string(opcode));
        }
        if (out.size() > 0xF0000000u)
            throw LinkerFailure(SORBEX_LINKER_TOO_LARGE, "vector shapes");
    }
}

} // namespace

ConstantBlock vectorMaskBlock(const AssemblyGraph& graph, uint32_t node, uint32_t offset)
{
    ConstantBlock block;
    block.bytes = engineShapeList(graph, node, offset);
    return block;
}

void translateShapes(AssemblyRecord& in, EngineRecord& out, bool colour)
{
    const uint32_t shapes = in.word();
    LinkProgram unusedSeed; // shapes draw no random numbers
    in.seed(&unusedSeed);
    ConstantBlock block;
    block.bytes = engineShapeList(in.graph(), in.node(), shapes);
    block.recordBinaryFields.push_back(out.word(0));
    out.constant(std::move(block));
    if (in.header & 0x10000) {
        out.byte(3) |= 0x08;
        out.program(in.program(Tev::Bytecode::TypeFloat2));
    }
    const unsigned background = (in.header >> 25) & 3;
    switch (background) {
    case 0: break;
    case 1:
        for (unsigned i = 0; i < (colour ? 4u : 1u); ++i)
            out.word(in.word());
        break;
    case 2: out.program(in.program(colour ? Tev::Bytecode::TypeFloat4 : Tev::Bytecode::TypeFloat1)); break;
    default: out.input(in.nodeIndex()); break;
    }
    out.byte(3) |= uint8_t(background << 5);
}

} // namespace SorbexLinker
