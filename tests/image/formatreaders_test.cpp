// Files of other tools read through the codec manager as the photograph
// import reads them, against the pixels PIL or OpenImageIO read from the same
// files (tests/data/image/formats/make_formats.py writes both).
#include "image/codecs/freeimage/FreeimageSurfaceCodecFactory.h"
#include "image/codecs/SurfaceCodecManager.h"

#include "CodecTestSupport.h"
#include "DamagedFileSupport.h"
#include "ImageTestSupport.h"
#include "support/TestSupport.h"
#include "support/WarningCapture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Tev::Image::Codec;
using Tev::Test::written;
using namespace Tev::Surfaces;

namespace {

// The independent decoder's pixels: top row first, samples normalised to
// 0..1 for integers, floats as stored.
struct Reference {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<float> samples;

    float at(int x, int y, int c) const { return samples[size_t((y * width + x) * channels + c)]; }
};

bool readReference(const QString& path, Reference& reference)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> head = file.readLine().trimmed().split(' ');
    if (head.size() != 5 || head[0] != "REF")
        return false;
    reference.width = head[1].toInt();
    reference.height = head[2].toInt();
    reference.channels = head[3].toInt();
    const QByteArray kind = head[4];
    const QByteArray data = file.readAll();
    const size_t count = size_t(reference.width) * reference.height * reference.channels;
    const size_t size = kind == "u8" ? 1 : kind == "u16" ? 2 : 4;
    if (size_t(data.size()) != count * size)
        return false;
    reference.samples.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const char* p = data.constData() + i * size;
        if (kind == "u8") {
            reference.samples[i] = uint8_t(*p) / 255.0f;
        } else if (kind == "u16") {
            uint16_t v;
            std::memcpy(&v, p, 2);
            reference.samples[i] = v / 65535.0f;
        } else {
            std::memcpy(&reference.samples[i], p, 4);
        }
    }
    return true;
}

// Straight RGBA of the reference's pixel, as the surface reading shows it.
std::array<float, 4> referenceRgba(const Reference& reference, int x, int y)
{
    switch (reference.channels) {
    case 1:
        return {reference.at(x, y, 0), reference.at(x, y, 0), reference.at(x, y, 0), 1.0f};
    case 2:
        return {reference.at(x, y, 0), reference.at(x, y, 0), reference.at(x, y, 0), reference.at(x, y, 1)};
    case 3:
        return {reference.at(x, y, 0), reference.at(x, y, 1), reference.at(x, y, 2), 1.0f};
    default:
        return {reference.at(x, y, 0), reference.at(x, y, 1), reference.at(x, y, 2), reference.at(x, y, 3)};
    }
}

class FormatReaders : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager.registerFactory(SurfaceCodecFactorySPtr(new Tev::Image::Plugins::FreeimageSurfaceCodecFactory));
    }

    // Reads a file of the formats folder; the warnings of the read go to `said`.
    SurfaceSPtr load(const QString& path, QString* reason, QString& said)
    {
        Tev::Test::WarningCapture::messages().clear();
        Tev::Test::WarningCapture capture;
        SurfaceSPtr surface = manager.load(path, reason);
        said = Tev::Test::WarningCapture::messages().join('\n');
        return surface;
    }

    Tev::Test::FreeImageSession session;
    SurfaceCodecManager manager;
};

} // namespace

