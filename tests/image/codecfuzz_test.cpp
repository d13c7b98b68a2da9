// Damaged files of every format the FreeImage codec reads: truncated, mutated
// and with hostile sizes. Each read gives a whole surface or a clean failure,
// the same one every time.
#include "image/codecs/freeimage/FreeimageSurfaceCodecFactory.h"
#include "image/codecs/SurfaceCodecManager.h"

#include "CodecTestSupport.h"
#include "DamagedFileSupport.h"
#include "ImageTestSupport.h"
#include "support/WarningCapture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <zlib.h>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <vector>

using namespace Tev::Image::Codec;
using namespace Tev::Surfaces;
using Tev::Test::writeFixture;

namespace {

struct Fixture {
    const char* name;
    FREE_IMAGE_FORMAT format;
    FREE_IMAGE_TYPE type;
    int bpp;
    int flags;
};

void colour(uint8_t* p, int x, int y)
{
    p[0] = uint8_t(x * 13);
    p[1] = uint8_t(y * 7);
    p[2] = uint8_t(x ^ y);
}

// Writes one valid file of the fixture's kind: a pattern in every sample.
bool writeValid(const QString& path, const Fixture& f)
{
    // Icons must be square; JPEG 2000 needs 32 pixels for its resolution levels.
    const bool wavelet = f.format == FIF_J2K || f.format == FIF_JP2;
    const int width = f.format == FIF_ICO ? 16 : wavelet ? 40 : 24;
    const int height = wavelet ? 36 : 16;
    switch (f.type) {
    case FIT_RGB16:
        return writeFixture(path, f.format, f.type, width, height, f.bpp, [](uint8_t* p, int x, int y) {
            const uint16_t v[3] = {uint16_t(x * 2700), uint16_t(y * 4000), uint16_t((x + y) * 1300)};
            std::memcpy(p, v, sizeof v);
        });
    case FIT_RGBF:
    case FIT_FLOAT: {
        const int channels = f.type == FIT_RGBF ? 3 : 1;
        return writeFixture(path, f.format, f.type, width, height, f.bpp, [channels](uint8_t* p, int x, int y) {
            for (int c = 0; c < channels; ++c) {
                const float v = 0.04f * x + 0.05f * y + 0.1f * c;
                std::memcpy(p + 4 * c, &v, 4);
            }
        });
    }
    default:
        break;
    }
    if (f.bpp == 1)
        return writeFixture(path, f.format, f.type, width, height, 1, [](uint8_t*, int, int) {}, f.flags,
                            [](FIBITMAP* b) {
                                for (unsigned y = 0; y < FreeImage_GetHeight(b); ++y)
                                    FreeImage_GetScanLine(b, int(y))[0] = uint8_t(0xA5 ^ y);
                            });
    if (f.bpp == 8)
        return writeFixture(
            path, f.format, f.type, width, height, 8, [](uint8_t* p, int x, int y) { *p = uint8_t((x + 3 * y) % 40); },
            f.flags, [](FIBITMAP* b) {
                RGBQUAD* palette = FreeImage_GetPalette(b);
                for (int i = 0; i < 256; ++i) {
                    palette[i].rgbRed = uint8_t(i * 5);
                    palette[i].rgbGreen = uint8_t(255 - i * 3);
                    palette[i].rgbBlue = uint8_t(i * 11);
                }
            });
    if (f.bpp == 32)
        return writeFixture(path, f.format, f.type, width, height, 32, [](uint8_t* p, int x, int y) {
            colour(p, x, y);
            p[3] = uint8_t(40 + x * 8);
        }, f.flags);
    return writeFixture(path, f.format, f.type, width, height, f.bpp, colour, f.flags);
}

const Fixture s_fixtures[] = {
    {"palette.png", FIF_PNG, FIT_BITMAP, 8, 0},
    {"rgba.png", FIF_PNG, FIT_BITMAP, 32, 0},
    {"rgb48.png", FIF_PNG, FIT_RGB16, 48, 0},
    {"plain.jpg", FIF_JPEG, FIT_BITMAP, 24, 0},
    {"progressive.jpg", FIF_JPEG, FIT_BITMAP, 24, JPEG_PROGRESSIVE},
    {"raw.tga", FIF_TARGA, FIT_BITMAP, 24, 0},
    {"packed.tga", FIF_TARGA, FIT_BITMAP, 24, TARGA_SAVE_RLE},
    {"packed32.tga", FIF_TARGA, FIT_BITMAP, 32, TARGA_SAVE_RLE},
    {"packed8.tga", FIF_TARGA, FIT_BITMAP, 8, TARGA_SAVE_RLE},
    {"rgb.tif", FIF_TIFF, FIT_BITMAP, 24, 0},
    {"deep.tif", FIF_TIFF, FIT_RGB16, 48, 0},
    {"float.tif", FIF_TIFF, FIT_FLOAT, 32, 0},
    {"packbits.tif", FIF_TIFF, FIT_BITMAP, 8, TIFF_PACKBITS},
    {"half.exr", FIF_EXR, FIT_RGBF, 96, EXR_DEFAULT},
    {"float.exr", FIF_EXR, FIT_RGBF, 96, EXR_FLOAT | EXR_NONE},
    {"grey.exr", FIF_EXR, FIT_FLOAT, 32, EXR_FLOAT | EXR_ZIP},
    {"picture.webp", FIF_WEBP, FIT_BITMAP, 24, 0},
    {"plain.bmp", FIF_BMP, FIT_BITMAP, 24, 0},
    {"palette.bmp", FIF_BMP, FIT_BITMAP, 8, 0},
    {"picture.gif", FIF_GIF, FIT_BITMAP, 8, 0},
    {"icon.ico", FIF_ICO, FIT_BITMAP, 32, 0},
    {"picture.j2k", FIF_J2K, FIT_BITMAP, 24, 0},
    {"picture.jp2", FIF_JP2, FIT_BITMAP, 24, 0},
    {"text.ppm", FIF_PPM, FIT_BITMAP, 24, PNM_SAVE_ASCII},
    {"binary.ppm", FIF_PPMRAW, FIT_BITMAP, 24, 0},
    {"binary.pbm", FIF_PBMRAW, FIT_BITMAP, 1, 0},
    {"float.pfm", FIF_PFM, FIT_RGBF, 96, 0},
    {"radiance.hdr", FIF_HDR, FIT_RGBF, 96, 0},
};

const Fixture& fixtureNamed(const char* name)
{
    for (const Fixture& fixture : s_fixtures) {
        if (std::strcmp(fixture.name, name) == 0)
            return fixture;
    }
    throw std::logic_error(name);
}

class DamagedFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        manager.registerFactory(SurfaceCodecFactorySPtr(new Tev::Image::Plugins::FreeimageSurfaceCodecFactory));
    }

    // Writes `bytes` into the folder under `name` and reads the file; the
    // warnings of the read go to `said`.
    SurfaceSPtr loadWritten(const QString& name, const QByteArray& bytes, QString& said)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            ADD_FAILURE() << "cannot write " << path.toStdString();
            return {};
        }
        file.write(bytes);
        file.close();
        Tev::Test::WarningCapture::messages().clear();
        Tev::Test::WarningCapture capture;
        SurfaceSPtr surface = manager.load(path);
        said = Tev::Test::WarningCapture::messages().join('\n');
        return surface;
    }

    // The read of such a file fails, with `warning` among the warnings.
    void expectRefused(const QString& name, const QByteArray& bytes, const char* warning)
    {
        QString said;
        EXPECT_FALSE(loadWritten(name, bytes, said));
        EXPECT_TRUE(said.contains(QString::fromLatin1(warning))) << said.toStdString();
    }

    Tev::Test::FreeImageSession session;
    QTemporaryDir folder;
    SurfaceCodecManager manager;
};

} // namespace

TEST_F(DamagedFiles, EveryFormatGivesWholeImagesOrCleanFailuresTheSameEachTime)
{
    uint32_t seed = 20261218;
    for (const Fixture& fixture : s_fixtures) {
        SCOPED_TRACE(fixture.name);
        const QString path = folder.filePath(QString::fromLatin1(fixture.name));
        ASSERT_TRUE(writeValid(path, fixture));
        // The undamaged file reads, so refusals below come from the damage.
        ASSERT_TRUE(manager.load(path));
        const QByteArray original = Tev::Test::fileBytes(path);
        ASSERT_GT(original.size(), 16);
        const QString suffix = QString::fromLatin1(fixture.name).section(QLatin1Char('.'), -1);
        const Tev::Test::CorpusCounts counts = Tev::Test::readDamagedCopies(
            manager, original, folder.filePath(QStringLiteral("variant")), suffix, 80, seed++);
        EXPECT_EQ(counts.decoded + counts.refused, 80);
        EXPECT_GT(counts.refused, 0); // an empty file at least is refused
    }
}

