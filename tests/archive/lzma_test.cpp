/*
 * Round trips, damaged input and fixed expected bytes check the LZMA coder, along with the CRC-32,
 * the dictionary sizing and the 7z number form that go with it. Tests compress a buffer into a
 * string, then decode it through readMemory, which hands the stream out in small pieces from a
 * MemorySource. That source keeps its read position between calls, so each decode starts with a
 * new one. Random inputs use fixed seeds, so every run sees the same bytes.
 */
#include "archive/Lzma.h"
#include "archive/SevenZipFormat.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <algorithm>
#include <cstring>

using namespace Tev::Archive;

namespace {

struct MemorySource {
    // Borrowed, not owned: the string must outlive the source and stay unchanged while it is read.
    const std::string* bytes;
    size_t position = 0;
    size_t piece = 7; // small pieces exercise the refill path
};

int64_t readMemory(void* context, uint8_t* buffer, size_t capacity)
{
    auto* source = static_cast<MemorySource*>(context);
    // Position grows only by the capped count, so it never passes the size and the subtraction
    // cannot wrap. At the end the count is 0, which is returned as the end of the input.
    const size_t count = std::min({capacity, source->piece, source->bytes->size() - source->position});
    std::memcpy(buffer, source->bytes->data() + source->position, count);
    source->position += count;
    return int64_t(count);
}

// The reflected CRC-32 of zlib and 7z, bit by bit, as an independent reference.
uint32_t referenceCrc32(const std::string& bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        // Without the cast a signed char such as 0xA5 would be sign-extended and flip the upper 24
        // bits as well.
        crc ^= uint8_t(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

std::string hex(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        if (!text.empty())
            text += ' ';
        // The cast keeps bytes from 0x80 up from giving a negative index where char is signed.
        text += digits[uint8_t(c) >> 4];
        text += digits[uint8_t(c) & 15];
    }
    return text;
}

} // namespace

TEST(SevenZipNumbers, VariableLengthForm)
{
    struct Case {
        uint64_t value;
        const char* bytes;
    };
    // The leading one bits of the first byte count the bytes that follow, low byte first, and its
    // remaining bits hold the top of the value. 0x3FFF still fits as BF FF (0x3F above 0xFF),
    // while 0x4000 needs a second extra byte: C0 00 40.
    for (const Case c : {Case{0, "00"}, Case{0x7F, "7F"}, Case{200, "80 C8"}, Case{0x4000, "C0 00 40"},
                         Case{0x3FFF, "BF FF"}, Case{0xFFFFFFFFull, "F0 FF FF FF FF"},
                         Case{~0ull, "FF FF FF FF FF FF FF FF FF"}}) {
        std::string out;
        SevenZip::appendNumber(out, c.value);
        EXPECT_EQ(hex(out), c.bytes) << c.value;
    }
}

TEST(Lzma, CompressesWithTheContainerPropertiesAndDecodesBack)
{
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "<node id=\"" + std::to_string(i % 37) + "\"/>\n";

    uint8_t properties[5] = {};
    std::string stream;
    ASSERT_TRUE(lzmaCompressBuffer(0, stream, properties, text.data(), text.size(), sevenZipLzmaSettings()));
    // 0x5D is 93 = (2 * 5 + 0) * 9 + 3: two position bits, no literal position bits, three literal
    // context bits. The other four bytes are the dictionary size, low byte first: 1 << 24.
    EXPECT_EQ(hex(std::string(reinterpret_cast<char*>(properties), 5)), "5D 00 00 00 01");
    EXPECT_LT(stream.size(), text.size() / 10);

    MemorySource source{&stream};
    // The existing content shows that decoding appends to the array and does not replace it.
    QByteArray decoded("prefix");
    ASSERT_TRUE(lzmaDecode(LzmaMethod::Lzma1, properties, 5, text.size(), &readMemory, &source, decoded));
    EXPECT_EQ(decoded, QByteArray("prefix") + QByteArray::fromStdString(text));

    // The forms with the properties and the size in front of the stream.
    for (int mode : {1, 2, 3}) {
        std::string framed;
        uint8_t unused[5];
        ASSERT_TRUE(lzmaCompressBuffers(mode, framed, unused,
                                        {LzmaInputBuffer(text.data(), 100), LzmaInputBuffer(text.data() + 100, text.size() - 100)},
                                        sevenZipLzmaSettings()));
        // Mode 1 writes no size, so the properties come first; modes 2 and 3 put a little-endian
        // size of 4 or 8 bytes ahead of them.
        const size_t sizeBytes = mode == 2 ? 4 : (mode == 3 ? 8 : 0);
        uint64_t size = 0;
        for (size_t i = 0; i < sizeBytes; ++i)
            size |= uint64_t(uint8_t(framed[i])) << (8 * i);
        if (sizeBytes) {
            EXPECT_EQ(size, text.size());
        }
        EXPECT_EQ(hex(framed.substr(sizeBytes, 5)), "5D 00 00 00 01");
        // The input went in as two buffers split at byte 100, yet the stream must equal the one
        // made from a single buffer.
        EXPECT_EQ(framed.substr(sizeBytes + 5), stream) << mode;
    }
}

TEST(Lzma, RejectsCorruptShortAndOversizedStreams)
{
    std::string data(100000, '\0');
    // Four equally likely values carry about two bits a byte, so the stream stays long enough for
    // half of it to be a real cut.
    QRandomGenerator random(3);
    for (char& c : data)
        c = char(random.bounded(4));
    uint8_t properties[5];
    std::string stream;
    ASSERT_TRUE(lzmaCompressBuffer(0, stream, properties, data.data(), data.size(), sevenZipLzmaSettings()));

    {
        const std::string shortStream = stream.substr(0, stream.size() / 2);
        MemorySource source{&shortStream};
        QByteArray out("keep");
        EXPECT_FALSE(lzmaDecode(LzmaMethod::Lzma1, properties, 5, data.size(), &readMemory, &source, out));
        // A failed decode must leave the caller's bytes as they were, even though output was
        // produced before the input ran out.
        EXPECT_EQ(out, "keep");
    }
    {
        // A declared size far beyond what the stream holds fails without reserving it.
        MemorySource source{&stream};
        QByteArray out;
        EXPECT_FALSE(lzmaDecode(LzmaMethod::Lzma1, properties, 5, 1500000000ull, &readMemory, &source, out));
        EXPECT_TRUE(out.isEmpty());
    }
    {
        // 225 is 9 * 5 * 5, the first value past the largest valid property byte, 224.
        const uint8_t badProperties[5] = {225, 0, 0, 0, 1};
        MemorySource source{&stream};
        QByteArray out;
        EXPECT_FALSE(lzmaDecode(LzmaMethod::Lzma1, badProperties, 5, data.size(), &readMemory, &source, out));
    }
    {
        MemorySource source{&stream};
        QByteArray out;
        // Cut to 32 bits this size would become 0, so it also shows that the full 64-bit value is
        // looked at.
        EXPECT_FALSE(lzmaDecode(LzmaMethod::Lzma1, properties, 5, 1ull << 40, &readMemory, &source, out));
    }
}

TEST(Lzma, Crc32MatchesTheReflectedReference)
{
    for (const std::string& bytes : {std::string(), std::string("123456789"), std::string(1000, '\xA5')})
        EXPECT_EQ(crc32(bytes.data(), bytes.size()), referenceCrc32(bytes));
    // The published check value of CRC-32, which catches a mistake shared by the function and the
    // reference.
    EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u);
    // Carried on across pieces, as entries are checked while they decode.
    const std::string bytes(70000, '\x3C');
    // The third argument is the finished CRC of the preceding bytes.
    EXPECT_EQ(crc32(bytes.data() + 12345, bytes.size() - 12345, crc32(bytes.data(), 12345)),
              referenceCrc32(bytes));
}

