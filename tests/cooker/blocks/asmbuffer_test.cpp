/*
 * Builds binary buffers out of blocks and checks where each block lands and what its references
 * become. Fixed blocks take their place in the output string as soon as they are reserved, while
 * stream blocks collect bytes on their own and get an offset only in finalize. References are
 * written as block ids and patched at that point to offsets relative to the base passed in. The
 * last test runs the whole path and hands the result to the cooked assembly reader.
 */
#include "cooker/blocks/AsmBuffer.h"

#include "vgrdatacontrol/reading/CookedAssembly.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace Tev::Cooker::Detail {
namespace {

// Assembles a little-endian word from its highest byte down. The cast stops a negative char from
// spreading its sign bits, and at() throws if the word runs past the end.
uint32_t wordAt(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(bytes.at(at + i));
    return value;
}

TEST(AsmBuffer, FixedBlocksStartOnFourByteBoundaries)
{
    std::string output = "left over from an earlier cook";
    AsmBuffer buffer;
    buffer.start(output);
    EXPECT_TRUE(buffer.isActive());
    EXPECT_TRUE(output.empty());

    const AsmBlock first = buffer.reserveBlock(6);
    const AsmBlock second = buffer.reserveBlock(4);
    EXPECT_EQ(first.id, 0u);
    EXPECT_EQ(second.id, 1u);
    // Six bytes are rounded up to 8 before the second block starts, and its four bytes bring the
    // output to 12.
    EXPECT_EQ(buffer.blockOffset(second.id) - buffer.blockOffset(first.id), 8u);
    EXPECT_EQ(output, std::string(12, '\0'));
    // The pointer leads into the output string itself, so it is taken after both reservations;
    // growth of the string may move its bytes.
    EXPECT_EQ(buffer.blockData(second), &output[8]);
}

TEST(AsmBuffer, FinalizePlacesStreamBlocksAndPatchesReferencesRelativeToTheBase)
{
    std::string output;
    AsmBuffer buffer;
    buffer.start(output);
    const AsmBlock head = buffer.reserveBlock(8);
    // This reference is still used after two more blocks are opened, so opening a block must not
    // move the earlier ones.
    AsmStreamBlock& first = buffer.openStreamBlock();
    AsmStreamBlock& empty = buffer.openStreamBlock();
    AsmStreamBlock& last = buffer.openStreamBlock();
    EXPECT_EQ(buffer.blockOffset(first.id()), AsmBuffer::kUnplaced);

    first.stream().writeUInt8(0xAB); // padded to 4 at finalisation
    last.stream().writeUInt32(0x55).writeReference(first.id()).writeReference(empty.id());
    {
        // A fixed block is written through a separate stream bound to it. Its references may name
        // a block that has no offset yet, or the block itself.
        AsmStream headStream(buffer, head);
        headStream.writeReference(last.id()).writeReference(head.id);
    }
    // Ids are copied out first, so the checks after finalize need no block references.
    const uint32_t firstId = first.id();
    const uint32_t emptyId = empty.id();
    const uint32_t lastId = last.id();
    // The head fills bytes 0 to 7, first takes 8 to 11 with padding, and last takes 12 to 23. Each
    // patched reference is the target's offset minus 4.
    buffer.finalize(4);

    EXPECT_EQ(buffer.blockOffset(firstId), 8u);
    EXPECT_EQ(buffer.blockOffset(emptyId), 4u); // an empty block sits at the base
    EXPECT_EQ(buffer.blockOffset(lastId), 12u);
    ASSERT_EQ(output.size(), 24u);
    EXPECT_EQ(wordAt(output, 0), 12u - 4u);
    // The subtraction wraps in unsigned arithmetic and gives 0xFFFFFFFC.
    EXPECT_EQ(wordAt(output, 4), 0u - 4u); // the block before the base
    EXPECT_EQ(static_cast<uint8_t>(output[8]), 0xAB);
    EXPECT_EQ(wordAt(output, 12), 0x55u);
    EXPECT_EQ(wordAt(output, 16), 8u - 4u);
    EXPECT_EQ(wordAt(output, 20), 0u); // the empty block is referenced as 0
}

TEST(AsmBuffer, AppendAlignsByTheAppendedLengthAndMovesReferences)
{
    struct Case {
        uint32_t appendedLength;
        uint32_t landsAt; // the target holds one byte
    };
    // Starting from one byte, a length of 2 aligns to 2, lengths 4 and 9 align to 4, and 1 and 3
    // follow directly. Appending nothing adds no padding either.
    const Case cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 1}, {4, 4}, {9, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.appendedLength);
        std::string output;
        AsmBuffer buffer;
        buffer.start(output);
        AsmStreamBlock& target = buffer.openStreamBlock();
        AsmStreamBlock& appended = buffer.openStreamBlock();
        target.stream().writeUInt8(1);
        for (uint32_t i = 0; i < c.appendedLength; ++i)
            appended.stream().writeUInt8(static_cast<uint8_t>(0x10 + i));
        target.append(appended);
        EXPECT_EQ(target.length(), c.appendedLength == 0 ? 1u : c.landsAt + c.appendedLength);
        if (c.appendedLength > 0) {
            EXPECT_EQ(static_cast<uint8_t>(target.bytes()[c.landsAt]), 0x10);
        }
        // The write position moves to the new end, so later writes continue after the appended
        // bytes.
        EXPECT_EQ(target.stream().position(), target.length());
    }

    std::string output;
    AsmBuffer buffer;
    buffer.start(output);
    AsmStreamBlock& target = buffer.openStreamBlock();
    AsmStreamBlock& appended = buffer.openStreamBlock();
    target.stream().writeUInt16(7);
    appended.stream().writeUInt32(1).writeReference(0);
    target.append(appended);
    ASSERT_EQ(target.fixups().size(), 1u);
    // The eight appended bytes align from 2 up to 4, and the reference sat 4 bytes into them, so
    // its position becomes 8. The target id stays as it was.
    EXPECT_EQ(target.fixups()[0].position, 8u);
    EXPECT_EQ(target.fixups()[0].target, 0u);
}

