// The texture viewer in a real window (Mesa under Xvfb): a 2:1 texture of
// four coloured quadrants, uploaded by the surface service, drawn as a tile
// of a chosen size and offset, clipped or repeated or stretched; screenshots
// are compared with references kept in the tree, drawn from the tile's
// geometry.
#include "Viewer2dTestKit.h"

#include "viewer2d/QQTextureViewer.h"

#include "renderablebase/qml/CrucSurfaceView.h"

#include <QDir>
#include <QFileInfo>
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

// The reference image kept in the tree under `name`. The references are the
// images above, written from the tile's geometry (never from a screenshot)
// when TEV_UPDATE_VIEWER2D_REFERENCES is set.
QImage reference(const char* name, double left, double top, double width, double height, bool repeat)
{
    const QString path = QStringLiteral(TEV_TEST_DATA_DIR "/app/viewer2d/%1.png").arg(QLatin1String(name));
    if (qEnvironmentVariableIsSet("TEV_UPDATE_VIEWER2D_REFERENCES")) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        expected(left, top, width, height, repeat).save(path);
    }
    const QImage image(path);
    EXPECT_FALSE(image.isNull()) << path.toStdString();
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
    EXPECT_LT(Viewer2dTest::differingShare(shown(), reference("tile_centred", 250, 0, 500, 1000, false), 30), 0.001);

    viewer->setOffset(QVector2D(100, 0));
    EXPECT_LT(Viewer2dTest::differingShare(shown(), reference("tile_offset", 350, 0, 500, 1000, false), 30), 0.001);

    viewer->setTextureScale(200);
    viewer->setOffset(QVector2D(-150, 60));
    const QImage clipped = shown();
    EXPECT_LT(Viewer2dTest::differingShare(clipped, reference("tile_clipped", 250, 360, 200, 400, false), 30), 0.001);

    viewer->setRepeat(true);
    const QImage repeated = shown();
    EXPECT_LT(Viewer2dTest::differingShare(repeated, reference("tile_repeated", 250, 360, 200, 400, true), 30), 0.001);
    EXPECT_GT(Viewer2dTest::differingShare(repeated, clipped, 30), 0.5);

    viewer->setRepeat(false);
    EXPECT_LT(Viewer2dTest::differingShare(shown(), clipped, 30), 0.001);
}

TEST_F(TextureViewer, FitToItemFillsTheItemWhateverScaleAndOffset)
{
    viewer->setOffset(QVector2D(300, -200));
    viewer->setFitToItem(true);
    EXPECT_LT(Viewer2dTest::differingShare(shown(), reference("fit_to_item", 0, 0, 1000, 1000, false), 30), 0.001);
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

TEST_F(TextureViewer, GrayscaleShowsTheRedChannelGreyAndTheTextureKeepsIt)
{
    QImage grey(32, 32, QImage::Format_Grayscale8);
    grey.fill(180);
    const CrucSurfaceSPtr single = window.upload(grey);
    ASSERT_TRUE(single);
    CrucSurfaceView view(single);
    viewer->setTextureName(uint(view.textureName()));
    viewer->setTextureSurface(QVariant::fromValue(static_cast<QObject*>(&view)));
    EXPECT_EQ(viewer->pixelFormat(), QStringLiteral("Grayscale, 8bpc"));
    viewer->setFitToItem(true);

    struct Step {
        bool grayscale;
        QColor expected;
    };
    // The swizzle is set on the texture itself and stays once set.
    const Step steps[] = {{false, QColor(180, 0, 0)}, {true, QColor(180, 180, 180)}, {false, QColor(180, 180, 180)}};
    for (const Step& step : steps) {
        viewer->setGrayscale(step.grayscale);
        const QColor centre = shown().pixelColor(kSide / 2, kSide / 2);
        EXPECT_NEAR(centre.red(), step.expected.red(), 2) << step.grayscale;
        EXPECT_NEAR(centre.green(), step.expected.green(), 2) << step.grayscale;
        EXPECT_NEAR(centre.blue(), step.expected.blue(), 2) << step.grayscale;
    }
}

} // namespace
