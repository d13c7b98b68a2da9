/*
 * Loads a cooked assembly from memory in three walks over one chain of blocks, within the byte
 * limit that HeaderReader settles. The first walk checks the whole chain and adds up the data
 * bytes, the second joins the data entries into one UnpackedData, and the third decodes the
 * definitions. The joining has to be finished before the third walk, because definitions keep raw
 * pointers into the joined data. Failures go to the caller's ErrorList, and graphs are published
 * only once all of them have decoded.
 */
#include "vgrdatacontrol/reading/CookedAssembly.h"

#include "vgrdatacontrol/reading/AssemblyBytes.h"

#include <cstring>

namespace Qmx::Asm {

namespace {

constexpr uint64_t kHeaderSize = 28;
constexpr uint64_t kChunkSize = uint64_t(1) << 19;
constexpr int kSeverityError = 2;
constexpr int kCodeTruncated = 1001;
constexpr int kCodeNotAssembly = 1002;
constexpr int kCodeVersion = 1003;
constexpr int kCodeNoDefinitions = 2001;

// Both texts are pushed with code 1001, so only the text tells a short file from an inconsistent
// one.
const char* const kTruncated = "Truncated assembly file";
const char* const kCorrupt = "Corrupt assembly file";

// The chunk number sits in bits 8 to 20, so 0x200 gives chunk 2. Its 13 bits allow at most 8191,
// which keeps every chunk's start below 4 GiB.
uint32_t chunkIndex(uint32_t word)
{
    return (word >> 8) & 0x1FFF;
}

// Calls `visit(block)` for every block of the chain; false when a block does
// not fit or its table is inconsistent.
template <typename Visit>
bool walkBlocks(const HeaderReader& header, Visit&& visit)
{
    uint64_t start = header.headerSize();
    BlockReader block;
    for (;;) {
        if (!block.read(header.data(), header.limit(), start))
            return false;
        // A visitor that stops early still yields true, so callers that must know why it stopped
        // set a flag of their own; false is kept for a damaged chain.
        if (!visit(block))
            return true;
        if (block.isLast())
            return true;
        // A block accepted by read() is at least 8 bytes long, so the start grows on every round
        // and the walk ends at the limit even if no block is marked as last.
        start = block.nextStart();
    }
}

// Decodes one definition entry in stored order: the two counts, input identifiers, outputs, then
// variants. On false the definition is left half filled, and load() drops it.
bool readDefinition(const uint8_t* bytes, uint64_t size, uint32_t word, const UnpackedData& unpacked,
                    GraphDefinition& definition)
{
    ByteCursor cursor(bytes, size);
    uint16_t inputCount = 0;
    uint16_t outputCount = 0;
    if (!cursor.u16(inputCount) || !cursor.u16(outputCount))
        return false;
    // The counts are 16-bit, so sizing a list before its bytes are known to exist costs at most
    // 65535 elements.
    definition.inputIdentifiers.resize(inputCount);
    for (uint32_t& identifier : definition.inputIdentifiers)
        if (!cursor.u32(identifier))
            return false;
    definition.outputs.resize(outputCount);
    for (GraphOutput& output : definition.outputs) {
        uint32_t typeWord = 0;
        if (!cursor.u32(typeWord) || !cursor.u32(output.identifier))
            return false;
        // Only the low four bits select the type: 0 to 10 are kept, 11 to 15 become 0xFFFF.
        const int type = static_cast<int>(typeWord & 0xF);
        output.type = type > 10 ? 0xFFFF : type;
    }

    // A field of 0 means one variant without stored ids, which keeps firstId 0 and secondId -1.
    // From 1 up it is the number of variants, each starting with two ids; a word of 0x300 gives
    // three.
    const uint32_t variantField = (word >> 8) & 0xFF;
    const uint32_t variantCount = variantField > 1 ? variantField : 1;
    definition.variants.resize(variantCount);
    for (GraphVariant& variant : definition.variants) {
        if (variantField != 0) {
            uint32_t second = 0;
            if (!cursor.u32(variant.firstId) || !cursor.u32(second))
                return false;
            variant.secondId = static_cast<int>(second);
        }
        uint32_t nodeCount = 0;
        uint32_t nodeTable = 0;
        uint32_t bindingTable = 0;
        uint32_t extra = 0;
        if (!cursor.u32(nodeCount) || !cursor.u32(nodeTable) || !cursor.u32(bindingTable) || !cursor.u32(extra))
            return false;

        // The product is taken in 64 bits so that it cannot wrap, and the check comes before
        // reserve() so that a false count cannot force a large allocation.
        if (!fits(nodeTable, uint64_t(nodeCount) * 4, unpacked.size))
            return false;
        variant.nodes.reserve(nodeCount);
        for (uint32_t i = 0; i < nodeCount; ++i) {
            const uint32_t nodeOffset = readU32(unpacked.data + nodeTable + 4 * uint64_t(i));
            // Stricter than resolveOffset(), which also accepts an offset equal to the size: a
            // node must have at least one readable byte.
            if (nodeOffset >= unpacked.size)
                return false;
            variant.nodes.push_back(resolveOffset(unpacked, nodeOffset));
        }

        if (!fits(bindingTable, uint64_t(inputCount) * 8, unpacked.size))
            return false;
        variant.inputBindings.resize(inputCount);
        for (uint32_t i = 0; i < inputCount; ++i) {
            const uint8_t* pair = unpacked.data + bindingTable + 8 * uint64_t(i);
            const uint32_t bindingWord = readU32(pair);
            InputBinding& binding = variant.inputBindings[i];
            // Without bit 17 the kind is 5 and the low half is an index: 0x10003 gives kind 5,
            // index 3, flag set. With it the low four bits are the kind: 0x20002 gives kind 2 and
            // leaves index at -1.
            binding.kind = (bindingWord & (1u << 17)) ? static_cast<int>(bindingWord & 0xF) : 5;
            if (binding.kind == 5) {
                binding.index = static_cast<int>(bindingWord & 0xFFFF);
                binding.flag = (bindingWord & (1u << 16)) != 0;
            }
            binding.value = readU32(pair + 4);
        }

        // May point just past the last byte, so whoever reads through it has to check the size
        // first.
        variant.extra = resolveOffset(unpacked, extra);
        if (variant.extra == nullptr)
            return false;
    }
    return true;
}

} // namespace

// An offset equal to the size gives the one-past-the-end pointer, which may be held but not read.
const uint8_t* resolveOffset(const UnpackedData& unpacked, uint32_t offset)
{
    if (unpacked.data == nullptr || offset > unpacked.size)
        return nullptr;
    return unpacked.data + offset;
}

HeaderReader::HeaderReader(ErrorList& errors, const uint8_t* data, uint64_t size)
    : m_errors(errors), m_data(data)
{
    // The order matters: the recorded total at byte 16 is read only once a non-zero size is known
    // to cover the 28 header bytes. With size 0 it is read unchecked, as the caller vouches for
    // the bytes.
    if (data == nullptr || (size != 0 && (size < kHeaderSize || size < readU32(data + 16)))) {
        m_errors.push(kSeverityError, kCodeTruncated, kTruncated);
        return;
    }
    m_limit = size != 0 ? size : readU32(data + 16);
    // Can only trigger for size 0, when the recorded total itself is shorter than the header.
    if (m_limit < kHeaderSize) {
        m_errors.push(kSeverityError, kCodeTruncated, kTruncated);
        return;
    }
    if (std::memcmp(data, "VGAM", 4) != 0) {
        m_errors.push(kSeverityError, kCodeNotAssembly, "Not an assembly file");
        return;
    }
    // The major version is the high half of the word, so 0x00060002 gives 6.
    const int major = static_cast<int>(readU32(data + 4) >> 16);
    if (major > 6) {
        m_errors.push(kSeverityError, kCodeVersion, "Assembly file format version not supported");
        return;
    }
    if (major == 1) {
        m_errors.push(kSeverityError, kCodeVersion, "Assembly file format version no longer supported");
        return;
    }
    m_majorVersion = major;
    m_valid = true;
}

bool readAssemblyText(const UnpackedData& unpacked, uint32_t offset, std::u16string& text)
{
    text.clear();
    // Widened to 64 bits, since an offset near the 32-bit maximum would otherwise wrap and pass.
    if (uint64_t(offset) + 4 > unpacked.size)
        return false;
    const uint32_t count = readU32(unpacked.data + offset);
    // Dividing the bytes left avoids multiplying an unchecked count. With 20 bytes and offset 8, 8
    // bytes follow the count, so at most 2 units are accepted.
    if ((unpacked.size - offset - 4) / 4 < count)
        return false;
    text.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t unit = readU32(unpacked.data + offset + 4 + 4 * uint64_t(i));
        if (unit > 0xFFFF) {
            text.clear();
            return false;
        }
        text.push_back(static_cast<char16_t>(unit));
    }
    return true;
}

