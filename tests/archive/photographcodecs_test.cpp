// The codecs a photograph is read with, as the program registers them: PSD
// and DDS files read from the start, PSD documents in CMYK and indexed colour
// read, and every file of a layout the program does not read refused with the
// words of what it does not read in it.
#include "psd/PSDSurfaceCodec.h"
#include "psd/PhotographCodecs.h"

#include "image/codecs/SurfaceCodecManager.h"
#include "image/codecs/SurfacesIOService.h"
#include "image/core/Surface.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace Tev::Image::Codec;
using namespace Tev::Surfaces;

namespace {

void putBE(QByteArray& bytes, uint64_t value, int size)
{
    for (int i = size - 1; i >= 0; --i)
        bytes.append(char(uint8_t(value >> (8 * i))));
}

void putLE32(QByteArray& bytes, int offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char(uint8_t(value >> (8 * i)));
}

// A flat PSD document: no resources, no layers, raw planes of 8 bits.
QByteArray flatPsd(uint16_t mode, uint32_t width, uint32_t height, const QByteArray& colourData,
                   const std::vector<QByteArray>& planes)
{
    QByteArray file("8BPS");
    putBE(file, 1, 2);
    file.append(QByteArray(6, '\0'));
    putBE(file, planes.size(), 2);
    putBE(file, height, 4);
    putBE(file, width, 4);
    putBE(file, 8, 2);
    putBE(file, mode, 2);
    putBE(file, uint32_t(colourData.size()), 4);
    file.append(colourData);
    putBE(file, 0, 4); // image resources
    putBE(file, 0, 4); // layer and mask information
    putBE(file, 0, 2); // raw merged image
    for (const QByteArray& plane : planes)
        file.append(plane);
    return file;
}

QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int value : values)
        bytes.append(char(uint8_t(value)));
    return bytes;
}

// A DDS header of `pixelFlags`, `fourCC` (when given) and `bitCount`, with its
// masks, followed by `payload` bytes.
QByteArray ddsFile(uint32_t pixelFlags, const char* fourCC, uint32_t bitCount, std::vector<uint32_t> masks,
                   const QByteArray& payload)
{
    QByteArray file(128, '\0');
    file.replace(0, 4, "DDS ");
    putLE32(file, 4, 124);
    putLE32(file, 8, 0x1007);
    putLE32(file, 12, 4);
    putLE32(file, 16, 4);
    putLE32(file, 76, 32);
    putLE32(file, 80, pixelFlags);
    if (fourCC)
        file.replace(84, 4, fourCC);
    putLE32(file, 88, bitCount);
    for (size_t i = 0; i < masks.size(); ++i)
        putLE32(file, 92 + 4 * int(i), masks[i]);
    putLE32(file, 108, 0x1000);
    return file + payload;
}

class PhotographCodecs : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerPhotographCodecs();
        ASSERT_TRUE(m_folder.isValid());
    }

    QString write(const QString& name, const QByteArray& bytes) const
    {
        const QString path = m_folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // The 8-bit R, G, B of each pixel of a surface in the layouts the codecs give.
    static std::vector<int> rgbOf(const Surface& surface)
    {
        std::vector<int> rgb;
        const bool bgr = isBGRFormat(surface.pixelFormat());
        const uint32_t channels = channelCount(surface.pixelFormat());
        for (uint32_t y = 0; y < surface.height(); ++y) {
            for (uint32_t x = 0; x < surface.width(); ++x) {
                const uint8_t* pixel = surface.row(y) + x * channels;
                for (uint32_t c = 0; c < 3; ++c)
                    rgb.push_back(pixel[bgr ? 2 - c : c]);
            }
        }
        return rgb;
    }

    QTemporaryDir m_folder;
};

} // namespace

TEST_F(PhotographCodecs, PsdAndDdsFilesOfTheToolsAreReadAndOffered)
{
    registerPhotographCodecs();
    const SurfaceCodecManager& manager = SurfaceCodecManager::instance();
    QString error;
    const SurfaceSPtr layered =
        manager.load(Tev::Test::dataPath(QStringLiteral("readcheck/psd/im_three_layers.psd")), &error);
    ASSERT_TRUE(layered) << error.toStdString();
    EXPECT_EQ(layered->width(), 37u);
    EXPECT_EQ(layered->height(), 29u);
    const SurfaceSPtr dds = manager.load(Tev::Test::dataPath(QStringLiteral("readcheck/dds/nvcompress_rgba.dds")), &error);
    ASSERT_TRUE(dds) << error.toStdString();
    EXPECT_EQ(dds->width(), 64u);
    EXPECT_EQ(dds->height(), 48u);

    // The import's file dialog offers them, each once however often the
    // registration runs (the cooker's set-up runs it too).
    const Tev::SurfacesUtils::SurfacesIOService io;
    const QStringList extensions = io.extensions_for_allFormats(Tev::SurfacesUtils::SurfacesIOService::Readable);
    EXPECT_EQ(extensions.count(QStringLiteral("psd")), 1);
    EXPECT_EQ(extensions.count(QStringLiteral("dds")), 1);
    const QString filter =
        io.comprehensiveFileDialogFilter_for_allFormats(Tev::SurfacesUtils::SurfacesIOService::Readable);
    EXPECT_TRUE(filter.contains(QStringLiteral("*.psd")) && filter.contains(QStringLiteral("*.dds")))
        << filter.toStdString();
}