TEST(Lzma, DictionaryIsSizedToTheInput)
{
    struct Case {
        uint64_t size;
        int32_t largest;
        int32_t dictionary;
    };
    // The result is the smallest 2^n or 3 * 2^n that covers the input, at least 4096 and at most
    // the given largest. 100000 is over 98304 (3 << 15), so it gets 131072; 5000000 is held to 1
    // << 20.
    for (const Case& c : {Case{0, 1 << 24, 4096}, Case{4096, 1 << 24, 4096}, Case{4097, 1 << 24, 6144},
                          Case{6144, 1 << 24, 6144}, Case{6145, 1 << 24, 8192}, Case{100000, 1 << 24, 131072},
                          Case{(1 << 24) - 1, 1 << 24, 1 << 24}, Case{uint64_t(1) << 33, 1 << 24, 1 << 24},
                          Case{5000000, 1 << 20, 1 << 20}}) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(lzmaDictionaryFor(c.size, c.largest), c.dictionary);
    }
    // What an encoder costs follows its dictionary: several times it for the match finder.
    LzmaEncoderSettings small = sevenZipLzmaSettings(), large = sevenZipLzmaSettings(), bad = sevenZipLzmaSettings();
    small.dictionarySize = 1 << 16;
    // Literal context bits end at 8, and a memory figure of 0 stands for settings that are not
    // valid.
    bad.literalContextBits = 9;
    EXPECT_GT(lzmaEncoderMemory(large), 8 * uint64_t(large.dictionarySize));
    EXPECT_LT(lzmaEncoderMemory(small), lzmaEncoderMemory(large) / 50);
    EXPECT_EQ(lzmaEncoderMemory(bad), 0u);
}