// A file cut inside its pixel data used to come back as a picture whose
// missing part was whatever the heap held.
TEST_F(DamagedFiles, TruncatedPixelDataIsAnError)
{
    for (const char* name : {"packed.tga", "packed32.tga", "raw.tga", "float.exr", "plain.bmp", "rgb.tif", "rgba.png"}) {
        const Fixture& fixture = fixtureNamed(name);
        SCOPED_TRACE(fixture.name);
        const QString path = folder.filePath(QString::fromLatin1(fixture.name));
        ASSERT_TRUE(writeValid(path, fixture));
        QByteArray bytes = Tev::Test::fileBytes(path);
        // Keep the header and the first rows, lose the last quarter.
        bytes.truncate(bytes.size() * 3 / 4);
        const QString cut = folder.filePath(QStringLiteral("cut.") + QString::fromLatin1(fixture.name));
        QFile file(cut);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        EXPECT_FALSE(manager.load(cut));
    }
}

// The GIF decoder's reads past the end of the file leave its buffers as they
// were, and a file cut inside its blocks made it take a stale block size for
// the next one and read on for ever (found by fuzzing, from a GIF ImageMagick
// wrote). Cut anywhere after its header, or without its trailer, the file is
// refused for what it is; whole, it reads.
TEST_F(DamagedFiles, AGifCutInsideItsBlocksIsRefusedNotReadForEver)
{
    const QString path = folder.filePath(QStringLiteral("picture.gif"));
    ASSERT_TRUE(writeValid(path, fixtureNamed("picture.gif")));
    const QByteArray whole = Tev::Test::fileBytes(path);
    ASSERT_EQ(whole.back(), '\x3B');
    QString said;
    ASSERT_TRUE(loadWritten(QStringLiteral("whole.gif"), whole, said)) << said.toStdString();
    for (const int kept : {14, 40, 800, whole.size() / 2, whole.size() - 3, whole.size() - 1}) {
        SCOPED_TRACE(kept);
        expectRefused(QStringLiteral("cut.gif"), whole.left(kept), "Freeimage Error>> the file ends before its image does. (format: GIF)");
    }
}

// The JPEG decoder reads in blocks and finishes a cut file with made-up
// data, so a file a few bytes short used to read as a whole picture.
TEST_F(DamagedFiles, AJpegCutBeforeItsEndMarkerIsAnError)
{
    // Two written here and a real photograph.
    for (const char* name : {"plain.jpg", "progressive.jpg", "rocket.jpg"}) {
        SCOPED_TRACE(name);
        QString path = QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/rocket.jpg");
        if (std::strcmp(name, "rocket.jpg") != 0) {
            const Fixture& fixture = fixtureNamed(name);
            path = folder.filePath(QString::fromLatin1(fixture.name));
            ASSERT_TRUE(writeValid(path, fixture));
        }
        ASSERT_TRUE(manager.load(path));
        const QByteArray whole = Tev::Test::fileBytes(path);
        for (const int missing : {1, 3, int(whole.size()) / 2}) {
            SCOPED_TRACE(missing);
            const QString cut = folder.filePath(QStringLiteral("cut.jpg"));
            QFile file(cut);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(whole.left(whole.size() - missing));
            file.close();
            EXPECT_FALSE(manager.load(cut));
        }
    }
}

// The decoders refused a cut file in their own words ("Failed to decode
// image!" and a line feed, which the window showed as a line of its own,
// "RGBE read error", "data is invalid"): a cut file is refused for what it
// is, whole it reads.
TEST_F(DamagedFiles, AFileCutWhereItsDecoderGivesUpIsRefusedForIt)
{
    for (const char* name : {"picture.j2k", "picture.jp2", "radiance.hdr", "rgb.tif", "deep.tif"}) {
        SCOPED_TRACE(name);
        const QString path = folder.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(writeValid(path, fixtureNamed(name)));
        const QByteArray whole = Tev::Test::fileBytes(path);
        QString said;
        ASSERT_TRUE(loadWritten(QString::fromLatin1(name), whole, said)) << said.toStdString();
        for (const int kept : {int(whole.size()) / 2, int(whole.size()) * 3 / 4}) {
            SCOPED_TRACE(kept);
            const QString cut = folder.filePath(QStringLiteral("cut.") + QString::fromLatin1(name).section('.', -1));
            QFile file(cut);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(whole.left(kept));
            file.close();
            QString error;
            EXPECT_FALSE(manager.load(cut, &error));
            EXPECT_EQ(error.toStdString(), "the file ends before its image does");
        }
    }
}

// TIFF files of tiffcp and ImageMagick keep their directory after the pixels:
// cut, the directory is gone and the decoder gives up opening the file. The
// import's check before decoding, which reads the header alone, refused them
// in its words ("Error while opening TIFF: data is invalid") where the load
// said the file was cut; both say so.
TEST_F(DamagedFiles, ATiffCutBeforeItsDirectoryIsRefusedForItBeforeDecodingToo)
{
    for (const char* name : {"sound_lzw_rgb.tif", "sound_deflate_grey.tif", "sound_jpeg_rgb.tif"}) {
        SCOPED_TRACE(name);
        const QByteArray whole =
            Tev::Test::fileBytes(QStringLiteral(TEV_TEST_DATA_DIR "/image/damaged_strips/") + QLatin1String(name));
        ASSERT_TRUE(whole.startsWith("II"));
        // The first directory's offset, of the header's last four bytes.
        const int directory = int(qFromLittleEndian<quint32>(whole.constData() + 4));
        ASSERT_GT(directory, 8);
        for (const int kept : {directory / 2, directory}) {
            SCOPED_TRACE(kept);
            const QString cut = Tev::Test::written(folder, "cut.tif", whole.left(kept));
            EXPECT_EQ(manager.readRefusal(cut).toStdString(), "the file ends before its image does");
            QString error;
            EXPECT_FALSE(manager.load(cut, &error));
            EXPECT_EQ(error.toStdString(), "the file ends before its image does");
        }
        EXPECT_EQ(manager.readRefusal(Tev::Test::written(folder, "whole.tif", whole)).toStdString(), "");
    }
}

// FreeImage's TIFF loader fills a strip libtiff cannot decode with black and
// gives the picture, saying only "Warning: parsing error" to its message
// handler: a damaged photograph became a layer with a black band and no word.
// A strip libtiff refuses is refused (and the sound file read just after it
// reads); one it reads with a warning reads, as every reader of it does.
TEST_F(DamagedFiles, AStripLibtiffCannotDecodeIsRefusedAsDamage)
{
    const struct {
        const char* name;
        const char* sound;
        bool refused;
    } cases[] = {
        {"lzw_rgb_flipped.tif", "sound_lzw_rgb.tif", true},
        {"lzw_rgb_cut_short.tif", "sound_lzw_rgb.tif", true},
        {"lzw_palette_flipped.tif", "sound_lzw_palette.tif", true},
        {"deflate_grey_flipped.tif", "sound_deflate_grey.tif", true},
        {"deflate_grey_cut_short.tif", "sound_deflate_grey.tif", true},
        {"deflate_rgb16_flipped.tif", "sound_deflate_rgb16.tif", true},
        {"deflate_float_flipped.tif", "sound_deflate_float.tif", true},
        // libjpeg's "Corrupt JPEG data" and PackBits' "Discarding bytes".
        {"jpeg_rgb_flipped.tif", "sound_jpeg_rgb.tif", false},
        {"packbits_rgb_flipped.tif", "sound_packbits_rgb.tif", false},
    };
    const QString fixtures = QStringLiteral(TEV_TEST_DATA_DIR "/image/damaged_strips/");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const SurfaceSPtr damaged = manager.load(fixtures + QString::fromLatin1(c.name), &error);
        if (c.refused) {
            EXPECT_FALSE(damaged);
            EXPECT_EQ(error.toStdString(), "the file is damaged: part of its pixel data does not decode");
        } else {
            ASSERT_TRUE(damaged) << error.toStdString();
            EXPECT_EQ(damaged->width(), 64u);
        }
        const SurfaceSPtr sound = manager.load(fixtures + QString::fromLatin1(c.sound), &error);
        ASSERT_TRUE(sound) << c.sound << ": " << error.toStdString();
        EXPECT_EQ(sound->height(), 64u);
    }
}