TEST_F(PhotographCodecs, PsdInCmykAndIndexedColourIsReadAsRgb)
{
    // Two pixels: CMYK planes store 255 for no ink; the first pixel has no
    // ink at all (white), the second full cyan with half black.
    const QString cmyk = write(QStringLiteral("cmyk.psd"),
                               flatPsd(4, 2, 1, {}, {bytesOf({255, 0}), bytesOf({255, 255}), bytesOf({255, 255}),
                                                     bytesOf({255, 128})}));
    QString error;
    SurfaceSPtr surface = SurfaceCodecManager::instance().load(cmyk, &error);
    ASSERT_TRUE(surface) << error.toStdString();
    EXPECT_EQ(rgbOf(*surface), (std::vector<int>{255, 255, 255, 0, 128, 128}));
    EXPECT_EQ(surface->alphaFormat(), uint32_t(AF_OPAQUE));

    // Indexed colour: three indexes into a table of 256 reds, greens, blues.
    QByteArray table(768, '\0');
    table[1] = char(200), table[256 + 1] = char(10), table[512 + 1] = char(20);
    table[7] = char(1), table[256 + 7] = char(2), table[512 + 7] = char(3);
    const QString indexed =
        write(QStringLiteral("indexed.psd"), flatPsd(2, 3, 1, table, {bytesOf({1, 7, 0})}));
    surface = SurfaceCodecManager::instance().load(indexed, &error);
    ASSERT_TRUE(surface) << error.toStdString();
    EXPECT_EQ(rgbOf(*surface), (std::vector<int>{200, 10, 20, 1, 2, 3, 0, 0, 0}));

    // The colour modes still not read say which they are, and that the file
    // is not read for it, not that it may be damaged; a file cut inside its
    // header is said to be damaged.
    struct Refused {
        uint16_t mode;
        const char* named;
    };
    for (const Refused& refused : {Refused{9, "Lab"}, Refused{7, "Multichannel"}, Refused{8, "Duotone"},
                                   Refused{0, "Bitmap"}}) {
        const QString path = write(QStringLiteral("mode%1.psd").arg(refused.mode),
                                   flatPsd(refused.mode, 1, 1, {}, {bytesOf({1}), bytesOf({2}), bytesOf({3})}));
        EXPECT_FALSE(SurfaceCodecManager::instance().load(path, &error)) << refused.named;
        EXPECT_TRUE(error.startsWith(QStringLiteral("unsupported PSD file: its colour mode is %1")
                                         .arg(QLatin1String(refused.named))))
            << error.toStdString();
    }
    const QString cut = write(QStringLiteral("cut_header.psd"), flatPsd(3, 1, 1, {}, {bytesOf({1})}).left(20));
    EXPECT_FALSE(SurfaceCodecManager::instance().load(cut, &error));
    EXPECT_EQ(error, QStringLiteral("damaged PSD file: the file ends inside the header"));
}

TEST_F(PhotographCodecs, DdsLayoutsNotReadAreNamedInTheRefusal)
{
    QByteArray dx10(20, '\0');
    putLE32(dx10, 0, 28); // DXGI_FORMAT_R8G8B8A8_UNORM
    struct Case {
        const char* name;
        QByteArray file;
        const char* said;
    };
    const Case cases[] = {
        {"dxt5.dds", ddsFile(0x4, "DXT5", 0, {}, QByteArray(16, '\x11')), "block-compressed (DXT5)"},
        {"ati2.dds", ddsFile(0x4, "ATI2", 0, {}, QByteArray(16, '\x11')), "block-compressed (ATI2)"},
        {"dx10.dds", ddsFile(0x4, "DX10", 0, {}, dx10 + QByteArray(64, '\x22')), "DX10 header (DXGI format 28)"},
        {"r5g6b5.dds", ddsFile(0x40, nullptr, 16, {0xF800, 0x7E0, 0x1F}, QByteArray(32, '\x33')), "16 bits"},
        {"lum_alpha.dds", ddsFile(0x20001, nullptr, 16, {0xFF, 0, 0, 0xFF00}, QByteArray(32, '\x44')),
         "luminance with alpha"},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(SurfaceCodecManager::instance().load(write(QLatin1String(c.name), c.file), &error)) << c.name;
        EXPECT_TRUE(error.contains(QLatin1String(c.said))) << c.name << ": " << error.toStdString();
    }
}

