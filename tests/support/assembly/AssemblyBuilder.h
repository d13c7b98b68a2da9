// Writes cooked assemblies in the assembly format (header and chunk, the
// zero word, fixed and stream blocks with patched offsets, the node table,
// output descriptors, input defaults and the graph block) on the cooker's
// block buffer, and cooked archives around them, so the tests of the readers
// of assemblies read real bytes and never hand-edited hex.
#pragma once

#include "archive/SevenZipWriter.h"
#include "cooker/blocks/AsmBuffer.h"
#include "cooker/blocks/AsmStream.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace LinkerTest {

// One area of a node record, in writing order.
struct Item {
    // Shared: an offset reference to the builder's shared block `value`,
    // written once however often it is referenced.
    enum Kind { Word, Half, Program, Data, Block, Shared };
    Kind kind = Word;
    uint32_t value = 0;
    std::vector<uint8_t> bytes; // the program record, or the data block
    std::vector<Item> items;    // the contents of a stream block
};

inline Item word(uint32_t v) { return {Item::Word, v, {}, {}}; }
inline Item half(uint16_t v) { return {Item::Half, v, {}, {}}; }
inline Item floatWord(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return word(u);
}
inline Item program(std::vector<uint8_t> bytes) { return {Item::Program, 0, std::move(bytes), {}}; }
inline Item data(std::vector<uint8_t> bytes) { return {Item::Data, 0, std::move(bytes), {}}; }
// A reference to a stream block of its own holding `items` (which may refer
// to further blocks), as FX-map trees and parameter blocks are written.
inline Item block(std::vector<Item> items) { return {Item::Block, 0, {}, std::move(items)}; }
inline Item blockRef(uint32_t sharedBlock) { return {Item::Shared, sharedBlock, {}, {}}; }

// The header word of a record: opcode (already +1 for colour), size, format and preset bits.
inline uint32_t recordHeader(unsigned opcode, unsigned log2Width, unsigned log2Height, unsigned format = 0,
                             uint32_t extra = 0)
{
    return 0x80000u | opcode | log2Width << 8 | log2Height << 12 | format << 20 | extra;
}

struct AsmInput {
    uint32_t uid = 0;
    uint32_t kind = 0;
    std::vector<uint32_t> defaults;
};

struct AsmOutput {
    uint32_t uid = 0;
    uint32_t formatWord = 0x10; // RGBA 8-bit (code 1 -> engine 0), one mip level... see builder users
    uint32_t node = 0;
};

class AssemblyBuilder {
public:
    std::vector<std::vector<Item>> nodes; // an empty list: a node without record
    // Blocks that records and other blocks refer to through blockRef(); they
    // may refer to each other, but not in a cycle.
    std::vector<std::vector<Item>> blocks;
    std::vector<AsmInput> inputs;         // ascending uid
    std::vector<AsmOutput> outputs;
    uint32_t uid = 0x5EED0001;
    uint32_t version = 0x00020000;

    uint32_t addNode(std::vector<Item> items)
    {
        nodes.push_back(std::move(items));
        return uint32_t(nodes.size() - 1);
    }
    uint32_t addBlock(std::vector<Item> items)
    {
        blocks.push_back(std::move(items));
        return uint32_t(blocks.size() - 1);
    }

    // `written` holds the block id of each shared block once written, -1 before.
    void writeItems(Tev::Cooker::Detail::AsmBuffer& buffer, Tev::Cooker::Detail::AsmStreamBlock& target,
                    const std::vector<Item>& items, std::vector<int64_t>& written) const
    {
        using namespace Tev::Cooker::Detail;
        for (const Item& item : items) {
            switch (item.kind) {
            case Item::Word: target.stream().writeUInt32(item.value); break;
            case Item::Half: target.stream().writeUInt16(uint16_t(item.value)); break;
            case Item::Program: {
                AsmStreamBlock& block = buffer.openStreamBlock();
                block.stream().writeBytes(item.bytes.data(), item.bytes.size());
                target.stream().writeReference(block.id());
                break;
            }
            case Item::Data: {
                const AsmBlock block = buffer.reserveBlock(uint32_t(item.bytes.size()));
                if (!item.bytes.empty())
                    std::memcpy(buffer.blockData(block), item.bytes.data(), item.bytes.size());
                target.stream().writeReference(block.id);
                break;
            }
            case Item::Block: {
                AsmStreamBlock& block = buffer.openStreamBlock();
                writeItems(buffer, block, item.items, written);
                target.stream().writeReference(block.id());
                break;
            }
            case Item::Shared: {
                int64_t& id = written.at(item.value);
                if (id < 0) {
                    AsmStreamBlock& block = buffer.openStreamBlock();
                    id = block.id();
                    writeItems(buffer, block, blocks.at(item.value), written);
                }
                target.stream().writeReference(uint32_t(id));
                break;
            }
            }
        }
    }