// Each file reads with the pixels its independent decoder reads: stored
// values of PNG maps whatever their gamma chunk says, PFM and bottom-up
// Radiance rows in their order, grey and alpha kept apart, the layouts of
// TIFF, BMP, TGA and PBM files the library alone refuses or misreads (an
// 8-bit grey TIFF without its samples-per-pixel entry read as RGBA, past the
// end of each strip), PNM samples of any largest value, and a JPEG whose
// EXIF block is damaged.
TEST_F(FormatReaders, FilesOfOtherToolsReadAsAnIndependentDecoderReadsThem)
{
    struct Case {
        const char* file;
        float tolerance;
    };
    const Case cases[] = {
        {"height16_gamma1.png", 0.0f},
        {"normal8_gamma1.png", 0.0f},
        {"rows.pfm", 0.0f},
        {"grey_rows.pfm", 0.0f},
        {"bottom_up.hdr", 1e-6f},
        {"grey_alpha.tif", 0.0f},
        {"tiled_separate.tif", 0.0f},
        {"grey_without_samples_per_pixel.tif", 0.0f},
        {"double.tif", 1e-6f},
        {"masks_v5.bmp", 0.0f},
        {"os2_v2.bmp", 0.0f},
        {"grey_alpha16.tga", 0.0f},
        {"plain.pbm", 0.0f},
        // Samples of another largest value than 255 or 65535, scaled to
        // the nearest level as netpbm scales them (FreeImage cut them one
        // level low).
        {"maxval1000.pgm", 0.0f},
        {"maxval1000_plain.pgm", 0.0f},
        {"maxval100.ppm", 0.0f},
        {"rgb16_plain.ppm", 0.0f},
        // The codec decodes JPEG files with libjpeg's fast inverse transform,
        // up to six levels off the accurate one PIL uses.
        {"exif_offset_one.jpg", 8.0f / 255.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = Tev::Test::dataPath(QStringLiteral("image/formats/") + QString::fromLatin1(c.file));
        Reference reference;
        ASSERT_TRUE(readReference(path + QStringLiteral(".ref"), reference));
        QString reason;
        QString said;
        const SurfaceSPtr surface = load(path, &reason, said);
        if (!surface || int(surface->width()) != reference.width || int(surface->height()) != reference.height) {
            ADD_FAILURE() << "not read as " << reference.width << " x " << reference.height << ": "
                          << reason.toStdString() << "\n" << said.toStdString();
            continue;
        }
        int wrong = 0;
        for (int y = 0; y < reference.height; ++y) {
            for (int x = 0; x < reference.width; ++x) {
                const std::array<float, 4> read = Tev::Test::referencePixel(*surface, uint32_t(x), uint32_t(y));
                const std::array<float, 4> wanted = referenceRgba(reference, x, y);
                for (int k = 0; k < 4; ++k) {
                    const float bound = c.tolerance * std::max(1.0f, std::fabs(wanted[k]));
                    if (std::fabs(read[k] - wanted[k]) > bound && wrong++ < 4)
                        ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << k << ": read " << read[k]
                                      << ", wanted " << wanted[k];
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

namespace {

// Reads the file in a child process: whether it read, and how far the
// child's peak memory rose above what it had at the start, in MiB.
struct ChildRead {
    bool ended = false; // the child told both before it ended
    bool read = false;
    long riseMiB = 0;
};

ChildRead readInChild(SurfaceCodecManager& manager, const QString& path)
{
    ChildRead result;
    int channel[2];
    if (pipe(channel) != 0)
        return result;
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        QString reason;
        const long read = manager.load(path, &reason) ? 1 : 0;
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        const long told[2] = {read, (after.ru_maxrss - before.ru_maxrss) / 1024};
        const ssize_t written = write(channel[1], told, sizeof told);
        _exit(written == sizeof told ? 0 : 1);
    }
    close(channel[1]);
    long told[2] = {0, 0};
    result.ended = read(channel[0], told, sizeof told) == sizeof told;
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.read = told[0] != 0;
    result.riseMiB = told[1];
    return result;
}

} // namespace

// Files of a few hundred bytes whose headers declare images of gigabytes are
// refused for it, at a cost of no more than a few hundred MiB: a JPEG whose
// frame comes after a marker the decoder takes without a segment (the judge
// of the size had taken a segment running past the end and judged nothing),
// and run-length BMP files ending their bitmap at once (read as 61 x
// 8,388,651 pixels, 2.5 GB, and a success); and the fuzzer's PBM files of
// 43 bytes whose sizes the decoder reads out of bytes that are no digits,
// or lets wrap past 2^31 (1.7 and 7.1 GiB), and its GIF of 2 KB whose
// first image is of 49,236 x 11,787 pixels (2.3 GB). The BMP and GIF files
// are refused for a side longer than the program renders.
TEST_F(FormatReaders, SmallFilesDeclaringHugeImagesAreRefusedAtLittleCost)
{
    const QString tooLarge = QStringLiteral("too large for its file");
    const QString tooLong = QStringLiteral("pixels: the program renders images of at most 16384 pixels a side");
    const QString noHeader = QStringLiteral("its header does not give the image's size as the PNM format does");
    const std::pair<const char*, QString> cases[] = {
        {"huge_behind_unknown_marker.jpg", tooLarge}, {"huge_run_length8.bmp", tooLong},
        {"huge_run_length4.bmp", tooLong},            {"huge_after_junk.pbm", noHeader},
        {"huge_wrapping.pbm", noHeader},              {"huge_lzw.gif", tooLong},
    };
    for (const auto& [name, why] : cases) {
        SCOPED_TRACE(name);
        const QString path = Tev::Test::dataPath(QStringLiteral("image/formats/") + QString::fromLatin1(name));
        ASSERT_LT(QFileInfo(path).size(), 4096);
        const ChildRead child = readInChild(manager, path);
        ASSERT_TRUE(child.ended);
        EXPECT_FALSE(child.read);
        EXPECT_LT(child.riseMiB, 300);
        QString reason;
        QString said;
        EXPECT_FALSE(load(path, &reason, said));
        EXPECT_TRUE(reason.contains(why)) << reason.toStdString();
    }
}

// A sound JPEG 2000 or WebP file of a flat picture past 2048 x 2048 pixels
// stores fewer bytes than the program's bound asks (one for 4096 samples),
// and is refused in words that name the bound, not as a file too large for
// itself, which says it is cut; a cut file of the same formats, or of a
// format whose coding bounds how much a byte can stand for, keeps those.
TEST_F(FormatReaders, AFileDenserThanTheProgramsBoundIsRefusedWithTheBound)
{
    const QString bound = QStringLiteral("more densely than the program reads: past 2048 x 2048 pixels it reads a %1 "
                                         "file only if it holds a byte for every 4096 ");
    const QString cut = QStringLiteral("can hold: it is too large for its file");
    const std::pair<const char*, QString> cases[] = {
        {"small_huge/webp_flat_4096_square.webp", bound.arg(QStringLiteral("WebP")) + QStringLiteral("pixels")},
        {"small_huge/j2k_flat_16000_square.j2k", bound.arg(QStringLiteral("JPEG 2000")) + QStringLiteral("samples")},
        {"small_huge/png_16000_square.png", cut},
    };
    for (const auto& [name, why] : cases) {
        SCOPED_TRACE(name);
        const QString path = Tev::Test::dataPath(QStringLiteral("image/") + QString::fromLatin1(name));
        EXPECT_TRUE(manager.readRefusal(path).contains(why)) << manager.readRefusal(path).toStdString();
        QString reason;
        QString said;
        EXPECT_FALSE(load(path, &reason, said));
        EXPECT_TRUE(reason.contains(why)) << reason.toStdString();
    }
    // Cut where the RIFF header says it ends: the file's own words.
    QFile whole(Tev::Test::dataPath(QStringLiteral("image/small_huge/webp_flat_4096_square.webp")));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    QTemporaryDir folder;
    const QString cutWebp = written(folder, "cut.webp", whole.readAll().chopped(40));
    EXPECT_TRUE(manager.readRefusal(cutWebp).contains(cut)) << manager.readRefusal(cutWebp).toStdString();
}

// A plain bitmap's header is read alike by the check before decoding and by
// the decoder, a comment ending at a carriage return as at a line feed: a
// file whose lines end in carriage returns reads; one whose comment hides
// "16385 2" from a check that ended it at a line feed alone (judged 1 x 1,
// decoded as 16385 x 2) is refused for its shape before decoding.
TEST_F(FormatReaders, APlainBitmapsHeaderReadsAlikeForTheCheckAndTheDecoder)
{
    QTemporaryDir folder;
    const QString carriageReturns =
        written(folder, "carriage_returns.pbm", QByteArray("P1\n# made on an old Mac\r3 2\r0 1 0\r1 0 1\r"));
    QString reason;
    QString said;
    EXPECT_EQ(manager.readRefusal(carriageReturns), QString());
    const SurfaceSPtr surface = load(carriageReturns, &reason, said);
    ASSERT_TRUE(surface) << reason.toStdString();
    ASSERT_EQ(surface->width(), 3u);
    ASSERT_EQ(surface->height(), 2u);
    const char* rows[] = {"010", "101"};
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x)
            EXPECT_EQ(Tev::Test::referencePixel(*surface, x, y)[0], rows[y][x] == '1' ? 0.0f : 1.0f) << x << "," << y;

    const QString hidden =
        written(folder, "hidden_size.pbm", QByteArray("P1\n# x\r16385 2\n1 1\n") + QByteArray(32 * 1024, '0'));
    const QString shape =
        QStringLiteral("the image is 16385 x 2 pixels: the program renders images of at most 16384 pixels a side");
    EXPECT_EQ(manager.readRefusal(hidden), shape + QStringLiteral(", refused before decoding"));
    EXPECT_FALSE(load(hidden, &reason, said));
    EXPECT_TRUE(reason.startsWith(shape)) << reason.toStdString();
}

// A PNM header reads one way for the check before decoding and for the
// decoder: a comment glued to a number's digits ends that number and runs to
// the end of its line, as netpbm reads it. FreeImage's decoder read the
// comment's digits as the next number, so each file here was decoded with
// another size than the check judged (the first as 64 x 64, a success).
TEST_F(FormatReaders, APnmHeaderReadsOneWayForTheCheckAndTheDecoder)
{
    QByteArray bytes4096;
    for (int i = 0; i < 4096; ++i)
        bytes4096.append(char(i % 251));
    QByteArray text16;
    for (int i = 0; i < 16; ++i)
        text16 += QByteArray::number(i * 10) + ' ';
    struct Case {
        const char* name;
        QByteArray bytes;
        uint32_t width, height;
        float firstRow[4]; // the top row's first samples (red for colour, bits for bitmaps)
    };
    const Case cases[] = {
        {"glued.pgm", QByteArray("P5 64#64 255\n1 255\n") + bytes4096, 64, 1, {0, 1, 2, 3}},
        {"glued_plain.pgm", QByteArray("P2 4#4 255\n1 255\n") + text16, 4, 1, {0, 10, 20, 30}},
        {"glued.ppm", QByteArray("P6 4#3\n1 255\n") + bytes4096.left(64), 4, 1, {0, 3, 6, 9}},
        {"glued_last.pgm", QByteArray("P5 4 1 255#9 9 9\n") + bytes4096.left(4), 4, 1, {0, 1, 2, 3}},
        {"glued.pbm", QByteArray("P4 4#8\r1\n") + QByteArray("\x50", 1) + bytes4096, 4, 1, {0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = written(folder, c.name, c.bytes);
        EXPECT_EQ(manager.readRefusal(path), QString());
        QString reason;
        QString said;
        const SurfaceSPtr surface = load(path, &reason, said);
        ASSERT_TRUE(surface) << reason.toStdString();
        ASSERT_EQ(surface->width(), c.width);
        ASSERT_EQ(surface->height(), c.height);
        const bool bitmap = QByteArray(c.name).endsWith(".pbm");
        for (uint32_t x = 0; x < 4; ++x) {
            const float wanted = bitmap ? 1.0f - c.firstRow[x] : c.firstRow[x] / 255.0f;
            EXPECT_FLOAT_EQ(Tev::Test::referencePixel(*surface, x, 0)[0], wanted) << x;
        }
    }
}

// Files of netpbm, ImageMagick and PIL read the same with comments in every
// place the format allows them: after the magic number, glued to a number or
// not, on lines of their own, ended by a carriage return, between the last
// number and the white space before the samples, and between the samples of
// the plain kinds. FreeImage's decoder ended a comment at a line feed only
// and read no comment glued to a number as one.
TEST_F(FormatReaders, PnmFilesOfOtherToolsReadTheSameWithCommentsWhereverTheFormatAllows)
{
    const char* files[] = {"netpbm_plain.pbm",   "netpbm_raw.pbm",   "netpbm_plain.pgm", "pil_raw.pgm",
                           "im_raw16.pgm",       "netpbm_plain.ppm", "im_raw.ppm",       "netpbm_raw16.ppm",
                           "netpbm_maxval15.ppm"};
    QTemporaryDir folder;
    for (const char* name : files) {
        SCOPED_TRACE(name);
        const QString original = Tev::Test::dataPath(QStringLiteral("readcheck/pnm/") + QString::fromLatin1(name));
        QFile file(original);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The tools write the magic number and each number of the header
        // after one white space character, without comments.
        QList<QByteArray> fields;
        int at = 0;
        const int count = bytes[1] == '1' || bytes[1] == '4' ? 3 : 4;
        while (fields.size() < count) {
            int end = at;
            while (end < bytes.size() && !QByteArrayLiteral(" \t\r\n").contains(bytes[end]))
                ++end;
            ASSERT_LT(end, bytes.size());
            fields.append(bytes.mid(at, end - at));
            at = end + 1;
            while (fields.size() < count && QByteArrayLiteral(" \t\r\n").contains(bytes[at]))
                ++at;
        }
        QByteArray samples = bytes.mid(at);
        if (bytes[1] <= '3')
            samples.replace('\n', " #between samples\n");
        QByteArray commented = fields[0] + "#after the magic 99\n" + fields[1] + "#glued 99\r " + fields[2];
        if (count == 4)
            commented += "\n# a line of its own 99\n\t" + fields[3];
        commented += "#glued to the last 99\n" + samples;
        const QString path = written(folder, name, commented);
        EXPECT_EQ(manager.readRefusal(path), QString());
        QString reason;
        QString said;
        const SurfaceSPtr read = load(path, &reason, said);
        const SurfaceSPtr wanted = load(original, &reason, said);
        ASSERT_TRUE(wanted) << reason.toStdString();
        ASSERT_TRUE(read) << reason.toStdString();
        ASSERT_EQ(read->width(), wanted->width());
        ASSERT_EQ(read->height(), wanted->height());
        ASSERT_EQ(read->pixelFormat(), wanted->pixelFormat());
        const size_t rowBytes = size_t(wanted->width()) * bytesPerPixel(wanted->pixelFormat());
        for (uint32_t y = 0; y < wanted->height(); ++y)
            ASSERT_EQ(std::memcmp(read->row(y), wanted->row(y), rowBytes), 0) << "row " << y;
    }
}

// Samples a PNM file does not hold, or holds above its largest value, are
// refused with what is wrong, from the same reading of the header.
TEST_F(FormatReaders, PnmSamplesTheHeaderDoesNotAllowAreRefused)
{
    const std::pair<QByteArray, QString> cases[] = {
        {QByteArray("P2 3 1 15 1 16 2\n"), QStringLiteral("a sample above the largest value")},
        {QByteArray("P5 2 1 1000\n\x03\xE9\x00\x01", 16), QStringLiteral("a sample above the largest value")},
        {QByteArray("P3 1 1 255 1 2 x\n"), QStringLiteral("no decimal digit")},
        {QByteArray("P2 3 1 255 1 2"), QStringLiteral("the file ends before its image does")},
        {QByteArray("P2 3 1 255 1 2 # and no third"), QStringLiteral("the file ends before its image does")},
        {QByteArray("P1 3 1 01 #"), QStringLiteral("the file ends before its image does")},
        {QByteArray("P1 3 1 012"), QStringLiteral("other than 0 and 1")},
    };
    QTemporaryDir folder;
    for (const auto& [bytes, why] : cases) {
        SCOPED_TRACE(bytes.toStdString());
        const QString path = written(folder, "refused.pnm", bytes);
        QString reason;
        QString said;
        EXPECT_FALSE(load(path, &reason, said));
        EXPECT_TRUE(reason.contains(why)) << reason.toStdString();
    }
}

namespace {

// The fields of a Windows BMP's information header the tests vary.
struct BmpLayout {
    uint32_t headerSize = 40; // 40 (version 3), 108 (version 4) or 124 (version 5)
    int32_t width = 0;
    int32_t height = 0; // negative: the top row stored first
    uint16_t bits = 8;
    uint32_t compression = 0;
    uint32_t masks[4] = {0, 0, 0, 0}; // red, green, blue, alpha; inside headers of 52 bytes or more
    uint32_t used = 0;                // the colour table's declared entries (0: 2^bits)
    int entries = 0;                  // those written, index i giving the colour (i, 0, 200)
};

QByteArray windowsBmp(const BmpLayout& layout, const QByteArray& data)
{
    auto little = [](QByteArray& to, uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            to.append(char(value >> (8 * i)));
    };
    QByteArray palette;
    for (int i = 0; i < layout.entries; ++i)
        palette.append(char(200)).append(char(0)).append(char(i)).append(char(0));
    QByteArray info;
    little(info, layout.headerSize, 4);
    little(info, uint32_t(layout.width), 4);
    little(info, uint32_t(layout.height), 4);
    little(info, 1, 2);
    little(info, layout.bits, 2);
    little(info, layout.compression, 4);
    little(info, uint32_t(data.size()), 4);
    little(info, 2835, 4);
    little(info, 2835, 4);
    little(info, layout.used, 4);
    little(info, 0, 4);
    if (layout.headerSize >= 52) {
        for (uint32_t mask : layout.masks)
            little(info, mask, 4);
    }
    info.append(QByteArray(int(layout.headerSize) - info.size(), '\0'));
    const uint32_t pixelsAt = 14 + layout.headerSize + uint32_t(palette.size());
    QByteArray file("BM");
    little(file, pixelsAt + uint32_t(data.size()), 4);
    little(file, 0, 4);
    little(file, pixelsAt, 4);
    return file + info + palette + data;
}

// A BMP of run-length rows (8 or 4 bits) behind a version 3 header, its
// palette giving index i the colour (i, 0, 200).
QByteArray runLengthBmp(int width, int height, int bits, const QByteArray& data)
{
    BmpLayout layout;
    layout.width = width;
    layout.height = height;
    layout.bits = uint16_t(bits);
    layout.compression = bits == 8 ? 1 : 2;
    layout.used = 1u << bits;
    layout.entries = 1 << bits;
    return windowsBmp(layout, data);
}

} // namespace

// Run-length rows read as other decoders read them, and never outside the
// image: an end of line closing the last row before the end of the bitmap
// (ImageMagick writes it, and the library's decoder refused it), runs past a
// row's end cut at it, moves and blocks of 4-bit pixels, and a move above the
// top row that ends the image; each pixel's red is its palette index.
TEST_F(FormatReaders, RunLengthBmpRowsReadWithinTheImage)
{
    struct Case {
        const char* what;
        int width, height, bits;
        QByteArray data;
        std::vector<int> topRowFirst;
    };
    const Case cases[] = {
        {"end of line before the end of the bitmap", 2, 2, 8,
         QByteArray::fromHex("0201" "0000" "0202" "0000" "0001"), {2, 2, 1, 1}},
        {"runs past the row's end", 2, 2, 8, QByteArray::fromHex("0503" "0000" "0104" "0001"), {4, 0, 3, 3}},
        {"a block and a move of 4-bit pixels", 4, 2, 4,
         QByteArray::fromHex("00031230" "0000" "00020200" "0245" "0001"), {0, 0, 4, 5, 1, 2, 3, 0}},
        {"a move above the top row", 2, 2, 8, QByteArray::fromHex("0107" "00020005" "0309" "0001"), {0, 0, 7, 0}},
        {"an 8-bit block padded to two bytes", 3, 1, 8, QByteArray::fromHex("0003" "050607" "00" "0001"), {5, 6, 7}},
        {"a block past the row's end", 2, 2, 8, QByteArray::fromHex("0003" "050607" "00" "0000" "0201" "0001"),
         {1, 1, 5, 6}},
        {"a move past the row's end", 2, 2, 8, QByteArray::fromHex("0105" "00020500" "0107" "0000" "0209" "0001"),
         {9, 9, 5, 0}},
    };
    QTemporaryDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = written(folder, "rows.bmp", runLengthBmp(c.width, c.height, c.bits, c.data));
        QString reason;
        QString said;
        const SurfaceSPtr surface = load(path, &reason, said);
        ASSERT_TRUE(surface) << reason.toStdString();
        ASSERT_EQ(int(surface->width()), c.width);
        ASSERT_EQ(int(surface->height()), c.height);
        std::vector<int> read;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x)
                read.push_back(int(std::lround(Tev::Test::referencePixel(*surface, uint32_t(x), uint32_t(y))[0] * 255)));
        }
        EXPECT_EQ(read, c.topRowFirst);
    }
}

// Run-length data that ends before the bitmap's end code while rows remain,
// within a run's codes or a block's pixels, is a cut file.
TEST_F(FormatReaders, RunLengthBmpDataEndingWithinTheImageIsRefused)
{
    const std::pair<const char*, QByteArray> cases[] = {
        {"after a row", QByteArray::fromHex("0201" "0000")},
        {"within a move", QByteArray::fromHex("0201" "000200")},
        {"within a block", QByteArray::fromHex("0201" "0000" "000405")},
    };
    QTemporaryDir folder;
    for (const auto& [what, data] : cases) {
        SCOPED_TRACE(what);
        const QString path = written(folder, "cut.bmp", runLengthBmp(4, 2, 8, data));
        QString reason;
        QString said;
        EXPECT_FALSE(load(path, &reason, said));
        EXPECT_EQ(reason, QStringLiteral("the file ends before its image does"));
    }
}

// Rows of every depth behind a version 4 or 5 header read as the header
// says, stored bottom up or top down: palette rows of 1, 4 and 8 bits,
// run-length ones of 4 and 8, colour rows of 16 (five bits a colour, as the
// library's decoder refused), 24 and 32 bits (the fourth byte unused), and
// colour masks of 16 and 32 bits with and without alpha. Each image is 3 x 2,
// its palette giving index i the colour (i, 0, 200).
TEST_F(FormatReaders, BmpRowsOfEveryDepthBehindVersion4And5HeadersRead)
{
    using Rgba = std::array<int, 4>;
    auto indexed = [](std::initializer_list<int> indexes) {
        std::vector<Rgba> pixels;
        for (int i : indexes)
            pixels.push_back({i, 0, 200, 255});
        return pixels;
    };
    const std::vector<Rgba> colours = {{255, 0, 0, 255},     {0, 255, 0, 255}, {0, 0, 255, 255},
                                       {255, 255, 255, 255}, {0, 0, 0, 255},   {255, 255, 0, 255}};
    const std::vector<Rgba> translucent = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0},
                                           {255, 255, 255, 255}, {0, 0, 0, 64}, {255, 255, 0, 1}};
    struct Case {
        const char* what;
        uint16_t bits;
        uint32_t compression;
        std::array<uint32_t, 4> masks;
        QByteArray topRow, bottomRow; // as stored, padded to four bytes
        std::vector<Rgba> topRowFirst;
        bool runs = false; // the rows are one run-length stream, stored bottom up
    };
    const std::vector<Case> cases = {
        {"1-bit palette rows", 1, 0, {}, QByteArray::fromHex("a0000000"), QByteArray::fromHex("60000000"),
         indexed({1, 0, 1, 0, 1, 1})},
        {"4-bit palette rows", 4, 0, {}, QByteArray::fromHex("12300000"), QByteArray::fromHex("45600000"),
         indexed({1, 2, 3, 4, 5, 6})},
        {"8-bit palette rows", 8, 0, {}, QByteArray::fromHex("07080900"), QByteArray::fromHex("0a0b0c00"),
         indexed({7, 8, 9, 10, 11, 12})},
        {"16-bit colour rows", 16, 0, {}, QByteArray::fromHex("007ce0031f000000"),
         QByteArray::fromHex("ff7f0000e07f0000"), colours},
        {"24-bit colour rows", 24, 0, {}, QByteArray::fromHex("0000ff00ff00ff0000000000"),
         QByteArray::fromHex("ffffff00000000ffff000000"), colours},
        {"32-bit colour rows", 32, 0, {}, QByteArray::fromHex("0000ff5500ff0055ff000055"),
         QByteArray::fromHex("ffffff550000005500ffff55"), colours},
        {"16-bit colour masks", 16, 3, {0xF800, 0x07E0, 0x001F, 0}, QByteArray::fromHex("00f8e0071f000000"),
         QByteArray::fromHex("ffff0000e0ff0000"), colours},
        {"32-bit colour masks", 32, 3, {0xFF0000, 0xFF00, 0xFF, 0}, QByteArray::fromHex("0000ff0000ff0000ff000000"),
         QByteArray::fromHex("ffffff000000000000ffff00"), colours},
        {"32-bit colour and alpha masks", 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000u},
         QByteArray::fromHex("0000ffff00ff0080ff000000"), QByteArray::fromHex("ffffffff00000040" "00ffff01"),
         translucent},
        {"8-bit run-length rows", 8, 1, {}, QByteArray::fromHex("0003070809000001"),
         QByteArray::fromHex("00030a0b0c000000"), indexed({7, 8, 9, 10, 11, 12}), true},
        {"4-bit run-length rows", 4, 2, {}, QByteArray::fromHex("000312300001"), QByteArray::fromHex("000345600000"),
         indexed({1, 2, 3, 4, 5, 6}), true},
    };
    QTemporaryDir folder;
    for (const uint32_t headerSize : {108u, 124u}) {
        for (const Case& c : cases) {
            for (const bool topDown : {false, true}) {
                if (c.runs && topDown)
                    continue; // run-length rows are stored bottom up only
                SCOPED_TRACE(QStringLiteral("%1, header of %2 bytes, %3")
                                 .arg(QLatin1String(c.what))
                                 .arg(headerSize)
                                 .arg(topDown ? "top down" : "bottom up")
                                 .toStdString());
                BmpLayout layout;
                layout.headerSize = headerSize;
                layout.width = 3;
                layout.height = topDown ? -2 : 2;
                layout.bits = c.bits;
                layout.compression = c.compression;
                std::copy(c.masks.begin(), c.masks.end(), layout.masks);
                if (c.bits <= 8) {
                    layout.used = 1u << c.bits;
                    layout.entries = 1 << c.bits;
                }
                const QByteArray rows = c.runs ? c.bottomRow + c.topRow
                    : topDown                  ? c.topRow + c.bottomRow
                                               : c.bottomRow + c.topRow;
                const QString path = written(folder, "layout.bmp", windowsBmp(layout, rows));
                QString reason;
                QString said;
                const SurfaceSPtr surface = load(path, &reason, said);
                ASSERT_TRUE(surface) << reason.toStdString();
                ASSERT_EQ(surface->width(), 3u);
                ASSERT_EQ(surface->height(), 2u);
                std::vector<Rgba> read;
                for (uint32_t y = 0; y < 2; ++y) {
                    for (uint32_t x = 0; x < 3; ++x) {
                        const std::array<float, 4> pixel = Tev::Test::referencePixel(*surface, x, y);
                        read.push_back({int(std::lround(pixel[0] * 255)), int(std::lround(pixel[1] * 255)),
                                        int(std::lround(pixel[2] * 255)), int(std::lround(pixel[3] * 255))});
                    }
                }
                EXPECT_EQ(read, c.topRowFirst);
            }
        }
    }
}