// Lays out a graph descriptor with two nodes the way the assembly stage does
// and reads it back with the cooked assembly reader.
TEST(AsmBuffer, AssemblyReaderFollowsThePatchedOffsets)
{
    std::string output;
    AsmBuffer buffer;
    buffer.start(output);
    const AsmBlock header = buffer.reserveBlock(52);
    // Occupies the four bytes at the base, so node0 lands at 56 and is referenced as 4. Offset 0
    // is then left to empty blocks.
    buffer.reserveBlock(4);

    AsmStreamBlock& node0 = buffer.openStreamBlock();
    node0.stream().writeUInt32(0xC0DE0000);
    AsmStreamBlock& node1 = buffer.openStreamBlock();
    node1.stream().writeUInt32(0xC0DE0001).writeUInt32(42);
    AsmStreamBlock& nodeTable = buffer.openStreamBlock();
    nodeTable.stream().writeReference(node0.id()).writeReference(node1.id());
    AsmStreamBlock& bindings = buffer.openStreamBlock();
    bindings.stream().writeUInt32((1u << 17) | 3).writeUInt32(0x1234);
    // Opened but never written, to give the descriptor a reference to an empty block.
    AsmStreamBlock& extra = buffer.openStreamBlock();
    AsmStreamBlock& descriptor = buffer.openStreamBlock();
    descriptor.stream().writeUInt16(1).writeUInt16(1);
    descriptor.stream().writeUInt32(0x77);
    descriptor.stream().writeUInt32(2).writeUInt32(0x99);
    descriptor.stream().writeUInt32(2);
    descriptor.stream().writeReference(nodeTable.id()).writeReference(bindings.id()).writeReference(extra.id());
    const uint32_t descriptorId = descriptor.id();
    const uint32_t node1Id = node1.id();
    // The base is the end of the 52-byte header. The descriptor lands at 84, so its relative
    // offset is 32, and the output ends at 116.
    buffer.finalize(52);

    const auto total = static_cast<uint32_t>(output.size());
    // The header is filled last because the total size and the descriptor's offset are known only
    // after finalize. The magic and twelve words fill its 52 bytes exactly.
    AsmStream head(buffer, header);
    head.writeBytes("VGAM", 4);
    head.writeUInt32(0x00060000).writeUInt32(518219559).writeUInt32(0xFEEDu).writeUInt32(total);
    head.writeUInt32(28).writeUInt32(0);
    // These words start at byte 28, the offset written just before, and the size here counts from
    // that byte to the end.
    head.writeUInt32(total - 28).writeUInt32(0x00010002).writeUInt32(0).writeUInt32(1);
    head.writeUInt32(buffer.blockOffset(descriptorId) - 52).writeUInt32(2);

    Qmx::Asm::Assembly assembly;
    ASSERT_TRUE(assembly.load(assembly.errors(), reinterpret_cast<const uint8_t*>(output.data()), output.size(), 0));
    ASSERT_EQ(assembly.definitions().size(), 1u);
    const Qmx::Asm::LoadedGraph& graph = *assembly.definitions()[0];
    EXPECT_EQ(graph.uid, 0xFEEDu);
    ASSERT_EQ(graph.definition.variants.size(), 1u);
    const Qmx::Asm::GraphVariant& variant = graph.definition.variants[0];
    ASSERT_EQ(variant.nodes.size(), 2u);
    uint32_t marker = 0;
    std::memcpy(&marker, variant.nodes[1], 4);
    EXPECT_EQ(marker, 0xC0DE0001u);
    // The reader's node pointer leads into output rather than to a copy, so the string must stay
    // alive and unchanged while the assembly is in use.
    EXPECT_EQ(variant.nodes[1], reinterpret_cast<const uint8_t*>(output.data()) + buffer.blockOffset(node1Id));
    ASSERT_EQ(variant.inputBindings.size(), 1u);
    EXPECT_EQ(variant.inputBindings[0].value, 0x1234u);
    EXPECT_EQ(variant.extra, graph.unpacked->data); // the empty block is offset 0
}

} // namespace
} // namespace Tev::Cooker::Detail
