// The shared pieces of the layered PSD writer, byte by byte: length fields,
// Pascal strings, the file header, the colour mode data and the image resources.
#include "psd/PsdImageResources.h"
#include "psd/PsdSection.h"
#include "psd/PsdStream.h"

#include <QBuffer>
#include <QByteArray>

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace Tev::Archive::Psd;

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QByteArray written(const std::function<bool(QIODevice&)>& writer)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    EXPECT_TRUE(writer(buffer));
    // A writer that goes back to fill in a length must return to the end, or whatever is written
    // next would overwrite its content.
    EXPECT_EQ(buffer.pos(), buffer.size()) << "the device must stand at the end of what was written";
    return buffer.data();
}

uint32_t be32(const QByteArray& bytes, int offset)
{
    uint32_t value = 0;
    // `QByteArray` elements are `char`, which may be signed. Without the cast a byte such as FF
    // would widen to -1 and set all the higher bits of the value.
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<uint8_t>(bytes[offset + i]);
    return value;
}

uint16_t be16(const QByteArray& bytes, int offset)
{
    return static_cast<uint16_t>((static_cast<uint8_t>(bytes[offset]) << 8) | static_cast<uint8_t>(bytes[offset + 1]));
}

} // namespace

TEST(PsdSectionSize, EmptyContentAndPadAreCountedInTheLength)
{
    EXPECT_EQ(written([](QIODevice& d) { return SectionSize(d).end(); }), hex("00000000"));
    // The leading AA puts the section at an odd position. Its 3 content bytes end at device
    // position 8, already a multiple of 4, yet one pad byte is expected: `pad` counts from the
    // start of the content, not of the device. It has to come before `end` for the length to
    // include it.
    EXPECT_EQ(written([](QIODevice& d) {
                  writeUInt8(d, 0xAA);
                  SectionSize size(d);
                  writeUInt8(d, 0x11);
                  writeUInt16(d, 0x2233);
                  size.pad(4);
                  return size.end();
              }),
              hex("AA 00000004 11 2233 00"));
}

TEST(PsdPrimitives, AreBigEndian)
{
    EXPECT_EQ(written([](QIODevice& d) { return writeInt32(d, -2) && writeDouble(d, 1.0); }),
              hex("FFFFFFFE 3FF0000000000000"));
    // Order is top, left, bottom, right, with the last two exclusive: 2 + 32 = 34 (22 hex) and 3 +
    // 64 = 67 (43 hex). `QRect::bottom()` would give 33.
    EXPECT_EQ(written([](QIODevice& d) { return writeRectangle(d, QRect(3, 2, 64, 32)); }),
              hex("00000002 00000003 00000022 00000043"));
}

