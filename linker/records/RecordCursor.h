// Reading an assembly node record area by area and building the engine
// record, for the translators of the pattern, shape, text and processor
// records. Every read is bounds-checked: a record that runs past the data, or
// names a node it cannot read, throws LinkerFailure (SORBEX_LINKER_BAD_ASSEMBLY).
#pragma once

#include "linker/AssemblyReader.h"
#include "linker/LinkerBytes.h"
#include "linker/LinkerFailure.h"
#include "linker/NodeTranslation.h"
#include "linker/ProgramCopy.h"
#include "linker/SorbexLinker.h"

#include <string>

namespace SorbexLinker {

[[noreturn]] inline void badRecord(uint32_t node, const std::string& reason)
{
    throw LinkerFailure(SORBEX_LINKER_BAD_ASSEMBLY, "node " + std::to_string(node) + ": " + reason);
}

[[noreturn]] inline void cannotLink(const std::string& reason)
{
    throw LinkerFailure(SORBEX_LINKER_UNSUPPORTED, reason);
}

class RecordCursor {
public:
    RecordCursor(const AssemblyGraph& graph, uint32_t node)
        : m_graph(graph), m_node(node), m_cursor(graph.data, graph.dataSize, graph.nodeOffsets[node])
    {
        header = word();
    }

    uint32_t word()
    {
        uint32_t v = 0;
        if (!m_cursor.alignedU32(v))
            badRecord(m_node, "record runs past the data");
        return v;
    }
    float real()
    {
        const uint32_t w = word();
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
    uint32_t nodeIndex()
    {
        const uint32_t index = word();
        if (index >= m_graph.nodeOffsets.size() || index == m_node)
            badRecord(m_node, "input names node " + std::to_string(index));
        return index;
    }
    LinkProgram program(uint8_t type) { return readProgram(m_graph, word(), type); }
    // The random-seed area, when the header says there is one: 0 for none
    // or a default, the constant, or `dynamic` set for a program.
    uint32_t seed(LinkProgram* dynamic)
    {
        switch ((header >> 22) & 3) {
        case 1: return word();
        case 2:
            if (!dynamic)
                badRecord(m_node, "a seed program where none is read");
            *dynamic = program(8); // INTEGER1
            return 0;
        case 3: badRecord(m_node, "value kind 3");
        default: return 0;
        }
    }

    uint32_t node() const { return m_node; }
    const AssemblyGraph& graph() const { return m_graph; }
    uint32_t header = 0;

private:
    const AssemblyGraph& m_graph;
    uint32_t m_node;
    ByteCursor m_cursor;
};

// The engine record being built; its first four bytes are the header,
// which translateNode completes.
class RecordBuilder {
public:
    explicit RecordBuilder(LinkNode& node) : m_node(node) { m_node.record.assign(4, 0); }

    uint8_t& byte(size_t i) { return m_node.record[i]; }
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
    LinkNode& node() { return m_node; }

private:
    LinkNode& m_node;
};

// The translators of the records that refer to constant data. Each writes
// the engine record from byte 4 on and its own header bits; translateNode
// writes the kind, size and component type.
void translateProcessor(RecordCursor& in, RecordBuilder& out, bool colour);
void translatePattern(RecordCursor& in, RecordBuilder& out, bool colour);
void translateShapes(RecordCursor& in, RecordBuilder& out, bool colour);
void translateText(RecordCursor& in, RecordBuilder& out, bool colour);

// The shape list of a blend's vector mask: the cooker's shape record at
// data-area `offset`, as the engine draws it.
ConstantBlock vectorMaskBlock(const AssemblyGraph& graph, uint32_t node, uint32_t offset);

} // namespace SorbexLinker
