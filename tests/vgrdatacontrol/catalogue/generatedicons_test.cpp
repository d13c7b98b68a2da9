// Icons drawn without a file: the gradient icon's geometry and cache, the
// icon over a background colour, and the catalogue's icon resources.
#include "vgrdatacontrol/catalogue/CompGraphAtomic.h"
#include "vgrdatacontrol/catalogue/FuncGraphAtomic.h"
#include "vgrdatacontrol/catalogue/FxMapGraphAtomic.h"
#include "vgrdatacontrol/catalogue/GraphAtomic.h"
#include "vgrdatacontrol/catalogue/IconCache.h"
#include "vgrdatacontrol/catalogue/ItemGraphAtomic.h"

#include <QImage>
#include <QPainter>
#include <QPixmapCache>

#include <gtest/gtest.h>

namespace {

using namespace Tev::VGRDataControl;

// True only for an alpha of exactly 0; a faint edge pixel counts as drawn.
bool transparentAt(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y)) == 0;
}

TEST(GradientIcon, FiveHundredTwelveSquareHasTheSquareAndCrossHairWhereTheyBelong)
{
    // Forces the icon to be drawn here and not fetched from the cache, where an earlier test may
    // have left it.
    QPixmapCache::clear();
    const QPixmap pixmap = gradientIcon(QSize(512, 512), Qt::red, Qt::green, 1, 0);
    ASSERT_EQ(pixmap.size(), QSize(512, 512));
    // In this format pixel() returns plain colour values that are not multiplied by alpha, so they
    // can be compared with qRgba directly.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);

    // The 271 x 271 square at (120, 109): black at its first pixel (both
    // ramps at 0), red growing downwards, green to the right.
    EXPECT_TRUE(transparentAt(image, 119, 109));
    EXPECT_TRUE(transparentAt(image, 120, 108));
    EXPECT_EQ(image.pixel(120, 109), qRgba(0, 0, 0, 255));
    EXPECT_EQ(image.pixel(120, 379), qRgba(255, 0, 0, 255));
    EXPECT_EQ(image.pixel(390, 109), qRgba(0, 255, 0, 255));
    EXPECT_EQ(image.pixel(390, 379), qRgba(255, 255, 0, 255));
    // The last column is 120 + 271 - 1 = 390 and the last row 109 + 271 - 1 = 379, so these two
    // pixels lie just outside the square.
    EXPECT_TRUE(transparentAt(image, 391, 379));
    EXPECT_TRUE(transparentAt(image, 390, 380));

    // The 92 x 92 cross-hair at (194, 158): its centre is at (240, 204), the
    // gap 16 pixels either side, the bars 7 pixels wide from the 16 pixel
    // margin.
    const QRgb grey = QColor::fromRgbF(0.15, 0.15, 0.15).rgba();
    // The centre is at 194 + 46 = 240 and 158 + 46 = 204. Along each axis the bars cover offsets
    // 16 to 30 and 62 to 76, so 20, 66 and 70 fall on a bar, while 46 is in the gap and 8 in the
    // margin. Half of the 7 pixel pen is 3.5, so 5 to the side misses it.
    EXPECT_EQ(image.pixel(240, 158 + 20), grey);
    EXPECT_EQ(image.pixel(240, 158 + 66), grey);
    EXPECT_EQ(image.pixel(194 + 20, 204), grey);
    EXPECT_EQ(image.pixel(194 + 70, 204), grey);
    EXPECT_NE(image.pixel(240, 204), grey);  // the gap
    EXPECT_NE(image.pixel(240, 158 + 8), grey); // inside the margin
    EXPECT_NE(image.pixel(240 + 5, 158 + 20), grey); // beyond the pen's half width
}

TEST(GradientIcon, KeysFollowTheFormatAndTheSecondRequestIsCached)
{
    // The key holds both mode numbers, the size and both colours, so a change in any of them leads
    // to a separate cache entry.
    EXPECT_EQ(gradientIconKey(QSize(512, 512), Qt::red, Qt::green, 1, 1),
              QStringLiteral("gradient[fm:1][st:1][size:512x512][c0:#ff0000][c0:#00ff00]"));
    QPixmapCache::clear();
    const QString key = gradientIconKey(QSize(64, 48), Qt::red, Qt::green, 1, 0);
    // Checked before the first request, so that the pixmap found afterwards can only come from
    // that request.
    EXPECT_TRUE(IconCache::instance().externalPixmap(key).isNull());
    const QPixmap first = gradientIcon(QSize(64, 48), Qt::red, Qt::green, 1, 0);
    const QPixmap stored = IconCache::instance().externalPixmap(key);
    ASSERT_FALSE(stored.isNull());
    // Equal cache keys mean shared pixmap data, which a second drawing with the same look would
    // not have.
    EXPECT_EQ(stored.cacheKey(), first.cacheKey());
    EXPECT_EQ(gradientIcon(QSize(64, 48), Qt::red, Qt::green, 1, 0).cacheKey(), first.cacheKey());
    // The limit is given in kilobytes, so this is 512 MB.
    EXPECT_EQ(QPixmapCache::cacheLimit(), 524288);
}