TEST(Lzma, ReusedEncoderAndPiecewiseDecoderMatchTheOneShotForms)
{
    // One encoder across inputs of changing and repeated dictionary sizes
    // writes exactly what a fresh encoder writes.
    LzmaEncoder encoder;
    QRandomGenerator random(11);
    // The order matters: the dictionary shrinks, grows back, meets an empty input, grows to 2 MiB
    // and shrinks again, so state left by a larger input would show up in the next stream.
    for (const int size : {70000, 300, 70000, 0, 2000000, 300}) {
        SCOPED_TRACE(size);
        std::string input(size_t(size), '\0');
        for (char& c : input)
            c = char('a' + random.bounded(6));
        LzmaEncoderSettings settings = sevenZipLzmaSettings();
        settings.dictionarySize = lzmaDictionaryFor(uint64_t(size), settings.dictionarySize);
        std::string reused, fresh;
        uint8_t reusedProperties[5], freshProperties[5];
        ASSERT_TRUE(encoder.compress(0, reused, reusedProperties, {LzmaInputBuffer(input.data(), input.size())}, settings));
        ASSERT_TRUE(lzmaCompressBuffer(0, fresh, freshProperties, input.data(), input.size(), settings));
        EXPECT_EQ(reused, fresh);
        EXPECT_EQ(std::memcmp(reusedProperties, freshProperties, 5), 0);

        // Decoding in odd-sized pieces gives the input back and then reports the end.
        LzmaDecoder decoder;
        ASSERT_TRUE(decoder.start(LzmaMethod::Lzma1, reusedProperties, 5, input.size()));
        // Input pieces of 4093 and output pieces of 777 bytes share no common boundary, so the
        // decoder has to pause in the middle of either.
        MemorySource source{&reused, 0, 4093};
        std::string decoded;
        uint8_t piece[777];
        // Zero and a negative failure both end the loop, so the size and content checks below are
        // what tell a decode that stopped early from a full one.
        for (int64_t got; (got = decoder.decode(piece, sizeof piece, &readMemory, &source)) > 0;)
            decoded.append(reinterpret_cast<const char*>(piece), size_t(got));
        EXPECT_EQ(decoder.decodedSize(), input.size());
        EXPECT_TRUE(decoded == input);
    }
}
