#include "image/codecs/FreeimageSurfaceCodecFactory.h"
#include "image/codecs/SurfaceCodecManager.h"

#include "CodecTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <random>

using namespace Tev::Image::Codec;
using namespace Tev::Surfaces;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every byte of a decoded surface must be readable: a wrong pitch or size would show here.
uint64_t touchAll(const Surface& surface)
{
    uint64_t sum = 0;
    for (uint32_t y = 0; y < surface.height(); ++y)
        for (size_t i = 0; i < surface.rowBytes(); ++i)
            sum += surface.row(y)[i];
    return sum;
}

} // namespace

TEST(CodecFuzz, CorruptedFilesGiveCleanErrorsOrImages)
{
    Tev::Test::FreeImageSession session;
    QTemporaryDir folder;
    using Tev::Test::writeFixture;
    const auto colour = [](uint8_t* p, int x, int y) {
        p[0] = uint8_t(x * 13);
        p[1] = uint8_t(y * 7);
        p[2] = uint8_t(x ^ y);
    };
    ASSERT_TRUE(writeFixture(folder.filePath("palette.png"), FIF_PNG, FIT_BITMAP, 24, 16, 8,
                             [](uint8_t* p, int x, int y) { *p = uint8_t(x + y); }));
    QImage rgba(24, 16, QImage::Format_RGBA8888);
    rgba.fill(QColor(1, 2, 3, 100));
    ASSERT_TRUE(rgba.save(folder.filePath("rgba.png")));
    QImage grey(24, 16, QImage::Format_Grayscale8);
    grey.fill(90);
    ASSERT_TRUE(grey.save(folder.filePath("grey.png")));
    ASSERT_TRUE(writeFixture(folder.filePath("deep.tif"), FIF_TIFF, FIT_RGB16, 24, 16, 48, [](uint8_t* p, int x, int) {
        p[0] = uint8_t(x);
        p[3] = 1;
    }));
    ASSERT_TRUE(writeFixture(folder.filePath("float.exr"), FIF_EXR, FIT_RGBF, 24, 16, 96, [](uint8_t* p, int x, int) {
        const float v = 0.1f * x;
        std::memcpy(p, &v, 4);
    }));
    const QByteArray profile = Tev::Test::wideGamutProfile();
    ASSERT_TRUE(writeFixture(folder.filePath("profiled.jpg"), FIF_JPEG, FIT_BITMAP, 24, 16, 24, colour, 0,
                             [&profile](FIBITMAP* b) {
                                 FreeImage_CreateICCProfile(b, const_cast<char*>(profile.constData()), profile.size());
                             }));
    ASSERT_TRUE(writeFixture(folder.filePath("picture.webp"), FIF_WEBP, FIT_BITMAP, 24, 16, 24, colour));
    ASSERT_TRUE(writeFixture(folder.filePath("packed.tga"), FIF_TARGA, FIT_BITMAP, 24, 16, 24, colour, TARGA_SAVE_RLE));
    ASSERT_TRUE(writeFixture(folder.filePath("plain.bmp"), FIF_BMP, FIT_BITMAP, 24, 16, 24, colour));

    SurfaceCodecManager manager;
    manager.registerFactory(SurfaceCodecFactorySPtr(new Tev::Image::Plugins::FreeimageSurfaceCodecFactory));
    std::mt19937 random(20261217);
    const QString variantPath = folder.filePath("variant");
    for (const char* name : {"palette.png", "rgba.png", "grey.png", "deep.tif", "float.exr", "profiled.jpg",
                             "picture.webp", "packed.tga", "plain.bmp"}) {
        const QByteArray original = readAll(folder.filePath(name));
        ASSERT_GT(original.size(), 16) << name;
        const QString suffix = QString(name).section('.', -1);
        int decoded = 0;
        int refused = 0;
        for (int variant = 0; variant < 200; ++variant) {
            QByteArray bytes = original;
            if (variant % 2 == 0) {
                bytes.truncate(int(random() % uint32_t(original.size())));
            } else {
                const int flips = 1 + int(random() % 8);
                for (int i = 0; i < flips; ++i)
                    bytes[int(random() % uint32_t(bytes.size()))] = char(random() & 0xFF);
            }
            const QString path = variantPath + QString::number(variant) + "." + suffix;
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            file.close();
            const SurfaceSPtr surface = manager.load(path);
            if (surface) {
                ++decoded;
                EXPECT_TRUE(surface->hasPixels()) << name << " " << variant;
                touchAll(*surface);
            } else {
                ++refused;
            }
            QFile::remove(path);
        }
        EXPECT_EQ(decoded + refused, 200);
        EXPECT_GT(refused, 0) << name; // an empty file at least is refused
    }
}
