// The brush painting into a real GPU surface (a photograph uploaded by the
// surface service) in a window under Xvfb: a stroke reaches the surface at
// the end of the stroke, where it was drawn and nowhere else; a fill sets
// every pixel; the saved PNG equals the surface read back.
#include "Viewer2dTestKit.h"

#include "viewer2d/QQBrushWidget.h"

#include "update/CrucGuiLogger.h"

#include "image/core/SurfaceQImage.h"

#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>

using Tev::CrucGUI::QQBrushWidget;
using Tev::RenderableBase::CrucSurfaceSPtr;

namespace {

constexpr int kSide = 256;
const QColor kBrush(255, 0, 255);

QImage photograph()
{
    // If the file cannot be read the image is null and stays null through scaling, which SetUp()
    // reports. Scaling ignores the aspect ratio, so the result is exactly 256 by 256.
    const QImage image(QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/astronaut.png"));
    return image.scaled(kSide, kSide).convertToFormat(QImage::Format_RGBA8888);
}

// Distance from a pixel's centre to the segment (ax, ay)-(bx, by).
double distanceToSegment(double x, double y, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax;
    const double dy = by - ay;
    // This is the position of the nearest point along the line, limited to the segment's ends. For
    // (10, 64) and the segment (25, 64)-(128, 64) it is -15/103, limited to 0, so the distance is
    // 15. The ends must differ, or the division is by zero.
    double t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy);
    t = std::max(0.0, std::min(1.0, t));
    return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

// Alpha is not compared; the tolerance holds for each colour channel on its own.
bool near(const QColor& a, const QColor& b, int tolerance = 2)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

class BrushWidget : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(window.exposed());
        original = photograph();
        ASSERT_FALSE(original.isNull());
        surface = window.upload(original);
        ASSERT_TRUE(surface);
        brush = new QQBrushWidget(window.root());
        brush->setSize(QSizeF(kSide, kSide));
        brush->setBrushColor(kBrush);
        brush->setBrushSize(8);
        // The spy is in place before the texture is set, so that no update caused by setting it
        // can be missed.
        updates = std::make_unique<QSignalSpy>(brush, &QQBrushWidget::textureContentUpdated);
        brush->setTexture(QVariant::fromValue(surface));
    }

    bool waitForUpdates(int count)
    {
        // Updates add up over a test, so the count is a total since the spy was made or last
        // cleared.
        return window.waitFor([this, count] { return updates->count() >= count; });
    }

    Viewer2dTest::SurfaceWindow window{kSide, kSide};
    QImage original;
    CrucSurfaceSPtr surface;
    QQBrushWidget* brush = nullptr;
    std::unique_ptr<QSignalSpy> updates;
};

TEST_F(BrushWidget, AStrokeReachesTheSurfaceAlongItsLineOnlyAtItsEnd)
{
    EXPECT_EQ(brush->textureSize(), QSize(kSide, kSide));
    brush->moveTo(QVector2D(0.1f, 0.25f));
    brush->lineTo(QVector2D(0.5f, 0.25f));
    brush->lineTo(QVector2D(0.9f, 0.75f));
    // The condition cannot come true: frames run for 200 ms to give an early commit the chance to
    // show itself.
    window.waitFor([] { return false; }, 200);
    EXPECT_EQ(updates->count(), 0) << "no commit before the stroke ends";

    brush->endDraw();
    ASSERT_TRUE(waitForUpdates(1));
    const QImage painted = window.readBack(surface);
    ASSERT_EQ(painted.size(), QSize(kSide, kSide));
    // The two segments in pixels: (25, 64)-(128, 64)-(230, 192).
    int onLine = 0;
    int wrong = 0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // Positions are shares of the side: 0.1 * 256 = 25.6 and 0.9 * 256 = 230.4, rounded
            // down here. Adding 0.5 measures from the pixel's centre.
            const double d = std::min(distanceToSegment(x + 0.5, y + 0.5, 25, 64, 128, 64),
                                      distanceToSegment(x + 0.5, y + 0.5, 128, 64, 230, 192));
            const QColor actual = painted.pixelColor(x, y);
            // Pixels between 2.5 and 6.0 from the line are not judged: the brush's edge falls
            // there, and so does the rounding of the end points.
            if (d <= 2.5) {
                ++onLine;
                wrong += near(actual, kBrush) ? 0 : 1;
            } else if (d >= 6.0) {
                wrong += near(actual, original.pixelColor(x, y)) ? 0 : 1;
            }
        }
    }
    // Guards against a pass with nothing checked. The segments are about 103 and 164 pixels long,
    // and a band 5 wide covers some 1330 pixels.
    EXPECT_GT(onLine, 1000);
    EXPECT_EQ(wrong, 0);
}

