/*
 * Runs prepareBitmapResource on tiny images with known pixels and checks the code, precision and
 * bytes that come out. An image is encoded in memory by pngOf, or through the surface codecs by
 * saved(), then wrapped in a job and prepared into a result. Decoding needs the FreeImage codecs,
 * which the fixture registers once with the process-wide manager. In the raw results the low two
 * bits of the code give the channels (1 grey, 2 colour, 3 colour with alpha) and the higher bits
 * the precision.
 */
#include "cooker/assembly/BitmapPreparation.h"

#include "colormanagement/LegacyColorManagementEngine.h"
#include "image/codecs/freeimage/FreeimageSurfaceCodecFactory.h"
#include "image/codecs/SurfaceCodecManager.h"
#include "image/core/Half.h"
#include "image/core/Surface.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace Tev::Cooker::Detail {
namespace {

using Tev::Surfaces::Surface;
using Tev::Surfaces::SurfaceDescription;

QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    return bytes;
}

// Left half transparent red, right half opaque white: a 4x4 RGBA image.
QImage halfTransparent()
{
    QImage image(4, 4, QImage::Format_RGBA8888);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            image.setPixelColor(x, y, x < 2 ? QColor(255, 0, 0, 0) : QColor(255, 255, 255, 255));
    return image;
}

QImage opaqueRamp(int size)
{
    // This format has no alpha channel, which is what makes the prepared colour data three
    // channels wide. Sizes up to 16 keep x * 16 in range, the largest value being 15 * 16 = 240.
    QImage image(size, size, QImage::Format_RGB888);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.setPixelColor(x, y, QColor(x * 16, y * 16, 200));
    return image;
}

class BitmapPreparation : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The codec manager outlives the suite, so the flag keeps a repeated run in the same
        // process from registering the factory twice.
        static bool registered = false;
        if (!registered) {
            Tev::Image::Codec::SurfaceCodecManager::instance().registerFactory(
                Tev::Image::Codec::SurfaceCodecFactorySPtr(new Tev::Image::Plugins::FreeimageSurfaceCodecFactory));
            registered = true;
        }
    }

    // A file written through the codecs, read back as bytes.
    QByteArray saved(const Surface& source, const QString& name)
    {
        // Only the path goes to the codecs, so the extension in `name` has to match the format the
        // test wants.
        const QString path = folder.filePath(name);
        Surface copy;
        source.convertTo(copy, source.pixelFormat());
        EXPECT_TRUE(Tev::Image::Codec::SurfaceCodecManager::instance().save(Tev::Surfaces::makeSurfaceSPtr(copy), path));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // The job keeps only the address of the bytes: the caller keeps them alive.
    BitmapEncodeJob job(const QByteArray& bytes, int log2Size, const char* hint)
    {
        BitmapEncodeJob j;
        j.data = reinterpret_cast<const uint8_t*>(bytes.constData());
        j.size = bytes.size();
        // The size is given as an exponent and used for both sides: 2 means 4x4 pixels, 3 means
        // 8x8.
        j.log2Width = log2Size;
        j.log2Height = log2Size;
        j.formatHint = hint;
        return j;
    }

    QTemporaryDir folder;
};