// A ZIP chunk whose stream is valid but inflates to fewer bytes than its
// lines hold used to give a picture finished from the decoder's stale buffer.
TEST_F(DamagedFiles, ZipExrChunkThatInflatesShortIsAnError)
{
    // A flat grey picture, so that its one chunk of sixteen lines compresses.
    const QString path = folder.filePath(QStringLiteral("flat.exr"));
    ASSERT_TRUE(writeFixture(path, FIF_EXR, FIT_FLOAT, 24, 16, 32, [](uint8_t* p, int x, int) {
        const float v = x < 12 ? 0.25f : 0.75f;
        std::memcpy(p, &v, 4);
    }, EXR_FLOAT | EXR_ZIP));
    ASSERT_TRUE(manager.load(path));
    const QByteArray original = Tev::Test::fileBytes(path);
    const auto word64 = [&](int at) {
        uint64_t value = 0;
        std::memcpy(&value, original.constData() + at, 8);
        return value;
    };
    // The offset table entry of the one chunk points just past itself.
    int table = -1;
    for (int at = 8; at + 16 <= original.size() && table < 0; ++at)
        if (word64(at) == uint64_t(at) + 8)
            table = at;
    ASSERT_GT(table, 0);
    const int chunk = table + 8;
    int32_t firstLine = -1, dataSize = 0;
    std::memcpy(&firstLine, original.constData() + chunk, 4);
    std::memcpy(&dataSize, original.constData() + chunk + 4, 4);
    ASSERT_EQ(firstLine, 0);
    ASSERT_EQ(chunk + 8 + dataSize, original.size());
    // qUncompress wants a big-endian size hint in front of the stream.
    QByteArray packed;
    packed.append(char(0)).append(char(0)).append(char(0x06)).append(char(0));
    const QByteArray raw = qUncompress(packed.append(original.mid(chunk + 8, dataSize)));
    const int expected = raw.size();
    ASSERT_TRUE(expected == 24 * 16 * 2 || expected == 24 * 16 * 4) << expected; // halves or floats
    ASSERT_LT(dataSize, expected);

    for (int kept : {expected / 2, expected - 4, 0}) {
        SCOPED_TRACE(kept);
        const QByteArray stream = qCompress(raw.left(kept)).mid(4); // the zlib stream alone
        QByteArray damaged = original.left(chunk + 4);
        const int32_t size = int32_t(stream.size());
        damaged.append(reinterpret_cast<const char*>(&size), 4);
        damaged.append(stream);
        const QString cut = folder.filePath(QStringLiteral("short.exr"));
        QFile file(cut);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
        file.close();
        EXPECT_FALSE(manager.load(cut));
    }
}

// An attribute of a name and type the decoder does not know is read as opaque
// bytes of the size the file states: a size of gigabytes must fail the read
// without the allocation escaping as an exception and without the memory of
// the missing bytes being touched.
TEST_F(DamagedFiles, HugeExrAttributeIsACleanFailure)
{
    const QString path = folder.filePath(QStringLiteral("float.exr"));
    ASSERT_TRUE(writeValid(path, fixtureNamed("float.exr")));
    const QByteArray original = Tev::Test::fileBytes(path);
    const auto peakKilobytes = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    };
    const long peakBefore = peakKilobytes();
    const QByteArray attribute("screenWindowWidth\0float\0", 24);
    const int at = original.indexOf(attribute);
    ASSERT_GT(at, 0);
    for (const uint32_t size : {0x7FFFFFF0u, 0x60000000u, 0xFFFFFFF0u, 0x10000000u}) {
        QByteArray bytes = original;
        bytes.replace(at, attribute.size(), QByteArray("screenWindowWidtX\0fl0at\0", 24));
        for (int i = 0; i < 4; ++i)
            bytes[at + attribute.size() + i] = char(size >> (8 * i));
        const QString huge = folder.filePath(QStringLiteral("huge.exr"));
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        EXPECT_FALSE(manager.load(huge)) << std::hex << size;
    }
    EXPECT_LT(peakKilobytes() - peakBefore, 256 * 1024) << "a 1 KB file made the process commit its stated size";
}

namespace {

void appendBigEndian(QByteArray& bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char(value >> shift));
}

void appendChunk(QByteArray& file, const char* type, const QByteArray& data)
{
    QByteArray chunk(type, 4);
    chunk += data;
    appendBigEndian(file, uint32_t(data.size()));
    file += chunk;
    appendBigEndian(file, uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(chunk.constData()), uInt(chunk.size()))));
}

// A PNG file of 8-bit samples (`colourType` as PNG numbers it, `channels`
// samples a pixel) whose rows `row` fills, deflated at `level` into IDAT
// chunks as they come, so that no whole image is ever held.
bool writePng(const QString& path, uint32_t width, uint32_t height, int bitDepth, int colourType, int channels,
              int level, const std::function<void(uint8_t*, uint32_t)>& row, int strategy = Z_DEFAULT_STRATEGY)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray head("\x89PNG\r\n\x1A\n", 8);
    QByteArray header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    header += char(bitDepth);
    header += char(colourType);
    header += QByteArray(3, '\0');
    appendChunk(head, "IHDR", header);
    file.write(head);
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, 15, 8, strategy) != Z_OK)
        return false;
    std::vector<uint8_t> raw(1 + (size_t(width) * channels * bitDepth + 7) / 8);
    std::vector<uint8_t> out(1 << 20);
    bool written = true;
    for (uint32_t y = 0; y <= height && written; ++y) {
        const bool last = y == height;
        if (!last) {
            raw[0] = 0;
            row(raw.data() + 1, y);
        }
        stream.next_in = last ? nullptr : raw.data();
        stream.avail_in = last ? 0 : uInt(raw.size());
        int result = Z_OK;
        do {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            result = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            const size_t produced = out.size() - stream.avail_out;
            if (produced) {
                QByteArray idat;
                appendChunk(idat, "IDAT", QByteArray(reinterpret_cast<const char*>(out.data()), int(produced)));
                written = file.write(idat) == idat.size();
            }
        } while (written && (stream.avail_out == 0 || (last && result != Z_STREAM_END)));
    }
    deflateEnd(&stream);
    QByteArray end;
    appendChunk(end, "IEND", QByteArray());
    return written && file.write(end) == end.size();
}

// Writes a width and height into a little-endian TIFF's first directory, in
// place of those it holds (SHORT or LONG values in the entries).
bool declareTiffSize(QByteArray& bytes, uint32_t width, uint32_t height)
{
    auto number = [&bytes](int at, int size) {
        uint32_t value = 0;
        for (int k = size - 1; k >= 0; --k)
            value = value << 8 | uint8_t(bytes[at + k]);
        return value;
    };
    if (!bytes.startsWith("II*"))
        return false;
    const int directory = int(number(4, 4));
    const int count = int(number(directory, 2));
    int replaced = 0;
    for (int entry = directory + 2; entry < directory + 2 + 12 * count; entry += 12) {
        const uint32_t tag = number(entry, 2);
        if (tag != 256 && tag != 257)
            continue;
        const uint32_t value = tag == 256 ? width : height;
        const int size = number(entry + 2, 2) == 3 ? 2 : 4;
        for (int k = 0; k < size; ++k)
            bytes[entry + 8 + k] = char(value >> (8 * k) & 0xff);
        ++replaced;
    }
    return replaced == 2;
}

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool warned(const char* text)
{
    return Tev::Test::WarningCapture::messages().filter(QString::fromLatin1(text)).size() > 0;
}

} // namespace

