// Writes linked graph binaries in the engine's layout (header, output table,
// node offsets, code record, dependency tables, input records, then the data
// blocks and node records), so tests never carry hand-edited hex.
#pragma once

#include "engine/api/SorbexEngine.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace Tev::Test {

// Turns plain descriptions of outputs, inputs and nodes into one little-endian byte vector. A
// caller fills the public fields of the builder, adds programs to get their code offsets, then
// calls build(), which leaves the builder unchanged and so can run again after an edit. Nodes
// refer to each other by their index in the node list. The finished bytes can be searched for
// their constant block, or copied into aligned storage, since the padding in the binary counts
// from its first byte and not from a memory address.
struct BinaryOutput {
    uint32_t uid = 0;
    uint8_t apiFormat = 0;
    uint8_t mipLevels = 1;
    bool dynamicSize = false;
    uint8_t type = 5;
    uint32_t node = 0;
};

// With everyNode set, the affected list is not written and the count field holds 0xFFF instead. A
// real list must therefore stay below 4095 entries, as the count shares its 16 bits with the type.
struct BinaryInput {
    uint8_t type = 0;
    uint16_t valueSlot = 16;
    uint32_t uid = 0;
    std::vector<uint32_t> affected;
    bool everyNode = false;
};

inline BinaryInput binaryInput(uint8_t type, uint16_t valueSlot, uint32_t uid, std::vector<uint32_t> affected = {})
{
    BinaryInput in;
    in.type = type;
    in.valueSlot = valueSlot;
    in.uid = uid;
    in.affected = std::move(affected);
    return in;
}

// The inputs feed the dependency tables, while the record is copied as opaque bytes. Node indices
// that also appear among the record's words must be kept in step by hand.
struct BinaryNode {
    std::vector<uint8_t> record;
    std::vector<uint32_t> inputs;
    bool switchable = false;
};

// The bits of a float, as records and value areas store it.
inline uint32_t f32(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Where the constant data block of a built binary starts: the code record
// follows the output table and the node offsets.
inline uint32_t constantDataOffset(const std::vector<uint8_t>& binary)
{
    auto word = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, binary.data() + at, 4);
        return v;
    };
    // With one output and five nodes, the node count is at 4 + 12 = 16 and the code record at 16 +
    // 4 + 20 = 40, so the offset is read from byte 64.
    const size_t outputs = size_t(binary[2]) | size_t(binary[3]) << 8;
    const size_t nodesAt = 4 + 12 * outputs;
    const size_t codeRecord = nodesAt + 4 + 4 * size_t(word(nodesAt));
    return word(codeRecord + 24);
}

// A node record: the 4-byte header followed by 32-bit words.
inline std::vector<uint8_t> nodeRecord(unsigned kind, unsigned log2Width, unsigned log2Height, uint8_t byte2,
                                       uint8_t byte3, std::vector<uint32_t> words = {})
{
    // Both sizes share one byte, so each log2 must be below 16; 4 and 4 give 0x44, a 16 x 16 node.
    std::vector<uint8_t> r = {uint8_t(kind), uint8_t((log2Width << 4) | log2Height), byte2, byte3};
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            r.push_back(uint8_t(w >> (8 * i)));
    return r;
}

class BinaryBuilder {
public:
    uint16_t headerWord = 0x308B; // marker, format 11, platform 12
    uint8_t architecture = 1;
    uint8_t instructionSetLevel = 0;
    uint16_t recordVersion = 3;
    uint16_t log2ValueSlots = 6;
    std::vector<BinaryOutput> outputs;
    std::vector<BinaryNode> nodes;
    std::vector<BinaryInput> inputs;
    std::vector<uint32_t> initialValues;
    std::vector<uint8_t> code;
    std::vector<uint8_t> constantData;
    // Extra bytes placed before the constant data, to misalign it.
    unsigned constantPadding = 0;

    // Appends a program to the code block and returns its offset.
    uint32_t addProgram(const std::vector<uint8_t>& program)
    {
        // The offset counts from the start of the code block, not of the binary. Programs are
        // packed without padding, and earlier offsets stay valid because later ones go to the end.
        const uint32_t at = uint32_t(code.size());
        code.insert(code.end(), program.begin(), program.end());
        return at;
    }

