// DDS headers and pixels: the layouts written and read, round trips of every
// writable surface format, files read by FreeImage, and corrupt input.
#include "psd/DdsFormat.h"

#include "image/core/Half.h"

#include <FreeImage.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace Tev::Archive::Dds;
using namespace Tev::Surfaces;

namespace {

// Stores the lowest byte first whatever the byte order of the machine: 0x1000 becomes 00 10 00 00.
// The array must already reach offset + 4.
void putLE32(QByteArray& bytes, int offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

// A surface with distinct bytes in every position, rows padded by the allocator.
SurfaceSPtr patterned(uint32_t width, uint32_t height, uint32_t format, uint32_t alpha = AF_STRAIGHT)
{
    SurfaceDescription description(width, height, format);
    description.alphaFormat = alpha;
    Surface surface;
    surface.allocate(description);
    for (uint32_t y = 0; y < height; ++y) {
        // Neighbouring bytes differ by 7 and neighbouring rows by 31, so a swapped channel or a
        // shifted row shows. Byte 2 of row 1, for example, is 1 + 31 + 14 = 46. Larger sums wrap
        // at 256.
        for (size_t i = 0; i < surface.rowBytes(); ++i)
            surface.row(y)[i] = static_cast<uint8_t>(1 + y * 31 + i * 7);
    }
    return makeSurfaceSPtr(surface);
}

// A failed write is recorded as a test failure, but the bytes written so far are still returned.
QByteArray written(const SurfaceSPtr& surface)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(writeDds(buffer, surface));
    return buffer.data();
}

// Passes on the result without checking it, because callers use it for files that must be refused
// as well.
bool readBytes(const QByteArray& bytes, SurfaceSPtr& surface)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readDds(buffer, surface);
}

// The header fields that give one pixel layout: flags, pitch, pixel-format flags, FourCC, bits and masks.
struct Layout {
    uint32_t headerFlags;
    uint32_t pitch;
    uint32_t pixelFlags;
    uint32_t fourCC;
    uint32_t bitCount;
    uint32_t masks[4];
};

// Builds the expected 128 bytes independently of the writer: the four-byte magic and a header of
// 124. Fields not set here stay zero, so comparing whole headers also checks that the writer
// leaves nothing in them.
QByteArray headerOf(uint32_t width, uint32_t height, const Layout& layout)
{
    QByteArray header(128, '\0');
    header.replace(0, 4, "DDS ");
    putLE32(header, 4, 124);
    putLE32(header, 8, layout.headerFlags);
    putLE32(header, 12, height);
    putLE32(header, 16, width);
    putLE32(header, 20, layout.pitch);
    putLE32(header, 76, 32);
    putLE32(header, 80, layout.pixelFlags);
    putLE32(header, 84, layout.fourCC);
    putLE32(header, 88, layout.bitCount);
    for (int i = 0; i < 4; ++i)
        putLE32(header, 92 + 4 * i, layout.masks[i]);
    putLE32(header, 108, 0x1000);
    return header;
}

// Compares rowBytes() of each row and not one block, since the padding between rows has no defined
// content. The alpha format is not compared; the round trip test checks it separately.
bool sameRows(const Surface& a, const Surface& b)
{
    if (a.width() != b.width() || a.height() != b.height() || a.pixelFormat() != b.pixelFormat())
        return false;
    for (uint32_t y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.row(y), b.row(y), a.rowBytes()) != 0)
            return false;
    }
    return true;
}

} // namespace