TEST(PsdPascalString, LengthTextAndPad)
{
    struct Case {
        QString text;
        uint32_t padding;
        const char* bytes;
    };
    // The padding applies to length byte and text together: "Layer" takes 1 + 5 = 6 bytes and
    // grows to 8, while "abc" takes 4 and needs none. The length byte counts UTF-8 bytes, not
    // characters, and leaves out the pad.
    const Case cases[] = {
        {QString(), 2, "0000"},
        {QString(), 4, "00000000"},
        {QStringLiteral("Layer"), 4, "05 4C 61 79 65 72 00 00"},
        {QStringLiteral("abc"), 2, "03 61 62 63"},
        {QString::fromUtf8("\xC3\xA9"), 2, "02 C3 A9 00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(written([&](QIODevice& d) { return PascalString(c.text, c.padding).write(d); }), hex(c.bytes))
            << c.text.toStdString() << " padded to " << c.padding;
}

TEST(PsdPascalString, LongTextsAreCutToWholeCharactersWithinTheLengthByte)
{
    const QString ascii(300, QLatin1Char('x'));
    // 1 + 255 bytes make 256, a multiple of both paddings, so no pad follows the cut text.
    for (uint32_t padding : {2u, 4u}) {
        const QByteArray bytes = written([&](QIODevice& d) { return PascalString(ascii, padding).write(d); });
        EXPECT_EQ(bytes, QByteArray("\xFF") + QByteArray(255, 'x'));
    }

    // 200 two-byte characters: the length byte must still count exactly the text bytes.
    const QString accented(200, QChar(0xE9));
    const QByteArray bytes = written([&](QIODevice& d) { return PascalString(accented, 2).write(d); });
    const int length = static_cast<uint8_t>(bytes[0]);
    // A cut at 255 bytes would split the 128th character, so 127 whole ones remain, 254 bytes.
    // With the length byte that is 255, and one pad byte makes it even.
    EXPECT_EQ(length, 254);
    EXPECT_EQ(bytes.mid(1, length), QString(127, QChar(0xE9)).toUtf8());
    EXPECT_EQ(bytes.size() % 2, 0);
}

TEST(PsdFileHeader, MatchesTheDocumentDescription)
{
    FileHeader header;
    header.mDocumentInfo.mColorMode = PsdRGB;
    header.mDocumentInfo.mChannelCount = 4;
    header.mDocumentInfo.mBitsPerChannel = 8;
    header.mDocumentInfo.mImageWidthInPixel = 1024;
    header.mDocumentInfo.mImageHeightInPixel = 512;
    // Height (200 hex) is written before width (400 hex).
    EXPECT_EQ(written([&](QIODevice& d) { return header.write(d); }),
              hex("38425053 0001 000000000000 0004 00000200 00000400 0008 0003"));
}

TEST(PsdColorModeData, IsTheFixedBlock)
{
    ColorModeData data;
    const QByteArray bytes = written([&](QIODevice& d) { return data.write(d); });
    // 4 bytes of length field and 118 (76 hex) of data. The `4 +` in the offsets below steps over
    // that field.
    ASSERT_EQ(bytes.size(), 122);
    EXPECT_EQ(bytes.left(20), hex("00000076 68647274 00000003 3E6B851F 00000002"));
    EXPECT_EQ(bytes.mid(4 + 16, 4), hex("0000000B"));
    EXPECT_EQ(bytes.mid(4 + 80, 4), QByteArray("hdra"));
    EXPECT_EQ(bytes.right(6), hex("000000000000"));
    EXPECT_EQ(bytes.mid(4 + 112 - 4, 4), hex("3F800000"));
}

namespace {

// The resource blocks of an image resources section, by id, checked for
// their frame on the way.
std::map<uint16_t, QByteArray> parseResources(const QByteArray& section)
{
    // A block whose ID occurs twice would replace the earlier one, so a duplicate shows up as a
    // smaller number of blocks.
    std::map<uint16_t, QByteArray> blocks;
    const uint32_t length = be32(section, 0);
    EXPECT_EQ(length, static_cast<uint32_t>(section.size() - 4));
    int offset = 4;
    // A block is 4 bytes of signature, 2 of ID, 2 of empty name and 4 of size, 12 in all, then the
    // data. The size already includes the pad, so the step to the next block needs no rounding.
    while (offset < section.size()) {
        EXPECT_EQ(section.mid(offset, 4), QByteArray("8BIM"));
        const uint16_t id = be16(section, offset + 4);
        EXPECT_EQ(section.mid(offset + 6, 2), hex("0000")) << "empty name of block " << id;
        const uint32_t size = be32(section, offset + 8);
        EXPECT_EQ(size % 2, 0u) << "data of block " << id << " is padded to even";
        blocks[id] = section.mid(offset + 12, static_cast<int>(size));
        offset += 12 + static_cast<int>(size);
    }
    EXPECT_EQ(offset, section.size());
    return blocks;
}

} // namespace

TEST(PsdImageResources, DocumentWithoutLayers)
{
    ImageResources resources;
    resources.mDocumentInfo.mColorMode = PsdRGB;
    const QByteArray bytes = written([&](QIODevice& d) { return resources.write(d); });
    const auto blocks = parseResources(bytes);
    // Fatal on a mismatch, since `at` below throws for an ID that is absent.
    ASSERT_EQ(blocks.size(), 17u);
    EXPECT_EQ(blocks.at(1005), hex("0047FFFF 0002 0002 0047FFFF 0002 0002"));
    EXPECT_EQ(blocks.at(1006), QByteArray("\x0CTransparency", 13) + QByteArray(1, '\0'));
    EXPECT_EQ(blocks.at(1007), hex("0000 FFFF FFFF FFFF FFFF 0064 00 00"));
    EXPECT_EQ(blocks.at(1024), hex("0000"));
    EXPECT_TRUE(blocks.at(1026).isEmpty());
    EXPECT_EQ(blocks.at(1012), hex("0035 0000 0001 002D 0000 0006 00000000 0001"));
    EXPECT_EQ(blocks.at(1013).size(), 72);
    EXPECT_EQ(blocks.at(1013).mid(18, 18), hex("002F6666 0001 00A1999A 0006 00000000 0001"));
    EXPECT_EQ(blocks.at(1015), hex("0000 FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF 03E8 0000"));
    EXPECT_EQ(blocks.at(1016), blocks.at(1015).repeated(4));
    EXPECT_EQ(blocks.at(1037), hex("00000078"));
    EXPECT_EQ(blocks.at(1044), hex("00000001"));
    EXPECT_EQ(blocks.at(1049), hex("0000001E"));
    EXPECT_EQ(blocks.at(1061), QByteArray(16, '\0'));
    EXPECT_EQ(blocks.at(1064), hex("00000001 3FF0000000000000"));
    EXPECT_EQ(blocks.at(1069), hex("0000"));
    EXPECT_TRUE(blocks.at(1072).isEmpty());

    // The order of the blocks in the file, and the copyright block whole.
    const uint16_t order[] = {1005, 1006, 1007, 1024, 1026, 1012, 1013, 1015, 1016,
                              1034, 1037, 1044, 1049, 1061, 1064, 1069, 1072};
    // The map is sorted by ID and has lost the file order, in which 1024 and 1026 come before
    // 1012, so the raw bytes are walked again.
    int offset = 4;
    for (uint16_t id : order) {
        EXPECT_EQ(be16(bytes, offset + 4), id);
        if (id == 1034) {
            // One data byte and one pad byte, both counted in the size of 2.
            EXPECT_EQ(bytes.mid(offset, 14), hex("3842494D 040A 0000 00000002 00 00"));
        }
        offset += 12 + static_cast<int>(be32(bytes, offset + 8));
    }
}

TEST(PsdImageResources, FollowLayersColourModeAndResolution)
{
    ImageResources resources;
    resources.mDocumentInfo.mColorMode = PsdGrayscale;
    resources.mDocumentInfo.mHorizontalResolution = 254;
    resources.mDocumentInfo.mVerticalResolution = 300;
    // Each pair is a layer ID and a second number that goes into block 1026 as 2 bytes. Block 1044
    // holds the largest ID plus one, 4 here and 1 without layers, and block 1072 has one byte per
    // layer, padded from 3 to 4.
    resources.mLayerParentInfos = {{1, 0}, {2, 0}, {3, 0}};
    auto blocks = parseResources(written([&](QIODevice& d) { return resources.write(d); }));
    EXPECT_EQ(blocks.at(1026), hex("0000 0000 0000"));
    EXPECT_EQ(blocks.at(1044), hex("00000004"));
    EXPECT_EQ(blocks.at(1069), hex("0001 00000003"));
    EXPECT_EQ(blocks.at(1072), hex("01010100"));
    EXPECT_EQ(blocks.at(1007).left(2), hex("0008"));
    // Resolutions are 16.16 fixed point, one unit below the whole number: 254 is FE hex and gives
    // 00FDFFFF, 300 is 12C hex and gives 012BFFFF.
    EXPECT_EQ(blocks.at(1005), hex("00FDFFFF 0002 0002 012BFFFF 0002 0002"));

    resources.mDocumentInfo.mColorMode = PsdNoColorMode;
    // The largest 16-bit ID shows that block 1044 needs its 4 bytes: 65535 + 1 is 00010000.
    resources.mLayerParentInfos = {{7, 0}, {65535, 7}};
    blocks = parseResources(written([&](QIODevice& d) { return resources.write(d); }));
    EXPECT_EQ(blocks.at(1007), hex("0000 FFFF FFFF FFFF 0000 0064 00 00"));
    EXPECT_EQ(blocks.at(1026), hex("0000 0007"));
    EXPECT_EQ(blocks.at(1044), hex("00010000"));
    EXPECT_EQ(blocks.at(1069), hex("0001 0000FFFF"));
}
