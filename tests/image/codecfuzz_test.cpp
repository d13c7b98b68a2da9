// Damaged files of every format the FreeImage codec reads: truncated, mutated
// and with hostile sizes. Each read gives a whole surface or a clean failure,
// the same one every time.
#include "image/codecs/FreeimageSurfaceCodecFactory.h"
#include "image/codecs/SurfaceCodecManager.h"

#include "CodecTestSupport.h"
#include "DamagedFileSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstring>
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
    {"pixels.xpm", FIF_XPM, FIT_BITMAP, 24, 0},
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
