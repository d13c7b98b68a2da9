// The check before decoding judges a TIFF by the directory libtiff reads,
// the one the decoders allocate for: hand-made files whose directories a walk
// of our own had read otherwise, read through the codec manager as the
// photograph import reads them.
#include "image/codecs/freeimage/FreeimageSurfaceCodecFactory.h"
#include "image/codecs/SurfaceCodecManager.h"

#include "CodecTestSupport.h"
#include "ImageTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <zlib.h>

#include <array>
#include <functional>
#include <vector>

using namespace Tev::Image::Codec;
using Tev::Test::written;

namespace {

enum FieldType : uint16_t { Short = 3, Long = 4, SShort = 8, SLong = 9, Long8 = 16 };

struct Entry {
    uint16_t tag;
    FieldType type;
    std::vector<uint64_t> values;
};

// Stands for the offset of the pixels in an entry's values.
constexpr uint64_t PixelsAt = UINT64_MAX;

int typeSize(FieldType type)
{
    return type == Short || type == SShort ? 2 : type == Long8 ? 8 : 4;
}

void appendLittle(QByteArray& bytes, uint64_t value, int size)
{
    for (int k = 0; k < size; ++k)
        bytes.append(char(value >> (8 * k)));
}

// A little-endian TIFF, classic or BigTIFF: its header, the pixels, the
// directory (entries in the order given) and the values too long for it.
QByteArray tiffFile(const std::vector<Entry>& entries, const QByteArray& pixels, bool big = false)
{
    const int headerSize = 16;
    const int pixelsAt = headerSize;
    const int directoryAt = pixelsAt + int(pixels.size()) + int(pixels.size() & 1);
    const int entrySize = big ? 20 : 12;
    const int inline_ = big ? 8 : 4;
    const int directorySize = (big ? 8 : 2) + int(entries.size()) * entrySize + (big ? 8 : 4);
    QByteArray directory;
    QByteArray outOfLine;
    appendLittle(directory, entries.size(), big ? 8 : 2);
    for (const Entry& entry : entries) {
        QByteArray data;
        for (const uint64_t value : entry.values)
            appendLittle(data, value == PixelsAt ? uint64_t(pixelsAt) : value, typeSize(entry.type));
        appendLittle(directory, entry.tag, 2);
        appendLittle(directory, entry.type, 2);
        appendLittle(directory, entry.values.size(), big ? 8 : 4);
        if (data.size() <= inline_) {
            directory.append(data.leftJustified(inline_, '\0'));
        } else {
            appendLittle(directory, uint64_t(directoryAt + directorySize + outOfLine.size()), inline_);
            outOfLine.append(data);
        }
    }
    appendLittle(directory, 0, big ? 8 : 4); // no next directory
    QByteArray file("II");
    if (big) {
        appendLittle(file, 43, 2);
        appendLittle(file, 8, 2);
        appendLittle(file, 0, 2);
        appendLittle(file, uint64_t(directoryAt), 8);
    } else {
        appendLittle(file, 42, 2);
        appendLittle(file, uint64_t(directoryAt), 4);
    }
    file = file.leftJustified(headerSize, '\0') + pixels;
    return file.leftJustified(directoryAt, '\0') + directory + outOfLine;
}

// An RGB image of 8-bit samples in one strip, its sides, samples per pixel,
// bits per sample, compression and strip offsets of the types given.
std::vector<Entry> rgbDirectory(uint32_t width, uint32_t height, uint64_t stripBytes, FieldType sides = Short,
                                FieldType samples = Short, FieldType bits = Short, uint16_t bitsEach = 8,
                                FieldType compressionType = Short, uint16_t compression = 1,
                                FieldType offsets = Long)
{
    return {{256, sides, {width}},
            {257, sides, {height}},
            {258, bits, {bitsEach, bitsEach, bitsEach}},
            {259, compressionType, {compression}},
            {262, Short, {2}},
            {273, offsets, {PixelsAt}},
            {277, samples, {3}},
            {278, Long, {height}},
            {279, Long, {stripBytes}}};
}

class TiffDirectoryReading : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager.registerFactory(SurfaceCodecFactorySPtr(new Tev::Image::Plugins::FreeimageSurfaceCodecFactory));
    }

    Tev::Test::FreeImageSession session;
    SurfaceCodecManager manager;
    QTemporaryDir folder;
};

} // namespace

