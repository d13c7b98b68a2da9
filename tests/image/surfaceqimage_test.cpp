/*
 * Checks the conversions between surfaces and QImage in both directions, first on tiny
 * hand-written pixels and then on a real picture. The small cases pin down byte order, alpha
 * handling and row pitch. The last test chains everything: image to surface, surface to another
 * format, and back to an image that is compared with the first.
 */
#include "image/core/SurfaceQImage.h"

#include "ImageTestSupport.h"

#include <gtest/gtest.h>

using namespace Tev::Surfaces;

namespace {

TEST(SurfaceQImage, LumAlphaBecomesStraightArgb32)
{
    Surface surface;
    surface.allocate(SurfaceDescription(2, 1, PF_LUMALPHA8));
    // Two pixels of luminance followed by alpha. The luminance is repeated in red, green and blue.
    const uint8_t bytes[] = {10, 20, 200, 255};
    std::memcpy(surface.data(), bytes, sizeof bytes);
    const QImage image = surfaceToQImage(surface);
    ASSERT_EQ(image.format(), QImage::Format_ARGB32);
    EXPECT_EQ(image.pixel(0, 0), qRgba(10, 10, 10, 20));
    EXPECT_EQ(image.pixel(1, 0), qRgba(200, 200, 200, 255));
}

TEST(SurfaceQImage, PremultipliedRgba8KeepsItsBytes)
{
    SurfaceDescription description(1, 1, PF_RGBA8);
    description.alphaFormat = AF_PREMULT;
    Surface surface;
    surface.allocate(description);
    const uint8_t bytes[] = {60, 40, 20, 128};
    std::memcpy(surface.data(), bytes, sizeof bytes);
    const QImage image = surfaceToQImage(surface);
    ASSERT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    // Red and blue swap places because Qt stores this format as blue, green, red, alpha on
    // little-endian machines. The values are not rescaled by alpha. Raw bytes are compared since
    // QImage::pixel would undo the premultiplication.
    const uint8_t expected[] = {20, 40, 60, 128};
    EXPECT_EQ(0, std::memcmp(image.constBits(), expected, 4));
}

TEST(SurfaceQImage, ImageFormatsPickTheirSurfaceFormat)
{
    QImage rgb32(3, 2, QImage::Format_RGB32);
    rgb32.fill(qRgb(1, 2, 3));
    const Surface fromRgb32 = surfaceFromQImage(rgb32);
    EXPECT_EQ(fromRgb32.pixelFormat(), PF_BGRA8);
    const uint8_t bgra[] = {3, 2, 1, 255};
    // Offset 8 is the third pixel of the second row, at 4 bytes per pixel.
    EXPECT_EQ(0, std::memcmp(fromRgb32.row(1) + 8, bgra, 4));

    QImage grey(5, 3, QImage::Format_Grayscale8);
    grey.fill(77);
    const Surface fromGrey = surfaceFromQImage(grey);
    EXPECT_EQ(fromGrey.pixelFormat(), PF_LUM8);
    // Qt aligns scan lines to 4 bytes, so 5 grey pixels occupy 8. The surface must take over that
    // pitch, or later rows would be read from the wrong place.
    EXPECT_EQ(fromGrey.pitch(), grey.bytesPerLine());
    EXPECT_EQ(fromGrey.row(2)[4], 77);
    EXPECT_EQ(fromGrey.alphaFormat(), AF_STRAIGHT);

    EXPECT_FALSE(surfaceFromQImage(QImage()).hasPixels());
    EXPECT_TRUE(surfaceToQImage(Surface()).isNull());
}

TEST(SurfaceQImage, LandscapeRoundTripsThroughEveryFormatFamily)
{
    const QImage original = QImage(Tev::Test::dataPath("image/landscape_rgba.png"));
    ASSERT_FALSE(original.isNull());
    const Surface surface = surfaceFromQImage(original);
    ASSERT_EQ(surface.pixelFormat(), PF_BGRA8);
    const QImage argb = original.convertToFormat(QImage::Format_ARGB32);
    // Four-channel formats must return each sampled pixel exactly, three-channel ones lose alpha,
    // and the luminance format loses colour.
    for (uint32_t format : {PF_BGRA8, PF_RGBA16, PF_RGBA32F, PF_RGB16F, PF_LUM32F}) {
        SCOPED_TRACE(pixelFormatName(format));
        Surface converted;
        surface.convertTo(converted, format);
        const QImage back = surfaceToQImage(converted);
        ASSERT_FALSE(back.isNull());
        for (int y = 0; y < back.height(); y += 7) {
            for (int x = 0; x < back.width(); x += 5) {
                const QRgb a = argb.pixel(x, y);
                const QRgb b = back.pixel(x, y);
                if (channelCount(format) == 4) {
                    ASSERT_EQ(b, a) << x << "," << y;
                } else if (channelCount(format) == 3) {
                    // With alpha dropped, the way back yields fully opaque pixels.
                    ASSERT_EQ(b, a | 0xFF000000u) << x << "," << y;
                } else {
                    // Luminance is the plain mean of the channels. qGray weights them, but returns
                    // the common value when all three are equal. The integer division truncates,
                    // hence the tolerance of 1.
                    const int lum = (qRed(a) + qGreen(a) + qBlue(a)) / 3;
                    ASSERT_NEAR(qGray(b), lum, 1) << x << "," << y;
                }
            }
        }
    }
}

} // namespace
