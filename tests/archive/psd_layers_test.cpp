// Layer records, their channel lists and tagged blocks, and the channel image
// data with its PackBits coding, byte by byte.
#include "psd/PsdImageData.h"
#include "psd/PsdLayerAndMaskInfo.h"

#include "image/core/Half.h"

#include <QBuffer>
#include <QByteArray>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

using namespace Tev::Archive::Psd;
using namespace Tev::Surfaces;

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A writer that returns false is recorded without stopping the test, so the bytes it did write are
// still returned and compared.
QByteArray written(const std::function<bool(QIODevice&)>& writer)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    EXPECT_TRUE(writer(buffer));
    return buffer.data();
}

QByteArray packed(const std::vector<uint8_t>& row)
{
    const auto bytes = packBitsRow(row.data(), row.size());
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

// A surface whose bytes are given in memory order, row after row.
SurfaceSPtr surfaceOf(uint32_t width, uint32_t height, uint32_t format, const std::vector<uint8_t>& bytes,
                      uint32_t alpha = AF_STRAIGHT)
{
    SurfaceDescription description(width, height, format);
    description.alphaFormat = alpha;
    Surface surface;
    surface.allocate(description);
    // Source row `y` starts at `y * rowBytes()`, so `bytes` must hold `height * rowBytes()` bytes
    // or the copy reads past its end. A 2 x 2 surface with rows of 4 bytes needs 8.
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(surface.row(y), bytes.data() + y * surface.rowBytes(), surface.rowBytes());
    return makeSurfaceSPtr(surface);
}

SurfaceSPtr filled(uint32_t width, uint32_t height, uint32_t format, float value = 0.5f)
{
    Surface surface;
    surface.allocate(SurfaceDescription(width, height, format));
    surface.fill(value, value, value, value);
    return makeSurfaceSPtr(surface);
}

std::vector<std::pair<int, uint32_t>> channels(LayerRecord& record)
{
    std::vector<std::pair<int, uint32_t>> list;
    for (const auto& channel : record.buildChannelList())
        list.emplace_back(channel.mChannelID, channel.mPlane);
    return list;
}

PsdDocumentInfo documentInfo(uint32_t mode, uint32_t depth)
{
    PsdDocumentInfo info;
    info.mColorMode = mode;
    info.mBitsPerChannel = depth;
    return info;
}

} // namespace

TEST(PsdPackBits, RunsOfAtMost127)
{
    // The count byte of a run is 257 minus its length: 3 equal bytes give FE. A byte that does not
    // repeat becomes a packet of its own with count 00, so a row without repeats doubles in size.
    EXPECT_EQ(packed({7, 7, 7}), hex("FE07"));
    EXPECT_EQ(packed({1, 2, 3}), hex("000100020003"));
    // 130 equal bytes split into a full run of 127 (82) and a rest of 3 (FE).
    EXPECT_EQ(packed(std::vector<uint8_t>(130, 0x5A)), hex("825A FE5A"));
    EXPECT_EQ(packed(std::vector<uint8_t>(127, 9)), hex("8209"));
    EXPECT_TRUE(packed({}).isEmpty());
}

TEST(PsdImageData, CompressedRowsAreSerialisedWithTheirCountsAndAnEvenLength)
{
    // Grey rows "5 5" and "1 2" pack to FF 05 and 00 01 00 02.
    LayerRecord::ChannelInfo channel(0, surfaceOf(2, 2, PF_LUM8, {5, 5, 1, 2}), 0, QRect(0, 0, 2, 2), 8);
    channel.makeImageData();
    EXPECT_EQ(channel.mImageData->compressionMethod(), uint32_t(PsdRLE));
    // The length covers two row counts of 2 bytes and packed rows of 2 and 4 bytes. The 2-byte
    // compression code that `write` puts in front is not included.
    EXPECT_EQ(channel.getChannelDataLengthInBytes(), 2u + 2u + 2u + 4u);
    EXPECT_EQ(written([&](QIODevice& d) { return channel.mImageData->write(d); }),
              hex("0001 0002 0004 FF05 00010002"));

    // Packed rows of 2 and 3 bytes: one pad byte makes the data even and equal to the size.
    PSDSurfaceRLECompressor::CompressionResult result;
    result.mPackedRows = {{0xFF, 0x05}, {0x00, 0x01, 0x02}};
    // Two counts take 4 bytes and the rows 5, so the pad raises 9 to 10. The counts stay 2 and 3:
    // the pad belongs to no row.
    EXPECT_EQ(result.size(), 10u);
    const auto& serialized = result.serialize();
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(serialized.data()), int(serialized.size())),
              hex("0002 0003 FF05 000102 00"));
}

