// The DDS and PSD codec factories inside the codec manager, registered in the
// order the application uses: DDS, FreeImage, PSD.
#include "psd/DDSSurfaceCodec.h"
#include "psd/PSDSurfaceCodec.h"

#include "image/codecs/freeimage/FreeimageSurfaceCodecFactory.h"
#include "image/codecs/SurfaceCodecManager.h"

#include "../image/ImageTestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

#include <sys/resource.h>

using namespace Tev::Image::Codec;
using namespace Tev::Surfaces;

namespace {

// Fills raw bytes and not colours, which suits tests that compare memory. The sum wraps modulo 256
// in the cast; row 1, byte 2 gives 3 + 17 + 10 = 30.
SurfaceSPtr patterned(uint32_t width, uint32_t height, uint32_t format)
{
    Surface surface;
    surface.allocate(SurfaceDescription(width, height, format));
    for (uint32_t y = 0; y < height; ++y) {
        for (size_t i = 0; i < surface.rowBytes(); ++i)
            surface.row(y)[i] = static_cast<uint8_t>(3 + y * 17 + i * 5);
    }
    return makeSurfaceSPtr(surface);
}

// GoogleTest builds a new fixture object for each test, so registrations and files from one test
// do not reach the next.
class CodecFactories : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager.registerFactory(SurfaceCodecFactorySPtr(new DDSSurfaceCodecFactory));
        manager.registerFactory(SurfaceCodecFactorySPtr(new Tev::Image::Plugins::FreeimageSurfaceCodecFactory));
        manager.registerFactory(SurfaceCodecFactorySPtr(new PSDSurfaceCodecFactory));
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // folder without checking it again.
        ASSERT_TRUE(folder.isValid());
    }

    SurfaceCodecManager manager;
    QTemporaryDir folder;
};

} // namespace

TEST_F(CodecFactories, DdsFilesGoThroughTheDdsCodec)
{
    // Half floats and 16-bit grey: layouts only the DDS codec writes and reads.
    for (uint32_t format : {PF_RGBA16F, PF_LUM16, PF_BGRA8}) {
        // Five pixels of 16-bit grey make 10 bytes a row, which is no multiple of four, so a
        // disagreement between writer and reader about row padding would shift the later rows.
        const SurfaceSPtr surface = patterned(5, 4, format);
        const QString path = folder.filePath(QStringLiteral("out%1.dds").arg(format));
        ASSERT_TRUE(manager.save(surface, path)) << pixelFormatName(format);
        const SurfaceSPtr read = manager.load(path);
        ASSERT_TRUE(read) << pixelFormatName(format);
        // The format must survive as well as the bytes: a reader that widened or reordered
        // channels could still give the same picture.
        EXPECT_EQ(read->pixelFormat(), format);
        for (uint32_t y = 0; y < 4; ++y)
            EXPECT_EQ(std::memcmp(read->row(y), surface->row(y), surface->rowBytes()), 0);
    }
}