// Like headerSize(), reads the header directly and may be called only when isValid() is true.
uint32_t HeaderReader::uid() const
{
    return readU32(m_data + 12);
}

uint32_t HeaderReader::headerSize() const
{
    return readU32(m_data + 20);
}

// Reads the 8-byte block head, then a table of 8-byte pairs, and derives each entry's size from
// its neighbour. The info word holds the count in bits 0 to 15, the last-block mark in bit 16, and
// bits 17 to 24, which are all zero for a raw block. After false the members may be partly updated
// and must not be used.
bool BlockReader::read(const uint8_t* assembly, uint64_t limit, uint64_t start)
{
    m_entries.clear();
    if (!fits(start, 8, limit))
        return false;
    const uint32_t blockSize = readU32(assembly + start);
    const uint32_t info = readU32(assembly + start + 4);
    const uint32_t count = info & 0xFFFF;
    m_last = (info & (1u << 16)) != 0;
    m_raw = ((info >> 17) & 0xFF) == 0;

    // Two entries need 8 + 16 = 24 bytes of table. The block must cover them, or the subtraction
    // for m_dataSize below would wrap.
    const uint64_t tableSize = 8 + 8 * uint64_t(count);
    if (blockSize < tableSize || !fits(start, blockSize, limit))
        return false;
    m_data = assembly + start + tableSize;
    m_dataSize = blockSize - tableSize;
    m_nextStart = start + blockSize;

    m_entries.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* pair = assembly + start + 8 + 8 * uint64_t(i);
        BlockEntry& entry = m_entries[i];
        entry.offset = readU32(pair);
        const uint32_t word = readU32(pair + 4);
        const uint32_t kind = word & 0xFF;
        entry.kind = kind >= 1 && kind <= 3 ? static_cast<int>(kind) : BlockEntry::Other;
        entry.word = word & ~0xFFu;
        // Offsets count from the end of the table; one equal to the data size is allowed and
        // describes an empty entry.
        if (entry.offset > m_dataSize)
            return false;
    }
    // An entry runs up to the next one's offset, the last up to the end of the data: offsets 0 and
    // 16 in 40 bytes give sizes 16 and 24. Offsets must therefore never decrease.
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t end = i + 1 < count ? m_entries[i + 1].offset : m_dataSize;
        if (end < m_entries[i].offset)
            return false;
        m_entries[i].size = end - m_entries[i].offset;
    }
    return true;
}

