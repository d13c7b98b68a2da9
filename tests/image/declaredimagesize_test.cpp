// The walks of GIF and WebP headers before decoding against FreeImage's
// decoders of the same bytes: where the decoder reads a picture, the walk
// judged that picture; where it refuses the file, the check before decoding
// refuses it first, in words that say why.
#include "image/codecs/header/DeclaredImageSize.h"
#include "image/codecs/freeimage/FreeimageSurfaceCodecFactory.h"
#include "image/codecs/SurfaceCodecManager.h"

#include "CodecTestSupport.h"
#include "DamagedFileSupport.h"
#include "ImageTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <FreeImage.h>

#include <QBuffer>
#include <QTemporaryDir>

#include <string>
#include <vector>

using namespace Tev::Image::Codec;
using namespace Tev::Image::Plugins;
using namespace Tev::Surfaces;

namespace {

struct Variant {
    std::string name;
    QByteArray bytes;
    const char* refusal; // nullptr: the decoder reads it
};

void put16(QByteArray& bytes, int at, uint32_t value)
{
    bytes[at] = char(value & 0xFF);
    bytes[at + 1] = char(value >> 8 & 0xFF);
}

void put24(QByteArray& bytes, int at, uint32_t value)
{
    for (int k = 0; k < 3; ++k)
        bytes[at + k] = char(value >> (8 * k) & 0xFF);
}

uint32_t get32(const QByteArray& bytes, int at)
{
    uint32_t value = 0;
    for (int k = 3; k >= 0; --k)
        value = value << 8 | uint8_t(bytes[at + k]);
    return value;
}

void put32(QByteArray& bytes, int at, uint32_t value)
{
    put24(bytes, at, value);
    bytes[at + 3] = char(value >> 24);
}

// Where a GIF's first image descriptor starts: past the screen, its colour
// table and the extensions before the image.
int firstDescriptor(const QByteArray& gif)
{
    int at = 13;
    if (uint8_t(gif[10]) & 0x80)
        at += 3 << ((uint8_t(gif[10]) & 7) + 1);
    while (uint8_t(gif[at]) == 0x21) {
        at += 2;
        while (gif[at] != 0)
            at += uint8_t(gif[at]) + 1;
        ++at;
    }
    return uint8_t(gif[at]) == 0x2C ? at : -1;
}

uint32_t animationTag(FIBITMAP* bitmap, const char* key)
{
    FITAG* tag = nullptr;
    if (!FreeImage_GetMetadata(FIMD_ANIMATION, bitmap, key, &tag) || !tag || FreeImage_GetTagType(tag) != FIDT_SHORT)
        return 0;
    return *static_cast<const uint16_t*>(FreeImage_GetTagValue(tag));
}

FIBITMAP* decodedByFreeImage(FREE_IMAGE_FORMAT format, QByteArray bytes)
{
    FIMEMORY* memory = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(bytes.data()), DWORD(bytes.size()));
    FIBITMAP* bitmap = FreeImage_LoadFromMemory(format, memory, 0);
    FreeImage_CloseMemory(memory);
    return bitmap;
}

class HeaderWalks : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager.registerFactory(SurfaceCodecFactorySPtr(new FreeimageSurfaceCodecFactory));
    }

    // The check before decoding refuses in the words given, and the read
    // says the same.
    void expectRefused(const Variant& variant, const char* extension)
    {
        const QString path = Tev::Test::written(folder, (variant.name + extension).c_str(), variant.bytes);
        const QString refusal = manager.readRefusal(path);
        EXPECT_TRUE(refusal.startsWith(QLatin1String(variant.refusal))) << refusal.toStdString();
        QString reason;
        EXPECT_FALSE(manager.load(path, &reason));
        EXPECT_EQ(reason, refusal);
    }

    SurfaceSPtr read(const Variant& variant, const char* extension)
    {
        const QString path = Tev::Test::written(folder, (variant.name + extension).c_str(), variant.bytes);
        EXPECT_EQ(manager.readRefusal(path), QString());
        QString reason;
        SurfaceSPtr surface = manager.load(path, &reason);
        EXPECT_TRUE(surface) << reason.toStdString();
        return surface;
    }

    Tev::Test::FreeImageSession session;
    SurfaceCodecManager manager;
    QTemporaryDir folder;
};

} // namespace