TEST_F(CodecFactories, PsdFilesAreWrittenByTheLayeredWriterAndReadBackWhole)
{
    const QString path = folder.filePath(QStringLiteral("out.psd"));
    ASSERT_TRUE(manager.save(patterned(3, 2, PF_RGBA8), path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(bytes.left(4), QByteArray("8BPS"));
    // Layer names are stored with a leading length byte, here 5, so the search covers six bytes.
    // Finding it shows that the PSD factory did the saving, although the FreeImage factory is
    // registered before it.
    EXPECT_TRUE(bytes.contains(QByteArray("\x05Layer", 6))) << "the one layer of the layered writer";
}

// The merged image of every depth and channel layout comes back sample for
// sample, in the layouts the FreeImage codec gives for the same kind of image.
TEST_F(CodecFactories, PsdFilesAreReadThroughOurReader)
{
    // Pairs the layout handed to the writer with the layout and alpha format expected from the
    // reader, which need not be the same.
    struct Case {
        uint32_t written;
        uint32_t read;
        uint32_t alphaFormat;
    };
    // Grey stays grey, while three-channel images come back with a fourth channel and marked
    // opaque. Eight-bit colour returns in BGRA order, 16-bit and float colour in RGBA order.
    const Case cases[] = {{PF_LUM8, PF_LUM8, AF_OPAQUE},      {PF_RGB8, PF_BGRA8, AF_OPAQUE},
                          {PF_RGBA8, PF_BGRA8, AF_STRAIGHT},  {PF_LUM16, PF_LUM16, AF_OPAQUE},
                          {PF_RGBA16, PF_RGBA16, AF_STRAIGHT}, {PF_RGB32F, PF_RGBA32F, AF_OPAQUE},
                          {PF_LUM32F, PF_LUM32F, AF_OPAQUE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(pixelFormatName(c.written));
        Surface source;
        source.allocate(SurfaceDescription(7, 5, c.written));
        // Each pixel is filled on its own through a 1 x 1 region, so the surface does the
        // conversion to the layout under test. The largest values, at x 6 and y 4, are 0.6, 0.8,
        // 0.5 and 0.9; staying below 1 means the integer formats do not clip.
        for (uint32_t y = 0; y < 5; ++y)
            for (uint32_t x = 0; x < 7; ++x)
                source.region(x, y, 1, 1).fill(0.1f * x, 0.2f * y, 0.05f * (x + y), 0.5f + 0.1f * y);
        const QString path = folder.filePath(QStringLiteral("read%1.psd").arg(c.written));
        // The comparison below uses this stored surface and not the fill formula. Its samples are
        // already rounded to the format, which is what allows a tolerance of 1e-6; against the
        // formula, 8-bit samples could be off by half a step, about 0.002.
        const SurfaceSPtr written = makeSurfaceSPtr(source);
        ASSERT_TRUE(manager.save(written, path));
        const SurfaceSPtr read = manager.load(path);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->pixelFormat(), c.read);
        EXPECT_EQ(read->alphaFormat(), c.alphaFormat);
        ASSERT_EQ(read->width(), 7u);
        ASSERT_EQ(read->height(), 5u);
        for (uint32_t y = 0; y < 5; ++y)
            for (uint32_t x = 0; x < 7; ++x) {
                const auto want = Tev::Test::referencePixel(*written, x, y);
                const auto got = Tev::Test::referencePixel(*read, x, y);
                for (size_t k = 0; k < 4; ++k)
                    ASSERT_NEAR(got[k], want[k], 1e-6f) << x << "," << y << " channel " << k;
            }
    }
}

TEST(PsdCodecFactory, ClaimsPsdByNameOrContent)
{
    // The device is not opened for the first group of checks, so the answers rest on the name
    // alone. The name is matched by case: "psd" is claimed and "PSD" is not.
    PSDSurfaceCodecFactory factory;
    QBuffer device;
    EXPECT_EQ(factory.capabilities(&device, "psd"), Capabilities(CanRead | CanWrite));
    EXPECT_EQ(factory.capabilities(&device, "PSD"), 0u);
    EXPECT_EQ(factory.capabilities(&device, "png"), 0u);
    // Asking for capabilities must not open the device as a side effect.
    EXPECT_FALSE(device.isOpen());
    // Large documents can be read but not written, so "psb" appears in the readable list and is
    // absent from the writable one.
    EXPECT_EQ(factory.capabilities(&device, "psb"), Capabilities(CanRead));
    ASSERT_EQ(factory.readableFormats().size(), 2);
    EXPECT_EQ(factory.readableFormats().front(), factory.writableFormats().front());
    EXPECT_EQ(factory.readableFormats().back().first, QStringLiteral("psb"));
    ASSERT_EQ(factory.writableFormats().size(), 1);
    EXPECT_EQ(factory.writableFormats().front().first, QStringLiteral("psd"));

    // Content decides for reading, whatever the name; the probe consumes nothing.
    QByteArray psd;
    // The buffer writes straight into `psd`, and two later steps read that same array, so it must
    // outlive both buffers and the writer is closed before the reader opens.
    QBuffer psdWriter(&psd);
    ASSERT_TRUE(psdWriter.open(QIODevice::WriteOnly));
    ASSERT_TRUE(factory.create(&psdWriter, "psd")->write(patterned(2, 2, PF_RGB8), nullptr));
    psdWriter.close();
    QBuffer named(&psd);
    ASSERT_TRUE(named.open(QIODevice::ReadOnly));
    // The content earns reading only: a device holding a PSD under another name must not make this
    // factory a writer for that name.
    EXPECT_EQ(factory.capabilities(&named, "png"), Capabilities(CanRead));
    // The position has to be back at 0, because the read that follows on the same device starts
    // from the signature.
    EXPECT_EQ(named.pos(), 0);
    SurfaceSPtr decoded;
    ASSERT_TRUE(factory.create(&named, "png")->read(decoded, nullptr));
    EXPECT_EQ(decoded->width(), 2u);

    // Not a PSD file: the output keeps its value.
    QByteArray text("this is no image at all");
    QBuffer notPsd(&text);
    ASSERT_TRUE(notPsd.open(QIODevice::ReadOnly));
    // Starts as a real surface, not null, so the pointer comparison below can tell an untouched
    // output from one that was cleared or replaced.
    SurfaceSPtr untouched = patterned(1, 1, PF_LUM8);
    const SurfaceSPtr before = untouched;
    EXPECT_FALSE(factory.create(&notPsd, "psd")->read(untouched, nullptr));
    EXPECT_EQ(untouched, before);

    DDSSurfaceCodecFactory dds;
    // The DDS factory accepts the upper-case name, unlike the PSD factory, and with a closed
    // device it offers writing alone.
    EXPECT_EQ(dds.capabilities(&device, "DDS"), uint32_t(CanWrite));
    EXPECT_EQ(dds.readableFormats().front().first, QStringLiteral("dds"));
}

// Large documents (version 2) hold the same structure with wider lengths:
// files of an independent PSD library read by name and by content alike.
TEST(PsdCodecFactory, ReadsLargeDocuments)
{
    SurfaceCodecManager manager;
    manager.registerFactory(SurfaceCodecFactorySPtr(new Tev::Image::Plugins::FreeimageSurfaceCodecFactory));
    manager.registerFactory(SurfaceCodecFactorySPtr(new PSDSurfaceCodecFactory));
    struct Case {
        const char* file;
        uint32_t format;
    };
    for (const Case& c : {Case{"rgb8_rle.psb", PF_BGRA8}, Case{"grey16_zip.psb", PF_LUM16}}) {
        SCOPED_TRACE(c.file);
        const QString path = Tev::Test::dataPath(QStringLiteral("psdparse/") + QLatin1String(c.file));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        PSDSurfaceCodecFactory factory;
        // The deliberately wrong name "png" shows that the version 2 signature is recognised by
        // content; the load below then goes by the file's real name.
        EXPECT_EQ(factory.capabilities(&file, "png"), Capabilities(CanRead));
        const SurfaceSPtr read = manager.load(path);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->pixelFormat(), c.format);
        ASSERT_EQ(read->width(), 12u);
        ASSERT_EQ(read->height(), 9u);
        // The merged image of make_fixtures.py: (37 x + 11 y + 71 c) mod 256.
        for (uint32_t y = 0; y < 9; ++y)
            for (uint32_t x = 0; x < 12; ++x) {
                const auto got = Tev::Test::referencePixel(*read, x, y);
                // The 16-bit fixture is grey and has just the channel 0 pattern; the other has
                // three channels offset by 71 each. At x 11, y 8, channel 2 the sum is 407 + 88 +
                // 142 = 637, which gives 125.
                const int channels = c.format == PF_LUM16 ? 1 : 3;
                for (int k = 0; k < channels; ++k)
                    ASSERT_NEAR(got[size_t(k)] * 255.0f, float((x * 37 + y * 11 + k * 71) % 256), 1e-3f)
                        << x << "," << y << " channel " << k;
            }
    }
}

// The merged image is sized from the header: a document of a few hundred
// bytes declaring 30,000 x 30,000 pixels, its merged image run-length coded
// or raw, is refused by the reader before it allocates the image (its row
// lengths, or its samples, are not in the file), as is one declaring 300,000
// rows in a large document.
TEST(PsdCodecFactory, ADocumentTooShortForItsDeclaredSizeIsRefusedBeforeAllocating)
{
    SurfaceCodecManager manager;
    manager.registerFactory(SurfaceCodecFactorySPtr(new Tev::Image::Plugins::FreeimageSurfaceCodecFactory));
    manager.registerFactory(SurfaceCodecFactorySPtr(new PSDSurfaceCodecFactory));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // ru_maxrss is the highest resident size the process has reached, in kilobytes on Linux. It
    // does not fall when memory is freed, so a large image that was allocated, filled and released
    // again still shows in the difference.
    const auto peakKilobytes = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    };
    const long peakBefore = peakKilobytes();
    struct Case {
        const char* file;
        uint32_t height, width;
    };
    // 30,000 is the largest side a PSD may have and 300,000 the largest for a PSB, so the header
    // itself stays valid and the refusal has to come from the missing data. The first case would
    // need 2.7 billion bytes for three 8-bit channels.
    for (const Case& c : {Case{"rgb8_rle.psd", 30000, 30000}, Case{"grey8_raw.psd", 30000, 30000},
                          Case{"rgb8_rle.psb", 300000, 30000}}) {
        SCOPED_TRACE(c.file);
        QFile source(Tev::Test::dataPath(QStringLiteral("psdparse/") + QLatin1String(c.file)));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        QByteArray bytes = source.readAll();
        ASSERT_LT(bytes.size(), 4096);
        // Signature, version, reserved, channels, then height and width.
        for (int i = 0; i < 4; ++i) {
            // Height starts at byte 14, after 4 + 2 + 6 + 2 bytes, and width follows at 18, both
            // big-endian. 30,000 is 0x7530, so the four bytes become 00 00 75 30.
            bytes[14 + i] = char(c.height >> (24 - 8 * i));
            bytes[18 + i] = char(c.width >> (24 - 8 * i));
        }
        const QString path = folder.filePath(QString::fromLatin1(c.file));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        // The load as a whole must fail, so the FreeImage factory may not supply an image for the
        // altered file either.
        EXPECT_FALSE(manager.load(path));
    }
    // The limit is 64 MiB, far under the roughly 858 MiB that even one 8-bit plane of 30,000 x
    // 30,000 needs, yet roomy enough for ordinary growth during the loads.
    EXPECT_LT(peakKilobytes() - peakBefore, 64 * 1024) << "a small document made the process commit its declared size";
}