// Files whose few bytes declare far more pixels than they can hold (the
// PNG's deflate, the JPEG's coded blocks, the raw TGA's pixels, the TIFF's
// strips through their compression) are refused
// from their header, before a decoder allocates for the declared image, and
// so are those of a side longer than the program renders, whatever their
// bytes; and one whose decoded size is past the machine's memory budget
// although its bytes could hold it.
TEST_F(DamagedFiles, DeclaredSizesTheFileCannotBackAreRefusedBeforeDecoding)
{
    const char* const tooFew = "Freeimage Error>> the image declares more pixels than its ";
    const char* const tooLong = "pixels: the program renders images of at most 16384 pixels a side, refused before "
                                "decoding";
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* warning;
    };
    std::vector<Case> cases;
    {
        // 32,000 x 32,000 RGB pixels in 68 bytes.
        const QString path = folder.filePath(QStringLiteral("tiny.png"));
        ASSERT_TRUE(writePng(path, 32000, 1, 8, 2, 3, 9, [](uint8_t* p, uint32_t) { std::memset(p, 0, 96000); }));
        QByteArray bytes = Tev::Test::fileBytes(path);
        QByteArray header;
        appendBigEndian(header, 32000);
        appendBigEndian(header, 32000);
        header += QByteArray("\x08\x02\0\0\0", 5);
        QByteArray ihdr;
        appendChunk(ihdr, "IHDR", header);
        bytes.replace(8, ihdr.size(), ihdr);
        cases.push_back({"tiny.png", bytes, tooFew});
    }
    for (const char* name : {"plain.jpg", "progressive.jpg", "raw.tga", "rgb.tif", "packbits.tif"}) {
        const Fixture* fixture = nullptr;
        for (const Fixture& f : s_fixtures)
            if (std::strcmp(f.name, name) == 0)
                fixture = &f;
        ASSERT_NE(fixture, nullptr);
        const QString path = folder.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(writeValid(path, *fixture));
        QByteArray bytes = Tev::Test::fileBytes(path);
        if (fixture->format == FIF_JPEG) {
            // 30,000 x 30,000 in the frame header.
            int frame = bytes.indexOf(fixture->flags == JPEG_PROGRESSIVE ? "\xFF\xC2" : "\xFF\xC0");
            ASSERT_GT(frame, 0);
            bytes[frame + 5] = bytes[frame + 7] = char(30000 >> 8);
            bytes[frame + 6] = bytes[frame + 8] = char(30000 & 255);
            // The decoder skips bytes that come before a marker (found by
            // fuzzing: the walk of markers stopped there).
            if (fixture->flags == JPEG_PROGRESSIVE) {
                cases.push_back({"bytes_before_the_frame.jpg", QByteArray(bytes).insert(frame, "\x01\x02\x03\x04\x05"),
                                 tooFew});
                // FF 00 there is no marker either: the walk read a length
                // after it and jumped past the end of the file, and the
                // decoder then took 2.2 GB before it refused the file.
                cases.push_back({"stray_ff00_before_the_frame.jpg",
                                 QByteArray(bytes).insert(frame, QByteArray("\xFF\x00", 2)), tooFew});
            }
        } else if (fixture->format == FIF_TIFF) {
            // As long a side as the program renders.
            ASSERT_TRUE(declareTiffSize(bytes, 16384, 16384));
        } else {
            bytes[12] = bytes[14] = char(16384 & 255);
            bytes[13] = bytes[15] = char(16384 >> 8);
        }
        cases.push_back({name, bytes, tooFew});
    }
    // Found by fuzzing: a BMP of uncompressed rows 150,995,196 rows high
    // (stored top down); the TGA files of huge declared sizes found beside it
    // are refused by their header's layout (below).
    // And a scan-line EXR of 352 bytes whose data window asks its reader for
    // an offset table of 4 GB.
    cases.push_back({"line_table.exr", QByteArray::fromHex("762f3101020000006368616e6e656c730063686c69737400370000004200010000000000000001000000010000004700"
                            "0100000000000000010000000100000052000100000000000000010000000100000000636f6d7072657373696f6e0063"
                            "6f6d7072657373696f6e0001000000046461746157696e646f7700626f78326900100000000000000000000000050000"
                            "000310342034202d6420666c6f6174202d2d636f6d7072657373696f6e207a6970202d6f206772616469656e745f666c"
                            "6f66742e6578726361704461746500737472696e67001300000000000000000000000073637265656e57696e646f7757"
                            "6964746800666c6f617400040000000000803f001e03000000000000e55d0000000008e415e21efe0af90cfd1077873f"
                            "751f958a42edffd96748c0b783bdc6d7cf751fffd96d96443bb34ceee1c7df053a1494cbbf7dc42f9ffff88800bd35d3"
                            "44a2e51a31575fb6fe1eb6484bb1fa05"), tooLong});
    // And one whose data window says its value has no bytes: the reader
    // takes it from after the size field all the same.
    cases.push_back({"empty_window.exr", QByteArray::fromHex("762f3101020000006368616e6e656c730063686c69737400490000004100010000000000000001000000010000004200"
                            "010000000000000001000000010000004700010000000000000001000000010000005200010000000000000001000000"
                            "0100000000636f6d7072657373696f6e00636f6d7072657373696f6e0001000000046461746157696e646f7700626f78"
                            "326900000000000000000000000000000000000023232323232300000000000000000000000000000000000000000000"
                            "000000000000000000000000103310341035d830d831d832d833d834d835983098319832982c98349835583058315832"
                            "583358345835183018311832183318341835"), tooLong});
    // And a TIFF of 166 bytes whose only strip starts 4 GB past its end,
    // declaring 6 x 100,663,301 pixels (2.4 GB once decoded).
    cases.push_back({"strips_past_the_end.tif",
        QByteArray::fromHex("49492a00080000000b0000010400010000000600000001010400010000000500000601000201030004000000920000"
                            "000301030001000000010000000300010000000200000011010400010000009a0000ffff01030001000000040000"
                            "0016010400010000003d663c9acd3e050000001701040001000000780000001c010300010000000100ffc2520103"
                            "000100000002000000140f3c00281e5a424d0078a0007896a01087"), tooLong});
    cases.push_back({"top_down.bmp",
        QByteArray::fromHex("424d860000000000000036000000280000000500000004fffff6010018000000000050000000c40e0000c40e"
                            "00000000000000000000") + QByteArray(80, '\x40'), tooLong});
    {
        // A scan-line EXR with PIZ chunks whose data window says 190,000 x
        // 992 pixels, with the offset table that needs: the reader made the
        // 2.2 GB image before it found the chunks missing, since only the
        // table and 8 bytes a chunk were counted. Here 16,000 pixels wide,
        // a side the program renders.
        const QString path = folder.filePath(QStringLiteral("piz.exr"));
        ASSERT_TRUE(writeFixture(path, FIF_EXR, FIT_RGBF, 4, 2, 96, [](uint8_t* p, int x, int y) {
            const float v[3] = {0.25f * x, 0.5f * y, 1.0f};
            std::memcpy(p, v, sizeof v);
        }, EXR_DEFAULT));
        QByteArray bytes = Tev::Test::fileBytes(path);
        const int window = bytes.indexOf(QByteArray("dataWindow\0box2i\0", 17));
        ASSERT_GT(window, 0);
        const int box = window + 17 + 4;
        for (const auto& [at, value] : {std::pair<int, uint32_t>{8, 15999}, {12, 991}})
            for (int k = 0; k < 4; ++k)
                bytes[box + at + k] = char(value >> (8 * k) & 0xff);
        bytes += QByteArray(31 * 8, '\0');
        ASSERT_LT(bytes.size(), 1024);
        cases.push_back({"piz_window.exr", bytes, tooFew});
        // Found by fuzzing: the same file whose compression attribute is
        // named otherwise. The reader then takes ZIP, its default, and made
        // the image; the count had taken no samples without a compression.
        QByteArray unnamed = bytes;
        const int compression = unnamed.indexOf(QByteArray("compression\0compression\0", 24));
        ASSERT_GT(compression, 0);
        unnamed.replace(compression, 11, "colpression");
        cases.push_back({"window_without_its_compression.exr", unnamed, tooFew});
    }
    // Sizes whose product does not fit 64 bits: a PNG of 2^29 x 2^29 RGBA
    // pixels of 16 bits and a BMP of 2^31 x 2^31 pixels of 32 bits (stored
    // top down) made a minimum of 0.
    {
        QByteArray png("\x89PNG\r\n\x1A\n", 8);
        QByteArray header;
        appendBigEndian(header, 1u << 29);
        appendBigEndian(header, 1u << 29);
        header += QByteArray("\x10\x06\0\0\0", 5);
        appendChunk(png, "IHDR", header);
        appendChunk(png, "IDAT", QByteArray::fromHex("789c030000000001"));
        appendChunk(png, "IEND", QByteArray());
        cases.push_back({"wrapping.png", png, tooFew});
    }
    // Found by fuzzing: a 40-byte icon whose first image's bitmap header (the
    // directory's own bytes) declares 1 x 545,259,520 pixels, for which the
    // decoder made a bitmap of 2 GB.
    cases.push_back({"tall.ico", QByteArray::fromHex("0000010001000000010000410100010000000000000000005b0000000b00ff00ff00000001ffffff"),
                     tooFew});
    cases.push_back({"wrapping.bmp",
        QByteArray::fromHex("424d860000000000000036000000280000000000008000000080010020000000000050000000c40e0000c40e"
                            "00000000000000000000") + QByteArray(80, '\x40'), tooLong});
    // Found by fuzzing: 53 bytes of an OS/2 1.x header declaring 16,000 x
    // 16,000 pixels of 24 bits, whose rows the decoder made (750 MB) before
    // it found them missing.
    cases.push_back({"os2.bmp",
        QByteArray::fromBase64("Qk0a+wAAFgISABoAAAAMAAAAgD6APgEAGABSZmJXZ2gtMC8sKy8zPm2VcYx4SEpraWphbGo="), tooFew});
    // Found by fuzzing: a one-pixel PNG whose text chunk after the image
    // data declares 1,412,444,965 bytes, which libpng allocated on the load.
    {
        const QString path = folder.filePath(QStringLiteral("one.png"));
        ASSERT_TRUE(writePng(path, 1, 1, 8, 2, 3, 9, [](uint8_t* p, uint32_t) { std::memset(p, 0, 3); }));
        QByteArray bytes = Tev::Test::fileBytes(path);
        const int end = bytes.indexOf("IEND") - 4;
        ASSERT_GT(end, 8);
        QByteArray text;
        appendBigEndian(text, 1412444965u);
        bytes.insert(end, text + "tEXtdate:modify" + QByteArray(20, '2'));
        cases.push_back({"text_past_the_end.png", bytes,
                         "Freeimage Error>> a chunk of the file declares more bytes than the file holds, refused "
                         "before decoding. (format: PNG)"});
    }
    const long peakBefore = peakKilobytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectRefused(QStringLiteral("declared_") + QString::fromLatin1(c.name), c.bytes, c.warning);
    }
    EXPECT_LT(peakKilobytes() - peakBefore, 256 * 1024) << "a small file made the process commit its declared size";

    // 65,536 x 65,536 grey pixels of one bit, in the few megabytes of deflate
    // (fixed codes: far from the densest) that truly hold them: 16 GiB once
    // decoded to 32 bits a pixel, past the machine's memory budget, and first
    // of all of sides longer than the program renders. (Within such sides an
    // image passes the budget only on a machine of less than 8 GiB.)
    const QString budget = folder.filePath(QStringLiteral("budget.png"));
    ASSERT_TRUE(writePng(budget, 65536, 65536, 1, 0, 1, 1, [](uint8_t* p, uint32_t) { std::memset(p, 0, 8192); },
                         Z_FIXED));
    Tev::Test::WarningCapture::messages().clear();
    Tev::Test::WarningCapture capture;
    EXPECT_FALSE(manager.load(budget));
    EXPECT_TRUE(warned("Freeimage Error>> the image is 65536 x 65536 pixels: the program renders images of at most "
                       "16384 pixels a side, refused before decoding. (format: PNG)"))
        << Tev::Test::WarningCapture::messages().join('\n').toStdString();

    // A Radiance header of 2^30 x 2^30 pixels, 2^64 bytes once decoded: the
    // product wrapped to 0 and passed the budget.
    Tev::Test::WarningCapture::messages().clear();
    QString said;
    EXPECT_FALSE(loadWritten(QStringLiteral("huge.hdr"),
                             "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1073741824 +X 1073741824\n", said));
    EXPECT_TRUE(said.contains(QLatin1String("Freeimage Error>> the image is 1073741824 x 1073741824 pixels: ")))
        << said.toStdString();
}

