// The DDS and PSD codec factories inside the codec manager, registered in the
// order the application uses: DDS, FreeImage, PSD.
#include "psd/DDSSurfaceCodec.h"
#include "psd/PSDSurfaceCodec.h"

#include "image/codecs/FreeimageSurfaceCodecFactory.h"
#include "image/codecs/SurfaceCodecManager.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

using namespace Tev::Image::Codec;
using namespace Tev::Surfaces;

namespace {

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

class CodecFactories : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager.registerFactory(SurfaceCodecFactorySPtr(new DDSSurfaceCodecFactory));
        manager.registerFactory(SurfaceCodecFactorySPtr(new Tev::Image::Plugins::FreeimageSurfaceCodecFactory));
        manager.registerFactory(SurfaceCodecFactorySPtr(new PSDSurfaceCodecFactory));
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
        const SurfaceSPtr surface = patterned(5, 4, format);
        const QString path = folder.filePath(QStringLiteral("out%1.dds").arg(format));
        ASSERT_TRUE(manager.save(surface, path)) << pixelFormatName(format);
        const SurfaceSPtr read = manager.load(path);
        ASSERT_TRUE(read) << pixelFormatName(format);
        EXPECT_EQ(read->pixelFormat(), format);
        for (uint32_t y = 0; y < 4; ++y)
            EXPECT_EQ(std::memcmp(read->row(y), surface->row(y), surface->rowBytes()), 0);
    }
}

TEST_F(CodecFactories, PsdFilesAreWrittenByTheLayeredWriter)
{
    const QString path = folder.filePath(QStringLiteral("out.psd"));
    ASSERT_TRUE(manager.save(patterned(3, 2, PF_RGBA8), path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(bytes.left(4), QByteArray("8BPS"));
    EXPECT_TRUE(bytes.contains(QByteArray("\x05Layer", 6))) << "the one layer of the layered writer";
    // Reading is left to FreeImage, which opens the merged image.
    const SurfaceSPtr read = manager.load(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width(), 3u);
    EXPECT_EQ(read->height(), 2u);
}

TEST(PsdCodecFactory, ClaimsOnlyWritingOfExactlyPsd)
{
    PSDSurfaceCodecFactory factory;
    QBuffer device;
    EXPECT_EQ(factory.capabilities(&device, "psd"), uint32_t(CanWrite));
    EXPECT_EQ(factory.capabilities(&device, "PSD"), 0u);
    EXPECT_EQ(factory.capabilities(&device, "png"), 0u);
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(factory.readableFormats(), factory.writableFormats());
    ASSERT_EQ(factory.writableFormats().size(), 1);
    EXPECT_EQ(factory.writableFormats().front().first, QStringLiteral("psd"));

    SurfaceSPtr untouched = patterned(1, 1, PF_LUM8);
    const SurfaceSPtr before = untouched;
    EXPECT_FALSE(factory.create(&device, "psd")->read(untouched, nullptr));
    EXPECT_EQ(untouched, before);

    DDSSurfaceCodecFactory dds;
    EXPECT_EQ(dds.capabilities(&device, "DDS"), uint32_t(CanWrite));
    EXPECT_EQ(dds.readableFormats().front().first, QStringLiteral("dds"));
}
