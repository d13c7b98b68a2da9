/*
 * Saves small greyscale bitmaps as TGA and compares the result byte for byte with files put
 * together by hand. The helpers build the expected header and footer and run the codec on a
 * FreeImage bitmap writing to a memory buffer. The tests cover plain and run-length coded pixels,
 * failing input, and a save through the codec manager to a real file. FreeImage numbers scanlines
 * from the bottom while a surface counts rows from the top, so the last test also checks the flip.
 */
#include "image/codecs/freeimage/FreeimageSurfaceCodecFactory.h"
#include "image/codecs/SurfaceCodecManager.h"
#include "image/codecs/decoders/tga/TGAGrayscaleCodec.h"
#include "image/codecs/freeimage/FreeimageSurfaceCodec.h"

#include "CodecTestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>

#include <vector>

using namespace Tev::Surfaces;
using Tev::Image::Plugins::FreeimageSurfaceCodec;
using Tev::Image::Plugins::TGAGrayscaleCodec;

namespace {

// Taking int lets the lists hold values such as 0xFF, which a list of signed char would reject as
// narrowing.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int v : values)
        result.append(char(v));
    return result;
}

// The header and footer the file format fixes, written out by hand.
QByteArray header(int imageType, int width, int height)
{
    // These are 18 bytes, with both sides stored low byte first: a width of 300 becomes 0x2C,
    // 0x01.
    return bytes({0, 0, imageType, 0, 0, 0, 0, 0, 0, 0, 0, 0, width & 0xFF, width >> 8, height & 0xFF, height >> 8, 8, 8});
}

QByteArray footer()
{
    // The text is 17 characters long and the zero after it is added separately, which makes 26
    // bytes in all.
    return QByteArray(8, '\0') + QByteArray("TRUEVISION-XFILE.", 17) + QByteArray(1, '\0');
}

// Saves one greyscale bitmap whose scanline 0 (bottom row) comes first in `rows`.
QByteArray encode(const std::vector<std::vector<int>>& rows, bool rle)
{
    // There must be at least one row, and the others must be as long as the first, since its
    // length is used to read them all.
    const int width = int(rows.front().size());
    const int height = int(rows.size());
    FIBITMAP* bitmap = FreeImage_Allocate(width, height, 8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            FreeImage_GetScanLine(bitmap, y)[x] = uint8_t(rows[size_t(y)][size_t(x)]);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    FreeImageIO io = FreeimageSurfaceCodec::makeDeviceIO();
    TGAGrayscaleCodec codec;
    const bool ok = codec.save(&io, bitmap, &buffer, -1, rle ? TGAGrayscaleCodec::RleFlag : 0, nullptr);
    FreeImage_Unload(bitmap);
    // The text cannot equal any expected file, so a failed save shows up as a mismatch in the
    // caller's comparison.
    return ok ? buffer.data() : QByteArray("<failed>");
}

} // namespace

TEST(TGAGrayscaleCodec, UncompressedFileIsByteExact)
{
    Tev::Test::FreeImageSession session;
    const QByteArray file = encode({{1, 2, 3, 4}, {5, 6, 7, 8}}, false);
    // 18 bytes of header, 8 pixels and 26 bytes of footer.
    EXPECT_EQ(file.size(), 52);
    EXPECT_EQ(file, header(3, 4, 2) + bytes({1, 2, 3, 4, 5, 6, 7, 8}) + footer());
}

