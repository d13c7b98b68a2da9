/*
 * Pins down the byte layout that AsmStream writes: little-endian words, zero padding before a word
 * that is not on a multiple of its size, and a position that counts padding too. Most tests write
 * into a string stream and compare the whole text, so a stray or missing pad byte shows up. The
 * reference tests add a fixup list, and the last test swaps the open-ended target for a block
 * reserved in an AsmBuffer, where the end of the block is a hard limit.
 */
#include "cooker/blocks/AsmBuffer.h"
#include "cooker/blocks/AsmStream.h"

#include <gtest/gtest.h>

#include <ios>
#include <sstream>
#include <stdexcept>
#include <string>

namespace Tev::Cooker::Detail {
namespace {

// Takes ints so that values above 0x7F can stand in a braced list without a narrowing error; the
// cast keeps the low byte, so 0xB2 becomes the char with that bit pattern.
std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

// A stream that has already written `start` single bytes.
struct StreamAt {
    explicit StreamAt(uint32_t start) : stream(out)
    {
        for (uint32_t i = 0; i < start; ++i)
            stream.writeUInt8(0xEE);
    }
    // Drops the filler bytes, so that an expected string holds only the padding and the words
    // written after them.
    std::string written(uint32_t start) const { return out.str().substr(start); }

    // Must stay declared before `stream`: members are built in this order, and the stream is
    // constructed on it.
    std::ostringstream out;
    AsmStream stream;
};

TEST(AsmStream, AlignsEachWordOnItsOwnSize)
{
    struct Case {
        const char* what;
        uint32_t start;
        void (*write)(AsmStream&);
        std::string expected;
        // Absolute position, filler included: a 32-bit word at 5 takes three bytes of padding and
        // four of data, 5 + 3 + 4 = 12.
        uint32_t endPosition;
    };
    // Vectors align on their component, not on their whole size: the int2 at 2 pads two bytes to
    // reach 4, then takes eight, ending at 12.
    const Case cases[] = {
        {"uint16 at 3", 3, [](AsmStream& s) { s.writeUInt16(0xA1B2); }, bytes({0, 0xB2, 0xA1}), 6},
        {"uint16 at 4", 4, [](AsmStream& s) { s.writeUInt16(0x0102); }, bytes({0x02, 0x01}), 6},
        {"uint32 at 5", 5, [](AsmStream& s) { s.writeUInt32(0x11223344); },
         bytes({0, 0, 0, 0x44, 0x33, 0x22, 0x11}), 12},
        {"uint32 at 8", 8, [](AsmStream& s) { s.writeUInt32(0xDEADBEEF); }, bytes({0xEF, 0xBE, 0xAD, 0xDE}), 12},
        {"float at 1", 1, [](AsmStream& s) { s.writeFloat(1.0f); }, bytes({0, 0, 0, 0x00, 0x00, 0x80, 0x3F}), 8},
        {"float -2.5", 0, [](AsmStream& s) { s.writeFloat(-2.5f); }, bytes({0x00, 0x00, 0x20, 0xC0}), 4},
        // A byte after a word leaves 4k + 1: a following 16-bit word pads one
        // byte, a float three.
        {"uint8 then uint16", 4, [](AsmStream& s) { s.writeUInt8(7).writeUInt16(0x0102); },
         bytes({7, 0, 0x02, 0x01}), 8},
        {"uint8 then float", 4, [](AsmStream& s) { s.writeUInt8(7).writeFloat(1.0f); },
         bytes({7, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F}), 12},
        {"int3 aligned", 0, [](AsmStream& s) { s.writeInt3({1, -1, 0x01020304}); },
         bytes({1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1}), 12},
        {"int2 at 2", 2, [](AsmStream& s) { s.writeInt2({5, 6}); }, bytes({0, 0, 5, 0, 0, 0, 6, 0, 0, 0}), 12},
        {"int4", 0, [](AsmStream& s) { s.writeInt4({1, 2, 3, 4}); },
         bytes({1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}), 16},
        {"float2 at 1", 1, [](AsmStream& s) { s.writeFloat2({1.0f, -2.5f}); },
         bytes({0, 0, 0, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0xC0}), 12},
        {"float3", 0, [](AsmStream& s) { s.writeFloat3({0.0f, 1.0f, 2.0f}); },
         bytes({0, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40}), 12},
        {"float4 after byte", 0, [](AsmStream& s) { s.writeUInt8(1).writeFloat4({1.0f, 1.0f, 1.0f, 1.0f}); },
         bytes({1, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F}), 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamAt at(c.start);
        c.write(at.stream);
        EXPECT_EQ(at.written(c.start), c.expected);
        EXPECT_EQ(at.stream.position(), c.endPosition);
    }
}

TEST(AsmStream, BytesWrittenStraightToTheTargetCountWhenAdvanced)
{
    std::ostringstream out;
    AsmStream stream(out);
    stream.target().write("abc", 3);
    // Without this the stream would still count from 0 and write the word unpadded at byte 3; at
    // position 3 it pads one byte and ends at 8.
    stream.advance(3);
    stream.writeUInt32(7);
    // The explicit length is needed because the literal holds zero bytes, at which a plain C
    // string would end.
    EXPECT_EQ(out.str(), std::string("abc\0\7\0\0\0", 8));
    EXPECT_EQ(stream.position(), 8u);
}

TEST(AsmStream, ReferenceWithoutABlockIsRefused)
{
    std::ostringstream out;
    AsmStream stream(out);
    // This constructor is given no fixup list, so there is nowhere to record the reference.
    EXPECT_THROW(stream.writeReference(0), std::logic_error);
}

TEST(AsmStream, ReferenceRecordsItsPlaceAfterPadding)
{
    std::ostringstream out;
    std::vector<AsmFixup> fixups;
    AsmStream stream(out, fixups, 100);
    // Two bytes leave the stream at 2, the reference pads to 4, and the base of 100 given to the
    // constructor makes the recorded position 104.
    stream.writeUInt16(1);
    stream.writeReference(9);
    ASSERT_EQ(fixups.size(), 1u);
    EXPECT_EQ(fixups[0].position, 104u);
    EXPECT_EQ(fixups[0].target, 9u);
    // The word in the output stays zero; the target 9 is found only in the fixup.
    EXPECT_EQ(out.str(), std::string("\1\0\0\0\0\0\0\0", 8));
}

TEST(AsmStream, FixedBlockStreamStopsAtTheBlocksEnd)
{
    std::string output;
    AsmBuffer buffer;
    buffer.start(output);
    // The blocks land at 0, 4 and 12: the middle one fills bytes 4 to 9, and two bytes of padding
    // precede the last, 16 bytes in total.
    buffer.reserveBlock(4);
    const AsmBlock block = buffer.reserveBlock(6);
    buffer.reserveBlock(4);

    AsmStream stream(buffer, block);
    stream.writeUInt32(0x01020304);
    stream.writeUInt16(0x0506);
    EXPECT_EQ(output.substr(4, 8), bytes({4, 3, 2, 1, 6, 5, 0, 0}));
    // Caught by hand instead of with EXPECT_THROW, so that the message can be checked as well as
    // the type.
    try {
        stream.writeUInt8(1);
        FAIL() << "write past the block succeeded";
    } catch (const std::ios_base::failure& error) {
        EXPECT_NE(std::string(error.what()).find("write area exhausted"), std::string::npos);
    }
    // The padding and the next block are untouched.
    EXPECT_EQ(output.substr(10), std::string(6, '\0'));
}

} // namespace
} // namespace Tev::Cooker::Detail