TEST_F(BrushWidget, AFillSetsEveryPixelAndTheSavedFileEqualsTheSurface)
{
    brush->moveTo(QVector2D(0.2f, 0.2f));
    brush->lineTo(QVector2D(0.8f, 0.8f));
    const QColor fill(10, 200, 30, 255);
    // The stroke above has not been ended, so the fill also has to leave no trace of an open
    // stroke.
    brush->fillWithColor(fill);
    ASSERT_TRUE(waitForUpdates(1));
    const QImage filled = window.readBack(surface);
    ASSERT_EQ(filled.size(), QSize(kSide, kSide));
    int other = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            other += filled.pixelColor(x, y) == fill ? 0 : 1;
    EXPECT_EQ(other, 0) << "the top-left pixel is " << filled.pixelColor(0, 0).name().toStdString();

    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("mask.png"));
    brush->saveToFile(QUrl::fromLocalFile(path).toString());
    // The file may appear after the call has returned, so the test waits for it while frames run.
    ASSERT_TRUE(window.waitFor([&path] { return QFile::exists(path); }));
    const QImage saved = QImage(path).convertToFormat(QImage::Format_RGBA8888);
    EXPECT_EQ(saved, filled);

    // A link at the name is never written through: the save is refused with
    // a warning and the file it points to stays as it was.
    const QString victim = QDir(folder.path()).filePath(QStringLiteral("victim"));
    {
        // The block closes the file, so its content is written out before the link is used.
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept");
    }
    const QString linked = QDir(folder.path()).filePath(QStringLiteral("linked.png"));
    ASSERT_TRUE(QFile::link(victim, linked));
    // The capture starts after the successful save, so the first line it holds belongs to the
    // refused one.
    Tev::Test::LogCapture log(Tev::CrucGUI::crucGuiLogger());
    brush->saveToFile(QUrl::fromLocalFile(linked).toString());
    ASSERT_TRUE(window.waitFor([&log] { return !log.lines().empty(); }));
    EXPECT_EQ(log.lines().front().severity, Tev::Logger::Warning);
    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("kept"));
    EXPECT_TRUE(QFileInfo(linked).isSymLink());
}

TEST_F(BrushWidget, ContinuousUpdateCommitsEveryRepaintAndUndefinedClearsTheSurface)
{
    brush->setContinuousTextureUpdate(true);
    brush->moveTo(QVector2D(0.5f, 0.1f));
    brush->lineTo(QVector2D(0.5f, 0.9f));
    ASSERT_TRUE(waitForUpdates(1));
    // The stroke runs down x = 0.5 * 256 = 128 from about y = 26 to 230, so this pixel lies on it.
    // endDraw() was not called: the commit came from repainting.
    EXPECT_EQ(window.readBack(surface).pixelColor(128, 128), kBrush);

    brush->setTexture(QVariant());
    EXPECT_FALSE(brush->texture().isValid());
    EXPECT_EQ(brush->textureSize(), QSize(1, 1));
    // A value that holds no surface is treated like an undefined one.
    brush->setTexture(QVariant(42));
    EXPECT_FALSE(brush->texture().isValid());
}

TEST_F(BrushWidget, SurfacesWithoutTextureAreRefusedWithAWarning)
{
    Tev::Test::LogCapture log(Tev::CrucGUI::crucGuiLogger());
    auto cpu = std::make_shared<Tev::RenderableBase::CrucSurface>(Tev::Surfaces::surfaceFromQImage(original),
                                                                  Tev::RenderableBase::Usage(), 0, false);
    // The surface holds CPU pixels and was not uploaded. Refusing it also drops the surface set in
    // SetUp(), so the texture becomes invalid and the size falls back to 1 by 1.
    brush->setTexture(QVariant::fromValue(cpu));
    EXPECT_FALSE(brush->texture().isValid());
    EXPECT_EQ(brush->textureSize(), QSize(1, 1));
    brush->lineTo(QVector2D(1, 1));
    brush->endDraw();
    window.waitFor([] { return false; }, 300);
    EXPECT_EQ(updates->count(), 0);
    // Many frames have passed by now, so a single line shows that the warning is not repeated for
    // every frame.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines().front().severity, Tev::Logger::Warning);

    // A GPU surface whose texture goes while shown: nothing painted, one warning.
    // The stroke and the end asked for meanwhile wait for a surface.
    log.clear();
    brush->setTexture(QVariant::fromValue(surface));
    // No new stroke is made here: the line to (1, 1) and its end, asked for while there was no
    // usable surface, are painted now. That is why the pixel at (254, 254) has the brush's colour.
    ASSERT_TRUE(waitForUpdates(1));
    EXPECT_EQ(window.readBack(surface).pixelColor(kSide - 2, kSide - 2), kBrush);
    updates->clear();
    // The widget still holds this surface, so the texture disappears while it is in use. The spy
    // was cleared just before, so any later commit would show as a count above 0.
    surface->releaseGPU();
    brush->lineTo(QVector2D(0, 0));
    brush->endDraw();
    window.waitFor([] { return false; }, 300);
    EXPECT_EQ(updates->count(), 0);
    EXPECT_EQ(log.lines().size(), 1u);
}

} // namespace