// Version 4 and 5 headers that no file of a sound writer has are refused
// with what is wrong in them, whatever their pixels: a colour table cut short
// by the pixels (the missing colours were read as black), pixels placed or
// declared past the end of the file, sides whose rows the few bytes of the
// file cannot hold, and depths and compressions the format does not pair
// (the library's decoder said only "Invalid file format").
TEST_F(FormatReaders, DamagedBmpHeadersOfVersion4And5AreRefusedWithTheirReason)
{
    const QString cut = QStringLiteral("the file ends before its image does");
    struct Case {
        const char* what;
        BmpLayout layout;
        QByteArray data;
        uint32_t pixelsAt; // 0: after the colour table
        QString reason;
    };
    auto layout = [](uint32_t headerSize, int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                     uint32_t used, int entries) {
        BmpLayout l;
        l.headerSize = headerSize;
        l.width = width;
        l.height = height;
        l.bits = bits;
        l.compression = compression;
        l.used = used;
        l.entries = entries;
        return l;
    };
    const std::vector<Case> cases = {
        {"a table of 4 of 256 colours", layout(124, 4, 2, 8, 0, 256, 4), QByteArray::fromHex("0102030401020304"), 0,
         QStringLiteral("its colour table holds 4 of the 256 entries its header declares")},
        {"a table of 1 of 2 colours", layout(108, 4, 2, 1, 0, 2, 1), QByteArray::fromHex("5000000050000000"), 0,
         QStringLiteral("its colour table holds 1 of the 2 entries its header declares")},
        {"a table of no colour before run-length rows", layout(124, 4, 2, 8, 1, 0, 0),
         QByteArray::fromHex("04010000040200000001"), 0,
         QStringLiteral("its colour table holds 0 of the 256 entries its header declares")},
        {"pixels past the end", layout(124, 4, 2, 8, 0, 256, 256), QByteArray::fromHex("0102030401020304"), 100000,
         cut},
        {"one row of two", layout(124, 4, 2, 8, 0, 256, 256), QByteArray::fromHex("01020304"), 0, cut},
        {"one row of two of colours", layout(108, 4, -2, 24, 0, 0, 0), QByteArray(12, '\x40'), 0, cut},
        {"16384 x 16384 palette pixels", layout(124, 16384, 16384, 1, 0, 2, 2), QByteArray(8, '\0'), 0,
         QStringLiteral("too large for its file")},
        {"16000 x 16000 colour pixels top down", layout(108, 16000, -16000, 32, 3, 0, 0), QByteArray(64, '\0'), 0,
         QStringLiteral("too large for its file")},
        {"2-bit pixels", layout(124, 4, 2, 2, 0, 4, 4), QByteArray(8, '\0'), 0,
         QStringLiteral("its version 5 header declares pixels of 2 bits, uncompressed, a layout the BMP decoders do "
                        "not read, refused before decoding")},
        {"colour masks of 24-bit pixels", layout(108, 4, 2, 24, 3, 0, 0), QByteArray(24, '\0'), 0,
         QStringLiteral("its version 4 header declares pixels of 24 bits, colour masks, a layout")},
        {"8-bit run-length codes of 4-bit pixels", layout(124, 4, 2, 4, 1, 16, 16),
         QByteArray::fromHex("04010000040200000001"), 0,
         QStringLiteral("its version 5 header declares pixels of 4 bits, run-length of 8 bits, a layout")},
        {"PNG data", layout(124, 4, 2, 0, 5, 0, 0), QByteArray("\x89PNG\r\n\x1A\n", 8), 0,
         QStringLiteral("its version 5 header declares pixels of 0 bits, PNG, a layout")},
    };
    QTemporaryDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes = windowsBmp(c.layout, c.data);
        if (c.pixelsAt != 0) {
            for (int k = 0; k < 4; ++k)
                bytes[10 + k] = char(c.pixelsAt >> (8 * k));
        }
        const QString path = written(folder, "damaged.bmp", bytes);
        QString reason;
        QString said;
        EXPECT_FALSE(load(path, &reason, said));
        EXPECT_TRUE(reason.contains(c.reason)) << reason.toStdString();
    }
}