// netpbm's GIF with its screen, its image's place and the blocks before the
// image changed: extensions of every kind (and of none) are stepped over as
// the decoder steps over them, a screen smaller than the image grows to
// hold it where it is placed, and a file the decoder refuses (a version it
// does not read, a stray byte or the trailer before the image, an image of
// no pixels) is refused before decoding with its reason, where the check
// let each pass to the decoder's "Invalid magic number", "Invalid GIF block
// found", "the file is damaged" or "DIB allocation failed".
TEST_F(HeaderWalks, AGifsFirstImageIsTheOneItsDecoderReads)
{
    const QByteArray base =
        Tev::Test::fileBytes(Tev::Test::dataPath(QStringLiteral("readcheck/gif/netpbm_picture.gif")));
    const int image = firstDescriptor(base);
    ASSERT_GT(image, 0);
    const auto before = [&](const QByteArray& blocks) { return QByteArray(base).insert(image, blocks); };
    QByteArray small = base, placed = base, noPixels = base.mid(image, 10), version = base;
    put16(small, 6, 10);
    put16(small, 8, 10);
    put16(placed, image + 1, 20);
    put16(placed, image + 3, 15);
    put16(noPixels, 5, 0);
    put16(noPixels, 7, 0);
    noPixels[9] = 0;
    version[4] = '8';
    const Variant variants[] = {
        {"as_written", base, nullptr},
        {"screen_smaller", small, nullptr},
        {"image_placed_off_the_screen", placed, nullptr},
        {"comment", before(QByteArray("\x21\xFE\x03" "abc\x00", 7)), nullptr},
        {"empty_comment", before(QByteArray("\x21\xFE\x00", 3)), nullptr},
        {"loop", before(QByteArray("\x21\xFF\x0B" "NETSCAPE2.0\x03\x01\x00\x00\x00", 19)), nullptr},
        {"unknown_extension", before(QByteArray("\x21\x99\x02zz\x01q\x00", 8)), nullptr},
        {"control_of_5_bytes", before(QByteArray("\x21\xF9\x05\x01\x00\x00\x00\x00\x00", 9)), nullptr},
        {"plain_text", before(QByteArray("\x21\x01\x0C" "abcdefghijkl\x01x\x00", 18)), nullptr},
        {"version_88a", version, "it does not begin as a GIF file of version 87a or 89a does"},
        {"stray_zero", before(QByteArray(1, '\0')), "a byte before its first image starts no block"},
        {"trailer_first", before(QByteArray("\x3B", 1)), "its blocks end before its first image"},
        {"image_of_no_pixels", before(noPixels + QByteArray("\x02\x02\x44\x01\x00", 5)),
         "its first image is of 0 x 0 pixels"},
    };
    for (const Variant& variant : variants) {
        SCOPED_TRACE(variant.name);
        FIBITMAP* frame = decodedByFreeImage(FIF_GIF, variant.bytes);
        ASSERT_EQ(frame == nullptr, variant.refusal != nullptr);
        if (variant.refusal) {
            expectRefused(variant, ".gif");
            continue;
        }
        QBuffer device;
        device.setData(variant.bytes);
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        const std::optional<GifPlacement> placement = gifFirstImagePlacement(device);
        ASSERT_TRUE(placement);
        EXPECT_EQ(placement->width, FreeImage_GetWidth(frame));
        EXPECT_EQ(placement->height, FreeImage_GetHeight(frame));
        EXPECT_EQ(placement->left, animationTag(frame, "FrameLeft"));
        EXPECT_EQ(placement->top, animationTag(frame, "FrameTop"));
        // The codec places the image on the screen, grown to hold it.
        const uint64_t screenWidth =
            std::max<uint64_t>(animationTag(frame, "LogicalWidth"), placement->left + FreeImage_GetWidth(frame));
        const uint64_t screenHeight =
            std::max<uint64_t>(animationTag(frame, "LogicalHeight"), placement->top + FreeImage_GetHeight(frame));
        FreeImage_Unload(frame);
        const SurfaceSPtr surface = read(variant, ".gif");
        ASSERT_TRUE(surface);
        EXPECT_EQ(surface->width(), screenWidth);
        EXPECT_EQ(surface->height(), screenHeight);
    }
}