TEST(GradientImage, GreyLevelsAndEightStepsWithoutSmoothing)
{
    // Only the last argument differs from the colour icon of the first test, and it is what turns
    // the result into grey levels.
    const QImage grey = GradientImageGenerator(Qt::red, Qt::green, 1, 1).image(QSize(16, 16));
    // Bottom-right: red 255, green 255, blue 0: (11 * 255 + 16 * 255) / 32.
    EXPECT_EQ(grey.pixel(15, 15), qRgb(215, 215, 215));
    // Bottom left has full red and no green: 11 * 255 / 32 = 87.7, cut to 87.
    EXPECT_EQ(grey.pixel(0, 15), qRgb(87, 87, 87));

    const QImage steps = GradientImageGenerator(Qt::red, Qt::green, 0, 0).render(QSize(64, 64)).toImage();
    ASSERT_EQ(steps.size(), QSize(64, 64));
    // Each computed pixel covers an 8 x 8 block unchanged.
    for (int block = 0; block < 8; ++block) {
        // Compares the top left and bottom right pixels of a block. The check below then asks for
        // a visible step from the block on its left, so smooth scaling would fail one of the two.
        EXPECT_EQ(steps.pixel(block * 8, 0), steps.pixel(block * 8 + 7, 7)) << block;
        if (block > 0) {
            EXPECT_NE(steps.pixel(block * 8, 0), steps.pixel(block * 8 - 1, 0)) << block;
        }
    }
}

TEST(IconOnColor, FillsTheWholeRectangleEvenWhereTheIconIsTransparent)
{
    QPixmap inner(8, 8);
    inner.fill(Qt::transparent);
    {
        // The painter has its own scope because it must be finished before the pixmap is copied
        // into the icon.
        QPainter painter(&inner);
        painter.fillRect(3, 3, 2, 2, Qt::blue);
    }
    const QIcon icon = iconOnColor(QIcon(inner), QColor(10, 200, 30));
    const QImage drawn = icon.pixmap(QSize(8, 8)).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(drawn.pixel(0, 0), qRgb(10, 200, 30));
    EXPECT_EQ(drawn.pixel(7, 7), qRgb(10, 200, 30));
    // The blue square is still on top, so the background is painted beneath the icon and not over
    // it.
    EXPECT_EQ(drawn.pixel(3, 3), qRgb(0, 0, 255));
    const QIcon copy = icon; // clones through the engine when detached
    EXPECT_EQ(copy.pixmap(QSize(8, 8)).toImage().convertToFormat(QImage::Format_ARGB32).pixel(0, 0),
              qRgb(10, 200, 30));
}

TEST(CatalogueIcons, NamedFilesExistAndUnknownKindsHaveNone)
{
    for (const GraphAtomicSPtr& atomic :
         {ItemGraphAtomic::pin(), ItemGraphAtomic::comment(), ItemGraphAtomic::frame(), ItemGraphAtomic::dotNode(),
          CompGraphAtomic::inputColor(), CompGraphAtomic::inputGrayscale(), CompGraphAtomic::inputValue(),
          CompGraphAtomic::output(), CompGraphAtomic::fromFilterType(1), CompGraphAtomic::fromFilterType(26),
          FxMapGraphAtomic::fromName(QStringLiteral("paramset")), FxMapGraphAtomic::fromName(QStringLiteral("passthrough")),
          FuncGraphAtomic::fromFunctionType(48), FuncGraphAtomic::fromFunctionType(85)}) {
        ASSERT_TRUE(atomic);
        EXPECT_FALSE(atomic->icon().isNull()) << atomic->id().toStdString();
        // A QIcon can be non-null and still have nothing to draw, so the pixmap is checked as
        // well.
        EXPECT_FALSE(atomic->icon().pixmap(QSize(32, 32)).isNull()) << atomic->id().toStdString();
    }
    // Built directly from an identifier, so that a kind without a picture can be asked for its
    // icon.
    EXPECT_TRUE(FxMapGraphAtomic(QStringLiteral("graphatomic://fxmapnode?name=markovn")).icon().isNull());
    EXPECT_TRUE(FuncGraphAtomic(QStringLiteral("graphatomic://funcnode?uid=2")).icon().isNull());
    EXPECT_TRUE(ItemGraphAtomic(7).icon().isNull());
    EXPECT_TRUE(catalogueIcon(QStringLiteral("no_such_icon.svg")).isNull());

    // The samplers draw their gradients: grey levels for 82, colours for 83.
    const QImage grey = FuncGraphAtomic(QStringLiteral("graphatomic://funcnode?uid=82"))
                            .icon()
                            .pixmap(QSize(512, 512))
                            .toImage()
                            .convertToFormat(QImage::Format_ARGB32);
    const QImage colour = FuncGraphAtomic(QStringLiteral("graphatomic://funcnode?uid=83"))
                              .icon()
                              .pixmap(QSize(512, 512))
                              .toImage()
                              .convertToFormat(QImage::Format_ARGB32);
    // Asserted first because an icon may return a smaller pixmap than requested, and the pixel
    // read below would then be out of range.
    ASSERT_EQ(grey.size(), QSize(512, 512));
    // This is the last pixel of the gradient square, where both ramps are full. Equal channels
    // show grey levels here, while the colour icon has pure yellow at the same place.
    const QRgb greyCorner = grey.pixel(390, 379);
    EXPECT_EQ(qRed(greyCorner), qGreen(greyCorner));
    EXPECT_EQ(qGreen(greyCorner), qBlue(greyCorner));
    EXPECT_EQ(colour.pixel(390, 379), qRgba(255, 255, 0, 255));
}

} // namespace
