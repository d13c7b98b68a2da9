/*
 * Turns the raw bytes of one assembly into an AssemblyGraph, checking each range before it is
 * read. The header gives the total size and the first chunk, and the chunk walk then locates the
 * data area and the graph block. Only after that walk can the graph block be decoded, because the
 * table offsets it holds are resolved against the data area. Broken input leaves through
 * malformed, while packed chunks, split data and unknown input kinds throw
 * SORBEX_LINKER_UNSUPPORTED instead.
 */
#include "linker/AssemblyReader.h"

#include "linker/LinkerBytes.h"
#include "linker/LinkerFailure.h"
#include "linker/SorbexLinker.h"

#include <algorithm>
#include <string>

namespace SorbexLinker {

namespace {

constexpr uint32_t kFormatTag = 0x1EE36727u;
constexpr uint64_t kHeaderSize = 52;

[[noreturn]] void malformed(const std::string& reason)
{
    throw LinkerFailure(SORBEX_LINKER_BAD_ASSEMBLY, "assembly: " + reason);
}

// The offset counts from the end of the chunk's entry table. The size is not stored in the file
// but derived from the following entry.
struct ChunkEntry {
    uint32_t offset = 0;
    uint32_t kind = 0;
    uint64_t size = 0;
};

} // namespace

bool isKnownValueKind(unsigned kind)
{
    return kind <= 6 || (kind >= 8 && kind <= 10);
}

// Kinds 5 and 6 fall to the default, so their inputs consume no words when the default values are
// read.
unsigned valueKindWords(unsigned kind)
{
    switch (kind) {
    case 0: case 4: return 1;
    case 1: case 8: return 2;
    case 2: case 9: return 3;
    case 3: case 10: return 4;
    default: return 0;
    }
}

AssemblyGraph readAssembly(const uint8_t* bytes, uint64_t size)
{
    // Must come first: the fixed header loads below rely on these 52 bytes being present.
    if (!bytes || size < kHeaderSize)
        malformed("truncated header");
    if (std::memcmp(bytes, "VGAM", 4) != 0)
        malformed("not an assembly");
    AssemblyGraph graph;
    graph.version = loadU32(bytes + 4);
    // The major version is the high half: 0x00050002 gives 5, and the low half is not checked.
    const uint32_t major = graph.version >> 16;
    if (major < 2 || major > 6)
        malformed("format version not supported");
    if (loadU32(bytes + 8) != kFormatTag)
        malformed("wrong format tag");
    graph.uid = loadU32(bytes + 12);
    // From here on the declared total is the limit, not size, so bytes after it are ignored.
    const uint64_t total = loadU32(bytes + 16);
    if (total < kHeaderSize || total > size)
        malformed("truncated assembly");

    // Walk the chunk chain; the data entry and the first graph entry are kept.
    const uint8_t* dataStart = nullptr;
    uint64_t dataSize = 0;
    const uint8_t* graphStart = nullptr;
    uint64_t graphSize = 0;
    uint32_t graphKind = 0;
    uint64_t chunk = loadU32(bytes + 20);
    // The cap on the chunk count ends an overlong chain. Each accepted chunk is at least 8 bytes,
    // so the position also moves forward every round.
    for (unsigned chunks = 0;; ++chunks) {
        if (chunks > 64 || chunk < 28 || !fits(chunk, 8, total))
            malformed("chunk outside the assembly");
        const uint64_t chunkSize = loadU32(bytes + chunk);
        const uint32_t descriptor = loadU32(bytes + chunk + 4);
        const uint32_t count = descriptor & 0xFFFF;
        // The entry table must fit in the chunk, or the subtraction for chunkDataSize below would
        // wrap. With two entries the smallest valid size is 8 + 16 = 24.
        if (chunkSize < 8 + 8 * uint64_t(count) || !fits(chunk, chunkSize, total))
            malformed("chunk size");
        if (((descriptor >> 17) & 0xFF) != 0)
            throw LinkerFailure(SORBEX_LINKER_UNSUPPORTED, "assembly: packed chunk");
        const uint64_t chunkData = chunk + 8 + 8 * uint64_t(count);
        const uint64_t chunkDataSize = chunk + chunkSize - chunkData;
        std::vector<ChunkEntry> entries(count);
        for (uint32_t i = 0; i < count; ++i) {
            entries[i].offset = loadU32(bytes + chunk + 8 + 8 * i);
            entries[i].kind = loadU32(bytes + chunk + 12 + 8 * i);
        }
        // An entry ends where the next begins, and the last one runs to the end of the chunk.
        // Offsets 0, 16 and 40 in 100 data bytes give sizes 16, 24 and 60; a descending offset is
        // refused, an equal one gives size 0.
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t end = i + 1 < count ? entries[i + 1].offset : chunkDataSize;
            if (entries[i].offset > end || end > chunkDataSize)
                malformed("chunk entry outside its chunk");
            entries[i].size = end - entries[i].offset;
        }
        for (const ChunkEntry& e : entries) {
            const unsigned kind = e.kind & 0xFF;
            if (kind == 1) {
                if (dataStart || ((e.kind >> 8) & 0x1FFF) != 0)
                    throw LinkerFailure(SORBEX_LINKER_UNSUPPORTED, "assembly: data in several pieces");
                // Offsets resolve against the data area; the graph block and the
                // tables it names follow the data entry inside the chunk.
                dataStart = bytes + chunkData + e.offset;
                dataSize = chunkDataSize - e.offset;
            } else if (kind == 2 && !graphStart) {
                graphStart = bytes + chunkData + e.offset;
                graphSize = e.size;
                graphKind = e.kind;
            }
        }
        // Bit 16 of the descriptor marks the last chunk.
        if (descriptor & 0x10000)
            break;
        chunk += chunkSize;
    }
    if (!graphStart)
        malformed("no graph definition");
    if (!dataStart)
        malformed("no data entry");
    graph.data = dataStart;
    graph.dataSize = dataSize;