// Files of about 200 bytes declaring 16000 x 16000 RGB pixels in a way libtiff
// reads and the walk did not: the walk judged an image of no pixels and let
// the decoder allocate 770 MB before it found the file cut ("the file ends
// before its image does"). And a 16 x 16 image in one deflate tile of 8192
// x 8192 pixels, whose tile the decoder allocates (201 MB) where the check
// counted the image's pixels alone. Each is now refused before decoding for
// its size.
TEST_F(TiffDirectoryReading, HugeImagesDeclaredInFieldsOnlyLibtiffReadAreRefusedForTheirFile)
{
    const uint64_t side = 16000;
    const QByteArray pixels(64, '\0');
    const std::vector<Entry> hugeTile = {
        {256, Short, {16}},   {257, Short, {16}},         {258, Short, {8, 8, 8}}, {259, Short, {8}},
        {262, Short, {2}},    {277, Short, {3}},          {322, Short, {8192}},    {323, Short, {8192}},
        {324, Long, {PixelsAt}}, {325, Long, {64}}};
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"one_deflate_tile_of_8192.tif", tiffFile(hugeTile, pixels)},
        {"sides_sshort.tif", tiffFile(rgbDirectory(side, side, 64, SShort), pixels)},
        {"sides_slong.tif", tiffFile(rgbDirectory(side, side, 64, SLong), pixels)},
        {"sides_long8.tif", tiffFile(rgbDirectory(side, side, 64, Long8), pixels)},
        {"offsets_long8.tif",
         tiffFile(rgbDirectory(side, side, 64, Short, Short, Short, 8, Short, 1, Long8), pixels)},
        {"bigtiff.tif", tiffFile(rgbDirectory(side, side, 64), pixels, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.bytes.size(), 512);
        const QString path = written(folder, c.name, c.bytes);
        const QString tooLarge = QStringLiteral("the image declares more pixels than its %1 bytes can hold: it is too "
                                                "large for its file, refused before decoding")
                                     .arg(c.bytes.size());
        EXPECT_EQ(manager.readRefusal(path), tooLarge);
        QString reason;
        EXPECT_FALSE(manager.load(path, &reason));
        EXPECT_TRUE(reason.startsWith(tooLarge)) << reason.toStdString();
    }
}

