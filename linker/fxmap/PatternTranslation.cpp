// FX-map records (assembly opcode 8, "fxmaps") become engine kinds 8 and 9:
// the record's values map onto the pattern record (background, "hurst" as
// the level factor, "opacitymult" as the intensity, "renderroi" and
// "tilingroi" as ranges A and B) and the cooker's tree of blocks becomes the
// engine's pattern tree in the constant data:
//
// | cooker block | engine tree node |
// |---|---|
// | quadrant ("paramset") | element: shape index = built-in pattern, or image sample of a pattern input; one child for all quadrants or four |
// | switch ("markov2"), constant | no node: the chosen child (0 "output0", 1 "output1") in its place |
// | switch, dynamic | choice: a non-zero value walks "output1", zero "output0" |
// | iteration ("markovn"), constant | no node: the child of that index (the last one past the end) |
// | iteration, dynamic | indexed choice over "output0", "output1" [, "outputn"] |
// | add ("addnode") | repetition: "output0" walked once, "output1" "numberadded" times |
//
// Element parameters (the walk's sixteen slots): tint = the rgb of a colour
// "opacity" (1, 1, 1 for grey), opacity = its alpha or the grey value,
// extent 0 (computed by the walk from size and rotation), position =
// "frameoffset", size = "patternsize", rotation = "patternrotation" (turns),
// slot 11 = "patternsuppl", quadrant centre = "branchoffset", slot 14 = the
// image index. An image word's "imagefiltering" (0-2) is the element's
// sampling mode and a clear "imagepremul" sets the element's "no
// premultiplication" bit; "blendingmode" picks the second blend variant.
// Constant rows are stored in the constant data; when any
// value is a program, one merged program stores all sixteen into the
// variables the walk reads.
//
// Random seeds: the walk derives every child's random state from its
// parent's, starting from the FX-map node's "randomseed". A block's own
// "randomseed" puts a seed node above the block's engine node: with
// "randominherited" the seed is added to the state the walk brings, without
// it the seed replaces that state. An inherited seed of 0 keeps the state
// and writes no node. The cooker leaves both bits clear for a block without
// data, which the walk cannot tell from a block whose own seed is 0.
#include "bytecode/Instruction.h"
#include "bytecode/Value.h"
#include "linker/fxmap/ProgramMerge.h"
#include "linker/records/Translators.h"

#include <cstring>
#include <map>

namespace SorbexLinker {

namespace {

using namespace Tev::Bytecode;

constexpr unsigned kMaxDepth = 256;
constexpr uint32_t kNoBlock = 0;

LinkProgram constantProgram(float value)
{
    LinkProgram p;
    appendU16(p.bytes, 1);
    appendU16(p.bytes, uint16_t(OpConstant | TypeFloat1 << 6 | 2u << 10));
    const uint32_t bits = floatBits(value);
    appendU16(p.bytes, uint16_t(bits));
    appendU16(p.bytes, uint16_t(bits >> 16));
    return p;
}

class TreeWriter {
public:
    TreeWriter(const AssemblyGraph& graph, uint32_t node, bool colour, unsigned patternCount)
        : m_graph(graph), m_node(node), m_colour(colour), m_patternCount(patternCount)
    {
        // Block offset 0 stays unused: a child word of 0 means "none".
        m_block.bytes.assign(8, 0);
    }

    // The engine node of the cooker block at `offset` (data-area offset);
    // kNoBlock for none.
    uint32_t write(uint32_t offset, unsigned depth)
    {
        if (offset == 0)
            return kNoBlock;
        if (depth > kMaxDepth)
            malformed(m_node, "pattern tree too deep");
        const auto known = m_written.find(offset);
        if (known != m_written.end())
            return known->second;
        ByteCursor in(m_graph.data, m_graph.dataSize, offset);
        const uint32_t word = read(in);
        switch (word & 3) {
        case 0: return quadrant(offset, word, in, depth);
        case 1: return choice(offset, word, in, depth);
        case 2: return indexedChoice(offset, word, in, depth);
        default: return repetition(offset, word, in, depth);
        }
    }

    // The random seed of a tree block or of the FX-map node itself: a
    // constant, or a program giving an integer.
    struct Seed {
        bool relative = true;
        bool dynamic = false;
        uint32_t value = 0;
        LinkProgram program;

        bool changesNothing() const { return relative && !dynamic && value == 0; }
    };