TEST_F(BitmapPreparation, RawChannelsFollowColourAndAlpha)
{
    const QByteArray opaque = pngOf(opaqueRamp(4));
    const QByteArray alpha = pngOf(halfTransparent());
    struct Case {
        const char* what;
        const QByteArray* bytes;
        bool color;
        uint32_t code;
        size_t bytesPerPixel;
    } cases[] = {
        {"opaque colour", &opaque, true, 2, 3},
        {"colour with alpha", &alpha, true, 3, 4},
        {"grayscale node", &opaque, false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BitmapEncodeJob j = job(*c.bytes, 2, "png");
        j.color = c.color;
        // Asks for float, the highest precision used here, so the 8-bit result below shows that
        // the source limits it.
        j.precision = 3;
        BitmapEncodeResult result;
        ASSERT_TRUE(prepareBitmapResource(result, j));
        // An 8-bit source stays 8-bit whatever is asked.
        EXPECT_EQ(result.storedPrecision, 0u);
        EXPECT_EQ(result.code, c.code);
        // The 4x4 image has 16 pixels: 48 bytes for opaque colour, 64 with alpha and 16 for grey,
        // with no row padding.
        EXPECT_EQ(result.data.size(), 16 * c.bytesPerPixel);
        EXPECT_TRUE(result.alphaData.empty());
    }
    // `color` is left at its default here, and the three-byte pixels read below depend on that
    // default meaning colour.
    BitmapEncodeJob j = job(opaque, 2, "png");
    BitmapEncodeResult result;
    ASSERT_TRUE(prepareBitmapResource(result, j));
    // Pixel (1, 2) of the ramp, rows tightly packed.
    const uint8_t* pixel = result.data.data() + (2 * 4 + 1) * 3;
    EXPECT_EQ(pixel[0], 16);
    EXPECT_EQ(pixel[1], 32);
    EXPECT_EQ(pixel[2], 200);
}

TEST_F(BitmapPreparation, StoredPrecisionFollowsTheSource)
{
    Surface rgba16;
    rgba16.allocate(SurfaceDescription(4, 4, Tev::Surfaces::PF_RGBA16));
    rgba16.fill(0.25f, 0.5f, 0.75f, 1.0f);
    Surface rgbFloat;
    rgbFloat.allocate(SurfaceDescription(4, 4, Tev::Surfaces::PF_RGB32F));
    rgbFloat.fill(2.5f, 0.5f, -1.0f, 1.0f);
    const QByteArray png16 = saved(rgba16, "deep.png");
    const QByteArray exr = saved(rgbFloat, "float.exr");
    // `stored` is the precision actually used, and `precisionBits` is the same choice as it
    // appears in the code: 0 for 8-bit, 4 for 16-bit, 16 for half and 32 for float. Asking for
    // float does not raise a 16-bit source above 16-bit, while a lower request is honoured.
    struct Case {
        const char* what;
        const QByteArray* bytes;
        const char* hint;
        int32_t requested;
        uint32_t stored;
        uint32_t precisionBits;
        size_t bytesPerChannel;
    } cases[] = {
        {"16-bit asked float", &png16, "png", 3, 1, 4, 2},
        {"16-bit asked half", &png16, "png", 2, 2, 16, 2},
        {"float asked float", &exr, "exr", 3, 3, 32, 4},
        {"float asked half", &exr, "exr", 2, 2, 16, 2},
        {"float asked 8-bit", &exr, "exr", 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BitmapEncodeJob j = job(*c.bytes, 2, c.hint);
        j.precision = c.requested;
        BitmapEncodeResult result;
        ASSERT_TRUE(prepareBitmapResource(result, j));
        EXPECT_EQ(result.storedPrecision, c.stored);
        EXPECT_EQ(result.code & ~3u, c.precisionBits);
        // The channel count is read from the code, since the decoded file may or may not carry
        // alpha. For three float channels the size is 16 * 3 * 4 = 192 bytes.
        const size_t channels = (result.code & 3u) == 3 ? 4 : 3;
        EXPECT_EQ(result.data.size(), 16 * channels * c.bytesPerChannel);
    }
    BitmapEncodeJob j = job(exr, 2, "exr");
    j.precision = 3;
    BitmapEncodeResult result;
    ASSERT_TRUE(prepareBitmapResource(result, j));
    // The values 2.5 and -1 lie outside 0 to 1, so they show that float data is stored without
    // clamping.
    float first[3];
    std::memcpy(first, result.data.data(), sizeof first);
    EXPECT_FLOAT_EQ(first[0], 2.5f);
    EXPECT_FLOAT_EQ(first[2], -1.0f);
}

TEST_F(BitmapPreparation, GrayscaleOfTransparentColourIsBlack)
{
    const QByteArray png = pngOf(halfTransparent());
    BitmapEncodeJob j = job(png, 2, "png");
    // Pure red would normally give a grey above 0. Expecting 0 shows that alpha weighs the colour
    // before it is reduced to one channel; index 3 is an opaque white pixel of the same row.
    j.color = false;
    BitmapEncodeResult result;
    ASSERT_TRUE(prepareBitmapResource(result, j));
    ASSERT_EQ(result.code, 1u);
    ASSERT_EQ(result.data.size(), 16u);
    EXPECT_EQ(result.data[0], 0);  // red with alpha 0
    EXPECT_EQ(result.data[3], 255);
}

TEST_F(BitmapPreparation, JpegKeepsAlphaInASecondStream)
{
    const QByteArray alpha = pngOf(halfTransparent());
    const QByteArray opaque = pngOf(opaqueRamp(4));
    struct Case {
        const char* what;
        const QByteArray* bytes;
        bool color;
        uint32_t code;
        bool alphaStream;
    } cases[] = {
        {"colour with alpha", &alpha, true, 9, true},
        {"opaque colour", &opaque, true, 8, false},
        {"grayscale node of an alpha image", &alpha, false, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The exponent 3 asks for 8x8 from a 4x4 source, so the image is enlarged before it is
        // encoded.
        BitmapEncodeJob j = job(*c.bytes, 3, "png");
        j.color = c.color;
        // Cooked format 4 selects JPEG in this test. The float request on the next line has no
        // effect, and the stored precision is 0.
        j.cookedFormat = 4;
        j.precision = 3;
        BitmapEncodeResult result;
        ASSERT_TRUE(prepareBitmapResource(result, j));
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.storedPrecision, 0u);
        ASSERT_GT(result.data.size(), 8u);
        // FF D8 is the marker that opens a JPEG stream; it sits after four leading bytes, so the
        // data cannot be handed to a JPEG decoder from index 0.
        EXPECT_EQ(result.data[4], 0xFF);
        EXPECT_EQ(result.data[5], 0xD8);
        // A grey node gets no alpha stream even from an image with alpha, so code 9 and a second
        // stream appear together only for colour.
        EXPECT_EQ(result.alphaData.empty(), !c.alphaStream);
    }
}

TEST_F(BitmapPreparation, JpegQualityFromTheCookedQuality)
{
    // Zero and negative qualities fall back to 75, the rest are scaled by 100, and 1.5 is capped
    // at 100. As 0.9f lies just below 0.9, the expected 90 also guards against truncating to 89.
    EXPECT_EQ(jpegQualityFor(0.0f), 75);
    EXPECT_EQ(jpegQualityFor(-1.0f), 75);
    EXPECT_EQ(jpegQualityFor(0.9f), 90);
    EXPECT_EQ(jpegQualityFor(1.5f), 100);
}

TEST_F(BitmapPreparation, ResizesToTheNodeSize)
{
    const QByteArray png = pngOf(opaqueRamp(8));
    // Exponent 1 shrinks the 8x8 ramp to 2x2, leaving 4 pixels of 3 bytes.
    BitmapEncodeJob j = job(png, 1, "png");
    BitmapEncodeResult result;
    ASSERT_TRUE(prepareBitmapResource(result, j));
    EXPECT_EQ(result.data.size(), 2u * 2u * 3u);
}

TEST_F(BitmapPreparation, CanvasWithNegativeOffsetCropsTheTopLeft)
{
    QImage image(4, 4, QImage::Format_RGBA8888);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            image.setPixelColor(x, y, QColor(x * 60, y * 60, 10, 255));
    const QByteArray png = pngOf(image);
    BitmapEncodeJob j = job(png, 2, "png");
    j.supportSize = QSize(4, 4);
    // The image moves two pixels left and up on a canvas of its own size, so the canvas corner
    // shows source pixel (2, 2), whose red and green are 2 * 60 = 120.
    j.offset = QPoint(-2, -2);
    j.clearColorBlack = true;
    BitmapEncodeResult result;
    ASSERT_TRUE(prepareBitmapResource(result, j));
    ASSERT_EQ(result.code, 3u);
    const uint8_t* topLeft = result.data.data();
    EXPECT_EQ(topLeft[0], 120);
    EXPECT_EQ(topLeft[1], 120);
    EXPECT_EQ(topLeft[3], 255);
    // Canvas pixel (3, 3) would need source pixel (5, 5), which does not exist. It keeps the clear
    // colour, black with alpha 0.
    const uint8_t* uncovered = result.data.data() + (3 * 4 + 3) * 4;
    EXPECT_EQ(uncovered[0], 0);
    EXPECT_EQ(uncovered[3], 0);
}

TEST_F(BitmapPreparation, ColourSpaceConversionPromotesThePixels)
{
    auto engine = std::make_shared<Tev::ColorManagement::LegacyColorManagementEngine>();
    // The engine is initialised before a job refers to it, since the jobs below share this one
    // object.
    engine->initialize();
    QImage grey(4, 4, QImage::Format_RGB888);
    grey.fill(QColor(128, 128, 128));
    const QByteArray bytes = pngOf(grey);

    BitmapEncodeJob j = job(bytes, 2, "png");
    j.precision = 3;
    j.colorEngine = engine;
    j.colorSpace = "sRGB";  // the engine's default: nothing to do
    BitmapEncodeResult same;
    ASSERT_TRUE(prepareBitmapResource(same, j));
    EXPECT_EQ(same.storedPrecision, 0u);
    EXPECT_EQ(same.data[0], 128);

    j.colorSpace = "Linear";
    BitmapEncodeResult converted;
    ASSERT_TRUE(prepareBitmapResource(converted, j));
    // The source is 8-bit, yet the converted pixels are stored with 16 bits, which keeps the steps
    // of the conversion finer. The code is 2 for colour plus 4 for 16-bit.
    EXPECT_EQ(converted.storedPrecision, 1u);
    EXPECT_EQ(converted.code, 2u | 4u);
    uint16_t red = 0;
    // The result is a byte array, so the first two bytes are copied into a 16-bit value instead of
    // being read through a cast pointer. The input 128 is 128 / 255 = 0.502.
    std::memcpy(&red, converted.data.data(), 2);
    // Linear 0.502 is about 0.736 in sRGB.
    EXPECT_NEAR(red / 65535.0, 0.736, 0.01);
}

TEST_F(BitmapPreparation, UndecodableBytesLeaveTheResult)
{
    const QByteArray junk("not an image at all");
    BitmapEncodeJob j = job(junk, 2, "png");
    BitmapEncodeResult result;
    // An arbitrary value set beforehand shows that a failed call does not write the code; callers
    // have to rely on the return value, not on the result.
    result.code = 77;
    EXPECT_FALSE(prepareBitmapResource(result, j));
    EXPECT_EQ(result.code, 77u);
}

} // namespace
} // namespace Tev::Cooker::Detail