    std::vector<uint8_t> build() const
    {
        std::vector<uint8_t> out;
        u16(out, headerWord);
        u16(out, uint16_t(outputs.size()));
        for (const BinaryOutput& o : outputs) {
            u32(out, o.uid);
            // The mip count keeps its low four bits and the format sits above them: format 2 with
            // 5 levels gives 0x25.
            u16(out, uint16_t((uint32_t(o.apiFormat) << 4) | (o.mipLevels & 0xF)));
            out.push_back(o.dynamicSize ? 0x80 : 0);
            out.push_back(o.type);
            u32(out, o.node);
        }
        u32(out, uint32_t(nodes.size()));
        const size_t nodeOffsetsAt = out.size();
        for (size_t i = 0; i < nodes.size(); ++i)
            u32(out, 0); // patched below
        const size_t codeRecordAt = out.size();
        // Reserves 4 single bytes and 10 words, filled in at the end because the block offsets are
        // not known yet.
        out.resize(out.size() + 44, 0);
        uint32_t dependencyCount = 0;
        for (const BinaryNode& n : nodes)
            for (uint32_t input : n.inputs) {
                u32(out, input);
                ++dependencyCount;
            }
        // The counts split the flat list above into nodes, so both loops must use the same order.
        // Inputs {}, {0}, {1}, {1, 2}, {3} give the list 0, 1, 1, 2, 3 and the counts 0, 1, 1, 2,
        // 1; the top bit marks a switchable node.
        for (const BinaryNode& n : nodes)
            u32(out, uint32_t(n.inputs.size()) | (n.switchable ? 0x80000000u : 0));
        u16(out, log2ValueSlots);
        u16(out, uint16_t(inputs.size()));
        for (const BinaryInput& in : inputs) {
            const uint16_t count = in.everyNode ? 0xFFF : uint16_t(in.affected.size());
            u16(out, uint16_t((uint32_t(in.type) << 12) | count));
            u16(out, in.valueSlot);
            u32(out, in.uid);
            if (!in.everyNode)
                for (uint32_t a : in.affected)
                    u32(out, a);
        }
        align(out, 16);
        const uint32_t initialAt = uint32_t(out.size());
        for (uint32_t v : initialValues)
            u32(out, v);
        align(out, 16);
        const uint32_t codeAt = uint32_t(out.size());
        out.insert(out.end(), code.begin(), code.end());
        align(out, 16);
        // Added after the alignment, so a padding of 4 puts the constants exactly 4 bytes past a
        // 16-byte boundary.
        out.resize(out.size() + constantPadding, 0);
        const uint32_t constantAt = uint32_t(out.size());
        out.insert(out.end(), constantData.begin(), constantData.end());
        align(out, 4);
        for (size_t i = 0; i < nodes.size(); ++i) {
            patch32(out, nodeOffsetsAt + 4 * i, uint32_t(out.size()));
            out.insert(out.end(), nodes[i].record.begin(), nodes[i].record.end());
            align(out, 4);
        }
        // Taken once the vector has stopped growing, since a reallocation would leave the pointer
        // dangling.
        uint8_t* r = out.data() + codeRecordAt;
        r[0] = architecture;
        r[1] = instructionSetLevel;
        r[2] = uint8_t(recordVersion);
        r[3] = uint8_t(recordVersion >> 8);
        // Pairs of byte size and offset; sizes leave out the alignment padding. The constant
        // offset is entry 5, at byte 4 + 4 * 5 = 24 of the record, where constantDataOffset()
        // reads it.
        const uint32_t fields[10] = {uint32_t(initialValues.size() * 4), initialAt, uint32_t(code.size()), codeAt,
                                     uint32_t(constantData.size()), constantAt, 0, 0, 0, dependencyCount};
        for (int i = 0; i < 10; ++i)
            patch32(out, codeRecordAt + 4 + 4 * size_t(i), fields[i]);
        return out;
    }

private:
    static void u16(std::vector<uint8_t>& v, uint16_t x)
    {
        v.push_back(uint8_t(x));
        v.push_back(uint8_t(x >> 8));
    }
    static void u32(std::vector<uint8_t>& v, uint32_t x)
    {
        for (int i = 0; i < 4; ++i)
            v.push_back(uint8_t(x >> (8 * i)));
    }
    static void patch32(std::vector<uint8_t>& v, size_t at, uint32_t x)
    {
        for (int i = 0; i < 4; ++i)
            v[at + size_t(i)] = uint8_t(x >> (8 * i));
    }
    static void align(std::vector<uint8_t>& v, size_t a)
    {
        while (v.size() % a)
            v.push_back(0);
    }
};

// Bytes at a 16-byte aligned address (plus `offset`), as the engine needs.
class AlignedBytes {
public:
    explicit AlignedBytes(const std::vector<uint8_t>& bytes, size_t offset = 0)
        : m_storage(static_cast<uint8_t*>(std::aligned_alloc(16, (bytes.size() + offset + 16) / 16 * 16 + 16))),
          m_offset(offset), m_size(bytes.size())
    {
        if (!bytes.empty())
            std::memcpy(m_storage.get() + offset, bytes.data(), bytes.size());
    }
    const void* data() const { return m_storage.get() + m_offset; }
    size_t size() const { return m_size; }

private:
    struct Free {
        // Memory from aligned_alloc must go back through free, not delete.
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> m_storage;
    size_t m_offset;
    size_t m_size;
};

// One host image input (node 0) turned a quarter (1), blurred (2), blended
// with itself (3) and made a distance field of (4): a chain of real passes,
// outputs left to the caller.
inline BinaryBuilder passChainNodes()
{
    BinaryBuilder b;
    b.initialValues = {0, 0};
    // Value slot 16 is repeated as the word in node 0's record.
    b.inputs.push_back(binaryInput(SORBEX_TYPE_IMAGE, 16, 5, {0}));
    b.nodes.push_back({nodeRecord(33, 4, 4, 0x08, 0xC0, {16}), {}, false});
    // The four floats 0, 1, -1, 0 are the matrix of the quarter turn.
    b.nodes.push_back({nodeRecord(5, 4, 4, 0x18, 0x04, {0x1Fu, 0, f32(0), f32(1), f32(-1), f32(0)}), {0}, false});
    b.nodes.push_back({nodeRecord(21, 4, 4, 0x00, 0x0B, {1, f32(56.0f)}), {1}, false});
    b.nodes.push_back({nodeRecord(3, 4, 4, 0x0C, 0x00, {0x20, 1, 2}), {1, 2}, false});
    b.nodes.push_back({nodeRecord(43, 4, 4, 0x0C, 0x05, {3, 3, f32(100.0f)}), {3}, false});
    return b;
}

} // namespace Tev::Test