TEST(DdsWrite, HeadersOfEveryWritableFormat)
{
    struct Case {
        uint32_t format;
        Layout layout;
    };
    // The pitches in the table belong to this width: two pixels give 8 bytes for RGBA8, 6 for RGB8
    // and 16 for RGBA16. Changing it means changing them.
    const uint32_t w = 2;
    // Red-first and blue-first variants of a format differ only in their masks, with those of red
    // and blue exchanged. The 16-bit RGBA and the floating-point formats are named by a FourCC
    // number and have zero bit count and masks.
    const Case cases[] = {
        {PF_RGBA8, {0x1007, 8, 0x41, 0, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}}},
        {PF_BGRA8, {0x1007, 8, 0x41, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}},
        {PF_RGB8, {0x1007, 6, 0x40, 0, 24, {0xFF, 0xFF00, 0xFF0000, 0}}},
        {PF_BGR8, {0x1007, 6, 0x40, 0, 24, {0xFF0000, 0xFF00, 0xFF, 0}}},
        {PF_LUM8, {0x1007, 2, 0x20000, 0, 8, {0xFF, 0, 0, 0}}},
        {PF_LUM16, {0x1007, 4, 0x20000, 0, 16, {0xFFFF, 0, 0, 0}}},
        {PF_RGBA16, {0x1007, 16, 0x4, 36, 0, {0, 0, 0, 0}}},
        {PF_RGBA16F, {0x100F, 0, 0x4, 113, 0, {0, 0, 0, 0}}},
        {PF_LUM16F, {0x100F, 0, 0x4, 111, 0, {0, 0, 0, 0}}},
        {PF_RGBA32F, {0x100F, 0, 0x4, 116, 0, {0, 0, 0, 0}}},
        {PF_LUM32F, {0x100F, 0, 0x4, 114, 0, {0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        const SurfaceSPtr surface = patterned(w, 1, c.format);
        const QByteArray bytes = written(surface);
        EXPECT_EQ(bytes.left(128), headerOf(w, 1, c.layout)) << pixelFormatName(c.format);
        // The pixels follow the header directly and unchanged. With a height of one, row 0 is the
        // whole picture.
        EXPECT_EQ(bytes.mid(128), QByteArray(reinterpret_cast<const char*>(surface->row(0)), int(surface->rowBytes())));
    }

    const QByteArray rgba = written(patterned(2, 1, PF_RGBA8));
    // 128 bytes of header plus 2 x 1 pixels of 4 bytes.
    EXPECT_EQ(rgba.size(), 136);
}

TEST(DdsWrite, RefusesFormatsWithoutALayoutAndReportsDeviceFailures)
{
    // Luminance with alpha, and three channels wider than 8 bits, are refused rather than
    // converted to a neighbouring format.
    for (uint32_t format : {PF_LUMALPHA8, PF_LUMALPHA16, PF_RGB16, PF_LUMALPHA16F, PF_RGB16F, PF_LUMALPHA32F, PF_RGB32F}) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        EXPECT_FALSE(writeDds(buffer, patterned(2, 2, format))) << pixelFormatName(format);
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // A null surface is a failed write, not a crash.
    EXPECT_FALSE(writeDds(buffer, nullptr));

    // A device that takes the header but not the pixels.
    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    EXPECT_FALSE(writeDds(readOnly, patterned(2, 2, PF_RGBA8)));
}

TEST(DdsRoundTrip, EveryWritableFormat)
{
    for (uint32_t format : {PF_RGBA8, PF_BGRA8, PF_RGB8, PF_BGR8, PF_LUM8, PF_LUM16, PF_RGBA16, PF_RGBA16F, PF_LUM16F,
                            PF_RGBA32F, PF_LUM32F}) {
        // Five pixels of RGB8 take 15 bytes, not a multiple of four, so row padding that slipped
        // into the file or was expected by the reader would shift the later rows.
        const SurfaceSPtr original = patterned(5, 3, format);
        SurfaceSPtr read;
        ASSERT_TRUE(readBytes(written(original), read)) << pixelFormatName(format);
        EXPECT_TRUE(sameRows(*original, *read)) << pixelFormatName(format);
        // The pattern is made with straight alpha for every format, but the file can carry that
        // only with four channels; the others come back as opaque.
        EXPECT_EQ(read->alphaFormat(), channelCount(format) == 4 ? uint32_t(AF_STRAIGHT) : uint32_t(AF_OPAQUE))
            << pixelFormatName(format);
        // The device is handed over unopened: the probe opens it by itself. With no format name
        // given, the answer 1 comes from the content alone.
        QBuffer device;
        device.setData(written(original));
        EXPECT_EQ(ddsCapabilities(&device, QByteArray()), 1u) << pixelFormatName(format);
    }
}

TEST(DdsRead, ThirtyTwoBitsWithoutAlphaFlagAreOpaque)
{
    // Red in the low byte, padding byte 0 where alpha would be.
    QByteArray file = headerOf(2, 1, {0x1007, 8, 0x40, 0, 32, {0xFF, 0xFF00, 0xFF0000, 0}});
    file += QByteArray::fromHex("10203000 40506000");
    SurfaceSPtr surface;
    ASSERT_TRUE(readBytes(file, surface));
    EXPECT_EQ(surface->pixelFormat(), uint32_t(PF_RGBA8));
    EXPECT_EQ(surface->alphaFormat(), uint32_t(AF_OPAQUE));
    // The unused fourth byte is replaced by FF. Had the 00 from the file been kept, later code
    // that takes it for alpha would see transparent pixels.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(surface->row(0)), 8), QByteArray::fromHex("102030FF 405060FF"));
    QBuffer device;
    device.setData(file);
    EXPECT_EQ(ddsCapabilities(&device, QByteArray()), 1u) << "no other codec of the program reads DDS files";

    // The red mask now covers the third byte, so blue comes first and the surface is BGRA8.
    QByteArray bgr = headerOf(1, 1, {0x1007, 4, 0x40, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0}}) + QByteArray(4, '\x07');
    ASSERT_TRUE(readBytes(bgr, surface));
    EXPECT_EQ(surface->pixelFormat(), uint32_t(PF_BGRA8));
}

// Only the first level is read, but a file cut inside a later level is a
// damaged file, not a picture.
TEST(DdsRead, AFileEndingInsideAMipLevelIsAnError)
{
    for (const uint32_t format : {uint32_t(PF_RGBA8), uint32_t(PF_LUM8), uint32_t(PF_RGBA16F)}) {
        SCOPED_TRACE(pixelFormatName(format));
        const SurfaceSPtr level0 = patterned(8, 4, format);
        const QByteArray single = written(level0);
        // What remains after taking off the pixels of the only level is the header, so the size is
        // derived and not assumed.
        const int headerSize = single.size() - int(level0->rowBytes() * level0->height());
        QByteArray file = single.left(headerSize);
        // The same layout with four levels: 8x4, 4x2, 2x1, 1x1.
        uint32_t flags = 0;
        std::memcpy(&flags, file.constData() + 8, 4);
        putLE32(file, 8, flags | 0x20000u); // the mip count is set

        // The level count. The filler below adds 8 + 2 + 1 = 11 pixels, for RGBA8 44 bytes.
        putLE32(file, 28, 4);
        file += single.mid(headerSize);
        const int pixelBytes = int(bytesPerPixel(format));
        for (const int pixels : {4 * 2, 2 * 1, 1 * 1})
            file += QByteArray(pixels * pixelBytes, '\x5a');
        SurfaceSPtr surface;
        ASSERT_TRUE(readBytes(file, surface));
        EXPECT_EQ(surface->width(), 8u);
        // The last row of the first level lies right before the filler, so a wrong offset or row
        // size would bring in 5a bytes here.
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(surface->row(3)), int(surface->rowBytes())),
                  QByteArray(reinterpret_cast<const char*>(level0->row(3)), int(level0->rowBytes())));
        // One missing byte cuts the last level. One pixel and a byte more removes that level
        // entirely and cuts the one before: for RGBA8, 5 bytes are 4 of the 1 x 1 level and 1 of
        // the 2 x 1 level.
        for (const int missing : {1, pixelBytes + 1}) {
            SCOPED_TRACE(missing);
            SurfaceSPtr cut;
            EXPECT_FALSE(readBytes(file.left(file.size() - missing), cut));
        }
    }
}


