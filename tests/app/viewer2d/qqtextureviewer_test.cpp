// The texture viewer in a real window (Mesa under Xvfb): a 2:1 texture of
// four coloured quadrants, uploaded by the surface service, drawn as a tile
// of a chosen size and offset, clipped or repeated or stretched; screenshots
// are compared with images computed from the tile's geometry.
#include "Viewer2dTestKit.h"

#include "viewer2d/QQTextureViewer.h"

#include "renderablebase/qml/CrucSurfaceView.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

using Tev::CrucGUI::QQTextureViewer;
using Tev::RenderableBase::CrucSurfaceSPtr;
using Tev::RenderableBase::CrucSurfaceView;

namespace {

constexpr int kSide = 1000;
const QColor kBackground(40, 40, 40);
const QColor kQuadrants[4] = {QColor(230, 30, 30), QColor(30, 200, 40), QColor(40, 60, 230), QColor(240, 240, 240)};

// 64 wide, 128 high: red and green above, blue and white below.
QImage quadrantTexture()
{
    QImage image(64, 128, QImage::Format_RGBA8888);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, kQuadrants[(y >= 64 ? 2 : 0) + (x >= 32 ? 1 : 0)]);
    return image;
}

// Distance, in item pixels, to the nearest multiple of `step` of the
// coordinate `t` (in tiles) over a tile `size` pixels long.
double pixelsToEdge(double t, double step, double size)
{
    const double scaled = t / step;
    return std::abs(scaled - std::round(scaled)) * step * size;
}

// What the window should show: the tile's rectangle in item pixels, the
// texture's quadrants inside, repeated or background outside. Pixels within
// one texel of an edge, where linear filtering blends, are left out (alpha 0).
QImage expected(double left, double top, double width, double height, bool repeat)
{
    QImage image(kSide, kSide, QImage::Format_RGBA8888);
    const double texel = width / 64.0 + 1.0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            double u = (x + 0.5 - left) / width;
            double v = (y + 0.5 - top) / height;
            if (pixelsToEdge(u, 0.5, width) < texel || pixelsToEdge(v, 0.5, height) < texel) {
                image.setPixelColor(x, y, QColor(0, 0, 0, 0));
                continue;
            }
            const bool inside = u >= 0 && u < 1 && v >= 0 && v < 1;
            if (!inside && !repeat) {
                image.setPixelColor(x, y, kBackground);
                continue;
            }
            u -= std::floor(u);
            v -= std::floor(v);
            image.setPixelColor(x, y, kQuadrants[(v >= 0.5 ? 2 : 0) + (u >= 0.5 ? 1 : 0)]);
        }
    }
    return image;
}

class TextureViewer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(window.exposed());
        surface = window.upload(quadrantTexture());
        ASSERT_TRUE(surface);
        viewer = new QQTextureViewer(window.root());
        viewer->setSize(QSizeF(kSide, kSide));
        CrucSurfaceView view(surface);
        viewer->setTextureName(uint(view.textureName()));
        viewer->setTextureSurface(QVariant::fromValue(static_cast<QObject*>(&view)));
        viewer->setTextureScale(500);
    }

    // The window after the viewer's changes reached a frame.
    QImage shown()
    {
        window.waitFor([] { return false; }, 150);
        return window.grab();
    }

    Viewer2dTest::SurfaceWindow window{kSide, kSide};
    CrucSurfaceSPtr surface;
    QQTextureViewer* viewer = nullptr;
};

TEST_F(TextureViewer, ATileOfTheScaleSitsAtTheCentreMovedByTheOffset)
{
    EXPECT_EQ(viewer->pixelFormat(), QStringLiteral("RGBA, 8bpc"));
    EXPECT_EQ(viewer->textureWidth(), 64);
    EXPECT_EQ(viewer->textureHeight(), 128);

    // 500 wide and, twice as high, the whole item's height.
    EXPECT_LT(Viewer2dTest::differingShare(shown(), expected(250, 0, 500, 1000, false), 30), 0.001);

    viewer->setOffset(QVector2D(100, 0));
    EXPECT_LT(Viewer2dTest::differingShare(shown(), expected(350, 0, 500, 1000, false), 30), 0.001);

    viewer->setTextureScale(200);
    viewer->setOffset(QVector2D(-150, 60));
    const QImage clipped = shown();
    EXPECT_LT(Viewer2dTest::differingShare(clipped, expected(250, 360, 200, 400, false), 30), 0.001);

    viewer->setRepeat(true);
    const QImage repeated = shown();
    EXPECT_LT(Viewer2dTest::differingShare(repeated, expected(250, 360, 200, 400, true), 30), 0.001);
    EXPECT_GT(Viewer2dTest::differingShare(repeated, clipped, 30), 0.5);

    viewer->setRepeat(false);
    EXPECT_LT(Viewer2dTest::differingShare(shown(), clipped, 30), 0.001);
}

TEST_F(TextureViewer, FitToItemFillsTheItemWhateverScaleAndOffset)
{
    viewer->setOffset(QVector2D(300, -200));
    viewer->setFitToItem(true);
    EXPECT_LT(Viewer2dTest::differingShare(shown(), expected(0, 0, 1000, 1000, false), 30), 0.001);
}

TEST_F(TextureViewer, WritesSignalEveryTimeAndOnlySurfaceViewsDescribeAFormat)
{
    QSignalSpy scale(viewer, &QQTextureViewer::textureScaleChanged);
    QSignalSpy format(viewer, &QQTextureViewer::pixelFormatChanged);
    viewer->setTextureScale(500);
    viewer->setTextureScale(500);
    EXPECT_EQ(scale.count(), 2);

    QObject notAView;
    viewer->setTextureSurface(QVariant::fromValue(&notAView));
    EXPECT_EQ(format.count(), 1);
    EXPECT_TRUE(viewer->pixelFormat().isEmpty());
    // The surface held before stays held.
    EXPECT_EQ(viewer->textureWidth(), 64);

    // A luminance-with-alpha surface (format 2) has no format name.
    Tev::Surfaces::Surface lumAlpha;
    lumAlpha.allocate(Tev::Surfaces::SurfaceDescription(8, 4, 2));
    CrucSurfaceView view(std::make_shared<Tev::RenderableBase::CrucSurface>(std::move(lumAlpha),
                                                                            Tev::RenderableBase::Usage(), 0, false));
    viewer->setTextureSurface(QVariant::fromValue(static_cast<QObject*>(&view)));
    EXPECT_EQ(viewer->pixelFormat(), QStringLiteral(", 8bpc"));
    EXPECT_EQ(viewer->textureWidth(), 8);
}

} // namespace