// An image with a side longer than the program renders (16384 pixels) is
// refused for its shape, with it in the reason, whatever its format and
// however few its pixels: at the import's check before decoding and at the
// read. An image of that side itself reads.
TEST_F(FormatReaders, ImagesOfASideLongerThanTheProgramRendersAreRefusedForTheirShape)
{
    struct Case {
        const char* name;
        FREE_IMAGE_FORMAT format;
        FREE_IMAGE_TYPE type;
        int width, height, bpp;
        bool refused;
        bool beforeDecoding;
    };
    const Case cases[] = {
        {"wide.png", FIF_PNG, FIT_BITMAP, 16385, 2, 8, true, true},
        {"tall.png", FIF_PNG, FIT_BITMAP, 2, 16385, 24, true, true},
        {"wide.jpg", FIF_JPEG, FIT_BITMAP, 16392, 8, 24, true, true},
        {"tall.bmp", FIF_BMP, FIT_BITMAP, 2, 16385, 24, true, true},
        {"wide.tga", FIF_TARGA, FIT_BITMAP, 16385, 2, 24, true, true},
        {"tall.tif", FIF_TIFF, FIT_BITMAP, 2, 20000, 8, true, true},
        {"wide.exr", FIF_EXR, FIT_RGBF, 16385, 1, 96, true, true},
        {"wide.ppm", FIF_PPMRAW, FIT_BITMAP, 16385, 1, 24, true, true},
        {"wide.j2k", FIF_J2K, FIT_BITMAP, 16385, 64, 24, true, true},
        {"wide.hdr", FIF_HDR, FIT_RGBF, 16385, 1, 96, true, true},
        {"wide.pfm", FIF_PFM, FIT_RGBF, 16385, 1, 96, true, true},
        {"widest.png", FIF_PNG, FIT_BITMAP, 16384, 2, 24, false, false},
        {"tallest.tif", FIF_TIFF, FIT_BITMAP, 2, 16384, 24, false, false},
    };
    QTemporaryDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(Tev::Test::writeFixture(path, c.format, c.type, c.width, c.height, c.bpp,
                                 [&c](uint8_t* p, int x, int y) { std::memset(p, (x + y) & 0xFF, size_t(c.bpp / 8)); }));
        QString reason;
        QString said;
        const SurfaceSPtr surface = load(path, &reason, said);
        const QString refusal =
            QStringLiteral("the image is %1 x %2 pixels: the program renders images of at most 16384 pixels a side")
                .arg(c.width)
                .arg(c.height);
        const QString beforeReading = manager.readRefusal(path);
        if (!c.refused) {
            ASSERT_TRUE(surface) << reason.toStdString();
            EXPECT_EQ(int(surface->width()), c.width);
            EXPECT_EQ(int(surface->height()), c.height);
            EXPECT_EQ(beforeReading, QString());
            continue;
        }
        EXPECT_FALSE(surface);
        EXPECT_TRUE(reason.startsWith(refusal)) << reason.toStdString();
        if (c.beforeDecoding)
            EXPECT_EQ(beforeReading, refusal + QStringLiteral(", refused before decoding"));
        else
            EXPECT_EQ(beforeReading, QString());
    }
}