// The result of load() is not returned, so callers have to look at errors().
Assembly::Assembly(const uint8_t* data, uint64_t size)
{
    load(m_errors, data, size, 0);
}

// Graphs hold a pointer to the error list, and members would be destroyed with m_errors first, so
// the graphs are dropped here beforehand.
Assembly::~Assembly()
{
    m_definitions.clear();
    m_errors.clear();
}

// Adds the graphs to those of earlier loads; on false m_definitions is unchanged. Each graph keeps
// a pointer to `errors`, which must outlive it.
bool Assembly::load(ErrorList& errors, const uint8_t* data, uint64_t size, int userValue)
{
    const HeaderReader header(errors, data, size);
    if (!header.isValid())
        return false;

    bool hasDefinition = false;
    uint64_t dataBytes = 0;
    // Since this walk covers the whole chain, the later walks over the same bytes need not check
    // the result again.
    const bool chainIntact = walkBlocks(header, [&](const BlockReader& block) {
        for (const BlockEntry& entry : block.entries()) {
            hasDefinition = hasDefinition || entry.kind == BlockEntry::Definition;
            if (block.isRaw() && entry.kind == BlockEntry::Data)
                dataBytes += entry.size;
        }
        return true;
    });
    if (!chainIntact) {
        errors.push(kSeverityError, kCodeTruncated, kTruncated);
        return false;
    }
    if (!hasDefinition) {
        errors.push(kSeverityError, kCodeNoDefinitions, "Assembly file does not contain textures/filters definition");
        return false;
    }

    auto unpacked = std::make_shared<UnpackedData>();
    bool chunksSane = true;
    walkBlocks(header, [&](const BlockReader& block) {
        if (!block.isRaw())
            return true;
        for (const BlockEntry& entry : block.entries()) {
            if (entry.kind != BlockEntry::Data)
                continue;
            // Chunk 2 starts at 2 * 524288 = 1048576.
            const uint64_t chunk = chunkIndex(entry.word);
            const uint64_t position = chunk * kChunkSize;
            // The chunks the cooker writes fill the unpacked data from 0 up, so
            // it is never longer than the data bytes present. A chunk placed
            // beyond them can only come from a damaged file and would make us
            // allocate up to gigabytes of zeros for a few bytes of input.
            if (position + entry.size > dataBytes) {
                chunksSane = false;
                return false;
            }
            const uint8_t* bytes = block.entryBytes(entry);
            // A first entry for chunk 0 is used in place without a copy. If it stays the only one,
            // the graphs point straight into the caller's bytes.
            if (unpacked->buffer.empty() && unpacked->data == nullptr && chunk == 0) {
                unpacked->data = bytes;
                unpacked->size = entry.size;
                continue;
            }
            // A further entry ends the in-place use: the bytes seen so far move into the buffer,
            // and the null pointer marks the buffer as the source.
            if (unpacked->data != nullptr) {
                unpacked->buffer.assign(reinterpret_cast<const char*>(unpacked->data), unpacked->size);
                unpacked->data = nullptr;
            }
            // Entries may arrive in any chunk order; gaps are zero until their chunk is copied in.
            if (unpacked->buffer.size() < position + entry.size)
                unpacked->buffer.resize(position + entry.size, '\0');
            if (entry.size != 0)
                std::memcpy(&unpacked->buffer[position], bytes, entry.size);
        }
        return true;
    });
    if (!chunksSane) {
        errors.push(kSeverityError, kCodeTruncated, kCorrupt);
        return false;
    }
    // Taken only now, because growing the buffer can move it. With no data entries this gives a
    // non-null pointer and size 0.
    if (unpacked->data == nullptr) {
        unpacked->data = reinterpret_cast<const uint8_t*>(unpacked->buffer.data());
        unpacked->size = unpacked->buffer.size();
    }

    std::vector<std::unique_ptr<LoadedGraph>> loaded;
    bool definitionsSane = true;
    walkBlocks(header, [&](const BlockReader& block) {
        if (!block.isRaw())
            return true;
        for (const BlockEntry& entry : block.entries()) {
            if (entry.kind != BlockEntry::Definition)
                continue;
            auto graph = std::make_unique<LoadedGraph>();
            // All graphs share the joined data, so a buffer lives as long as the last of them.
            graph->unpacked = unpacked;
            graph->definition.errors = &errors;
            if (!readDefinition(block.entryBytes(entry), entry.size, entry.word, *unpacked, graph->definition)) {
                definitionsSane = false;
                return false;
            }
            graph->uid = header.uid();
            // Counts from 0 within this load, whatever m_definitions already holds.
            graph->index = loaded.size();
            graph->userValue = userValue;
            graph->version = header.majorVersion();
            loaded.push_back(std::move(graph));
        }
        return true;
    });
    if (!definitionsSane) {
        errors.push(kSeverityError, kCodeTruncated, kCorrupt);
        return false;
    }
    for (auto& graph : loaded)
        m_definitions.push_back(std::move(graph));
    return true;
}

} // namespace Qmx::Asm