// EXR header attributes whose declared value is larger than the rest of the
// file (the reader allocates the declared size before it reads): a string of
// 1 GiB and a preview of 30,000 x 30,000 pixels in files of a few hundred
// bytes, and the fuzzer's: a string whose declared size differs from the
// bytes the reader takes for a fixed-size value, which puts an attribute of
// 1.8 GB where a walk by declared sizes alone sees none.
TEST_F(DamagedFiles, ExrAttributesLargerThanTheFileAreRefusedBeforeDecoding)
{
    const Fixture* fixture = nullptr;
    for (const Fixture& f : s_fixtures)
        if (std::strcmp(f.name, "half.exr") == 0)
            fixture = &f;
    ASSERT_NE(fixture, nullptr);
    const QString validPath = folder.filePath(QStringLiteral("valid.exr"));
    ASSERT_TRUE(writeValid(validPath, *fixture));
    const QByteArray valid = Tev::Test::fileBytes(validPath);
    ASSERT_TRUE(bool(manager.load(validPath)));
    // An attribute put first in the header, before those the file holds.
    const auto withAttribute = [&valid](const QByteArray& nameAndType, uint32_t size, const QByteArray& value) {
        QByteArray bytes = valid.left(8) + nameAndType;
        for (int k = 0; k < 4; ++k)
            bytes.append(char(size >> (8 * k) & 0xff));
        return bytes + value + valid.mid(8);
    };
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"string", withAttribute(QByteArray("comments\0string\0", 16), 1u << 30, "x")},
        {"preview", withAttribute(QByteArray("preview\0preview\0", 16), 16, QByteArray::fromHex("3075000030750000"))},
        {"fuzzed", Tev::Test::fileBytes(QStringLiteral(TEV_TEST_DATA_DIR "/../../fuzz/regressions/imagecodecs/"
                                                       "exr_attribute_larger_than_file"))},
    };
    const long peakBefore = peakKilobytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty());
        expectRefused(QStringLiteral("attribute_%1.exr").arg(QLatin1String(c.name)), c.bytes,
                      "Freeimage Error>> the EXR header states sizes beyond the end of the file. (format: EXR)");
    }
    EXPECT_LT(peakKilobytes() - peakBefore, 256 * 1024) << "a small file made the process commit its declared size";
}

namespace {

// An uncompressed little-endian TIFF of 8 x 2 pixels in one strip: one-bit
// samples, `samples` to a pixel, grey with black at zero.
QByteArray greyOneBitTiff(uint16_t samples)
{
    QByteArray bytes("II\x2a\0", 4);
    auto append = [&bytes](uint32_t value, int size) {
        for (int k = 0; k < size; ++k)
            bytes.append(char(value >> (8 * k) & 0xff));
    };
    const uint32_t rowBytes = (8u * samples + 7) / 8;
    const uint32_t pixels = 8;
    append(pixels + 2 * rowBytes, 4); // the directory, after the pixels
    bytes.append(QByteArray(int(2 * rowBytes), '\x55'));
    const std::vector<std::array<uint32_t, 3>> entries = {
        {256, 3, 8}, {257, 3, 2}, {258, 3, 1}, {259, 3, 1}, {262, 3, 1},
        {273, 4, pixels}, {277, 3, samples}, {278, 3, 2}, {279, 4, 2 * rowBytes}};
    append(uint32_t(entries.size()), 2);
    for (const auto& [tag, type, value] : entries) {
        append(tag, 2);
        append(type, 2);
        append(1, 4);
        append(value, 4);
    }
    append(0, 4);
    return bytes;
}

} // namespace