// A run-length TGA whose runs go on across rows, so that its 705 rows of
// 6 orange pixels take 136 bytes, fewer than a pixel's 3 a row: the decoder
// reads through a buffer of a row's average share and took its pixels from
// past it (read as 4173 pixels of 186, 255, 106 and 57 black ones, and from
// the heap where the buffer held nothing); it is refused. The same picture
// stored a run a row reads as stored.
TEST_F(FormatReaders, ARunLengthTgaOfRunsAcrossRowsHoldingLessThanAPixelARowIsRefused)
{
    const auto tga = [](const QByteArray& packets) {
        QByteArray header(18, '\0');
        header[2] = 10; // run-length true colour
        header[12] = 6; // 6 x 705
        header[14] = char(705 & 0xFF);
        header[15] = char(705 >> 8);
        header[16] = 24;
        return header + packets;
    };
    const QByteArray orange("\x10\x80\xF0", 3); // blue, green, red
    QByteArray across;
    for (int left = 6 * 705; left > 0; left -= 128)
        across += char(0x80 | (std::min(left, 128) - 1)) + orange;
    QByteArray byRow;
    for (int row = 0; row < 705; ++row)
        byRow += char(0x80 | 5) + orange;
    QTemporaryDir folder;
    const QString acrossPath = written(folder, "across.tga", tga(across));
    const QString byRowPath = written(folder, "by_row.tga", tga(byRow));
    QString reason;
    QString said;
    EXPECT_FALSE(load(acrossPath, &reason, said));
    EXPECT_EQ(reason, QStringLiteral("its run-length data holds 136 bytes for 705 rows of 3-byte pixels, runs across "
                                     "rows the TGA decoder misreads, refused before decoding"));
    const SurfaceSPtr surface = load(byRowPath, &reason, said);
    ASSERT_TRUE(surface) << reason.toStdString();
    ASSERT_EQ(surface->height(), 705u);
    for (const uint32_t y : {0u, 352u, 704u}) {
        const std::array<float, 4> pixel = Tev::Test::referencePixel(*surface, 5, y);
        EXPECT_NEAR(pixel[0], 240 / 255.0f, 1e-6f);
        EXPECT_NEAR(pixel[1], 128 / 255.0f, 1e-6f);
        EXPECT_NEAR(pixel[2], 16 / 255.0f, 1e-6f);
    }
}