// cwebp's lossy, lossless and extended files with their chunks and sizes
// changed: the picture the check judged is the one the decoder reads, and
// what the decoder refuses for its chunks (one running past the RIFF data,
// an extended file's canvas of another size than its image) is refused
// before decoding with its reason, where the check judged the canvas or
// the first chunk and the decoder said only "Failed to create mux object
// from file".
TEST_F(HeaderWalks, AWebpsPictureIsTheOneItsDecoderReads)
{
    const auto corpus = [](const char* name) {
        return Tev::Test::fileBytes(Tev::Test::dataPath(QStringLiteral("readcheck/webp/") + QLatin1String(name)));
    };
    const QByteArray lossy = corpus("cwebp_lossy.webp");
    const QByteArray lossless = corpus("cwebp_lossless.webp");
    const QByteArray extended = corpus("cwebp_lossy_alpha.webp");
    ASSERT_EQ(extended.mid(12, 4), QByteArray("VP8X"));
    const auto canvas = [](QByteArray bytes, uint32_t width, uint32_t height) {
        put24(bytes, 24, width - 1);
        put24(bytes, 27, height - 1);
        return bytes;
    };
    // The lossless stream behind an extended header of the canvas given.
    const auto wrapped = [&lossless](uint32_t width, uint32_t height) {
        QByteArray header("VP8X\x0A\x00\x00\x00\x00\x00\x00\x00", 12);
        header += QByteArray(6, '\0');
        put24(header, 12, width - 1);
        put24(header, 15, height - 1);
        QByteArray bytes = QByteArray("RIFF....WEBP") + header + lossless.mid(12);
        put32(bytes, 4, uint32_t(bytes.size() - 8));
        return bytes;
    };
    QByteArray riffShort = lossy, chunkLong = lossy, trailing = lossy + QByteArray(64, '\0');
    put32(riffShort, 4, get32(lossy, 4) - 10);
    put32(chunkLong, 16, get32(lossy, 16) + 1000);
    QByteArray cutAndMended = lossy.left(lossy.size() / 2);
    put32(cutAndMended, 4, uint32_t(cutAndMended.size() - 8));
    const char* disagree = "its canvas of ";
    const char* overrun = "a chunk of the file declares more bytes than the file holds";
    const Variant variants[] = {
        {"lossy", lossy, nullptr},
        {"lossless", lossless, nullptr},
        {"extended", extended, nullptr},
        {"extended_lossless", wrapped(37, 29), nullptr},
        {"bytes_after_the_riff_data", trailing, nullptr},
        {"canvas_larger", canvas(extended, 100, 100), disagree},
        {"canvas_smaller", canvas(extended, 10, 10), disagree},
        {"canvas_of_the_longest_side", canvas(extended, 16384, 16384), disagree},
        {"lossless_on_a_larger_canvas", wrapped(200, 200), disagree},
        {"riff_data_shorter_than_its_chunk", riffShort, overrun},
        {"chunk_longer_than_the_riff_data", chunkLong, overrun},
        {"cut_with_its_riff_size_mended", cutAndMended, overrun},
    };
    for (const Variant& variant : variants) {
        SCOPED_TRACE(variant.name);
        FIBITMAP* picture = decodedByFreeImage(FIF_WEBP, variant.bytes);
        ASSERT_EQ(picture == nullptr, variant.refusal != nullptr);
        if (variant.refusal) {
            expectRefused(variant, ".webp");
            continue;
        }
        QBuffer device;
        device.setData(variant.bytes);
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        const std::optional<ImageShape> shape = declaredShape(FIF_WEBP, device);
        ASSERT_TRUE(shape);
        EXPECT_EQ(shape->width, FreeImage_GetWidth(picture));
        EXPECT_EQ(shape->height, FreeImage_GetHeight(picture));
        FreeImage_Unload(picture);
        const SurfaceSPtr surface = read(variant, ".webp");
        ASSERT_TRUE(surface);
        EXPECT_EQ(surface->width(), shape->width);
        EXPECT_EQ(surface->height(), shape->height);
    }
}