// A header may state more levels than a chain has halvings (found by the
// DDS fuzz target): the levels past 1 x 1 stay 1 x 1, even past the 32nd,
// where halving by a shift of the extent's width would be undefined.
TEST(DdsRead, LevelsPastTheThirtySecondAreOnePixel)
{
    const SurfaceSPtr level0 = patterned(2, 2, PF_RGBA8);
    const QByteArray single = written(level0);
    const int headerSize = single.size() - int(level0->rowBytes() * level0->height());
    QByteArray file = single.left(headerSize);
    uint32_t flags = 0;
    std::memcpy(&flags, file.constData() + 8, 4);
    putLE32(file, 8, flags | 0x20000u);
    // Only the first halving changes the size: 2 x 2 is followed by 39 levels of one pixel, so the
    // file needs 128 + 16 + 156 = 300 bytes, and 299 are refused.
    constexpr int kLevels = 40;
    putLE32(file, 28, kLevels);
    file += single.mid(headerSize);
    file += QByteArray((kLevels - 1) * 4, '\x5a'); // every level after the first is one pixel
    SurfaceSPtr surface;
    ASSERT_TRUE(readBytes(file, surface));
    EXPECT_EQ(surface->width(), 2u);
    SurfaceSPtr cut;
    EXPECT_FALSE(readBytes(file.left(file.size() - 1), cut)) << "the last level is still required whole";
}
TEST(DdsRead, RejectedHeaders)
{
    const Layout rgba{0x1007, 8, 0x41, 0, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}};
    // Starts from a valid 2 x 1 file with its 8 pixel bytes and overwrites one field, so that a
    // refusal can be put down to that field.
    auto withField = [&](int offset, uint32_t value) {
        QByteArray file = headerOf(2, 1, rgba) + QByteArray(8, '\x55');
        putLE32(file, offset, value);
        return file;
    };
    struct Case {
        const char* what;
        QByteArray file;
    };
    // The wrong magic differs by one in its first byte. The height 0x40000000 is chosen for its
    // product: with rows of 8 bytes it makes 2^33, which is 0 in 32 bits, so a size computed that
    // narrowly would seem to fit the file. The width 0xFFFFFFFF overflows 32 bits already within
    // one row.
    const Case cases[] = {
        {"wrong magic", withField(0, 0x20534444 + 1)},
        {"no width flag", withField(8, 0x1003)},
        {"swapped masks", [&] {
             // Red and green exchange their masks, which takes two fields; the result is an order
             // that matches none of the known layouts.
             QByteArray f = withField(92, 0xFF00);
             putLE32(f, 96, 0xFF);
             return f;
         }()},
        {"unknown pixel flag", withField(80, 0x41 | 0x200)},
        {"unknown bit count", withField(88, 16)},
        {"DXT1", [&] {
             QByteArray f = withField(80, 0x4);
             f.replace(84, 4, "DXT1");
             return f;
         }()},
        {"unknown FourCC", [&] {
             // A number between two that are supported, 114 and 116, so a check by range would let
             // it through.
             QByteArray f = withField(80, 0x4);
             putLE32(f, 84, 115);
             return f;
         }()},
        {"luminance with alpha", [&] {
             QByteArray f = withField(80, 0x20001);
             putLE32(f, 88, 16);
             return f;
         }()},
        {"short header", (headerOf(2, 1, rgba)).left(127)},
        {"short pixel data", headerOf(2, 1, rgba) + QByteArray(7, '\x55')},
        {"zero width", withField(16, 0)},
        {"more pixels than the file holds", withField(12, 0x40000000)},
        {"huge row", withField(16, 0xFFFFFFFF)},
    };
    for (const Case& c : cases) {
        // The output starts out non-null, so the pointer comparison below notices a reader that
        // clears or replaces it before it knows the file is good.
        SurfaceSPtr surface = patterned(1, 1, PF_LUM8);
        const SurfaceSPtr before = surface;
        EXPECT_FALSE(readBytes(c.file, surface)) << c.what;
        EXPECT_EQ(surface, before) << c.what << ": the output keeps its value";
    }

    // The probe and the reader differ on purpose here: the same DXT1 header that readDds() refuses
    // above is still claimed by ddsCapabilities().
    QBuffer dxt;
    QByteArray dxtFile = withField(80, 0x4);
    dxtFile.replace(84, 4, "DXT1");
    dxt.setData(dxtFile);
    // Claimed all the same, so that its reading says it is block-compressed.
    EXPECT_EQ(ddsCapabilities(&dxt, QByteArrayLiteral("dds")), 3u);
}