// What a PSD or DDS file declares is weighed from its header before anything
// is decoded, as for the other formats: the import's check refuses it in the
// words the decoding would, and the decoding never allocates for it.
TEST_F(PhotographCodecs, PsdAndDdsHeadersAreWeighedBeforeDecoding)
{
    const SurfaceCodecManager& manager = SurfaceCodecManager::instance();
    const auto setBE = [](QByteArray& bytes, int offset, uint64_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes[offset + i] = char(uint8_t(value >> (8 * (size - 1 - i))));
    };
    const QByteArray rgb = flatPsd(3, 2, 1, {}, {bytesOf({1, 2}), bytesOf({3, 4}), bytesOf({5, 6})});
    // The merged image's compression field follows the 26-byte header and
    // three empty sections' lengths.
    constexpr int kCompression = 26 + 12;
    QByteArray runLength = rgb;
    setBE(runLength, 14, 16000, 4);
    setBE(runLength, 18, 16000, 4);
    setBE(runLength, kCompression, 1, 2);
    QByteArray zip = runLength;
    setBE(zip, kCompression, 2, 2);
    QByteArray unknown = rgb;
    setBE(unknown, kCompression, 7, 2);
    QByteArray wide = rgb;
    setBE(wide, 18, 20000, 4);
    QByteArray lab = rgb;
    setBE(lab, 24, 9, 2);

    QByteArray dds = ddsFile(0x41, nullptr, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, QByteArray(64, '\x11'));
    // Three levels declared, the first alone stored.
    QByteArray mipmapped = dds;
    putLE32(mipmapped, 8, 0x21007);
    putLE32(mipmapped, 28, 3);
    QByteArray ddsWide = dds;
    putLE32(ddsWide, 16, 20000);
    const QByteArray dxt5 = ddsFile(0x4, "DXT5", 0, {}, QByteArray(16, '\x11'));

    struct Case {
        const char* name;
        QByteArray file;
        const char* said; // nullptr: read
    };
    const Case cases[] = {
        {"rgb.psd", rgb, nullptr},
        {"cut.psd", rgb.left(rgb.size() - 1), "it is too large for its file"},
        {"run_length.psd", runLength, "it is too large for its file"},
        {"zip.psd", zip, "it is too large for its file"},
        {"unknown.psd", unknown, "unknown channel compression 7"},
        {"wide.psd", wide, "the image is 20000 x 1 pixels"},
        {"lab.psd", lab, "Lab"},
        {"rgba.dds", dds, nullptr},
        {"cut.dds", dds.left(dds.size() - 1), "it is too large for its file"},
        {"mipmapped.dds", mipmapped, "it is too large for its file"},
        {"wide.dds", ddsWide, "the image is 20000 x 4 pixels"},
        {"dxt5.dds", dxt5, "block-compressed (DXT5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QLatin1String(c.name), c.file);
        const QString refusal = manager.readRefusal(path);
        QString error;
        const SurfaceSPtr surface = manager.load(path, &error);
        if (!c.said) {
            EXPECT_EQ(refusal.toStdString(), "");
            EXPECT_TRUE(surface) << error.toStdString();
            continue;
        }
        EXPECT_TRUE(refusal.contains(QLatin1String(c.said))) << refusal.toStdString();
        EXPECT_FALSE(surface);
        EXPECT_EQ(error.toStdString(), refusal.toStdString()) << "the decoding says otherwise";
    }
}

// A stream, whose sections the header's walk cannot step over, is left to
// the whole-file reader: its document reads as a file's does.
TEST_F(PhotographCodecs, APsdStreamIsReadWhole)
{
    class Stream : public QIODevice {
    public:
        explicit Stream(const QByteArray& bytes) : m_bytes(bytes) { open(QIODevice::ReadOnly); }
        bool isSequential() const override { return true; }
        qint64 bytesAvailable() const override { return m_bytes.size() - m_at + QIODevice::bytesAvailable(); }

    protected:
        qint64 readData(char* data, qint64 size) override
        {
            const qint64 count = std::min<qint64>(size, m_bytes.size() - m_at);
            std::memcpy(data, m_bytes.constData() + m_at, size_t(count));
            m_at += count;
            return count;
        }
        qint64 writeData(const char*, qint64) override { return -1; }

    private:
        QByteArray m_bytes;
        qint64 m_at = 0;
    };
    Stream stream(flatPsd(3, 2, 1, {}, {bytesOf({1, 2}), bytesOf({3, 4}), bytesOf({5, 6})}));
    PSDSurfaceCodec codec(&stream, "psd");
    SurfaceSPtr surface;
    ASSERT_TRUE(codec.read(surface, nullptr)) << SurfaceCodec::takeReadFailure().toStdString();
    EXPECT_EQ(rgbOf(*surface), (std::vector<int>{1, 3, 5, 2, 4, 6}));
}