// A colour map's entries stand for the pixel values from its first index on,
// which the format lets a file set above 0: the decoder put them at the
// indexes below and left the last ones out (their pixels read as grey levels
// of their index). A 4 x 3 picture of 40 colours of 15, 24 or 32 bits (the
// last with their alpha), stored raw and run-length coded, with the first
// entry at index 3.
TEST_F(FormatReaders, ATgaColourMapWhoseFirstIndexIsNotZeroReadsInItsColours)
{
    constexpr int first = 3;
    constexpr int colours = 40;
    const auto colourOf = [](int i) {
        return std::array<int, 4>{(i * 37) % 256, (i * 91 + 40) % 256, 255 - i * 6, 255 - i * 5};
    };
    const int indexes[12] = {0, 39, 1, 38, 2, 37, 20, 21, 22, 39, 39, 0};
    for (const int entryBits : {15, 24, 32}) {
        for (const bool runLength : {false, true}) {
            SCOPED_TRACE(std::to_string(entryBits) + (runLength ? " run-length" : " raw"));
            QByteArray file(18, '\0');
            file[1] = 1;
            file[2] = char(runLength ? 9 : 1);
            file[3] = char(first);
            file[5] = char(colours);
            file[7] = char(entryBits);
            file[12] = 4;
            file[14] = 3;
            file[16] = 8;
            file[17] = 0x20; // top row first
            for (int i = 0; i < colours; ++i) {
                const std::array<int, 4> c = colourOf(i);
                if (entryBits >= 24) {
                    file += char(c[2]);
                    file += char(c[1]);
                    file += char(c[0]);
                    if (entryBits == 32)
                        file += char(c[3]);
                } else {
                    const int value = (c[0] >> 3) << 10 | (c[1] >> 3) << 5 | (c[2] >> 3);
                    file += char(value & 0xFF);
                    file += char(value >> 8);
                }
            }
            for (int y = 0; y < 3; ++y) {
                if (runLength)
                    file += char(3); // a raw packet of the row's 4 pixels
                for (int x = 0; x < 4; ++x)
                    file += char(indexes[y * 4 + x] + first);
            }
            QTemporaryDir folder;
            QString reason;
            QString said;
            const SurfaceSPtr surface = load(written(folder, "mapped.tga", file), &reason, said);
            ASSERT_TRUE(surface) << reason.toStdString();
            ASSERT_EQ(surface->width(), 4u);
            ASSERT_EQ(surface->height(), 3u);
            for (int i = 0; i < 12; ++i) {
                const std::array<float, 4> pixel = Tev::Test::referencePixel(*surface, uint32_t(i % 4), uint32_t(i / 4));
                const std::array<int, 4> c = colourOf(indexes[i]);
                for (int k = 0; k < 4; ++k) {
                    const int expected = k == 3 ? (entryBits == 32 ? c[3] : 255)
                        : entryBits >= 24       ? c[k]
                                                : (c[k] >> 3) * 255 / 31;
                    EXPECT_NEAR(pixel[k] * 255.0f, float(expected), 0.51f) << "pixel " << i << " channel " << k;
                }
            }
        }
    }
}