TEST(PsdImageData, CompressionFollowsTheSourceAndWidensToTheDepth)
{
    // Samples are widened before packing, and packing works on bytes: two samples of 255 become FF
    // FF FF FF, one run of 4, stored as FD FF with a row count of 2.
    LayerRecord::ChannelInfo wide(0, surfaceOf(2, 1, PF_LUM8, {255, 255}), 0, QRect(0, 0, 2, 1), 16);
    wide.makeImageData();
    EXPECT_EQ(wide.mImageData->compressionMethod(), uint32_t(PsdRLE));
    EXPECT_EQ(written([&](QIODevice& d) { return wide.mImageData->write(d); }), hex("0001 0002 FDFF"));

    // A 16-bit source is stored raw, so the length is 2 samples of 2 bytes, with no row counts.
    LayerRecord::ChannelInfo deep(0, filled(2, 1, PF_LUM16), 0, QRect(0, 0, 2, 1), 16);
    deep.makeImageData();
    EXPECT_EQ(deep.mImageData->compressionMethod(), uint32_t(PsdRaw));
    EXPECT_EQ(deep.getChannelDataLengthInBytes(), 4u);
}

TEST(PsdImageData, RawSamplesAtEveryDepth)
{
    float one = 1.0f;
    std::vector<uint8_t> floatBytes(4);
    std::memcpy(floatBytes.data(), &one, 4);
    // The half 1.0 is 3C00, split low byte first in the cases below. At depth 16 it is written as
    // FFFF, because 16-bit samples in the file are integers whose maximum stands for 1.0.
    const uint16_t halfOne = floatToHalf(1.0f);
    struct Case {
        const char* what;
        SurfaceSPtr surface;
        uint32_t plane;
        uint32_t depth;
        const char* bytes;
    };
    // Surface bytes are low byte first and the file is high byte first, so 34 12 becomes 1234.
    // Planes are numbered red, green, blue, alpha whatever the memory order: plane 0 of the BGRA
    // pixel 1 2 3 4 is its third byte, 03.
    const Case cases[] = {
        {"16-bit sample", surfaceOf(1, 1, PF_LUM16, {0x34, 0x12}), 0, 16, "1234"},
        {"float sample", surfaceOf(1, 1, PF_LUM32F, floatBytes), 0, 32, "3F800000"},
        {"8-bit at 16", surfaceOf(1, 1, PF_LUM8, {255}), 0, 16, "FFFF"},
        {"8-bit at 32", surfaceOf(1, 1, PF_LUM8, {255}), 0, 32, "3F800000"},
        {"16-bit at 32", surfaceOf(1, 1, PF_LUM16, {0xFF, 0xFF}), 0, 32, "3F800000"},
        {"BGRA plane 0 is red", surfaceOf(1, 1, PF_BGRA8, {1, 2, 3, 4}), 0, 8, "03"},
        {"BGRA plane 3 is alpha", surfaceOf(1, 1, PF_BGRA8, {1, 2, 3, 4}), 3, 8, "04"},
        {"BGR plane 2 is blue", surfaceOf(1, 1, PF_BGR8, {1, 2, 3}), 2, 8, "01"},
        {"RGBA16 plane 2", surfaceOf(1, 1, PF_RGBA16, {1, 0, 2, 0, 3, 0, 4, 0}), 2, 16, "0003"},
        {"grey with alpha, alpha plane", surfaceOf(1, 1, PF_LUMALPHA8, {9, 200}), 1, 8, "C8"},
        {"half at 16", surfaceOf(1, 1, PF_LUM16F, {uint8_t(halfOne & 0xFF), uint8_t(halfOne >> 8)}), 0, 16, "FFFF"},
        {"half at 32", surfaceOf(1, 1, PF_LUM16F, {uint8_t(halfOne & 0xFF), uint8_t(halfOne >> 8)}), 0, 32, "3F800000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(written([&](QIODevice& d) { return writeRawChannel(d, *c.surface, c.plane, QRect(0, 0, 1, 1), c.depth); }),
                  hex(c.bytes))
            << c.what;
    }
}