// Found by fuzzing: a grey TIFF of one-bit samples, several to a pixel,
// stopped the whole program in the decoder's assertion on the pixel size.
// Such a file is refused before decoding, and one sample to a pixel still reads.
TEST_F(DamagedFiles, TiffsWhoseLayoutTheDecoderCannotTakeAreRefusedBeforeDecoding)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        bool reads;
    };
    const std::vector<Case> cases = {
        {"one_sample.tif", greyOneBitTiff(1), true},
        {"two_samples.tif", greyOneBitTiff(2), false},
        {"eight_samples.tif", greyOneBitTiff(8), false},
        {"thirty_two_samples.tif", greyOneBitTiff(32), false},
        {"fuzzed.tif",
         QByteArray::fromHex("49492a004a00000080002040066b31983d829307c9a4ca647d05660fa063f88421990a8643a2112810fe18198a45e169"
                             "d87c1a34008f2664033964a6352689c7c7f2c19c84983f8080001200fe00040001000000000000000001030001000000"
                             "06000000010103000100000004002f2a2058504d01000000200000000301030001000000050000000601030001000000"
                             "010000000a01030001000000010000001101040001000000080000001201030001000000010000001501030001000000"
                             "200000001601030001000000550100001701040001000000410000001a010500010000ffdd00280100001b0189504e47"
                             "0d0a1a0a0000f9f2b6b7bbadffff000600050001000000300100001c01000049454e033044ae01004260000001000000"
                             "2865656e57696e646f7757010000004800000001000000"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString said;
        const SurfaceSPtr surface = loadWritten(QString::fromLatin1(c.name), c.bytes, said);
        EXPECT_EQ(bool(surface), c.reads);
        EXPECT_EQ(said.contains(QLatin1String("a layout the TIFF decoder cannot take, refused before decoding. "
                                              "(format: TIFF)")),
                  !c.reads)
            << said.toStdString();
        if (c.reads) {
            EXPECT_EQ(surface->width(), 8u);
            EXPECT_EQ(surface->height(), 2u);
        }
    }
}

namespace {

// A TGA file of 2 x 2 pixels: its 18-byte header, a colour map of
// `mapEntries` entries of `mapDepth` bits when `mapType` is 1, and raw
// pixels of `depth` bits (run-length types get one raw packet per row).
QByteArray smallTga(unsigned mapType, unsigned type, unsigned mapEntries, unsigned mapDepth, unsigned depth,
                    unsigned width = 2, unsigned height = 2)
{
    QByteArray bytes(18, '\0');
    bytes[1] = char(mapType);
    bytes[2] = char(type);
    bytes[5] = char(mapEntries & 0xff);
    bytes[6] = char(mapEntries >> 8);
    bytes[7] = char(mapDepth);
    bytes[12] = char(width & 0xff);
    bytes[13] = char(width >> 8);
    bytes[14] = char(height & 0xff);
    bytes[15] = char(height >> 8);
    bytes[16] = char(depth);
    if (mapType == 1)
        bytes.append(QByteArray(int(mapEntries * ((mapDepth + 7) / 8)), '\x40'));
    const int pixelBytes = int(std::max(1u, (depth + 7) / 8));
    for (unsigned row = 0; row < height; ++row) {
        if (type >= 9)
            bytes.append(char(width - 1));
        bytes.append(QByteArray(int(width) * pixelBytes, '\x01'));
    }
    return bytes;
}

// An icon of one 2 x 2 image: its directory, then a bitmap header of `bits`
// bits a pixel in `planes` planes and the image's colour and mask rows.
QByteArray smallIco(unsigned bits, unsigned planes = 1)
{
    QByteArray bytes;
    const auto put = [&bytes](uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.append(char(value >> (8 * i) & 0xff));
    };
    const uint32_t rowBytes = (2 * bits + 31) / 32 * 4;
    const uint32_t palette = bits <= 8 ? 4u << bits : 0;
    const uint32_t imageBytes = 40 + palette + 2 * rowBytes + 2 * 4;
    put(0, 2), put(1, 2), put(1, 2);
    put(2, 1), put(2, 1), put(0, 1), put(0, 1), put(1, 2), put(bits, 2), put(imageBytes, 4), put(22, 4);
    put(40, 4), put(2, 4), put(4, 4), put(planes, 2), put(bits, 2);
    bytes.append(QByteArray(24, '\0'));
    bytes.append(QByteArray(int(palette + 2 * rowBytes), '\x7f'));
    bytes.append(QByteArray(8, '\0'));
    return bytes;
}

} // namespace

// FreeImage knows formats nobody brings to make materials from, through
// loaders never meant for outside files: an 886-byte PICT file whose first
// row is longer than the loader's buffer corrupted the heap (whatever its
// name: the format is told from the content), one without its 512-byte
// header named .pct made the loader read on past its end for ever. Such files
// are refused before any decoder sees them, with the format named; the files
// of the formats the program reads are those of the other tests here.
TEST_F(DamagedFiles, FormatsTheProgramDoesNotReadAreRefusedBeforeDecoding)
{
    const QByteArray longRow =
        Tev::Test::fileBytes(QStringLiteral(TEV_TEST_DATA_DIR "/image/foreign/row_longer_than_its_buffer.pict"));
    const QByteArray headless =
        Tev::Test::fileBytes(QStringLiteral(TEV_TEST_DATA_DIR "/image/foreign/without_its_header.pct"));
    ASSERT_EQ(longRow.size(), 886);
    ASSERT_EQ(headless.size(), 176);
    const QString pixmap = folder.filePath(QStringLiteral("pixels.xpm"));
    ASSERT_TRUE(writeFixture(pixmap, FIF_XPM, FIT_BITMAP, 8, 4, 24, colour));
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* format;
    };
    const Case cases[] = {
        {"photo.png", longRow, "PICT"},
        {"photo.jpg", longRow, "PICT"},
        {"photo.pict", longRow, "PICT"},
        {"gradient.pct", headless, "PICT"},
        {"pixels.xpm", Tev::Test::fileBytes(pixmap), "XPM"},
        // Found by fuzzing from a file jxrlib's encoder wrote: the JPEG XR
        // library ends the process on an assertion for these 497 bytes.
        {"photo.jxr",
         Tev::Test::fileBytes(QStringLiteral(TEV_TEST_DATA_DIR "/image/foreign/assertion_in_its_properties.jxr")),
         "JPEG-XR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectRefused(QString::fromLatin1(c.name), c.bytes,
                      qPrintable(QStringLiteral("the file holds an image in the %1 format, which this program does "
                                                "not read, refused before decoding. (format: %1)")
                                     .arg(QLatin1String(c.format))));
    }
    // Nor are they offered: no extension of theirs among the readable ones,
    // where those of the formats read are.
    Tev::Image::Plugins::FreeimageSurfaceCodecFactory factory;
    QStringList readable;
    for (const FormatEntry& entry : factory.readableFormats())
        readable << entry.first;
    for (const char* extension : {"png", "jpg", "tif", "exr", "tga", "bmp", "webp", "hdr", "gif", "pfm", "jp2"})
        EXPECT_TRUE(readable.contains(QLatin1String(extension))) << extension;
    for (const char* extension : {"pct", "pict", "pic", "xpm", "koa", "pcx", "sgi", "psd", "dds", "jxr"})
        EXPECT_FALSE(readable.contains(QLatin1String(extension))) << extension;
    EXPECT_EQ(factory.capabilities(nullptr, "pct") & CanRead, 0);
    EXPECT_NE(factory.capabilities(nullptr, "tga") & CanRead, 0);
}

// Found by fuzzing: the TGA and icon decoders size their reads from the
// header's fields without checking them, and a depth the format does not
// have made them write past their buffers (a file named .tga whose bytes
// begin as an icon's is read as one); the TGA decoder writes a run-length
// packet whole, also past the image's last pixel. Such files are refused
// before decoding; every layout the formats have still reads.
TEST_F(DamagedFiles, HeadersOfLayoutsTheFormatDoesNotHaveAreRefusedBeforeDecoding)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* refusal; // the warning's end, or null when it reads
    };
    const char* const tga = "refused before decoding. (format: TARGA)";
    const char* const ico = "refused before decoding. (format: ICO)";
    const char* const over = "goes on past its last pixel, refused before decoding. (format: TARGA)";
    const std::vector<Case> cases = {
        {"mapped.tga", smallTga(1, 1, 4, 24, 8), nullptr},
        {"truecolour.tga", smallTga(0, 2, 0, 0, 24), nullptr},
        {"truecolour_alpha.tga", smallTga(0, 2, 0, 0, 32), nullptr},
        {"truecolour_with_a_map.tga", smallTga(1, 2, 2, 24, 24), nullptr},
        {"grey.tga", smallTga(0, 3, 0, 0, 8), nullptr},
        {"grey_rle.tga", smallTga(0, 11, 0, 0, 8), nullptr},
        {"truecolour_rle.tga", smallTga(0, 10, 0, 0, 24), nullptr},
        {"one_bit_pixels.tga", smallTga(0, 2, 0, 0, 1), tga},
        {"zero_bit_pixels.tga", smallTga(0, 10, 0, 0, 0), tga},
        {"twenty_bit_pixels.tga", smallTga(0, 2, 0, 0, 20), tga},
        // Its first four bytes are an icon's: it is read as one.
        {"mapped_without_a_map.tga", smallTga(0, 1, 1, 0, 8), ico},
        {"map_of_zero_bits.tga", smallTga(1, 1, 4, 0, 8), tga},
        {"map_type_twenty.tga", smallTga(20, 2, 0, 0, 24), tga},
        {"image_type_sixty_seven.tga", smallTga(0, 67, 0, 0, 8), tga},
        {"no_pixels.tga", smallTga(0, 11, 0, 0, 8, 2832, 0), tga},
        // Found by fuzzing before, as tens of bytes declaring 22,560 x 19,792
        // pixels of 32 bits: a colour map type the format lacks, an image
        // type it lacks, and type 0 (no image data) of 65,535 x 10,799.
        {"colour_map_type.tga",
         QByteArray::fromHex("00e8030000 0083fffffc00 51769b2f2a2000000300000000 00b5ffff000000ffffff2f2a205800"), tga},
        {"image_type.tga", QByteArray::fromHex("00012700f7ffffffffff2f2a2058504d202affff2e4d00000d"), tga},
        {"no_image_data.tga", QByteArray::fromHex("fffc0000b5fffb01000000ffffff2f2a20580001000000"), tga},
        // A run over both rows that ends on the last pixel reads; a run that
        // goes on past it (the fuzzer's second input: 35 pixels, a run of 68,
        // which the decoder wrote before the image's memory) is refused, and
        // so is one run for both rows in 4 bytes, fewer than a pixel's 3 a
        // row (the decoder took the last pixel's red from past its buffer).
        {"run_over_both_rows.tga", smallTga(0, 10, 0, 0, 24).left(18) + QByteArray::fromHex("0010203082102030"),
         nullptr},
        {"one_run_for_both_rows.tga", smallTga(0, 10, 0, 0, 24).left(18) + QByteArray::fromHex("83102030"),
         "runs across rows the TGA decoder misreads, refused before decoding. (format: TARGA)"},
        {"run_past_the_end.tga", QByteArray::fromHex("00000b0020000000000000000100230008230000c3c7c3c3c3c300"), over},
        {"icon_32.ico", smallIco(32), nullptr},
        {"icon_8.ico", smallIco(8), nullptr},
        {"icon_eleven_bits.ico", smallIco(11), ico},
        {"icon_two_planes.ico", smallIco(24, 2), ico},
        {"icon_cut.ico", smallIco(32).left(30), ico},
        // The fuzzer's input: an icon's first bytes, a directory of 6,912
        // images in 27 bytes and, at its start, a header of 11-bit pixels.
        {"fuzzed.tga", QByteArray::fromHex("00000100001b00000700000000000b0001000000000000004900ce"), ico},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString said;
        const SurfaceSPtr surface = loadWritten(QString::fromLatin1(c.name), c.bytes, said);
        EXPECT_EQ(bool(surface), c.refusal == nullptr) << said.toStdString();
        EXPECT_EQ(said.contains(QLatin1String("refused before decoding")), c.refusal != nullptr) << said.toStdString();
        if (c.refusal) {
            EXPECT_TRUE(said.contains(QLatin1String(c.refusal))) << said.toStdString();
        }
        if (surface) {
            EXPECT_EQ(surface->width(), 2u);
            EXPECT_EQ(surface->height(), 2u);
        }
    }
}