    // A seed node above `child`, standing for the cooker block at `offset`.
    uint32_t seeded(uint32_t offset, uint32_t child, Seed seed)
    {
        if (seed.changesNothing() || child == kNoBlock)
            return child;
        padTo(m_block.bytes, 4);
        const uint32_t at = uint32_t(m_block.bytes.size());
        m_block.bytes.resize(m_block.bytes.size() + 12, 0);
        uint8_t* node = m_block.bytes.data() + at;
        node[0] = uint8_t(4 << 5 | (seed.dynamic ? 0x10 : 0));
        node[2] = seed.relative ? 0x01 : 0x00;
        setChild(at + 4, child);
        if (seed.dynamic)
            setProgram(at + 8, std::move(seed.program));
        else
            storeU32(m_block.bytes.data() + at + 8, seed.value);
        if (offset != 0)
            m_written[offset] = at;
        return at;
    }

    // Kind 0 is the seed 0 the cooker leaves out; whether it is added or
    // replaces the state is still the block's choice.
    Seed readSeed(uint32_t kind, bool relative, ByteCursor& in)
    {
        Seed seed;
        seed.relative = relative;
        switch (kind) {
        case 0: break;
        case 1: seed.value = read(in); break;
        case 2:
            seed.dynamic = true;
            seed.program = program(in, TypeInteger1);
            break;
        default: malformed(m_node, "pattern seed of value kind 3");
        }
        return seed;
    }

    ConstantBlock take() { return std::move(m_block); }
    bool usesImages() const { return m_usesImages; }

private:
    uint32_t read(ByteCursor& in)
    {
        uint32_t v = 0;
        if (!in.alignedU32(v))
            malformed(m_node, "pattern tree runs past the data");
        return v;
    }
    // A block's own seed: the kind in bits 4-5 of its word, "randominherited" in bit 3.
    Seed blockSeed(uint32_t word, ByteCursor& in) { return readSeed((word >> 4) & 3, (word & 0x08) != 0, in); }
    LinkProgram program(ByteCursor& in, uint8_t type) { return readProgram(m_graph, read(in), type); }

    // A tree node of `bytes` bytes; its place in the block.
    uint32_t reserve(uint32_t cookerOffset, size_t bytes)
    {
        padTo(m_block.bytes, 4);
        const uint32_t at = uint32_t(m_block.bytes.size());
        m_block.bytes.resize(m_block.bytes.size() + bytes, 0);
        m_written[cookerOffset] = at;
        return at;
    }
    void setChild(uint32_t at, uint32_t child)
    {
        storeU32(m_block.bytes.data() + at, child);
        if (child != kNoBlock)
            m_block.innerOffsets.push_back(at);
    }
    void setProgram(uint32_t at, LinkProgram program) { m_block.programs.push_back({at, std::move(program)}); }