    std::string build() const
    {
        using namespace Tev::Cooker::Detail;
        std::string out;
        AsmBuffer buffer;
        buffer.start(out);
        const AsmBlock header = buffer.reserveBlock(52);
        buffer.reserveBlock(4);
        std::vector<uint32_t> records;
        std::vector<int64_t> written(blocks.size(), -1);
        for (const std::vector<Item>& items : nodes) {
            AsmStreamBlock& record = buffer.openStreamBlock();
            records.push_back(record.id());
            writeItems(buffer, record, items, written);
        }
        const AsmBlock nodeTable = buffer.reserveBlock(uint32_t(4 * nodes.size()));
        {
            AsmStream s(buffer, nodeTable);
            for (uint32_t id : records)
                s.writeReference(id);
        }
        const AsmBlock descriptors = buffer.reserveBlock(uint32_t(8 * outputs.size()));
        {
            AsmStream s(buffer, descriptors);
            for (const AsmOutput& o : outputs)
                s.writeUInt32(o.formatWord).writeUInt32(o.node);
        }
        AsmStreamBlock& defaults = buffer.openStreamBlock();
        for (const AsmInput& in : inputs)
            for (uint32_t v : in.defaults)
                defaults.stream().writeUInt32(v);
        AsmStreamBlock& graph = buffer.openStreamBlock();
        AsmStream& g = graph.stream();
        g.writeUInt16(uint16_t(outputs.size())).writeUInt16(uint16_t(inputs.size()));
        for (const AsmOutput& o : outputs)
            g.writeUInt32(o.uid);
        for (const AsmInput& in : inputs)
            g.writeUInt32(in.kind).writeUInt32(in.uid);
        g.writeUInt32(uint32_t(nodes.size()));
        g.writeReference(nodeTable.id).writeReference(descriptors.id).writeReference(defaults.id());
        const uint32_t graphId = graph.id();
        buffer.finalize(52);
        const uint32_t total = uint32_t(out.size());
        AsmStream h(buffer, header);
        for (char c : std::string("VGAM"))
            h.writeUInt8(uint8_t(c));
        h.writeUInt32(version).writeUInt32(0x1EE36727u).writeUInt32(uid).writeUInt32(total).writeUInt32(28);
        h.writeUInt32(0).writeUInt32(total - 28).writeUInt32(0x00010002u).writeUInt32(0).writeUInt32(1);
        h.writeUInt32(buffer.blockOffset(graphId) - 52).writeUInt32(2);
        return out;
    }
};

// A cooked archive: the description, the assembly and further files of the
// content folder, plus a file outside it that nobody is handed.
inline std::string cookedArchive(const std::string& assembly, const std::string& description,
                                 const QList<QPair<QString, QByteArray>>& extra = {})
{
    QList<Tev::Archive::SevenZipNamedContent> entries;
    const QString folder = QStringLiteral("assemblies/content/0000/");
    entries.append({folder + QStringLiteral("graph.xml"), QByteArray(description.data(), int(description.size()))});
    entries.append({folder + QStringLiteral("graph.vgrasm"), QByteArray(assembly.data(), int(assembly.size()))});
    for (const auto& e : extra)
        entries.append({e.first.startsWith(QLatin1String("/")) ? e.first.mid(1) : folder + e.first, e.second});
    std::vector<std::vector<char16_t>> names;
    std::vector<Tev::Archive::SevenZipWriteEntry> writeEntries;
    for (const auto& e : entries) {
        const std::u16string name = e.first.toStdU16String();
        names.emplace_back(name.begin(), name.end());
    }
    for (int i = 0; i < entries.size(); ++i) {
        Tev::Archive::SevenZipWriteEntry w;
        w.name = names[size_t(i)];
        w.data = reinterpret_cast<const uint8_t*>(entries[i].second.constData());
        w.size = uint64_t(entries[i].second.size());
        writeEntries.push_back(w);
    }
    std::string archive;
    Tev::Archive::SevenZipWriteOptions options;
    options.threadCount = 1;
    Tev::Archive::buildSevenZipArchive(options, archive, writeEntries);
    return archive;
}

} // namespace LinkerTest