// A file named as a PNG that is too short for the PNG signature is refused
// before libpng compares bytes the file does not have.
TEST_F(FormatReaders, APngCutWithinItsSignatureIsRefusedForIt)
{
    QTemporaryDir folder;
    const QString path = written(folder, "cut.png", QByteArray("\x89PNG\r", 5));
    QString reason;
    QString said;
    EXPECT_FALSE(load(path, &reason, said));
    EXPECT_EQ(reason, QStringLiteral("the file does not begin with the PNG signature"));
}

// A refused file gives one line in the log for its cause: the codec's when
// the caller does not ask for the reason, none when it asks (it reports the
// reason itself).
TEST_F(FormatReaders, ARefusedFileLogsItsCauseOnce)
{
    const QString path = Tev::Test::dataPath(QStringLiteral("image/formats/huge_run_length8.bmp"));
    QString said;
    EXPECT_FALSE(load(path, nullptr, said));
    EXPECT_EQ(said, QStringLiteral("Freeimage Error>> the image is 61 x 8388651 pixels: the program renders images of "
                                   "at most 16384 pixels a side, refused before decoding. (format: BMP)"));
    QString reason;
    EXPECT_FALSE(load(path, &reason, said));
    EXPECT_EQ(said, QString());
    EXPECT_EQ(reason, QStringLiteral("the image is 61 x 8388651 pixels: the program renders images of at most 16384 "
                                     "pixels a side, refused before decoding"));
}

namespace {

// Runs the test program again for the one test, which reads `path` there
// (TEV_FORMATS_READ_ONLY names it) and exits 0 when it read: whether that
// process ended by a signal or refused the file.
void readInAProcessOfItsOwn(const char* test, const QString& path)
{
    SCOPED_TRACE(path.toStdString());
    const pid_t child = fork();
    if (child == 0) {
        setenv("TEV_FORMATS_READ_ONLY", QFile::encodeName(path).constData(), 1);
        const std::string filter = std::string("--gtest_filter=FormatReaders.") + test;
        execl("/proc/self/exe", "image_tests", filter.c_str(), static_cast<char*>(nullptr));
        _exit(4);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(WIFSIGNALED(status)) << "the read ended with signal " << WTERMSIG(status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit status " << WEXITSTATUS(status);
}

} // namespace

// A JPEG whose EXIF block says its first directory starts at byte 1 reads in
// a process of its own, where little memory lies past the block: the
// library's reader of EXIF blocks took the bytes there for a count of 19,712
// entries, read on past the block and ended the process with SIGSEGV (in a
// process with much memory mapped beyond the block it read on without a
// fault). So does the same file whose APP0 segment says a length of 0, which
// libjpeg reads on from to the EXIF block and where the block's hiding
// stopped looking (the image fuzzer's finding).
TEST_F(FormatReaders, AJpegWithADamagedExifBlockReadsInAProcessOfItsOwn)
{
    if (qEnvironmentVariableIsSet("TEV_FORMATS_READ_ONLY")) {
        QString reason;
        QString said;
        _exit(load(qEnvironmentVariable("TEV_FORMATS_READ_ONLY"), &reason, said) ? 0 : 3);
    }
    const QString path = Tev::Test::dataPath(QStringLiteral("image/formats/exif_offset_one.jpg"));
    QTemporaryDir folder;
    QByteArray bytes = Tev::Test::fileBytes(path);
    const int app0 = bytes.indexOf(QByteArray("\xFF\xE0\x00\x10", 4));
    ASSERT_GT(app0, 0);
    bytes[app0 + 3] = 0;
    for (const QString& read : {path, written(folder, "app0_of_length_zero.jpg", bytes)})
        readInAProcessOfItsOwn("AJpegWithADamagedExifBlockReadsInAProcessOfItsOwn", read);
}

// ImageMagick's TGA given a version 2 footer whose extension area places a
// postage stamp of 255 x 255 pixels in 16 bytes: the decoder copied the
// stamp's rows from past them and ended the process with SIGSEGV (the TGA
// fuzzer's finding had such a stamp). The image reads, with its own pixels.
TEST_F(FormatReaders, ATgaWithADamagedPostageStampReadsInAProcessOfItsOwn)
{
    if (qEnvironmentVariableIsSet("TEV_FORMATS_READ_ONLY")) {
        QString reason;
        QString said;
        _exit(load(qEnvironmentVariable("TEV_FORMATS_READ_ONLY"), &reason, said) ? 0 : 3);
    }
    const QString original = Tev::Test::dataPath(QStringLiteral("readcheck/tga/im_raw.tga"));
    const QByteArray image = Tev::Test::fileBytes(original);
    ASSERT_FALSE(image.endsWith(QByteArray("TRUEVISION-XFILE.\0", 18)));
    const auto little = [](uint32_t value, int size) {
        QByteArray bytes;
        for (int i = 0; i < size; ++i)
            bytes += char((value >> (8 * i)) & 0xFF);
        return bytes;
    };
    QByteArray extension(495, '\0');
    extension.replace(0, 2, little(495, 2));
    extension.replace(486, 4, little(uint32_t(image.size() + 495), 4)); // the stamp's offset
    const QByteArray stamp = QByteArray("\xFF\xFF", 2) + QByteArray(16, '\x40');
    const QByteArray footer = little(uint32_t(image.size()), 4) + little(0, 4) + QByteArray("TRUEVISION-XFILE.\0", 18);
    QTemporaryDir folder;
    const QString damaged = written(folder, "stamp_of_255_by_255_in_16_bytes.tga", image + extension + stamp + footer);
    readInAProcessOfItsOwn("ATgaWithADamagedPostageStampReadsInAProcessOfItsOwn", damaged);
    QString reason;
    QString said;
    const SurfaceSPtr read = load(damaged, &reason, said);
    const SurfaceSPtr wanted = load(original, &reason, said);
    ASSERT_TRUE(read && wanted) << reason.toStdString();
    ASSERT_EQ(read->width(), wanted->width());
    ASSERT_EQ(read->height(), wanted->height());
    for (uint32_t y = 0; y < wanted->height(); ++y)
        EXPECT_EQ(std::memcmp(read->row(y), wanted->row(y), wanted->rowBytes()), 0) << "row " << y;
}

namespace {

// The straight BGRA bytes of pixel (x, y), top row first.
std::array<uint8_t, 4> bgraAt(const Surface& surface, uint32_t x, uint32_t y)
{
    const uint8_t* pixel = surface.row(y) + size_t(x) * 4;
    return {pixel[0], pixel[1], pixel[2], pixel[3]};
}

} // namespace

// An animation whose first frame does not cover its canvas reads as that
// frame drawn at its place on the canvas, transparent elsewhere, as other
// readers show it and as the program reads the GIF gif2webp made it from:
// webpmux's 10 x 8 frame at 6,4 on 24 x 16, gif2webp's 21 x 13 image at 8,6
// on 40 x 30. The decoder gave the bare frame, at its own size.
TEST_F(FormatReaders, AnAnimatedWebpReadsAsItsFirstFrameOnItsCanvas)
{
    const auto data = [](const char* name) { return Tev::Test::dataPath(QStringLiteral("image/webp/") + name); };
    QString reason;
    QString said;
    const SurfaceSPtr frame = load(data("frame_10x8.png"), &reason, said);
    ASSERT_TRUE(frame) << reason.toStdString();
    ASSERT_EQ(frame->pixelFormat(), uint32_t(PF_BGRA8));
    const QString muxed = data("webpmux_10x8_at_6_4_on_24x16.webp");
    EXPECT_EQ(manager.readRefusal(muxed), QString());
    const SurfaceSPtr canvas = load(muxed, &reason, said);
    ASSERT_TRUE(canvas) << reason.toStdString();
    ASSERT_EQ(canvas->pixelFormat(), uint32_t(PF_BGRA8));
    ASSERT_EQ(canvas->width(), 24u);
    ASSERT_EQ(canvas->height(), 16u);
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 24; ++x) {
            const bool inFrame = x >= 6 && x < 16 && y >= 4 && y < 12;
            const std::array<uint8_t, 4> wanted = inFrame ? bgraAt(*frame, x - 6, y - 4) : std::array<uint8_t, 4>{};
            ASSERT_EQ(bgraAt(*canvas, x, y), wanted) << x << ", " << y;
        }
    }
    const SurfaceSPtr gif = load(data("first_21x13_at_8_6_on_40x30.gif"), &reason, said);
    const SurfaceSPtr fromGif = load(data("gif2webp_21x13_at_8_6_on_40x30.webp"), &reason, said);
    ASSERT_TRUE(gif && fromGif) << reason.toStdString();
    ASSERT_EQ(fromGif->width(), 40u);
    ASSERT_EQ(fromGif->height(), 30u);
    ASSERT_EQ(gif->width(), 40u);
    ASSERT_EQ(gif->pixelFormat(), fromGif->pixelFormat());
    int differing = 0;
    for (uint32_t y = 0; y < 30; ++y)
        for (uint32_t x = 0; x < 40; ++x)
            differing += bgraAt(*gif, x, y) != bgraAt(*fromGif, x, y);
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(bgraAt(*fromGif, 8, 6)[3], 255);
    EXPECT_EQ(bgraAt(*fromGif, 7, 6)[3], 0);
}

