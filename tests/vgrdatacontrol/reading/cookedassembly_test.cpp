// The cooked assembly reader: header checks, the block chain, unpacking of
// data chunks, graph definitions, program decoding and damaged files.
#include "vgrdatacontrol/reading/CookedAssembly.h"
#include "vgrdatacontrol/reading/ProgramDecoder.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace Qmx::Asm;

namespace {

// Only the low 16 bits are written, low byte first, so the fixtures have the same bytes on any
// host; higher bits of the value are dropped.
void putU16(std::string& out, uint32_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void putU32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Overwrites four bytes in place. The string must already reach at + 4, because indexing does not
// grow it; makeAssembly therefore writes a placeholder first and patches it once the length is
// known.
void setU32(std::string& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

struct Entry {
    // The bits from 8 up depend on the kind. For data (1) they hold the chunk number; for a
    // definition (2) the variant count, where 0 stands for one variant without an id pair. So 2 |
    // (3 << 8) is a definition with three variants.
    uint32_t word; // kind in the low byte
    std::string bytes;
};

struct Block {
    std::vector<Entry> entries;
    // 0 marks a raw block, the kind whose entries the reader uses.
    uint32_t storage = 0; // bits 17..24 of the info word
};

// Writes an assembly the way the cooker lays it out: a 28-byte header, then the
// blocks, the last one flagged.
std::string makeAssembly(const std::vector<Block>& blocks, uint32_t version = 0x50000, uint32_t uid = 0xCAFE)
{
    // The header fields land at fixed offsets that the tests rely on: version at 4, uid at 12,
    // total size at 16. An empty block list yields a bare header with no block flagged as last.
    std::string out = "VGAM";
    putU32(out, version);
    putU32(out, 0);
    putU32(out, uid);
    putU32(out, 0); // total size, patched below
    putU32(out, 28);
    putU32(out, 0);
    for (size_t b = 0; b < blocks.size(); ++b) {
        const Block& block = blocks[b];
        const auto count = static_cast<uint32_t>(block.entries.size());
        std::string data;
        std::string table;
        for (const Entry& entry : block.entries) {
            // The offset is taken before the entry's bytes are appended, so it counts from the
            // start of the block's data area, behind the table. The first entry is at 0, and an
            // empty entry shares its offset with the one after it.
            putU32(table, static_cast<uint32_t>(data.size()));
            putU32(table, entry.word);
            data += entry.bytes;
        }
        // The block size includes its own 8-byte header. The usual pair of bindingData (8 bytes)
        // and minimalDefinition (24 bytes) gives 8 + 16 + 32 = 56, and a file of 84 bytes.
        putU32(out, static_cast<uint32_t>(8 + table.size() + data.size()));
        // The entry count has the low 16 bits to itself. A block of 65536 entries or more would
        // spill into the last-block flag at bit 16.
        putU32(out, count | (b + 1 == blocks.size() ? 1u << 16 : 0u) | (block.storage << 17));
        out += table + data;
    }
    setU32(out, 16, static_cast<uint32_t>(out.size()));
    return out;
}

// A definition with one input and no outputs whose single variant (field 0)
// has no nodes and binds its input through the table at offset 0.
std::string minimalDefinition()
{
    // Comes to 24 bytes: two counts, the input identifier 77 and the four words of the variant.
    // The data chunk it is paired with must hold at least one 8-byte binding entry.
    std::string d;
    putU16(d, 1);
    putU16(d, 0);
    putU32(d, 77);
    putU32(d, 0); // node count
    putU32(d, 0); // node table
    putU32(d, 0); // binding table
    putU32(d, 0); // extra
    return d;
}

std::string bindingData()
{
    // Exactly one binding entry, a packed word followed by a value, which is what the single input
    // of minimalDefinition needs.
    std::string d;
    putU32(d, 0x1002A);
    putU32(d, 9);
    return d;
}

// The size is separate from the string so that a test can claim a length other than the real one.
// Messages go to the assembly's own list, where the tests read them back, and the 3 reappears as
// userValue of each graph.
bool load(const std::string& bytes, Assembly& assembly, uint64_t size)
{
    return assembly.load(assembly.errors(), reinterpret_cast<const uint8_t*>(bytes.data()), size, 3);
}

} // namespace

TEST(CookedAssembly, HeaderChecksReportTheFirstFailure)
{
    const std::string good = makeAssembly({Block{{{1, bindingData()}, {2, minimalDefinition()}}}});
    std::string shortTotal(100, '\0');
    std::memcpy(&shortTotal[0], "VGAM", 4);
    // The recorded total is 101 against a size of 100, so a single missing byte must already count
    // as truncation.
    setU32(shortTotal, 16, 101);
    std::string badMagic = good;
    badMagic[0] = 'X';
    // The major version is the upper half of the word at offset 4: 0x70000 is major 7 and 0x10005
    // is major 1. The accepted majors are not one range from zero, since 0 loads while 1 is
    // refused.
    auto withVersion = [&](uint32_t version) {
        std::string s = good;
        setU32(s, 4, version);
        return s;
    };

    const struct {
        const char* name;
        std::string bytes;
        // Passed to load instead of the real length. The value 0 must load, so the reader may not
        // take it for an empty buffer.
        uint64_t size;
        int code; // 0: loads
        const char* text;
    } cases[] = {
        {"27 bytes", good.substr(0, 27), 27, 1001, "Truncated assembly file"},
        {"recorded total above size", shortTotal, 100, 1001, "Truncated assembly file"},
        {"magic", badMagic, badMagic.size(), 1002, "Not an assembly file"},
        {"major 7", withVersion(0x70000), good.size(), 1003, "Assembly file format version not supported"},
        {"major 1", withVersion(0x10005), good.size(), 1003, "Assembly file format version no longer supported"},
        {"major 6", withVersion(0x60001), good.size(), 0, nullptr},
        {"major 0", withVersion(0x3), good.size(), 0, nullptr},
        {"size unknown", good, 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Assembly assembly;
        const bool ok = load(c.bytes, assembly, c.size);
        if (c.code == 0) {
            EXPECT_TRUE(ok);
            EXPECT_TRUE(assembly.errors().empty());
            continue;
        }
        EXPECT_FALSE(ok);
        // Exactly one message is expected, so the reader has to stop at the first failed check.
        // The assertion also guards the indexing below and ends the whole test, not just this
        // case.
        ASSERT_EQ(assembly.errors().messages().size(), 1u);
        EXPECT_EQ(assembly.errors().messages()[0].severity, 2);
        EXPECT_EQ(assembly.errors().messages()[0].code, c.code);
        EXPECT_EQ(assembly.errors().messages()[0].text, c.text);
        EXPECT_TRUE(assembly.definitions().empty());
    }
}

TEST(CookedAssembly, AssemblyWithoutDefinitionIsRejected)
{
    // Header, block and table are all well formed here and only an entry of kind 2 is absent,
    // which is why the code is 2001 and not the 1001 of a damaged file.
    const std::string bytes = makeAssembly({Block{{{1, "abc"}, {3, "x"}}}});
    Assembly assembly;
    EXPECT_FALSE(load(bytes, assembly, bytes.size()));
    ASSERT_EQ(assembly.errors().messages().size(), 1u);
    EXPECT_EQ(assembly.errors().messages()[0].code, 2001);
    EXPECT_EQ(assembly.errors().messages()[0].text, "Assembly file does not contain textures/filters definition");
}

TEST(CookedAssembly, SingleChunkZeroIsUsedInPlace)
{
    // These bytes must outlive the assembly and stay unchanged: with a lone chunk 0 nothing is
    // copied, and the graph's data pointer leads straight into them.
    const std::string bytes = makeAssembly({Block{{{1, bindingData()}, {2, minimalDefinition()}}}}, 0x20000, 0xABCD);
    Assembly assembly(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_EQ(assembly.definitions().size(), 1u);
    const LoadedGraph& graph = *assembly.definitions()[0];
    // header 28 + block header 8 + two table pairs 16: the data entry starts there
    EXPECT_EQ(graph.unpacked->data, reinterpret_cast<const uint8_t*>(bytes.data()) + 52);
    EXPECT_TRUE(graph.unpacked->buffer.empty());
    EXPECT_EQ(graph.uid, 0xABCDu);
    // Only the major part is kept: 0x20000 becomes 2.
    EXPECT_EQ(graph.version, 2);
    // The constructor takes no user value, so the graph gets 0.
    EXPECT_EQ(graph.userValue, 0);
    // The definition holds a pointer to the assembly's own error list, so it depends on the
    // assembly staying alive.
    EXPECT_EQ(graph.definition.errors, &assembly.errors());
    EXPECT_EQ(graph.definition.inputIdentifiers, std::vector<uint32_t>{77});
}

TEST(CookedAssembly, ChunksAreJoinedAtTheirPositions)
{
    const uint32_t chunk1 = 1u << 8;
    std::string head = "head";
    // Chunk n belongs at n * 524288. Chunk 0 has to be filled to exactly that length, or chunk 1
    // would leave a gap behind it and the file would be refused.
    head.resize(524288, '\0');
    const struct {
        const char* name;
        std::vector<Entry> data;
    } cases[] = {
        {"chunks 0 and 1", {{1, head}, {1 | chunk1, "tail"}}},
        {"chunk 1 before chunk 0", {{1 | chunk1, "tail"}, {1, head}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Entry> entries = c.data;
        // The definition's binding table at offset 0 now covers "head" and four zero bytes. That
        // is enough for the load to succeed, and the values read are not checked here.
        entries.push_back({2, minimalDefinition()});
        // a non-raw block's data is never read
        const std::string bytes = makeAssembly({Block{{{1, "zzzz"}}, 1}, Block{entries}});
        Assembly assembly;
        ASSERT_TRUE(load(bytes, assembly, bytes.size()));
        ASSERT_EQ(assembly.definitions().size(), 1u);
        const UnpackedData& unpacked = *assembly.definitions()[0]->unpacked;
        ASSERT_EQ(unpacked.size, 524288u + 4);
        // Joined chunks live in the graph's own buffer, unlike a lone chunk 0, which is left where
        // it is in the file.
        EXPECT_EQ(unpacked.data, reinterpret_cast<const uint8_t*>(unpacked.buffer.data()));
        EXPECT_EQ(unpacked.buffer.substr(0, 4), "head");
        // The first non-zero byte after "head" must be the start of "tail", which shows that the
        // filler arrived intact and nothing was shifted.
        EXPECT_EQ(unpacked.buffer.find_first_not_of('\0', 4), 524288u);
        EXPECT_EQ(unpacked.buffer.substr(524288), "tail");
    }
}

// The unpacked data is never longer than the data bytes present: a chunk
// number alone must not make the reader allocate.
TEST(CookedAssembly, ChunksBeyondTheBytesPresentAreRefused)
{
    // In the second case below the file holds 8 data bytes, yet chunk 1 would end at 524292. The
    // reader has to compare that end with the bytes present before it sizes a buffer.
    const uint32_t chunk1 = 1u << 8;
    std::vector<Entry> manyEmptyChunks;
    // 8000 table pairs: a 64 KB file whose last chunk would sit at 4 GiB
    for (uint32_t chunk = 0; chunk < 8000; ++chunk)
        manyEmptyChunks.push_back({1 | (chunk << 8), std::string()});
    const struct {
        const char* name;
        std::vector<Entry> data;
    } cases[] = {
        {"only chunk 1", {{1 | chunk1, "tail"}}},
        {"short chunk 0 and chunk 1", {{1, "head"}, {1 | chunk1, "tail"}}},
        {"8000 empty chunks", manyEmptyChunks},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Entry> entries = c.data;
        entries.push_back({2, minimalDefinition()});
        const std::string bytes = makeAssembly({Block{entries}});
        // Keeps the premise true that the file is small: 8001 table pairs take 64008 bytes, and
        // with the headers and the definition the file is 64068 bytes.
        ASSERT_LT(bytes.size(), 70000u);
        Assembly assembly;
        EXPECT_FALSE(load(bytes, assembly, bytes.size()));
        EXPECT_TRUE(assembly.definitions().empty());
        ASSERT_EQ(assembly.errors().messages().size(), 1u);
        EXPECT_EQ(assembly.errors().messages()[0].code, 1001);
        EXPECT_EQ(assembly.errors().messages()[0].text, "Corrupt assembly file");
    }
}

TEST(CookedAssembly, DefinitionsReadVariantsOutputsAndBindings)
{
    // unpacked data: nodes at 0 and 4, node table at 8, binding table at 16
    std::string data;
    putU32(data, 0xAAAAAAAA);
    putU32(data, 0xBBBBBBBB);
    // The node table stores offsets from the start of the unpacked data, not pointers; the two
    // entries 0 and 4 name the nodes written above.
    putU32(data, 0);
    putU32(data, 4);
    putU32(data, (1u << 17) | 3); // kind 3
    putU32(data, 11);
    putU32(data, 0x1002A); // kind 5, index 42, flag
    putU32(data, 12);

    // Without ids a variant is four words; with ids two more come first. The entry word has to
    // match this choice, because the definition bytes themselves do not say which form they have.
    auto definition = [](uint32_t variants, bool ids) {
        std::string d;
        putU16(d, 2);
        putU16(d, 2);
        putU32(d, 100);
        putU32(d, 200);
        // An unknown type must not fail the load; it reads back as 0xFFFF.
        putU32(d, 12); // type word 12: beyond the known types
        putU32(d, 500);
        // Reads back as 3, so the upper bits of the type word have to be masked off.
        putU32(d, 0x33); // type 3
        putU32(d, 501);
        for (uint32_t v = 0; v < variants; ++v) {
            if (ids) {
                putU32(d, 10 + v);
                // Read as a signed value this is -1, the same secondId that a variant without ids
                // gets.
                putU32(d, 0xFFFFFFFF);
            }
            putU32(d, 2);
            putU32(d, 8);
            putU32(d, 16);
            putU32(d, 4);
        }
        return d;
    };
    // The second block holds definitions only. They resolve against the data of the first block,
    // so data is gathered over the whole chain before definitions are bound to it.
    const std::string bytes = makeAssembly(
        {Block{{{1, data}, {2, definition(1, false)}}},
         Block{{{2 | (1u << 8), definition(1, true)}, {2 | (3u << 8), definition(3, true)}}}});

    Assembly assembly;
    ASSERT_TRUE(load(bytes, assembly, bytes.size()));
    ASSERT_EQ(assembly.definitions().size(), 3u);
    const size_t expectedVariants[] = {1, 1, 3};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const LoadedGraph& graph = *assembly.definitions()[i];
        // The index runs on across blocks and does not restart at 0 in the second one.
        EXPECT_EQ(graph.index, i);
        EXPECT_EQ(graph.userValue, 3);
        const GraphDefinition& def = graph.definition;
        EXPECT_EQ(def.inputIdentifiers, (std::vector<uint32_t>{100, 200}));
        ASSERT_EQ(def.outputs.size(), 2u);
        EXPECT_EQ(def.outputs[0].type, 0xFFFF);
        EXPECT_EQ(def.outputs[0].identifier, 500u);
        EXPECT_EQ(def.outputs[1].type, 3);
        ASSERT_EQ(def.variants.size(), expectedVariants[i]);
        for (size_t v = 0; v < def.variants.size(); ++v) {
            const GraphVariant& variant = def.variants[v];
            // The variant without an id pair gets firstId 0; the others get 10, 11 and 12 as
            // written by the lambda.
            EXPECT_EQ(variant.firstId, i == 0 ? 0u : 10 + v);
            EXPECT_EQ(variant.secondId, -1);
            const uint8_t* base = graph.unpacked->data;
            // Offsets have become absolute pointers by now, so they are valid only as long as the
            // unpacked data.
            EXPECT_EQ(variant.nodes, (std::vector<const uint8_t*>{base, base + 4}));
            EXPECT_EQ(variant.extra, base + 4);
            ASSERT_EQ(variant.inputBindings.size(), 2u);
            EXPECT_EQ(variant.inputBindings[0].kind, 3);
            EXPECT_EQ(variant.inputBindings[0].index, -1);
            EXPECT_FALSE(variant.inputBindings[0].flag);
            EXPECT_EQ(variant.inputBindings[0].value, 11u);
            EXPECT_EQ(variant.inputBindings[1].kind, 5);
            EXPECT_EQ(variant.inputBindings[1].index, 42);
            EXPECT_TRUE(variant.inputBindings[1].flag);
            EXPECT_EQ(variant.inputBindings[1].value, 12u);
        }
    }
}

TEST(CookedAssembly, OffsetsOutsideTheUnpackedDataAreRejected)
{
    auto definitionWith = [](uint32_t nodeCount, uint32_t nodeTable, uint32_t bindingTable, uint32_t extra) {
        std::string d;
        putU16(d, 1);
        putU16(d, 0);
        putU32(d, 1);
        putU32(d, nodeCount);
        putU32(d, nodeTable);
        putU32(d, bindingTable);
        putU32(d, extra);
        return d;
    };
    std::string data;
    // The data is 8 bytes long, and the cases sit close to that limit: a table at 8 has no room
    // for an entry, a binding entry at 4 would end at 12, and an extra offset of 9 is past the
    // end.
    putU32(data, 1000); // a node offset beyond the data
    putU32(data, 0);
    const struct {
        const char* name;
        std::string definition;
    } cases[] = {
        {"node table", definitionWith(1, 8, 0, 0)},
        {"huge node count", definitionWith(0xFFFFFFFF, 0, 0, 0)},
        {"node offset", definitionWith(1, 0, 0, 0)},
        {"binding table", definitionWith(0, 0, 4, 0)},
        {"extra", definitionWith(0, 0, 0, 9)},
        {"definition cut short", definitionWith(0, 0, 0, 0).substr(0, 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = makeAssembly({Block{{{1, data}, {2, c.definition}}}});
        Assembly assembly;
        EXPECT_FALSE(load(bytes, assembly, bytes.size()));
        // One bad offset drops the whole definition; no half-filled graph may remain in the list.
        EXPECT_TRUE(assembly.definitions().empty());
        ASSERT_FALSE(assembly.errors().empty());
        EXPECT_EQ(assembly.errors().messages().back().code, 1001);
    }
}

TEST(CookedAssembly, ProgramDecoding)
{
    std::string p;
    // Each node starts with a 16-bit word: opcode in bits 0 to 5, type from bit 6, and from bit 10
    // the number of 16-bit words that follow. Node 3 starts at 22 with a length of 2, so node 4
    // starts at 22 + 2 + 4 = 28.
    putU16(p, 7); // node count
    // node 0 at 2: constant, type 1, one word after: 1.0
    putU16(p, 0 | (1 << 6) | (1 << 10));
    putU16(p, 5);
    // node 1 at 6: constant, type 5, L 4: payload at 8, already aligned
    putU16(p, 0 | (5 << 6) | (4 << 10));
    putU32(p, 0x11111111);
    putU32(p, 0x22222222);
    // node 2 at 16: constant type 3 stores nothing, skips its 2 words
    putU16(p, 0 | (3 << 6) | (2 << 10));
    putU16(p, 0xFFFF);
    putU16(p, 0xFFFF);
    // node 3 at 22: opcode 7, operand 4, immediate 99
    putU16(p, 7 | (2 << 10));
    putU16(p, 4);
    putU16(p, 99);
    // node 4 at 28: opcode 51 with a second immediate
    putU16(p, 51 | (3 << 10));
    putU16(p, 1);
    putU16(p, 2);
    putU16(p, 3);
    // node 5 at 36: opcode 20 with three operands
    putU16(p, 20 | (3 << 10));
    putU16(p, 0);
    putU16(p, 1);
    putU16(p, 2);
    // node 6 at 44: opcode 2, 32-bit immediate aligned at 48
    putU16(p, 2 | (3 << 10));
    putU16(p, 0);
    putU32(p, 0x12345678);

    // With four bytes of padding, a position aligned within the program is aligned within the data
    // too: the payload of node 1 is at 8 in the program and at 12 here.
    std::string data = "pad!" + p; // the program starts 4 bytes in
    UnpackedData unpacked;
    unpacked.data = reinterpret_cast<const uint8_t*>(data.data());
    unpacked.size = data.size();

    ProgramDecoder decoder;
    ASSERT_TRUE(decoder.decode(unpacked, 4));
    const auto& n = decoder.nodes();
    ASSERT_EQ(n.size(), 7u);
    float one = 0;
    // The value slots hold raw bits, so the float is copied out bytewise instead of being
    // converted from an integer.
    std::memcpy(&one, &n[0].value[0], 4);
    EXPECT_EQ(one, 1.0f);
    EXPECT_EQ(n[1].type, 5);
    EXPECT_EQ(n[1].value[0], 0x11111111u);
    EXPECT_EQ(n[1].value[1], 0x22222222u);
    // Type 5 fills two of the four slots, and the rest must stay zero.
    EXPECT_EQ(n[1].value[2], 0u);
    EXPECT_EQ(n[2].value, (std::array<uint32_t, 4>{}));
    EXPECT_TRUE(n[2].operands.empty());
    EXPECT_EQ(n[3].opcode, 7);
    EXPECT_EQ(n[3].operands, std::vector<uint16_t>{4});
    EXPECT_EQ(n[3].value[0], 99u);
    // Nodes 4 and 5 both have a length of 3, yet one yields a single operand and two immediates
    // and the other three operands. The opcode decides the split, not the length.
    EXPECT_EQ(n[4].operands, std::vector<uint16_t>{1});
    EXPECT_EQ(n[4].value[0], 2u);
    EXPECT_EQ(n[4].value[1], 3u);
    EXPECT_EQ(n[5].operands, (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(n[6].value[0], 0x12345678u);
    EXPECT_TRUE(decoder.special());
    // The terms are the operands of nodes 3, 4 and 5. Constants add nothing, and neither does node
    // 6.
    EXPECT_EQ(decoder.operandTotal(), 1u + 1u + 3u);

    // a program running off the end of the data is refused
    unpacked.size = data.size() - 2;
    ProgramDecoder cut;
    EXPECT_FALSE(cut.decode(unpacked, 4));
    // The six nodes that were complete must be discarded as well.
    EXPECT_TRUE(cut.nodes().empty());
    ProgramDecoder beyond;
    // A start offset this large would wrap around if 32-bit arithmetic added a length to it, and
    // could then pass for a position inside the data.
    EXPECT_FALSE(beyond.decode(unpacked, 0xFFFFFFFF));
}

TEST(CookedAssembly, DamagedAssembliesFailCleanly)
{
    std::string data;
    putU32(data, 0);
    putU32(data, 0);
    putU32(data, 0x1002A);
    putU32(data, 0);
    std::string def;
    putU16(def, 1);
    putU16(def, 1);
    putU32(def, 5);
    putU32(def, 0x2);
    putU32(def, 6);
    putU32(def, 1);
    putU32(def, 0);
    putU32(def, 8);
    putU32(def, 0);
    // Two blocks let the damage reach the link between blocks as well as headers, tables, data and
    // definitions.
    const std::string good =
        makeAssembly({Block{{{1, data}, {2, def}}}, Block{{{1, std::string(4, '\0')}, {3, "x"}}}});
    {
        Assembly assembly;
        // The undamaged file has to load, or the rejections counted below would prove nothing.
        ASSERT_TRUE(load(good, assembly, good.size()));
    }

    // A fixed seed makes every run damage the same bytes, so a failing round can be repeated.
    std::mt19937 random(1234);
    int rejected = 0;
    for (int i = 0; i < 500; ++i) {
        std::string bytes = good;
        if (i % 5 == 0) {
            // never 0: a size of 0 means the caller vouches for a complete assembly
            bytes.resize(1 + random() % (bytes.size() - 1));
        } else {
            // One to four bytes are overwritten. A random value can equal the old one or hit bytes
            // that do not matter, so a round may still load.
            const int flips = 1 + static_cast<int>(random() % 4);
            for (int f = 0; f < flips; ++f)
                bytes[random() % bytes.size()] = static_cast<char>(random());
        }
        // Copy into an exactly sized heap block so the sanitizers see any overrun.
        std::vector<uint8_t> exact(bytes.begin(), bytes.end());
        Assembly assembly;
        const bool ok = assembly.load(assembly.errors(), exact.data(), exact.size(), 0);
        if (!ok) {
            ++rejected;
            ASSERT_FALSE(assembly.errors().empty());
            const int code = assembly.errors().messages().back().code;
            EXPECT_TRUE(code == 1001 || code == 1002 || code == 1003 || code == 2001) << code;
        }
        // A damaged file that loads must still be usable: its node pointers have to lie in the
        // unpacked data, and decoding from them may fail but not read outside it. That is why the
        // result of decode is ignored.
        for (const auto& graph : assembly.definitions())
            for (const GraphVariant& variant : graph->definition.variants)
                for (const uint8_t* node : variant.nodes) {
                    ProgramDecoder decoder;
                    decoder.decode(*graph->unpacked, static_cast<uint32_t>(node - graph->unpacked->data));
                }
    }
    // Every fifth round truncates, which makes 100 of the 500. A count above 100 therefore needs
    // overwritten bytes to be rejected too.
    EXPECT_GT(rejected, 100);
}