// The EXR reader makes a buffer of a whole tile for each tile it decodes,
// whatever part of it the image covers: a tiled file of 4 KB declaring tiles
// of 8 x 18,219,016 pixels over 32 x 24 made it allocate 2.3 GB (found by
// fuzzing from a file exrmaketiled wrote). Such tiles are refused; the file
// as the tool wrote it, and with tiles larger than its image but small,
// reads.
TEST_F(DamagedFiles, ExrTilesFarLargerThanTheImageAreRefusedBeforeDecoding)
{
    const QByteArray written =
        Tev::Test::fileBytes(QStringLiteral(TEV_TEST_DATA_DIR "/image/tiled/tiles_of_16_made_by_exrmaketiled.exr"));
    const QByteArray attribute("tiles\0tiledesc\0", 15);
    const int at = written.indexOf(attribute);
    ASSERT_GT(at, 0);
    const auto withTiles = [&](uint32_t width, uint32_t height) {
        QByteArray bytes = written;
        for (int i = 0; i < 4; ++i) {
            bytes[at + 15 + 4 + i] = char(width >> (8 * i));
            bytes[at + 15 + 8 + i] = char(height >> (8 * i));
        }
        return bytes;
    };
    QString said;
    const SurfaceSPtr whole = loadWritten(QStringLiteral("tiled.exr"), written, said);
    ASSERT_TRUE(whole) << said.toStdString();
    EXPECT_EQ(whole->width(), 32u);
    EXPECT_EQ(whole->height(), 24u);
    const long peakBefore = peakKilobytes();
    expectRefused(QStringLiteral("tall_tiles.exr"), withTiles(8, 18219016),
                  "Freeimage Error>> its tiles of 8 x 18219016 pixels are larger than its image of 32 x 24 pixels, "
                  "refused before decoding. (format: EXR)");
    expectRefused(QStringLiteral("wide_tiles.exr"), withTiles(1u << 30, 1u << 30),
                  "Freeimage Error>> its tiles of 1073741824 x 1073741824 pixels are larger than its image of 32 x 24 "
                  "pixels, refused before decoding. (format: EXR)");
    // Found by fuzzing: the tall tiles in a header whose data window is
    // named otherwise. The reader then takes its default window of 64 x 64
    // pixels; the check had looked for a window and let the file pass.
    QByteArray unnamed = withTiles(8, 18219016);
    const int window = unnamed.indexOf(QByteArray("dataWindow\0box2i\0", 17));
    ASSERT_GT(window, 0);
    unnamed.replace(window, 10, "dataWindou");
    expectRefused(QStringLiteral("tall_tiles_without_a_window.exr"), unnamed,
                  "Freeimage Error>> its tiles of 8 x 18219016 pixels are larger than its image of 64 x 64 pixels, "
                  "refused before decoding. (format: EXR)");
    EXPECT_LT(peakKilobytes() - peakBefore, 256 * 1024) << "a small file made the process commit its tiles";
    // A tiling step larger than the image, the tile buffer small: the file
    // is read as the reader reads it (refused by none of these checks).
    loadWritten(QStringLiteral("big_tiles.exr"), withTiles(64, 64), said);
    EXPECT_FALSE(said.contains(QLatin1String("are larger than its image"))) << said.toStdString();
}

// A 16k x 16k image that truly holds its pixels (noise, stored as it is)
// still reads whole.
TEST_F(DamagedFiles, ALargeImageThatHoldsItsPixelsReads)
{
    const QString path = folder.filePath(QStringLiteral("noise.png"));
    std::mt19937 random(1618);
    ASSERT_TRUE(writePng(path, 16384, 16384, 8, 0, 1, 0, [&](uint8_t* p, uint32_t) {
        for (int x = 0; x < 16384; x += 4) {
            const uint32_t value = random();
            std::memcpy(p + x, &value, 4);
        }
    }));
    const SurfaceSPtr surface = manager.load(path);
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->width(), 16384u);
    EXPECT_EQ(surface->height(), 16384u);
}

// Valid files whose layout stores fewer bytes than their pixels' samples:
// the counts that refuse files too short for their image count them right.
class RareLayouts : public DamagedFiles {};

// An uncompressed YCbCr TIFF of 256 x 192 pixels with 2 x 2 chroma
// subsampling, written to the TIFF 6.0 standard (section 21): six bytes for
// each block of four pixels (their four luma samples, then Cb and Cr), half
// of what full RGB samples take; libtiff's tiff2rgba reads it as a uniform
// (165, 107, 70). It was refused as declaring more pixels than its bytes hold.
TEST_F(RareLayouts, SubsampledYCbCrTiffReads)
{
    const uint32_t width = 256, height = 192;
    const uint32_t dataBytes = width * height / 4 * 6;
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    const uint32_t ifd = 8, entries = 13, bitsAt = ifd + 2 + entries * 12 + 4, referenceAt = bitsAt + 6,
                   dataAt = referenceAt + 48;
    const Entry table[entries] = {
        {256, 4, 1, width},     {257, 4, 1, height}, {258, 3, 3, bitsAt},       {259, 3, 1, 1},
        {262, 3, 1, 6},         {273, 4, 1, dataAt}, {277, 3, 1, 3},            {278, 4, 1, height},
        {279, 4, 1, dataBytes}, {284, 3, 1, 1},      {530, 3, 2, 2 | 2u << 16}, {531, 3, 1, 1},
        {532, 5, 6, referenceAt},
    };
    QByteArray tiff("II*\0", 4);
    const auto put = [&tiff](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            tiff += char(value >> (8 * i) & 0xFF);
    };
    put(ifd, 4);
    put(entries, 2);
    for (const Entry& e : table) {
        put(e.tag, 2);
        put(e.type, 2);
        put(e.count, 4);
        put(e.value, 4);
    }
    put(0, 4);
    put(8, 2), put(8, 2), put(8, 2);
    // Reference black and white: luma over 0..255, chroma centred on 128.
    for (const uint32_t value : {0u, 255u, 128u, 255u, 128u, 255u})
        put(value, 4), put(1, 4);
    ASSERT_EQ(uint32_t(tiff.size()), dataAt);
    // Y 120, Cb 100, Cr 160: (165, 107, 70) through the default coefficients.
    for (uint32_t block = 0; block < width * height / 4; ++block)
        tiff += QByteArray("\x78\x78\x78\x78\x64\xA0", 6);
    ASSERT_EQ(tiff.size(), 73952);

    QString said;
    const SurfaceSPtr surface = loadWritten(QStringLiteral("ycbcr.tif"), tiff, said);
    ASSERT_TRUE(surface) << said.toStdString();
    ASSERT_EQ(surface->width(), width);
    ASSERT_EQ(surface->height(), height);
    ASSERT_EQ(surface->pixelFormat(), uint32_t(PF_BGRA8));
    for (const uint32_t y : {0u, 95u, 191u})
        for (const uint32_t x : {0u, 131u, 255u}) {
            const uint8_t* p = surface->row(y) + 4 * x;
            EXPECT_NEAR(p[2], 165, 2) << x << ',' << y;
            EXPECT_NEAR(p[1], 107, 2) << x << ',' << y;
            EXPECT_NEAR(p[0], 70, 2) << x << ',' << y;
        }
}

