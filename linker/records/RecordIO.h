// Reading an assembly node record area by area and writing an engine node
// record, shared by the translators of every node kind. Every read is
// bounds-checked: a record that runs past the data, or names a node it cannot
// read, throws LinkerFailure (SORBEX_LINKER_BAD_ASSEMBLY).
#pragma once

#include "bytecode/Value.h"
#include "linker/AssemblyReader.h"
#include "linker/ConstantBlock.h"
#include "linker/LinkerBytes.h"
#include "linker/LinkerFailure.h"
#include "linker/NodeTranslation.h"
#include "linker/ProgramCopy.h"
#include "linker/SorbexLinker.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace SorbexLinker {

[[noreturn]] inline void malformed(uint32_t node, const std::string& reason)
{
    throw LinkerFailure(SORBEX_LINKER_BAD_ASSEMBLY, "node " + std::to_string(node) + ": " + reason);
}

// A well-formed record this linker does not link.
[[noreturn]] inline void cannotLink(const std::string& reason)
{
    throw LinkerFailure(SORBEX_LINKER_UNSUPPORTED, reason);
}

// The assembly record being read, in its areas' order.
class AssemblyRecord {
public:
    AssemblyRecord(const AssemblyGraph& graph, uint32_t node)
        : m_graph(graph), m_node(node), m_cursor(graph.data, graph.dataSize, graph.nodeOffsets[node])
    {
        header = word();
    }

    uint32_t word()
    {
        uint32_t v = 0;
        if (!m_cursor.alignedU32(v))
            malformed(m_node, "record runs past the data");
        return v;
    }
    float real()
    {
        const uint32_t w = word();
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
    uint16_t half()
    {
        uint16_t v = 0;
        if (!m_cursor.u16(v))
            malformed(m_node, "record runs past the data");
        return v;
    }
    uint32_t nodeIndex()
    {
        const uint32_t index = word();
        if (index >= m_graph.nodeOffsets.size() || index == m_node)
            malformed(m_node, "input names node " + std::to_string(index));
        return index;
    }
    LinkProgram program(uint8_t type)
    {
        const uint32_t offset = word();
        return readProgram(m_graph, offset, type);
    }
    // The random-seed area, when the header says there is one: 0 for none
    // or a default, the constant, or `dynamic` set for a program.
    uint32_t seed(LinkProgram* dynamic)
    {
        switch ((header >> 22) & 3) {
        case 1: return word();
        case 2:
            if (!dynamic)
                malformed(m_node, "a seed program where none is read");
            *dynamic = program(8); // INTEGER1
            return 0;
        case 3: malformed(m_node, "value kind 3");
        default: return 0;
        }
    }
    const AssemblyGraph& graph() const { return m_graph; }
    uint32_t node() const { return m_node; }

    uint32_t header = 0;

private:
    const AssemblyGraph& m_graph;
    uint32_t m_node;
    ByteCursor m_cursor;
};

// The engine record being built; its first four bytes are the header,
// which translateNode completes.
class EngineRecord {
public:
    explicit EngineRecord(LinkNode& node) : m_node(node) { m_node.record.assign(4, 0); }

    uint8_t& byte(size_t i)
    {
        if (i >= m_node.record.size())
            m_node.record.resize(i + 1, 0);
        return m_node.record[i];
    }
    size_t size() const { return m_node.record.size(); }
    size_t word(uint32_t v)
    {
        const size_t at = m_node.record.size();
        appendU32(m_node.record, v);
        return at;
    }
    size_t real(float f) { return word(floatBits(f)); }
    void input(uint32_t node)
    {
        m_node.inputFields.push_back(word(0));
        m_node.inputs.push_back(node);
    }
    size_t program(LinkProgram program)
    {
        const size_t at = word(0);
        m_node.programs.push_back({at, std::move(program)});
        return at;
    }
    // A field holding the binary offset of `bytes`, copied as they are into
    // the constant data when the binary is laid out.
    void constant(std::vector<uint8_t> bytes)
    {
        ConstantBlock block;
        block.bytes = std::move(bytes);
        block.recordBinaryFields.push_back(word(0));
        m_node.constants.push_back(std::move(block));
    }
    // A block of constant data with its own references (pattern trees,
    // shape lists, texts, program records); its record fields are already
    // named in it.
    void constant(ConstantBlock block) { m_node.constants.push_back(std::move(block)); }
    LinkNode& node() { return m_node; }

private:
    LinkNode& m_node;
};

// Copies one parameter value of `count` words and returns its engine
// selector (1 inline, 2 program): kind None writes the filter's default.
inline unsigned copySlot(AssemblyRecord& in, EngineRecord& out, unsigned kind, unsigned count, const float* defaults)
{
    switch (kind) {
    case 0:
        for (unsigned i = 0; i < count; ++i)
            out.word(floatBits(defaults[i]));
        return 1;
    case 1:
        for (unsigned i = 0; i < count; ++i)
            out.word(in.word());
        return 1;
    case 2:
        out.program(in.program(uint8_t(Tev::Bytecode::TypeFloat1 + count - 1)));
        return 2;
    default:
        malformed(in.node(), "value kind 3");
    }
}

// A scalar copied to `count` words: a colour default of a grey node.
inline unsigned copyScalar(AssemblyRecord& in, EngineRecord& out, unsigned kind, float fallback)
{
    return copySlot(in, out, kind, 1, &fallback);
}

struct Common {
    unsigned opcode;
    bool colour;
    unsigned log2Width, log2Height;
    unsigned format;
    bool dynamicSize;
    unsigned tiling;
};

// The seed area (no kind here reads it) and the dynamic-size word.
inline void copySizeArea(AssemblyRecord& in, EngineRecord& out, const NodeMappingRow& row, const Common& c)
{
    if ((in.header >> 22) & 3)
        in.word();
    if (c.dynamicSize) {
        out.byte(row.dynamicByte) |= uint8_t(1u << row.dynamicBit);
        out.program(in.program(Tev::Bytecode::TypeFloat2));
    }
}

// The pixel size that ends the size area of a neighbourhood filter: the
// engine's per-axis pair. Returns its selector (0 when the cooker wrote
// none, so the engine's (1, 1) applies).
inline unsigned copyPixelSize(AssemblyRecord& in, EngineRecord& out)
{
    const unsigned kind = (in.header >> 26) & 3;
    if (kind == 0)
        return 0;
    const float ones[2] = {1.0f, 1.0f};
    return copySlot(in, out, kind, 2, ones);
}

} // namespace SorbexLinker
