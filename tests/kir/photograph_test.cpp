// Real photographs through the library: wrapped, copied with margins, cut,
// bordered, walked in tiles, converted between depths and colour models.
#include "KirTestSupport.h"

#include "kir/CPUAlignedPlanes.h"
#include "kir/ColorSpace.h"
#include "kir/EndosymbiontPlane.h"
#include "kir/TileIterator.h"

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace KirTests;

namespace {

// Runs real photographs through the library and compares the results with the pixels Qt decoded.
// Each photograph is wrapped without copying, so the view reads the memory of the QImage beside
// it. From there the tests copy it into sets with margins, cut it, walk it in tiles and convert it
// between depths and colour models. Conversions are checked against a formula or by going back to
// the starting format.
QImage loadPhoto(const char* name, QImage::Format format)
{
    const QImage image(QStringLiteral(TEV_TEST_DATA_DIR "/kir/") + QString::fromLatin1(name));
    return image.convertToFormat(format);
}

// An 8-bit RGB photograph wrapped in place.
struct WrappedPhoto8 {
    WrappedPhoto8()
        : image(loadPhoto("photo_rgb8.png", QImage::Format_RGB888))
    {
        // bits() gives the image its own pixel data if it is shared, so the address stays valid as
        // long as the image is left unmodified.
        std::uint8_t* rows[] = {image.bits()};
        const auto width = std::uint32_t(image.width());
        const auto height = std::uint32_t(image.height());
        // Qt pads rows to 4 bytes: 97 pixels take 291 bytes but lie 292 apart. The stride must
        // come from the image and not from its width.
        planes.wrap(rows, std::size_t(image.bytesPerLine()), std::size_t(image.bytesPerLine()) * height,
                    PlaneLayout::Interleaved, {width, height}, range8(), 3, 1, 3, true);
    }
    // Declared before the planes, so it is loaded before they wrap it and destroyed after them.
    QImage image;
    EndosymbiontPlane planes;
};

// A 16-bit RGB photograph: Qt keeps it as four samples a pixel, so the
// wrapped view has three channels in an eight-byte pixel.
struct WrappedPhoto16 {
    WrappedPhoto16()
        : image(loadPhoto("photo_rgb16.png", QImage::Format_RGBX64))
    {
        std::uint8_t* rows[] = {image.bits()};
        const auto width = std::uint32_t(image.width());
        const auto height = std::uint32_t(image.height());
        // Eight bytes per pixel, two per sample, three channels: the fourth sample of each pixel
        // is stepped over and belongs to no channel.
        planes.wrap(rows, std::size_t(image.bytesPerLine()), std::size_t(image.bytesPerLine()) * height,
                    PlaneLayout::Interleaved, {width, height}, SampleRange::forInteger(65535), 8, 2, 3, true);
    }
    std::uint16_t sample(int x, int y, int c) const
    {
        // Indexes in samples, four to a pixel, so the green value of pixel 2 is sample 9 of the
        // row.
        return reinterpret_cast<const std::uint16_t*>(image.constScanLine(y))[4 * x + c];
    }
    QImage image;
    EndosymbiontPlane planes;
};

using PhotographTest = KirTest;

TEST_F(PhotographTest, TheFixturesAreRealRgbPhotographs)
{
    const WrappedPhoto8 photo8;
    const WrappedPhoto16 photo16;
    ASSERT_FALSE(photo8.image.isNull());
    ASSERT_FALSE(photo16.image.isNull());
    EXPECT_EQ(photo8.planes.view.colorSpace(), CS_RGB_8u);
    EXPECT_EQ(photo8.planes.view.width, 97u);
    EXPECT_EQ(photo16.planes.view.height, 61u);
    // Sixteen-bit samples that are not eight-bit ones scaled.
    int fine = 0;
    // An 8-bit value v widens to v x 257, as 255 x 257 = 65535. A remainder therefore means detail
    // that 8 bits cannot hold, and more than ten such green samples in this row are enough as
    // proof.
    for (int x = 0; x < photo16.image.width(); ++x)
        fine += photo16.sample(x, 10, 1) % 257 != 0;
    EXPECT_GT(fine, 10);
}

TEST_F(PhotographTest, CopiesWithMarginsAreCutExtendedAndWalkedInTiles)
{
    const WrappedPhoto8 photo;
    const View& source = photo.planes.view;
    CPUAlignedRecycledPlanes copy;
    // The margins are left 4, top 3, right 5 and bottom 2. Four different values make a mix-up of
    // sides visible in the corner checks below.
    copy.createFor(PlaneLayout::Interleaved, source, {source.width, source.height}, false, {4, 3}, {5, 2});
    copy.view.copyPixels(source, false);
    for (int y = 0; y < photo.image.height(); y += 7)
        for (int x = 0; x < photo.image.width(); x += 5) {
            // Red and blue are read through Qt, independently of the view, so swapped channels or
            // a wrong stride would show.
            const QRgb pixel = photo.image.pixel(x, y);
            ASSERT_EQ(sampleAt<std::uint8_t>(copy.view, std::uint32_t(x), std::uint32_t(y), 0), qRed(pixel));
            ASSERT_EQ(sampleAt<std::uint8_t>(copy.view, std::uint32_t(x), std::uint32_t(y), 2), qBlue(pixel));
        }

    // The margins repeat the edges of the photograph.
    copy.view.extendMargins();
    const std::uint8_t* corner = copy.view.marginCorner(0);
    EXPECT_EQ(std::memcmp(corner, source.rowAt(0, 0), 3), 0);
    // Counted from the margin corner, the last stored pixel is in row 65 and column 105. It must
    // repeat the last pixel of the photograph, column 96 of row 60.
    const std::uint8_t* bottomRight = corner + (3 + 61 + 2 - 1) * copy.rowStride + (4 + 97 + 5 - 1) * 3;
    EXPECT_EQ(std::memcmp(bottomRight, source.rowAt(60, 0) + 96 * 3, 3), 0);

    // A cut-out becomes a private copy with its own extended border.
    View cut = copy.view;
    // Receives the pixels of the cut-out, so it has to live as long as the cut view is used.
    CPUAlignedRecycledPlanes cutStorage;
    // The rectangle holds start and end corners, the end excluded: 40 x 31 pixels.
    cut.resetToSubView({20, 10, 60, 41}, cutStorage);
    EXPECT_EQ(viewBytes(cut), viewBytes(source.subView({20, 10, 60, 41})));
    // The new border repeats the cut-out's own edge. If the cut still shared memory with the copy,
    // this would overwrite the pixels around it, and the tile comparison at the end would fail.
    cut.extendMargins();
    EXPECT_EQ(std::memcmp(cut.marginCorner(0), source.pixelAddress(20, 10, 0), 3), 0);
    const std::uint8_t grey[3] = {128, 128, 128};
    cut.fillMargins(grey);
    EXPECT_TRUE(cut.marginsEqual(grey));
    EXPECT_EQ(viewBytes(cut), viewBytes(source.subView({20, 10, 60, 41})));

    // Tiles of the copy reassemble the photograph byte for byte.
    std::vector<std::uint8_t> assembled(std::size_t(97 * 61 * 3));
    // 97 = 6 x 16 + 1 and 61 = 3 x 16 + 13, so 16-pixel tiles do not divide the picture evenly.
    // The loop takes each tile's extent from its rectangle for that reason.
    auto iterator = copy.view.createTileIterator({0, 0, 97, 61}, 0, 16, 16, 0, PlaneLayout::Interleaved);
    // A tile may be read once obtainIfAny has returned true, and next() moves on after it has been
    // copied out.
    while (iterator->obtainIfAny()) {
        const TileBase& tile = iterator->tile();
        // Rows are counted in picture coordinates for the target but from the tile's own first row
        // for the source, as tile.data starts at the corner of the rectangle.
        for (int y = tile.rect.y0; y < tile.rect.y1; ++y)
            std::memcpy(&assembled[std::size_t(y * 97 + tile.rect.x0) * 3],
                        tile.data + std::size_t(y - tile.rect.y0) * tile.rowStride,
                        std::size_t(tile.rect.x1 - tile.rect.x0) * 3);
        iterator->next();
    }
    EXPECT_EQ(assembled, viewBytes(source));
}

TEST_F(PhotographTest, EightBitPhotographsRoundTripThroughSixteenBitsAndFloats)
{
    const WrappedPhoto8 photo;
    const View& source = photo.planes.view;
    for (const ColorSpace wide : {CS_RGB_16u, CS_RGB_16u_ps, CS_RGB_32f}) {
        const PlanesUPtr widened = ConvertToColorSpace(source, CS_RGB_8u, wide);
        ASSERT_TRUE(widened);
        EXPECT_EQ(widened->view.colorSpace(), wide);
        // Works on a copy, since the in-place conversion takes the owning pointer and changes what
        // it holds.
        PlanesUPtr back = std::make_unique<CPUAlignedRecycledPlanes>();
        back->createFrom(widened->view, false);
        ConvertToColorSpaceInPlace(back, wide, CS_RGB_8u);
        // Equality is exact: widening and narrowing again must return each 8-bit value without a
        // rounding step.
        EXPECT_EQ(viewBytes(back->view), viewBytes(source)) << ColorSpaceName(wide);
    }
}

TEST_F(PhotographTest, SixteenBitPhotographsNarrowAndConvert)
{
    const WrappedPhoto16 photo;
    const View& source = photo.planes.view;
    CPUAlignedRecycledPlanes copy;
    copy.createFor(PlaneLayout::Interleaved, source, {source.width, source.height}, false, {2, 2}, {2, 2});
    copy.view.copyPixels(source, false);
    // The copy keeps the 8-byte pixels of its source, while the converted set below is packed to
    // three bytes.
    EXPECT_EQ(copy.view.pixelStride, 8u);

    const PlanesUPtr narrow = ConvertToColorSpace(copy.view, CS_RGB_16u, CS_RGB_8u);
    const PlanesUPtr floats = ConvertToColorSpace(copy.view, CS_RGB_16u, CS_RGB_32f);
    ASSERT_EQ(narrow->view.pixelStride, 3u);
    for (int y = 0; y < photo.image.height(); ++y)
        for (int x = 0; x < photo.image.width(); ++x)
            for (int c = 0; c < 3; ++c) {
                // Adding 128 before dividing by 257 rounds to the nearest value: 385 gives 513 /
                // 257 = 1 and 386 gives 514 / 257 = 2.
                const std::uint16_t s = photo.sample(x, y, c);
                ASSERT_EQ(sampleAt<std::uint8_t>(narrow->view, std::uint32_t(x), std::uint32_t(y), std::size_t(c)),
                          (s + 128) / 257);
                ASSERT_NEAR(sampleAt<float>(floats->view, std::uint32_t(x), std::uint32_t(y), std::size_t(c)),
                            s / 65535.0, 1e-6);
            }
    // Neighbouring 16-bit values are about 0.000015 apart as floats, far more than float precision
    // loses, so the way back must be exact.
    const PlanesUPtr back = ConvertToColorSpace(floats->view, CS_RGB_32f, CS_RGB_16u);
    for (int x = 0; x < photo.image.width(); ++x)
        ASSERT_EQ(sampleAt<std::uint16_t>(back->view, std::uint32_t(x), 30, 1), photo.sample(x, 30, 1)) << x;
}

TEST_F(PhotographTest, LuminanceAndCmykOfAPhotograph)
{
    const WrappedPhoto8 photo;
    const View& source = photo.planes.view;
    const PlanesUPtr luminance = ConvertToColorSpace(source, CS_RGB_8u, CS_Luminance_8u);
    const PlanesUPtr cmyk = ConvertToColorSpace(source, CS_RGB_8u, CS_CMYK_8u);
    const PlanesUPtr rgb = ConvertToColorSpace(cmyk->view, CS_CMYK_8u, CS_RGB_8u);
    for (std::uint32_t y = 0; y < source.height; ++y)
        for (std::uint32_t x = 0; x < source.width; ++x) {
            // Starting from the opposite ends of the range lets the first channel set both values.
            int low = 255;
            int high = 0;
            for (std::size_t c = 0; c < 3; ++c) {
                low = std::min<int>(low, sampleAt<std::uint8_t>(source, x, y, c));
                high = std::max<int>(high, sampleAt<std::uint8_t>(source, x, y, c));
            }
            // Luminance is a weighted mean; black ink is what the brightest channel leaves.
            const int l = sampleAt<std::uint8_t>(luminance->view, x, y, 0);
            // A weighted mean cannot leave the range of its channels; the extra 1 on each side
            // allows for rounding.
            ASSERT_GE(l, low - 1);
            ASSERT_LE(l, high + 1);
            // For the pixel (200, 100, 50) the black ink is 255 - 200 = 55, give or take one.
            ASSERT_NEAR(sampleAt<std::uint8_t>(cmyk->view, x, y, 3), 255 - high, 1);
            // The way through CMYK rounds twice, so each channel may differ by up to 2.
            for (std::size_t c = 0; c < 3; ++c)
                ASSERT_NEAR(sampleAt<std::uint8_t>(rgb->view, x, y, c), sampleAt<std::uint8_t>(source, x, y, c), 2);
        }
}

} // namespace
