// Text records (assembly opcode 34) become engine kinds 34 and 35. The
// cooked text (UTF-16 code units, one per word) is stored as the code points
// the engine lays out, surrogate pairs joined; the cooked font block (hash,
// length, bytes) is stored as the engine reads it (length, hash, bytes); the
// engine hashes the bytes itself. Values keep their order: background,
// "frontcolor", "matrix22", "position", "fontsize", then the "alignment"
// program when it is one. A text bound to a string input names the input by
// its uid; the engine reads the host's code points from the input's value
// slot (byte 4 bit 3).
#include "bytecode/Value.h"
#include "linker/records/Translators.h"

#include <algorithm>

namespace SorbexLinker {

namespace {

using namespace Tev::Bytecode;

ConstantBlock textBlock(const AssemblyGraph& graph, uint32_t node, uint32_t offset)
{
    ByteCursor in(graph.data, graph.dataSize, offset);
    uint32_t count = 0;
    if (!in.alignedU32(count) || !fits(in.position(), uint64_t(count) * 4, graph.dataSize))
        malformed(node, "text runs past the data");
    std::vector<uint32_t> units(count);
    for (uint32_t& u : units)
        in.u32(u);
    std::vector<uint32_t> points;
    for (size_t i = 0; i < units.size(); ++i) {
        const uint32_t u = units[i];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            points.push_back(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            points.push_back(u);
        }
    }
    ConstantBlock block;
    appendU32(block.bytes, uint32_t(points.size()));
    for (uint32_t p : points)
        appendU32(block.bytes, p);
    return block;
}

ConstantBlock fontBlock(const AssemblyGraph& graph, uint32_t node, uint32_t offset)
{
    if (!fits(offset, 8, graph.dataSize))
        malformed(node, "font runs past the data");
    const uint32_t hash = loadU32(graph.data + offset);
    const uint32_t length = loadU32(graph.data + offset + 4);
    if (!fits(uint64_t(offset) + 8, length, graph.dataSize))
        malformed(node, "font runs past the data");
    ConstantBlock block;
    appendU32(block.bytes, length);
    appendU32(block.bytes, hash);
    block.bytes.insert(block.bytes.end(), graph.data + offset + 8, graph.data + offset + 8 + length);
    return block;
}

} // namespace

void translateText(AssemblyRecord& in, EngineRecord& out, bool colour)
{
    const uint32_t word = in.word();
    in.word(); // the font's index in the cook's font database: no meaning here
    const uint32_t text = in.word();
    const uint32_t font = in.word();
    const unsigned source = word & 3;
    if (source != 0 && source != 2)
        malformed(in.node(), "text source " + std::to_string(source));
    if (source == 2) {
        const auto& inputs = in.graph().inputs;
        const auto it = std::lower_bound(inputs.begin(), inputs.end(), text,
                                         [](const AssemblyInput& i, uint32_t u) { return i.uid < u; });
        if (it == inputs.end() || it->uid != text || it->kind != 6)
            malformed(in.node(), "text of input " + std::to_string(text) + ", which is no string input");
    }
    LinkProgram unusedSeed;
    in.seed(&unusedSeed);

    out.word(0);
    out.byte(4) = uint8_t((in.header >> 24) & 3); // tiling
    const size_t textField = out.word(0);
    const size_t fontField = out.word(0);
    if (source == 2) {
        out.byte(4) |= 0x08;
        out.node().inputSlotFields.push_back({textField, text});
    } else if (text != 0) {
        ConstantBlock block = textBlock(in.graph(), in.node(), text);
        block.recordBinaryFields.push_back(textField);
        out.constant(std::move(block));
    }
    if (font != 0) {
        ConstantBlock block = fontBlock(in.graph(), in.node(), font);
        block.shared = true;
        block.recordBinaryFields.push_back(fontField);
        out.constant(std::move(block));
    }
    if (in.header & 0x10000) {
        out.byte(2) |= 0x01;
        out.program(in.program(TypeFloat2));
    }
    auto value = [&](unsigned kind, unsigned components, bool inputAllowed) -> unsigned {
        switch (kind) {
        case 0: return 0;
        case 1:
            for (unsigned i = 0; i < components; ++i)
                out.word(in.word());
            return 1;
        case 2: out.program(in.program(uint8_t(TypeFloat1 + components - 1))); return 2;
        default:
            if (!inputAllowed)
                malformed(in.node(), "text value of kind 3");
            out.input(in.nodeIndex());
            return 3;
        }
    };
    const unsigned colours = colour ? 4 : 1;
    out.byte(3) |= uint8_t(value((word >> 2) & 3, colours, true) << 6);
    out.byte(3) |= uint8_t(value((word >> 4) & 3, colours, false) << 4);
    out.byte(3) |= uint8_t(value((word >> 10) & 3, 4, false) << 2);
    out.byte(3) |= uint8_t(value((word >> 6) & 3, 2, false));
    out.byte(4) |= uint8_t(value((word >> 8) & 3, 1, false) << 6);
    const unsigned alignment = (word >> 12) & 3;
    if (alignment == 3)
        out.program(in.program(TypeFloat1));
    out.byte(4) |= uint8_t(alignment << 4);
}

} // namespace SorbexLinker
