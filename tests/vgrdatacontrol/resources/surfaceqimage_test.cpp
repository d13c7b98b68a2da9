// Pixels between CPU surfaces and QImage: formats, Qt's row padding, the
// unsupported formats and the round trip.
#include "image/core/Surface.h"
#include "support/WarningCapture.h"
#include "vgrdatacontrol/resources/SurfaceQImage.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstring>

namespace {

namespace Surfaces = Tev::Surfaces;
using namespace Tev::VGRDataControl;

Surfaces::SurfaceSPtr makeSurface(uint32_t width, uint32_t height, uint32_t format)
{
    Surfaces::SurfaceDescription description;
    description.width = width;
    description.height = height;
    description.pixelFormat = format;
    Surfaces::Surface surface;
    surface.allocate(description);
    // Distinct bytes everywhere, so a misplaced row shows.
    for (uint32_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < surface.rowBytes(); ++x)
            surface.row(y)[x] = uint8_t(y * 31 + x * 7 + 1);
    }
    return Surfaces::makeSurfaceSPtr(surface);
}

using Tev::Test::WarningCapture;

TEST(SurfaceQImage, EightBitRgbRowsKeepTheirPixelsInQtsPaddedRows)
{
    const Surfaces::SurfaceSPtr surface = makeSurface(3, 4, Surfaces::PF_RGB8);
    const QImage image = surfaceToQImage(surface);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.format(), QImage::Format_RGB888);
    EXPECT_EQ(image.bytesPerLine(), 12);
    for (uint32_t y = 0; y < 4; ++y)
        EXPECT_EQ(std::memcmp(image.constScanLine(int(y)), surface->row(y), 9), 0) << y;
}

TEST(SurfaceQImage, FormatsGiveTheirQtFormatOrAWarnedNullImage)
{
    const std::pair<uint32_t, QImage::Format> cases[] = {
        {Surfaces::PF_LUM8, QImage::Format_Grayscale8},     {Surfaces::PF_RGB8, QImage::Format_RGB888},
        {Surfaces::PF_BGR8, QImage::Format_RGB888},         {Surfaces::PF_RGBA8, QImage::Format_RGBA8888},
        {Surfaces::PF_BGRA8, QImage::Format_RGBA8888},      {Surfaces::PF_RGBA16, QImage::Format_RGBA8888},
        {Surfaces::PF_RGBA16F, QImage::Format_RGBA8888},    {Surfaces::PF_RGB32F, QImage::Format_RGBA8888},
        {Surfaces::PF_RGBA32F, QImage::Format_RGBA8888},    {Surfaces::PF_LUM16, QImage::Format_Grayscale8},
        {Surfaces::PF_LUM16F, QImage::Format_Grayscale8},   {Surfaces::PF_LUM32F, QImage::Format_Grayscale8},
        {Surfaces::PF_LUMALPHA8, QImage::Format_Invalid},   {Surfaces::PF_LUMALPHA16, QImage::Format_Invalid},
        {Surfaces::PF_LUMALPHA16F, QImage::Format_Invalid}, {Surfaces::PF_LUMALPHA32F, QImage::Format_Invalid},
        {Surfaces::PF_RGB16, QImage::Format_Invalid},       {Surfaces::PF_RGB16F, QImage::Format_Invalid},
    };
    for (const auto& [format, expected] : cases) {
        WarningCapture capture;
        WarningCapture::messages().clear();
        const QImage image = surfaceToQImage(makeSurface(5, 2, format));
        if (expected == QImage::Format_Invalid) {
            EXPECT_TRUE(image.isNull()) << format;
            EXPECT_EQ(WarningCapture::messages(), QStringList{QStringLiteral("[WARNING] surfaceToQImage: Unsupported format !")})
                << format;
        } else {
            ASSERT_FALSE(image.isNull()) << format;
            EXPECT_EQ(image.format(), expected) << format;
            EXPECT_EQ(image.size(), QSize(5, 2)) << format;
            EXPECT_TRUE(WarningCapture::messages().isEmpty()) << format;
        }
    }
    EXPECT_TRUE(surfaceToQImage(Surfaces::SurfaceSPtr()).isNull());
}

TEST(SurfaceQImage, BgrIsSwappedIntoRgb)
{
    const Surfaces::SurfaceSPtr surface = makeSurface(2, 1, Surfaces::PF_BGR8);
    const uint8_t* bgr = surface->row(0);
    const QImage image = surfaceToQImage(surface);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixel(0, 0), qRgb(bgr[2], bgr[1], bgr[0]));
}

TEST(SurfaceQImage, Rgb32ImageBecomesAnOpaqueRgbaSurface)
{
    QImage image(7, 3, QImage::Format_RGB32);
    image.fill(QColor(10, 20, 30));
    const Surfaces::SurfaceSPtr surface = qImageToSurface(image);
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->pixelFormat(), uint32_t(Surfaces::PF_RGBA8));
    EXPECT_EQ(surface->width(), 7u);
    EXPECT_EQ(surface->height(), 3u);
    for (uint32_t y = 0; y < 3; ++y) {
        for (uint32_t x = 0; x < 7; ++x) {
            const uint8_t* pixel = surface->row(y) + x * 4;
            EXPECT_EQ(pixel[0], 10);
            EXPECT_EQ(pixel[1], 20);
            EXPECT_EQ(pixel[2], 30);
            EXPECT_EQ(pixel[3], 255);
        }
    }
    EXPECT_FALSE(qImageToSurface(QImage()));
}

TEST(SurfaceQImage, RgbaRoundTripKeepsThePixelsAndSharesNoMemory)
{
    const Surfaces::SurfaceSPtr surface = makeSurface(5, 3, Surfaces::PF_RGBA8);
    QImage image = surfaceToQImage(surface);
    ASSERT_FALSE(image.isNull());
    const Surfaces::SurfaceSPtr back = qImageToSurface(image);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelFormat(), uint32_t(Surfaces::PF_RGBA8));
    for (uint32_t y = 0; y < 3; ++y)
        EXPECT_EQ(std::memcmp(back->row(y), surface->row(y), 20), 0) << y;
    image.fill(Qt::black);
    EXPECT_EQ(back->row(0)[0], surface->row(0)[0]);
}

} // namespace