TEST(DdsCapabilities, FormatNameAndDevicePosition)
{
    QBuffer empty;
    // The answer is a sum: 2 for the format name, in either case of letters, and 1 for content
    // that is recognized. An empty device with the right name therefore gives 2, and a DDS file
    // with it gives 3.
    EXPECT_EQ(ddsCapabilities(&empty, QByteArrayLiteral("DDS")), 2u);
    EXPECT_FALSE(empty.isOpen()) << "opened for the probe and closed again";

    QByteArray file = written(patterned(2, 2, PF_RGBA8));
    QBuffer device;
    // The file begins at offset 2, behind two foreign bytes. The probe has to look from the
    // current position, not from 0, and put the device back there, since the caller goes on
    // reading from that point.
    device.setData(QByteArray("xx") + file);
    device.open(QIODevice::ReadOnly);
    device.seek(2);
    EXPECT_EQ(ddsCapabilities(&device, QByteArrayLiteral("dds")), 3u);
    EXPECT_EQ(device.pos(), 2);

    QBuffer untouched;
    untouched.setData(file);
    // A different format name settles the matter before the content is looked at: the device holds
    // a DDS file, yet the result is 0 and the device is not even opened.
    EXPECT_EQ(ddsCapabilities(&untouched, QByteArrayLiteral("png")), 0u);
    EXPECT_FALSE(untouched.isOpen());
}