    ByteCursor cursor(graphStart, graphSize);
    uint32_t skipped = 0;
    // A nonzero second byte in the entry kind means two extra words stand before the counts; they
    // are read past and dropped.
    if (((graphKind >> 8) & 0xFF) != 0 && !(cursor.u32(skipped) && cursor.u32(skipped)))
        malformed("graph record");
    uint16_t outputCount = 0, inputCount = 0;
    if (!cursor.u16(outputCount) || !cursor.u16(inputCount))
        malformed("graph counts");
    graph.outputs.resize(outputCount);
    for (AssemblyOutput& output : graph.outputs)
        if (!cursor.u32(output.uid))
            malformed("output list");
    graph.inputs.resize(inputCount);
    for (AssemblyInput& input : graph.inputs) {
        uint32_t kind = 0;
        if (!cursor.u32(kind) || !cursor.u32(input.uid))
            malformed("input list");
        if (!isKnownValueKind(kind))
            throw LinkerFailure(SORBEX_LINKER_UNSUPPORTED, "assembly: input of value kind " + std::to_string(kind));
        input.kind = uint8_t(kind);
    }
    // Strict ascent also rules out duplicate uids.
    for (size_t i = 1; i < graph.inputs.size(); ++i)
        if (graph.inputs[i].uid <= graph.inputs[i - 1].uid)
            malformed("input uids not ascending");
    // The engine values a graph lists ("$time", "$normalformat") keep their kinds.
    for (const AssemblyInput& input : graph.inputs)
        if ((input.uid == 0x80000000u && input.kind != 0) || (input.uid == 0x80000001u && input.kind != 4))
            malformed("engine value input of another kind");
    // Duplicates are sought in a sorted copy, since the outputs must keep their listed order to
    // match the descriptors by index.
    std::vector<uint32_t> outputUids;
    for (const AssemblyOutput& output : graph.outputs)
        outputUids.push_back(output.uid);
    std::sort(outputUids.begin(), outputUids.end());
    if (std::adjacent_find(outputUids.begin(), outputUids.end()) != outputUids.end())
        malformed("output uid listed twice");

    uint32_t nodeCount = 0, nodeTable = 0, descriptors = 0, defaults = 0;
    if (!cursor.u32(nodeCount) || !cursor.u32(nodeTable) || !cursor.u32(descriptors) || !cursor.u32(defaults))
        malformed("graph tables");
    // The product is taken in 64 bits so that a huge node count cannot wrap and pass the check.
    if (!fits(nodeTable, uint64_t(nodeCount) * 4, dataSize))
        malformed("node table outside the data");
    graph.nodeOffsets.resize(nodeCount);
    // Only the first word of each record is checked to lie inside the data, so code reading
    // further into a record needs its own bounds checks.
    for (uint32_t i = 0; i < nodeCount; ++i) {
        const uint32_t offset = loadU32(dataStart + nodeTable + 4 * uint64_t(i));
        if (offset % 4 != 0 || !fits(offset, 4, dataSize))
            malformed("node record outside the data");
        graph.nodeOffsets[i] = offset;
    }
    if (!fits(descriptors, uint64_t(outputCount) * 8, dataSize))
        malformed("output descriptors outside the data");
    for (uint32_t i = 0; i < outputCount; ++i) {
        AssemblyOutput& output = graph.outputs[i];
        output.formatWord = loadU32(dataStart + descriptors + 8 * uint64_t(i));
        output.node = loadU32(dataStart + descriptors + 8 * uint64_t(i) + 4);
        if (output.node >= nodeCount)
            malformed("output of a node that does not exist");
        // A value output takes kinds 0 to 4 only: 0x20004 passes, 0x20008 does not. Without bit
        // 17, bits 12 to 15 must be clear.
        if ((output.formatWord & 0x20000) ? !isKnownValueKind(output.formatWord & 0xF) || (output.formatWord & 0xF) >= 5
                                          : (output.formatWord & 0xF000) != 0)
            malformed("output format word");
    }
    // One cursor runs through all inputs, so they must be visited in list order. For a float3, an
    // image and a float1, the first takes three words, the image none and the last the fourth.
    ByteCursor values(dataStart, dataSize, defaults);
    for (AssemblyInput& input : graph.inputs) {
        input.defaults.resize(valueKindWords(input.kind));
        for (uint32_t& word : input.defaults)
            if (!values.alignedU32(word))
                malformed("input default values");
    }
    return graph;
}

} // namespace SorbexLinker