TEST(PsdImageData, RawRectangleIsClippedToTheSurface)
{
    // Only pixel (1, 1) of the rectangle lies inside the 2 x 2 surface, and it holds 4. The
    // compression code 0000 goes ahead of it but is not counted by `dataLength`.
    ImageData data(surfaceOf(2, 2, PF_LUM16, {1, 0, 2, 0, 3, 0, 4, 0}), 0, QRect(1, 1, 5, 5), 16);
    EXPECT_EQ(data.dataLength(), 2u);
    EXPECT_EQ(written([&](QIODevice& d) { return data.write(d); }), hex("0000 0004"));

    // Without a surface the length is 0 whatever the rectangle says, yet the compression code is
    // still written.
    ImageData empty(nullptr, 0, QRect(0, 0, 4, 4), 8);
    EXPECT_EQ(empty.dataLength(), 0u);
    EXPECT_EQ(written([&](QIODevice& d) { return empty.write(d); }), hex("0000"));
}

TEST(PsdImageData, RowsTooLongForTheirCountAreWrittenRaw)
{
    // 8-bit samples widened to floats whose bytes rarely repeat: 16384 samples
    // pack to far more than the 65535 bytes a row count can state.
    std::vector<uint8_t> row(16384);
    // Steps of 37 modulo 250 give values from 1 to 250 and make neighbours differ; 0, whose float
    // is four equal bytes and packs well, does not occur. Sample 0 is 1/255, bytes 3B 80 80 81,
    // which pack to six: 00 3B FF 80 00 81.
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = static_cast<uint8_t>(1 + (i * 37) % 250);
    LayerRecord::ChannelInfo channel(0, surfaceOf(16384, 1, PF_LUM8, row), 0, QRect(0, 0, 16384, 1), 32);
    channel.makeImageData();
    EXPECT_EQ(channel.mImageData->compressionMethod(), uint32_t(PsdRaw));
    EXPECT_EQ(channel.getChannelDataLengthInBytes(), 65536u);
    const QByteArray bytes = written([&](QIODevice& d) { return channel.mImageData->write(d); });
    ASSERT_EQ(bytes.size(), 2 + 65536);
    const float first = 1.0f / 255.0f;
    uint32_t bits = 0;
    std::memcpy(&bits, &first, 4);
    // Printing the bits as a number puts the most significant digit first on any host, which is
    // the byte order of the file.
    EXPECT_EQ(bytes.mid(0, 6), hex("0000") + QByteArray::fromHex(QByteArray::number(bits, 16).rightJustified(8, '0')));
}