// EXR files whose offset table has one entry the reader finds damaged
// (pointing before the chunks or past the end of the file): it rebuilds the
// table from the chunks, which follow one another, and reads the intact
// pixels, whichever the entry and the compression. They were refused with
// "the file ends before its image does" although the file is whole. Only a
// first entry that is not zero leaves it no chunk to start from (every pixel
// unwritten): that is refused, for that reason.
TEST_F(RareLayouts, ExrWithADamagedOffsetEntryReadsItsPixels)
{
    struct Case {
        int flags; // 40 lines: 40 chunks without compression, 3 of ZIP, 2 of PIZ
        int entry; // from the first; -1 the last
        QByteArray value;
        bool reads;
    };
    const QByteArray ones(8, '\xFF'), low("\xFF\xFF\xFF\xFF\0\0\0\0", 8), zero(8, '\0');
    const Case cases[] = {
        {EXR_NONE, 7, ones, true},        {EXR_NONE, -1, low, true}, {EXR_ZIP | EXR_FLOAT, 1, ones, true},
        {EXR_PIZ, -1, ones, true},        {EXR_NONE, 0, zero, true}, {EXR_PIZ, 0, zero, true},
        {EXR_NONE, 0, ones, false},       {EXR_PIZ, 0, low, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.flags) + " entry " + std::to_string(c.entry) + " " + c.value.toHex().toStdString());
        const QString path = folder.filePath(QStringLiteral("lines.exr"));
        ASSERT_TRUE(writeFixture(path, FIF_EXR, FIT_RGBF, 24, 40, 96, [](uint8_t* p, int x, int y) {
            const float v[3] = {0.04f * x, 0.03f * y, 0.5f + 0.01f * float(x ^ y)};
            std::memcpy(p, v, sizeof v);
        }, c.flags));
        const SurfaceSPtr intact = manager.load(path);
        ASSERT_TRUE(intact);
        QByteArray bytes = Tev::Test::fileBytes(path);
        // The table starts where its first entry, the first chunk's offset,
        // says the table of that many entries ends.
        const int chunks = c.flags == EXR_NONE ? 40 : c.flags == EXR_PIZ ? 2 : 3;
        int table = -1;
        for (int at = 8; at + 8 <= bytes.size() && table < 0; ++at) {
            uint64_t first = 0;
            std::memcpy(&first, bytes.constData() + at, 8);
            if (first == uint64_t(at) + 8u * unsigned(chunks))
                table = at;
        }
        ASSERT_GT(table, 0);
        const int entry = c.entry < 0 ? chunks - 1 : c.entry;
        bytes.replace(table + 8 * entry, 8, c.value);
        QString said;
        const SurfaceSPtr damaged = loadWritten(QStringLiteral("offset_entry.exr"), bytes, said);
        if (!c.reads) {
            EXPECT_FALSE(damaged);
            EXPECT_TRUE(said.contains(QLatin1String("Freeimage Error>> the file's table of chunks starts with an "
                                                    "entry where no chunk can be, a table its reader cannot rebuild, "
                                                    "refused before decoding. (format: EXR)")))
                << said.toStdString();
            continue;
        }
        ASSERT_TRUE(damaged) << said.toStdString();
        ASSERT_EQ(damaged->pixelFormat(), intact->pixelFormat());
        ASSERT_EQ(damaged->height(), intact->height());
        for (uint32_t y = 0; y < intact->height(); ++y)
            ASSERT_EQ(std::memcmp(damaged->row(y), intact->row(y), intact->rowBytes()), 0) << "row " << y;
    }
}

// A data window of billions of pixels makes the decoder's own allocations
// throw; the exception stays inside the codec.
TEST_F(DamagedFiles, HugeExrDataWindowIsACleanFailure)
{
    const QString path = folder.filePath(QStringLiteral("window.exr"));
    ASSERT_TRUE(writeValid(path, fixtureNamed("float.exr")));
    const QByteArray original = Tev::Test::fileBytes(path);
    const QByteArray attribute("dataWindow\0box2i\0", 17);
    const int at = original.indexOf(attribute);
    ASSERT_GT(at, 0);
    const int box = at + attribute.size() + 4; // after the size field: xMin, yMin, xMax, yMax
    for (const uint32_t edge : {0x7FFFFFF0u, 0x40000000u, 0x00100000u}) {
        QByteArray bytes = original;
        for (int field : {2, 3})
            for (int i = 0; i < 4; ++i)
                bytes[box + field * 4 + i] = char(edge >> (8 * i));
        const QString huge = folder.filePath(QStringLiteral("huge.exr"));
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        EXPECT_FALSE(manager.load(huge)) << std::hex << edge;
    }
}

// Where memory is short, an attribute stating gigabytes makes the decoder's
// allocation throw, which used to end the program; it must be a failed read.
// The limit is set in a child process so that it does not reach other tests.
TEST_F(DamagedFiles, HugeExrAttributeWithLittleMemoryIsAFailedRead)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#else
    const QString path = folder.filePath(QStringLiteral("float.exr"));
    ASSERT_TRUE(writeValid(path, fixtureNamed("float.exr")));
    QByteArray bytes = Tev::Test::fileBytes(path);
    const QByteArray attribute("screenWindowWidth\0float\0", 24);
    const int at = bytes.indexOf(attribute);
    ASSERT_GT(at, 0);
    bytes.replace(at, attribute.size(), QByteArray("screenWindowWidtX\0fl0at\0", 24));
    for (int i = 0; i < 4; ++i)
        bytes[at + attribute.size() + i] = char(0x7FFFFFF0u >> (8 * i));
    const QString huge = folder.filePath(QStringLiteral("huge.exr"));
    QFile file(huge);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    const auto loadWithLittleMemory = [this, &huge] {
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = rlim_t(1) << 30;
        setrlimit(RLIMIT_AS, &limit);
        std::_Exit(manager.load(huge) ? 1 : 0);
    };
    EXPECT_EXIT(loadWithLittleMemory(), ::testing::ExitedWithCode(0), "");
#endif
}

TEST_F(DamagedFiles, PaletteWithTransparencyIsNotOpaque)
{
    const QString path = folder.filePath(QStringLiteral("transparent.png"));
    ASSERT_TRUE(writeFixture(path, FIF_PNG, FIT_BITMAP, 4, 2, 8, [](uint8_t* p, int x, int) { *p = uint8_t(x); }, 0,
                             [](FIBITMAP* b) {
                                 RGBQUAD* palette = FreeImage_GetPalette(b);
                                 for (int i = 0; i < 256; ++i)
                                     palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = uint8_t(200 - i);
                                 BYTE alpha[4] = {0, 85, 170, 255};
                                 FreeImage_SetTransparencyTable(b, alpha, 4);
                             }));
    const SurfaceSPtr surface = manager.load(path);
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->pixelFormat(), uint32_t(PF_BGRA8));
    EXPECT_EQ(surface->alphaFormat(), uint32_t(AF_STRAIGHT));
    for (uint32_t x = 0; x < 4; ++x)
        EXPECT_EQ(surface->row(0)[x * 4 + 3], uint8_t(x * 85)) << x;

    // Without a transparency table the same palette stays opaque.
    const QString opaque = folder.filePath(QStringLiteral("opaque.png"));
    ASSERT_TRUE(writeValid(opaque, fixtureNamed("palette.png")));
    const SurfaceSPtr plain = manager.load(opaque);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->alphaFormat(), uint32_t(AF_OPAQUE));
}

// The system's FreeImage keeps a few bytes of some of its decoders' state when
// a damaged file makes them give up; that is its own memory, not ours, and it
// must not hide a leak of our code in an address-sanitized run.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfreeimage.so\n";
}