// Sound files whose fields libtiff reads in signed types: the walk took their
// BitsPerSample for 1 (refused as "3 one-bit samples") and their deflate
// Compression for none (refused as too large for its file). They read.
TEST_F(TiffDirectoryReading, SoundFilesWithSignedFieldsReadWithTheirPixels)
{
    QByteArray sixteen;
    for (int i = 0; i < 48; ++i)
        sixteen.append(char(i * 5));
    const QByteArray flat = QByteArray("\x80\x40\x20", 3).repeated(512 * 512);
    QByteArray deflated(int(compressBound(uLong(flat.size()))), '\0');
    uLongf deflatedSize = uLongf(deflated.size());
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(deflated.data()), &deflatedSize,
                        reinterpret_cast<const Bytef*>(flat.constData()), uLong(flat.size()), 9),
              Z_OK);
    deflated.resize(int(deflatedSize));
    struct Case {
        const char* name;
        QByteArray bytes;
        uint32_t side;
        // The pixel (x, y)'s 8-bit RGB.
        std::function<std::array<int, 3>(uint32_t, uint32_t)> rgb;
    };
    const Case cases[] = {
        {"bits_sshort.tif", tiffFile(rgbDirectory(4, 4, 48, Short, Short, SShort), sixteen), 4,
         [](uint32_t x, uint32_t y) {
             const int i = int(y * 4 + x) * 3;
             return std::array<int, 3>{i * 5, (i + 1) * 5, (i + 2) * 5};
         }},
        {"deflate_sshort.tif",
         tiffFile(rgbDirectory(512, 512, uint64_t(deflated.size()), Short, Short, Short, 8, SShort, 8), deflated),
         512, [](uint32_t, uint32_t) { return std::array<int, 3>{0x80, 0x40, 0x20}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = written(folder, c.name, c.bytes);
        EXPECT_EQ(manager.readRefusal(path), QString());
        QString reason;
        const Tev::Surfaces::SurfaceSPtr surface = manager.load(path, &reason);
        EXPECT_TRUE(surface) << reason.toStdString();
        if (!surface || surface->width() != c.side || surface->height() != c.side) {
            ADD_FAILURE() << "not read as " << c.side << " x " << c.side;
            continue;
        }
        for (const uint32_t y : {0u, 1u, c.side - 1}) {
            for (const uint32_t x : {0u, 2u, c.side - 1}) {
                const std::array<float, 4> pixel = Tev::Test::referencePixel(*surface, x, y);
                const std::array<int, 3> expected = c.rgb(x, y);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(pixel[size_t(k)], expected[size_t(k)] / 255.0f, 0.5f / 255) << x << "," << y;
            }
        }
    }
}

// A layout the decoder cannot take is refused with what is wrong in it
// whatever the type of the field that says so: one-bit pixels of three
// samples with a SamplesPerPixel of SSHORT went past the refusal to the
// decoder's own words ("Unable to handle this format").
TEST_F(TiffDirectoryReading, AnUndecodableLayoutIsRefusedWhateverTheTypeOfItsFields)
{
    std::vector<Entry> directory = rgbDirectory(8, 8, 8, Short, SShort, Short, 1);
    const QString path = written(folder, "one_bit_rgb.tif", tiffFile(directory, QByteArray(24, '\0')));
    const QString refusal =
        QStringLiteral("its pixels have 3 one-bit samples each, a layout the TIFF decoder cannot take, refused before "
                       "decoding");
    EXPECT_EQ(manager.readRefusal(path), refusal);
    QString reason;
    EXPECT_FALSE(manager.load(path, &reason));
    EXPECT_TRUE(reason.startsWith(QStringLiteral("its pixels have 3 one-bit samples each"))) << reason.toStdString();
}

// Pixels coded with a compression libtiff has no decoder for are refused
// before decoding with it: RGB ones (JPEG 2000 in a TIFF, which this libtiff
// does not decode) were read as a black picture and told as a success, grey
// and alpha ones were refused by our decoder only after it had allocated the
// image ("strip decoding is not implemented").
TEST_F(TiffDirectoryReading, PixelsOfACompressionLibtiffCannotDecodeAreRefusedBeforeDecoding)
{
    QByteArray stored;
    for (int i = 0; i < 48; ++i)
        stored.append(char(i * 5));
    std::vector<Entry> greyAlpha = rgbDirectory(4, 4, 32, Short, Short, Short, 8, Short, 214);
    greyAlpha[2].values = {8, 8};
    greyAlpha[4].values = {1};
    greyAlpha[6].values = {2};
    struct Case {
        const char* name;
        QByteArray bytes;
        unsigned compression;
    };
    const Case cases[] = {
        {"jpeg2000_rgb.tif", tiffFile(rgbDirectory(4, 4, 48, Short, Short, Short, 8, Short, 34712), stored), 34712},
        {"unknown_grey_alpha.tif", tiffFile(greyAlpha, stored.left(32)), 214},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = written(folder, c.name, c.bytes);
        const QString refusal = QStringLiteral("its pixels are coded with compression scheme %1, which the TIFF "
                                               "decoder cannot read")
                                    .arg(c.compression);
        EXPECT_EQ(manager.readRefusal(path), refusal + QStringLiteral(", refused before decoding"));
        QString reason;
        EXPECT_FALSE(manager.load(path, &reason));
        EXPECT_TRUE(reason.startsWith(refusal)) << reason.toStdString();
    }
}

// A tile is decoded whole, whatever part of it the image covers: one of
// 16384 x 16384 RGB pixels (805 MB) on a 16 x 16 image, in a file long
// enough for the tile's deflate stream, went to FreeImage, which allocated
// the tile before it found the stream damaged ("Corrupted tiled TIFF
// file"). Tiles of more than our decoder's 256 MiB are refused before
// decoding; one of 8192 x 8192 pixels (201 MB) in such a file is decoded.
TEST_F(TiffDirectoryReading, TilesOfMoreThanTheDecodersBoundAreRefusedBeforeDecoding)
{
    const auto tiled = [](uint64_t tileSide) {
        return std::vector<Entry>{{256, Short, {16}},       {257, Short, {16}}, {258, Short, {8, 8, 8}},
                                  {259, Short, {8}},        {262, Short, {2}},  {277, Short, {3}},
                                  {322, Short, {tileSide}}, {323, Short, {tileSide}}, {324, Long, {PixelsAt}},
                                  {325, Long, {64}}};
    };
    const QByteArray stored(800 * 1024, '\0');
    const QString huge = written(folder, "tile_of_16384.tif", tiffFile(tiled(16384), stored));
    const QString refusal = QStringLiteral("its tiles of 16384 x 16384 pixels are larger than the TIFF decoder reads");
    EXPECT_EQ(manager.readRefusal(huge), refusal + QStringLiteral(", refused before decoding"));
    QString reason;
    EXPECT_FALSE(manager.load(huge, &reason));
    EXPECT_TRUE(reason.startsWith(refusal)) << reason.toStdString();
    // Within the bound the check lets the decoder have it (which finds its
    // stream of zeros damaged).
    EXPECT_EQ(manager.readRefusal(written(folder, "tile_of_8192.tif", tiffFile(tiled(8192), stored))), QString());
}