// A WebP followed by bytes its RIFF header does not count reads what the
// RIFF holds, as dwebp, webpinfo and PIL do: ImageMagick's animation, which
// it writes as a RIFF and a second one after it, reads as its first frame,
// and cwebp's still image with a RIFF appended as the image alone. The
// decoder refused both as "Failed to create mux object from file".
TEST_F(FormatReaders, AWebpReadsWhatItsRiffHoldsWhateverFollows)
{
    QString reason;
    QString said;
    const QString animation = Tev::Test::dataPath(QStringLiteral("image/webp/imagemagick_two_frames.webp"));
    const QByteArray bytes = Tev::Test::fileBytes(animation);
    ASSERT_GT(bytes.size(), 8 + int(uint8_t(bytes[4]) | uint8_t(bytes[5]) << 8)) << "no bytes after the RIFF";
    ASSERT_EQ(bytes.count("RIFF"), 2);
    const SurfaceSPtr frame = load(Tev::Test::dataPath(QStringLiteral("image/webp/frame_10x8.png")), &reason, said);
    EXPECT_EQ(manager.readRefusal(animation), QString());
    const SurfaceSPtr first = load(animation, &reason, said);
    ASSERT_TRUE(frame && first) << reason.toStdString();
    ASSERT_EQ(first->width(), 10u);
    ASSERT_EQ(first->height(), 8u);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 10; ++x)
            ASSERT_EQ(bgraAt(*first, x, y), bgraAt(*frame, x, y)) << x << ", " << y;

    const QString still = Tev::Test::dataPath(QStringLiteral("readcheck/webp/cwebp_lossless.webp"));
    const QByteArray stillBytes = Tev::Test::fileBytes(still);
    QTemporaryDir folder;
    const QString followed = written(folder, "followed.webp", stillBytes + stillBytes);
    EXPECT_EQ(manager.readRefusal(followed), QString());
    const SurfaceSPtr alone = load(still, &reason, said);
    const SurfaceSPtr read = load(followed, &reason, said);
    ASSERT_TRUE(alone && read) << reason.toStdString();
    ASSERT_EQ(read->width(), alone->width());
    ASSERT_EQ(read->height(), alone->height());
    ASSERT_EQ(read->pixelFormat(), alone->pixelFormat());
    for (uint32_t y = 0; y < alone->height(); ++y)
        EXPECT_EQ(std::memcmp(read->row(y), alone->row(y), alone->rowBytes()), 0) << "row " << y;
}

// A PPM whose header ImageMagick gave the 5,000-byte comment of the JPEG it
// converted reads, as netpbm, PIL and ImageMagick read it, with the pixels of
// the same file without its comment: the header was looked for in the
// file's first 4096 bytes alone ("its header does not give the image's size
// as the PNM format does").
TEST_F(FormatReaders, APnmHeaderLongerThanFourKilobytesReads)
{
    const QString commented = Tev::Test::dataPath(QStringLiteral("image/pnm/comment_of_5_kb.ppm"));
    const QByteArray bytes = Tev::Test::fileBytes(commented);
    const int samples = bytes.indexOf("\n255\n") + 5;
    ASSERT_GT(samples, 4096);
    QByteArray plain;
    for (const QByteArray& line : bytes.left(samples - 1).split('\n'))
        if (!line.startsWith('#'))
            plain += line + '\n';
    ASSERT_EQ(plain, QByteArray("P6\n8 6\n255\n"));
    QTemporaryDir folder;
    const QString uncommented = written(folder, "uncommented.ppm", plain + bytes.mid(samples));
    EXPECT_EQ(manager.readRefusal(commented), QString());
    QString reason;
    QString said;
    const SurfaceSPtr read = load(commented, &reason, said);
    const SurfaceSPtr wanted = load(uncommented, &reason, said);
    ASSERT_TRUE(read && wanted) << reason.toStdString();
    ASSERT_EQ(read->width(), 8u);
    ASSERT_EQ(read->height(), 6u);
    ASSERT_EQ(read->pixelFormat(), wanted->pixelFormat());
    for (uint32_t y = 0; y < wanted->height(); ++y)
        EXPECT_EQ(std::memcmp(read->row(y), wanted->row(y), wanted->rowBytes()), 0) << "row " << y;
}