TEST(TGAGrayscaleCodec, RunLengthPackets)
{
    Tev::Test::FreeImageSession session;
    struct Case {
        const char* name;
        std::vector<int> line;
        QByteArray packets;
    };
    // The values run from 0 to 129 without a repeat, two more than the 128 pixels one packet can
    // hold.
    std::vector<int> distinct130(130);
    for (int i = 0; i < 130; ++i)
        distinct130[size_t(i)] = i;
    QByteArray raw128 = bytes({0x7F});
    for (int i = 0; i < 128; ++i)
        raw128.append(char(i));
    // A packet starts with its pixel count minus one, plus 0x80 when one value is repeated. Five
    // equal pixels give 0x84, and 300 split into 128 + 128 + 44, the last as 0x80 + 43 = 0xAB.
    // Pixels without a run are stored as they are: A B A becomes 0x02 and three values.
    const Case cases[] = {
        {"five equal", {9, 9, 9, 9, 9}, bytes({0x84, 9})},
        {"A A B", {1, 1, 2}, bytes({0x81, 1, 0x00, 2})},
        {"A B A", {1, 2, 1}, bytes({0x02, 1, 2, 1})},
        {"300 equal", std::vector<int>(300, 7), bytes({0xFF, 7, 0xFF, 7, 0xAB, 7})},
        {"130 distinct", distinct130, raw128 + bytes({0x01, 128, 129})},
        {"one pixel", {5}, bytes({0x00, 5})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode({c.line}, true), header(11, int(c.line.size()), 1) + c.packets + footer());
    }
    // Packets never span scanlines.
    EXPECT_EQ(encode({{4, 4}, {4, 4}}, true), header(11, 2, 2) + bytes({0x81, 4, 0x81, 4}) + footer());
}

TEST(TGAGrayscaleCodec, MissingBitmapOrFailingDeviceIsFailure)
{
    Tev::Test::FreeImageSession session;
    FreeImageIO io = FreeimageSurfaceCodec::makeDeviceIO();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    TGAGrayscaleCodec codec;
    EXPECT_FALSE(codec.save(&io, nullptr, &buffer, -1, 0, nullptr));
    FIBITMAP* bitmap = FreeImage_Allocate(4, 4, 8);
    EXPECT_FALSE(codec.save(&io, bitmap, nullptr, -1, 0, nullptr));
    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    // The buffer is open for reading only, so its writes fail. The plain and the run-length path
    // must each report that.
    EXPECT_FALSE(codec.save(&io, bitmap, &readOnly, -1, 0, nullptr));
    EXPECT_FALSE(codec.save(&io, bitmap, &readOnly, -1, TGAGrayscaleCodec::RleFlag, nullptr));
    FreeImage_Unload(bitmap);
    // Both answers are the same for any bitmap, so a null one is accepted.
    EXPECT_EQ(codec.targetFormat(nullptr), uint32_t(PF_LUM8));
    EXPECT_EQ(codec.exportType(nullptr), int32_t(FIT_BITMAP));
}

TEST(TGAGrayscaleCodec, OneChannelSurfacesSaveThroughIt)
{
    // A manager of its own keeps codecs registered by other tests out of the choice.
    Tev::Image::Codec::SurfaceCodecManager manager;
    manager.registerFactory(
        Tev::Image::Codec::SurfaceCodecFactorySPtr(new Tev::Image::Plugins::FreeimageSurfaceCodecFactory));
    auto surface = SurfaceSPtr::create();
    surface->allocate(SurfaceDescription(3, 2, PF_LUM8));
    // The two rows differ so that a file written upside down would not match.
    const uint8_t top[3] = {0, 255, 255};
    const uint8_t bottom[3] = {10, 10, 10};
    std::memcpy(surface->row(0), top, 3);
    std::memcpy(surface->row(1), bottom, 3);
    QTemporaryDir folder;
    const QString target = folder.filePath("grey.tga");
    const Tev::Image::Codec::SurfaceCodecOptions::Values values{{"tga_compression", "rle"}};
    ASSERT_TRUE(manager.save(surface, target, &values));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The bottom row comes first as a run of three tens. The top row follows as a single 0 and a
    // run of two 255s.
    EXPECT_EQ(file.readAll(), header(11, 3, 2) + bytes({0x82, 10, 0x00, 0, 0x81, 255}) + footer());
}