TEST(PsdLayerRecord, ChannelLists)
{
    using List = std::vector<std::pair<int, uint32_t>>;
    struct Case {
        const char* what;
        uint32_t format;
        uint32_t mode;
        bool alphaAsChannel;
        bool mask;
        List expected;
    };
    // Each pair is a channel ID and its source plane. Transparency is -1 and comes first, colours
    // count from 0, and the mask is -2 at the end. Grey repeats plane 0 for each RGB colour and,
    // without alpha, still lists -1, while PF_RGB16 does not. With `mAlphaAsChannel` alpha takes
    // the next ID after the colours.
    const Case cases[] = {
        {"RGBA in RGB", PF_RGBA8, PsdRGB, false, false, {{-1, 3}, {0, 0}, {1, 1}, {2, 2}}},
        {"RGBA with mask", PF_RGBA8, PsdRGB, false, true, {{-1, 3}, {0, 0}, {1, 1}, {2, 2}, {-2, 3}}},
        {"RGBA as merged image", PF_RGBA8, PsdRGB, true, false, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {"RGB", PF_RGB16, PsdRGB, false, false, {{0, 0}, {1, 1}, {2, 2}}},
        {"grey in RGB", PF_LUM8, PsdRGB, false, false, {{-1, 0}, {0, 0}, {1, 0}, {2, 0}}},
        {"grey in Grayscale", PF_LUM8, PsdGrayscale, false, false, {{-1, 0}, {0, 0}}},
        {"grey with alpha in Grayscale", PF_LUMALPHA8, PsdGrayscale, false, false, {{-1, 1}, {0, 0}}},
        {"grey with alpha in RGB", PF_LUMALPHA16, PsdRGB, false, false, {{-1, 1}, {0, 0}, {1, 0}, {2, 0}}},
        {"grey with alpha as merged image", PF_LUMALPHA8, PsdGrayscale, true, false, {{0, 0}, {1, 1}}},
        {"grey with mask", PF_LUM8, PsdGrayscale, false, true, {{-1, 0}, {0, 0}, {-2, 3}}},
    };
    for (const Case& c : cases) {
        LayerRecord record(2);
        record.mDocumentInfo = documentInfo(c.mode, 8);
        record.mAlphaAsChannel = c.alphaAsChannel;
        record.setSurface(filled(4, 2, c.format));
        if (c.mask)
            record.setMask(filled(4, 2, PF_RGBA8), 3);
        EXPECT_EQ(channels(record), c.expected) << c.what;
    }

    // A divider gets no surface, yet lists transparency and the colours of the document mode. The
    // mode is read when the list is built, so changing `mDocumentInfo` later changes the result.
    LayerRecord group(2);
    group.mDocumentInfo = documentInfo(PsdRGB, 8);
    group.makeSectionDivider(DividerOpenFolder);
    EXPECT_EQ(channels(group), (List{{-1, 0}, {0, 0}, {1, 1}, {2, 2}}));
    group.mDocumentInfo = documentInfo(PsdGrayscale, 8);
    EXPECT_EQ(channels(group), (List{{-1, 0}, {0, 0}}));
}

TEST(PsdLayerRecord, OpaquePlaneHoldsTheLargestSample)
{
    LayerRecord record(2);
    record.mDocumentInfo = documentInfo(PsdRGB, 16);
    record.setSurface(filled(3, 2, PF_LUM8));
    // The plane takes its width from the layer surface but its sample size from the document
    // depth: 16 bits here, though the surface has 8.
    const SurfaceSPtr plane = record.opaquePlane();
    ASSERT_TRUE(plane);
    EXPECT_EQ(plane->pixelFormat(), uint32_t(PF_LUM16));
    EXPECT_EQ(plane->width(), 3u);
    uint16_t sample = 0;
    std::memcpy(&sample, plane->row(1) + 4, 2);
    EXPECT_EQ(sample, 65535);
    EXPECT_EQ(record.opaquePlane(), plane);
}

TEST(PsdLayerRecord, TaggedBlocksAndMaskData)
{
    LayerRecord record(1);
    record.setName(QStringLiteral("Layer"));
    // Block length 0E is 14: a 4-byte character count and 5 UTF-16 units of 2 bytes.
    EXPECT_EQ(written([&](QIODevice& d) { return record.mAdditionalLayerInfo.mUnicodeName->writeBlock(d); }),
              hex("3842494D 6C756E69 0000000E 00000005 004C 0061 0079 0065 0072"));
    EXPECT_EQ(written([&](QIODevice& d) { return record.mAdditionalLayerInfo.mLayerID->writeBlock(d); }),
              hex("3842494D 6C796964 00000004 00000001"));

    // Without a mask only a zero length is written. With one, 24 hex is 36 bytes: a rectangle
    // (16), four single bytes and a second rectangle (16), each as top, left, bottom, right.
    EXPECT_EQ(written([&](QIODevice& d) { return record.mLayerMask.write(d); }), hex("00000000"));
    record.setMask(filled(64, 32, PF_LUM8), 0);
    EXPECT_EQ(written([&](QIODevice& d) { return record.mLayerMask.write(d); }),
              hex("00000024 00000000 00000000 00000020 00000040 FF0001FF 00000000 00000000 00000020 00000040"));

    EXPECT_STREQ(Tev::Archive::blendModeKey(0), "pass");
    EXPECT_STREQ(Tev::Archive::blendModeKey(28), "pass");
    EXPECT_STREQ(Tev::Archive::blendModeKey(5), "idiv");
    EXPECT_STREQ(Tev::Archive::blendModeKey(4), "mul ");
    EXPECT_STREQ(Tev::Archive::blendModeKey(27), "lum ");
}

TEST(PsdLayerAndMaskInfo, WithoutRecords)
{
    LayerAndMaskInfo info;
    // The outer length 0A covers the 4-byte layer info length, the 2-byte record count of 0 and
    // the 4 zero bytes at the end.
    EXPECT_EQ(written([&](QIODevice& d) { return info.write(d); }), hex("0000000A 00000002 0000 00000000"));
}

TEST(PsdLayerAndMaskInfo, RecordLayoutAndChannelDataOrder)
{
    LayerAndMaskInfo info;
    auto record = std::make_shared<LayerRecord>(2);
    record->mDocumentInfo = documentInfo(PsdGrayscale, 8);
    record->setName(QStringLiteral("A"));
    record->setSurface(surfaceOf(2, 1, PF_LUM8, {7, 7}));
    record->mOpacity = 128;
    record->mBlendMode = Tev::Archive::BlendScreen;
    info.mLayerInfo.mLayerRecords.push_back(record);
    const QByteArray bytes = written([&](QIODevice& d) { return info.write(d); });

    // Each channel length of 6 is 2 bytes of compression code, 2 of row count and 2 of packed
    // data. The extra data length 3E is 62: 12 for two zero lengths and the padded name, 18 for
    // the Unicode name block and 16 for each of the two blocks after it.
    const QByteArray expectedRecord =
        hex("00000000 00000000 00000001 00000002 0002"
            "FFFF 00000006 0000 00000006"
            "3842494D 7363726E 80 00 00 00"
            "0000003E 00000000 00000000 01410000"
            "3842494D 6C756E69 00000006 00000001 0041"
            "3842494D 6C796964 00000004 00000002"
            "3842494D 6C737066 00000004 00000000");
    // Opaque plane (255 255 -> FE FF), then the grey plane (7 7 -> FF 07).
    const QByteArray channelData = hex("0001 0002 FFFF 0001 0002 FF07");
    const QByteArray layerInfo = hex("0001") + expectedRecord + channelData;
    // With these values 2 + 108 + 12 bytes make 122, already even, so no pad is added.
    const QByteArray padded = layerInfo.size() % 2 ? layerInfo + QByteArray(1, '\0') : layerInfo;
    EXPECT_EQ(bytes.mid(8), padded + hex("00000000"));
    const uint32_t layerInfoLength = static_cast<uint32_t>(padded.size());
    EXPECT_EQ(bytes.mid(4, 4), QByteArray::fromHex(QByteArray::number(layerInfoLength, 16).rightJustified(8, '0')));
    // The outer length adds the 4 bytes of the inner length field and the 4 zero bytes at the end:
    // 122 becomes 130.
    EXPECT_EQ(bytes.left(4), QByteArray::fromHex(QByteArray::number(layerInfoLength + 8, 16).rightJustified(8, '0')));
}