    uint32_t quadrant(uint32_t offset, uint32_t word, ByteCursor& in, unsigned depth)
    {
        const uint32_t image = (word & 0x80000000u) ? read(in) : 0;
        const bool hasParameters = (word & 0x7FF80030u) != 0 || (image & 3) != 0;
        const uint32_t parameters = hasParameters ? read(in) : 0;
        std::vector<uint32_t> children;
        const unsigned childCount = (word & 0x10000) ? 4 : (word & 0x20000) ? 1 : 0;
        for (unsigned i = 0; i < childCount; ++i)
            children.push_back(read(in));

        const unsigned pattern = (word >> 6) & 3;
        const unsigned index = (word >> 8) & 0xFF;
        uint8_t flags = 0;
        if (pattern == 1) {
            if (index > 15)
                malformed(m_node, "pattern shape " + std::to_string(index));
            flags = 1;
        } else if (pattern == 2) {
            flags = 2;
            m_usesImages = true;
            if ((image & 3) == 2)
                flags |= 0x04;
            flags |= uint8_t((image & 0x10) ? 0 : 0x20);       // not premultiplied
            flags |= uint8_t(((image >> 2) & 3) << 6);         // sampling
        } else if (pattern == 3) {
            malformed(m_node, "pattern kind 3");
        }
        if (word & 0x40000)
            flags |= 0x10; // the other blend variant
        if (childCount <= 1)
            flags |= 0x08;

        float rows[16] = {1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0};
        struct Part {
            LinkProgram program;
            unsigned slot, components;
            bool integer;
        };
        std::vector<Part> dynamic;
        uint8_t c = uint8_t(index);
        // Without a parameter block the seed is 0.
        Seed seed;
        seed.relative = (word & 0x08) != 0;
        if (hasParameters) {
            ByteCursor p(m_graph.data, m_graph.dataSize, parameters);
            seed = blockSeed(word, p);
            auto value = [&](unsigned kind, unsigned components, unsigned slot) {
                switch (kind) {
                case 0: break;
                case 1:
                    for (unsigned i = 0; i < components; ++i) {
                        const uint32_t bits = read(p);
                        std::memcpy(&rows[slot + i], &bits, 4);
                    }
                    break;
                case 2:
                    dynamic.push_back({program(p, uint8_t(TypeFloat1 + components - 1)), slot, components, false});
                    break;
                default: malformed(m_node, "pattern value of kind 3");
                }
            };
            if (pattern != 0)
                value((word >> 19) & 3, m_colour ? 4 : 1, m_colour ? 0 : 3);
            value((word >> 21) & 3, 2, 12);
            if (pattern != 0) {
                value((word >> 23) & 3, 2, 6);
                value((word >> 25) & 3, 2, 8);
                value((word >> 27) & 3, 1, 10);
                value((word >> 29) & 3, 1, 11);
            }
            if (pattern == 2 && (image & 3) == 2) {
                dynamic.push_back({program(p, TypeInteger1), 14, 1, true});
            } else if (pattern == 2 && (image & 3) == 1) {
                const uint32_t big = read(p);
                std::memcpy(&rows[14], &big, 4);
                c = uint8_t(big > 0xFF ? 0xFF : big);
                flags |= 0x04;
            }
        }
        if (pattern == 2 && !(flags & 0x04) && index >= m_patternCount)
            malformed(m_node, "pattern image " + std::to_string(index));

        const unsigned words = childCount == 4 ? 4 : 1;
        const uint32_t at = reserve(offset, 8 + 4 * words);
        uint8_t* node = m_block.bytes.data() + at;
        node[2] = flags;
        node[3] = c;
        if (dynamic.empty()) {
            node[0] = uint8_t(1 << 2); // constant rows
            padTo(m_block.bytes, 4);
            const uint32_t rowsAt = uint32_t(m_block.bytes.size());
            for (float v : rows)
                appendU32(m_block.bytes, floatBits(v));
            setChild(at + 4, rowsAt);
        } else {
            node[0] = uint8_t(2 << 2); // rows from a program
            ProgramMerge all;
            for (unsigned row = 0; row < 4; ++row)
                all.storeConstant(rows + 4 * row, 4, 4 * row);
            for (const Part& part : dynamic)
                all.store(part.program, part.slot, part.components, part.integer);
            setProgram(at + 4, all.finish());
        }
        for (unsigned i = 0; i < children.size() && i < words; ++i)
            setChild(at + 8 + 4 * i, write(children[i], depth + 1));
        return seeded(offset, at, std::move(seed));
    }

    uint32_t choice(uint32_t offset, uint32_t word, ByteCursor& in, unsigned depth)
    {
        Seed seed = blockSeed(word, in);
        const unsigned kind = (word >> 6) & 3;
        LinkProgram decide;
        if (kind == 2)
            decide = program(in, TypeFloat1);
        else if (kind == 3)
            malformed(m_node, "switch of value kind 3");
        const uint32_t output0 = read(in), output1 = read(in);
        if (kind != 2) {
            // Settled when cooked: the chosen branch stands in its place.
            const uint32_t chosen = write(kind == 1 ? output1 : output0, depth + 1);
            m_written[offset] = chosen;
            return seeded(offset, chosen, std::move(seed));
        }
        const uint32_t at = reserve(offset, 16);
        m_block.bytes[at] = uint8_t(1 << 5);
        setProgram(at + 12, std::move(decide));
        setChild(at + 4, write(output0, depth + 1));
        setChild(at + 8, write(output1, depth + 1));
        return seeded(offset, at, std::move(seed));
    }

    uint32_t indexedChoice(uint32_t offset, uint32_t word, ByteCursor& in, unsigned depth)
    {
        Seed seed = blockSeed(word, in);
        const unsigned kind = (word >> 6) & 3;
        uint32_t constant = 0;
        LinkProgram decide;
        if (kind == 1)
            constant = read(in);
        else if (kind == 2)
            decide = program(in, TypeFloat1);
        else if (kind == 3)
            malformed(m_node, "iteration of value kind 3");
        const unsigned count = (word >> 8) & 0xFF;
        std::vector<uint32_t> children;
        for (unsigned i = 0; i < count; ++i)
            children.push_back(read(in));
        if (kind != 2) {
            const uint32_t chosen = count == 0 ? kNoBlock
                                               : write(children[constant < count ? constant : count - 1], depth + 1);
            m_written[offset] = chosen;
            return seeded(offset, chosen, std::move(seed));
        }
        const uint32_t at = reserve(offset, 8 + 4 * size_t(count));
        m_block.bytes[at] = uint8_t(2 << 5);
        m_block.bytes[at + 3] = uint8_t(count);
        setProgram(at + 4, std::move(decide));
        for (unsigned i = 0; i < count; ++i)
            setChild(at + 8 + 4 * i, write(children[i], depth + 1));
        return seeded(offset, at, std::move(seed));
    }