TEST(DdsRead, CorruptFilesFailCleanly)
{
    const QByteArray valid = written(patterned(7, 5, PF_RGBA16F));
    // A fixed seed gives the same sequence in each run, so a failing round can be repeated.
    std::mt19937 random(1234);
    int accepted = 0;
    for (int round = 0; round < 600; ++round) {
        QByteArray file = valid;
        if (round < 200) {
            // The remainder is at most one less than the size, so at least one byte is cut off,
            // and the length may be 0.
            file.truncate(static_cast<int>(random() % valid.size()));
        } else {
            const int changes = 1 + static_cast<int>(random() % 6);
            for (int i = 0; i < changes; ++i) {
                // Aim most changes at the header, where sizes and layouts live.
                const int at = static_cast<int>(random() % (i % 2 ? file.size() : 128));
                file[at] = static_cast<char>(random());
            }
        }
        SurfaceSPtr surface;
        if (readBytes(file, surface)) {
            ++accepted;
            ASSERT_TRUE(surface);
            const uint64_t bytes = uint64_t(surface->rowBytes()) * surface->height();
            // Guards against sizes taken from a damaged header: a surface larger than the file
            // would hold rows that were never read.
            EXPECT_LE(bytes + 128, uint64_t(file.size())) << "a surface is never larger than its data";
        } else {
            // The pointer starts null in each round and must still be null after a failure.
            EXPECT_FALSE(surface);
        }
    }
    // Some rounds may pass, for instance when a change hits a pixel or a field the reader ignores,
    // so only acceptance of all of them is ruled out.
    EXPECT_LT(accepted, 600);
}

TEST(DdsFreeImage, ReadsTheFilesWritten)
{
    // FreeImage's DDS reader knows only the 24- and 32-bit layouts, and takes
    // each of them as blue-first whatever its masks say: the blue-first files
    // come back exactly, the red-first ones with their size.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct Case {
        uint32_t format;
        int bpp;
    };
    for (const Case c : {Case{PF_RGBA8, 32}, Case{PF_BGRA8, 32}, Case{PF_RGB8, 24}, Case{PF_BGR8, 24}}) {
        SCOPED_TRACE(pixelFormatName(c.format));
        const SurfaceSPtr surface = patterned(4, 3, c.format);
        const QString path = folder.filePath(QStringLiteral("f%1.dds").arg(c.format));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(writeDds(file, surface));
        // Closing flushes the buffered bytes to disk. FreeImage opens the file by its path and
        // would otherwise see a short one.
        file.close();

        FIBITMAP* bitmap = FreeImage_Load(FIF_DDS, QFile::encodeName(path).constData(), 0);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(FreeImage_GetWidth(bitmap), 4u);
        EXPECT_EQ(FreeImage_GetHeight(bitmap), 3u);
        EXPECT_EQ(FreeImage_GetBPP(bitmap), unsigned(c.bpp));
        if (isBGRFormat(c.format)) {
            // FreeImage keeps rows bottom-up.
            for (uint32_t y = 0; y < 3; ++y) {
                const uint8_t* read = FreeImage_GetScanLine(bitmap, static_cast<int>(2 - y));
                const uint8_t* source = surface->row(y);
                for (uint32_t x = 0; x < 4; ++x) {
                    // Byte offset of the pixel: x = 3 at 24 bits gives 9.
                    const int pixel = static_cast<int>(x) * c.bpp / 8;
                    // The FI_RGBA constants give the channel positions FreeImage uses on this
                    // platform, while the source is blue-first by definition, with red at 2.
                    EXPECT_EQ(read[pixel + FI_RGBA_RED], source[pixel + 2]);
                    EXPECT_EQ(read[pixel + FI_RGBA_GREEN], source[pixel + 1]);
                    EXPECT_EQ(read[pixel + FI_RGBA_BLUE], source[pixel + 0]);
                    if (c.bpp == 32) {
                        EXPECT_EQ(read[pixel + FI_RGBA_ALPHA], source[pixel + 3]);
                    }
                }
            }
        }
        // The bitmap belongs to the caller. The checks above are EXPECT and do not leave the loop,
        // so this line is reached even after a mismatch.
        FreeImage_Unload(bitmap);
    }
}