    uint32_t repetition(uint32_t offset, uint32_t word, ByteCursor& in, unsigned depth)
    {
        Seed seed = blockSeed(word, in);
        const bool dynamicCount = (word & 0x80) != 0;
        LinkProgram count;
        if (dynamicCount)
            count = program(in, TypeFloat1);
        const uint32_t constant = (word >> 8) & 0xFFFFF;
        const uint32_t repeated = read(in);
        const uint32_t once = (word & 0x40) ? read(in) : 0;
        const uint32_t at = reserve(offset, 16);
        uint8_t* node = m_block.bytes.data() + at;
        node[0] = uint8_t(3 << 5);
        if (dynamicCount || constant > 0xFF) {
            node[0] |= 0x10;
            setProgram(at + 12, dynamicCount ? std::move(count) : constantProgram(float(constant)));
        } else {
            node[3] = uint8_t(constant);
        }
        setChild(at + 4, write(once, depth + 1));
        setChild(at + 8, write(repeated, depth + 1));
        return seeded(offset, at, std::move(seed));
    }

    const AssemblyGraph& m_graph;
    uint32_t m_node;
    bool m_colour;
    unsigned m_patternCount;
    ConstantBlock m_block;
    std::map<uint32_t, uint32_t> m_written;
    bool m_usesImages = false;
};

} // namespace

void translatePattern(AssemblyRecord& in, EngineRecord& out, bool colour)
{
    const uint32_t word = in.word();
    const uint32_t root = in.word();
    const unsigned patternCount = (word >> 10) & 0xFFFF;
    std::vector<uint32_t> patterns;
    for (unsigned i = 0; i < patternCount; ++i)
        patterns.push_back(in.nodeIndex());
    // The walk's state starts at 0, so adding the seed sets it.
    TreeWriter::Seed seed;
    seed.dynamic = ((in.header >> 22) & 3) == 2;
    seed.value = in.seed(&seed.program);

    TreeWriter tree(in.graph(), in.node(), colour, patternCount);
    // The FX-map's own seed is where the walk's random state starts.
    const uint32_t rootNode = tree.seeded(0, tree.write(root, 0), std::move(seed));

    out.byte(3) |= uint8_t((in.header >> 24) & 3); // tiling along x, y
    out.word(0);
    if (word & 0x4000000)
        out.byte(4) |= 0x01; // cull
    out.byte(6) = uint8_t(patternCount);
    out.byte(7) = uint8_t(patternCount >> 8);
    const size_t treeField = out.word(rootNode);
    ConstantBlock block = tree.take();
    if (rootNode != kNoBlock)
        block.recordFields.push_back(treeField);
    out.constant(std::move(block));
    if (in.header & 0x10000) {
        out.byte(4) |= 0x04;
        out.program(in.program(TypeFloat2));
    }
    for (uint32_t pattern : patterns) {
        out.input(pattern);
        if (tree.usesImages())
            out.node().mipmappedInputs.push_back(pattern);
    }
    // Values, in the engine's order: background, level factor, intensity,
    // range A, range B.
    auto value = [&](unsigned kind, unsigned components) -> unsigned {
        switch (kind) {
        case 0: return 0;
        case 1:
            for (unsigned i = 0; i < components; ++i)
                out.word(in.word());
            return 1;
        case 2: out.program(in.program(uint8_t(TypeFloat1 + components - 1))); return 2;
        default: out.input(in.nodeIndex()); return 3;
        }
    };
    const unsigned background = word & 3;
    value(background, colour ? 4 : 1);
    out.byte(3) |= uint8_t(background << 4);
    const unsigned level = (word >> 2) & 3, intensity = (word >> 4) & 3;
    const unsigned rangeA = (word >> 6) & 3, rangeB = (word >> 8) & 3;
    if (level == 3 || intensity == 3 || rangeA == 3 || rangeB == 3)
        malformed(in.node(), "FX-map value of kind 3");
    out.byte(3) |= uint8_t(value(level, 1) << 6);
    out.byte(3) |= uint8_t(value(intensity, 1) << 2);
    out.byte(4) |= uint8_t(value(rangeA, 4) << 5);
    out.byte(4) |= uint8_t(value(rangeB, 4) << 3);
}

} // namespace SorbexLinker
