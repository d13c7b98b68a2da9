// The image item of a graphics scene: its display image computed in the
// background with the display transform, coalesced requests, the visible part
// it paints, and what it shows without a source.
#include "GraphicsFixture.h"

#include "graphics/PImageGraphicsItem.h"
#include "graphics/PolymorphicImage.h"
#include "image/core/SurfaceQImage.h"
#include "image/core/SurfaceShared.h"

#include <QGraphicsScene>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>

#include <cstring>

namespace Tev::Graphics::Test {
namespace {

namespace S = Tev::Surfaces;
namespace CM = Tev::ColorManagement;

// Red grows with x and green with y, so swapped axes or flipped rows change the picture. The
// largest red is scale * (width - 1) / width, just under scale. Going through row(y) keeps the
// writes right even if rows are padded.
S::SurfaceSPtr floatGradient(uint32_t width, uint32_t height, float scale)
{
    S::Surface surface;
    surface.allocate(S::SurfaceDescription(width, height, S::PF_RGBA32F));
    for (uint32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<float*>(surface.row(y));
        for (uint32_t x = 0; x < width; ++x) {
            row[x * 4 + 0] = scale * float(x) / float(width);
            row[x * 4 + 1] = scale * float(y) / float(height);
            row[x * 4 + 2] = 0.25f;
            row[x * 4 + 3] = 1.f;
        }
    }
    return S::makeSurfaceSPtr(surface);
}

using ItemTest = GraphicsTest;

TEST_F(ItemTest, TheSceneShowsTheSurfaceThroughTheDisplayTransform)
{
    QGraphicsScene scene;
    // The constructor adds the item to the scene and makes the scene its parent, so the test must
    // not delete it.
    auto* item = new PImageGraphicsItem(&scene);
    EXPECT_EQ(item->parent(), &scene);
    EXPECT_EQ(item->scene(), &scene);
    const S::SurfaceSPtr surface = floatGradient(64, 48, 0.6f);
    auto transform = std::make_shared<CM::DisplayTransform>();
    transform->setExposure(1.0f);
    QSignalSpy changed(item, &PImageGraphicsItem::displayedImageChanged);
    item->setDisplayTransform(transform);
    item->setSource(nullptr, surface);
    // Each of the two setters leads to a display image of its own. Stopping after the first signal
    // could compare a picture made before the surface was set.
    while (changed.count() < 2)
        ASSERT_TRUE(changed.wait(5000));
    EXPECT_FALSE(item->isComputing());
    EXPECT_EQ(item->boundingRect(), QRectF(0, 0, 64, 48));

    // The same transform applied on the CPU in one call.
    S::SurfaceSPtr reference = S::cloneSurface(*surface);
    // Works in place, hence the clone: the untouched surface is needed again for the last
    // comparison.
    transform->applyToPixels(reference->width(), reference->height(),
                             CM::pixelFormatFromSurfaceFormat(reference->pixelFormat()), reference->pitch(),
                             reference->data());
    const QImage expected = S::surfaceToQImage(*reference).convertToFormat(QImage::Format_ARGB32);
    QImage rendered(64, 48, QImage::Format_ARGB32);
    // A new QImage has undefined contents, which would show through wherever the scene paints
    // nothing.
    rendered.fill(Qt::transparent);
    {
        // The block ends the painter before the image is compared.
        QPainter painter(&rendered);
        // Source and target are the same size, so nothing is rescaled and the pixels can be
        // compared exactly. At (40, 10) the source's red is 0.6 * 40 / 64 = 0.375, which the
        // exposure raises to 0.75.
        scene.render(&painter, QRectF(0, 0, 64, 48), QRectF(0, 0, 64, 48));
    }
    EXPECT_EQ(rendered, expected);
    // Exposure 1 doubles: the right edge is brighter than the source there.
    EXPECT_GT(qRed(rendered.pixel(40, 10)), qRed(S::surfaceToQImage(*surface).convertToFormat(QImage::Format_ARGB32).pixel(40, 10)));
}

TEST_F(ItemTest, OfThreeRequestsTheFirstAndTheLastRun)
{
    QGraphicsScene scene;
    auto* item = new PImageGraphicsItem(&scene);
    QSignalSpy changed(item, &PImageGraphicsItem::displayedImageChanged);
    QList<QSize> shown;
    // The size is taken at the moment of the signal, because a later result replaces the displayed
    // image.
    QObject::connect(item, &PImageGraphicsItem::displayedImageChanged, [&] { shown << item->displayedImage().size(); });
    item->setSource(nullptr, floatGradient(30, 10, 1.f));
    EXPECT_TRUE(item->isComputing());
    item->setSource(nullptr, floatGradient(20, 10, 1.f));
    // One request runs and one waits. The third call takes the place of the waiting one, so the
    // image 20 wide is never computed.
    EXPECT_TRUE(item->hasPendingRequest());
    item->setSource(nullptr, floatGradient(10, 10, 1.f));
    while (changed.count() < 2)
        ASSERT_TRUE(changed.wait(5000));
    // Waits a little longer for a signal that must not come: a third one would mean the replaced
    // request ran after all.
    EXPECT_FALSE(changed.wait(300));
    EXPECT_EQ(shown, (QList<QSize>{QSize(30, 10), QSize(10, 10)}));
    EXPECT_FALSE(item->isComputing());
    EXPECT_FALSE(item->hasPendingRequest());
}

TEST_F(ItemTest, WithoutASourceNothingIsPaintedAndAnImageIsShownFromThePolymorphicImage)
{
    QGraphicsScene scene;
    auto* item = new PImageGraphicsItem(&scene);
    QSignalSpy changed(item, &PImageGraphicsItem::displayedImageChanged);
    // A request without a source still finishes with a signal and a null image, so code waiting
    // for the signal doesn't hang.
    item->regenerate();
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_TRUE(item->displayedImage().isNull());
    EXPECT_TRUE(item->boundingRect().isEmpty());
    QImage canvas(8, 8, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        // Called directly with null option and widget. White has to survive, since any drawing
        // would show on it.
        item->paint(&painter, nullptr, nullptr);
    }
    EXPECT_EQ(canvas.pixel(3, 3), qRgb(255, 255, 255));

    auto image = std::make_shared<PolymorphicImage>(6, 4, PolymorphicImage::Rgba8);
    {
        // The block closes the write access before the item is given the image to read.
        PolymorphicImage::ImageAccess access(*image, PolymorphicImage::WriteOnly, QRect());
        access.image()->fill(Qt::red);
    }
    // With no surface given, the display image is made from the polymorphic image.
    item->setSource(image, nullptr);
    ASSERT_TRUE(changed.wait(5000));
    ASSERT_EQ(item->displayedImage().size(), QSize(6, 4));
    EXPECT_EQ(item->displayedImage().pixelColor(2, 2), QColor(Qt::red));
}

TEST(DisplayTransformTest, TheSourceIsSharedUnlessPixelsOrTheAlphaTagChange)
{
    const S::SurfaceSPtr straight = floatGradient(8, 8, 1.f);
    // No source gives a null result. A missing transform, or one that changes nothing, returns the
    // very same shared pointer, so callers must not write to the result as if it were their own
    // copy.
    EXPECT_FALSE(applyDisplayTransform({}, std::make_shared<CM::DisplayTransform>()));
    EXPECT_EQ(applyDisplayTransform(straight, {}), straight);
    const auto noOp = std::make_shared<CM::DisplayTransform>();
    EXPECT_EQ(applyDisplayTransform(straight, noOp), straight);

    // Tag 2 (opaque) is always copied, its pixels left as they were.
    S::SurfaceSPtr opaque = S::cloneSurface(*straight);
    S::SurfaceDescription description = opaque->description();
    description.alphaFormat = S::AF_OPAQUE;
    // Views the clone's bytes under the changed description. It is cloned again on the next line,
    // which gives a surface that carries the new tag.
    S::Surface tagged(opaque->data(), description);
    const S::SurfaceSPtr taggedShared = S::cloneSurface(tagged);
    const S::SurfaceSPtr copy = applyDisplayTransform(taggedShared, noOp);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, taggedShared);
    EXPECT_EQ(copy->alphaFormat(), uint32_t(S::AF_STRAIGHT));
    EXPECT_EQ(std::memcmp(copy->data(), taggedShared->data(), taggedShared->byteSize()), 0);

    // A real transform works on a copy; the source keeps its pixels.
    const auto brighter = std::make_shared<CM::DisplayTransform>();
    // The exposure makes this transform change pixels, which forces the copy.
    brighter->setExposure(1.f);
    const S::SurfaceSPtr doubled = applyDisplayTransform(straight, brighter);
    ASSERT_TRUE(doubled);
    EXPECT_NE(doubled, straight);
    const float* in = reinterpret_cast<const float*>(straight->row(3));
    const float* out = reinterpret_cast<const float*>(doubled->row(3));
    // Index 4 * 5 is the red of pixel 5: 5 / 8 = 0.625 becomes 1.25, so values above 1 are not cut
    // off. Alpha, three floats further on, is not scaled.
    EXPECT_FLOAT_EQ(out[4 * 5], 2.f * in[4 * 5]);
    EXPECT_FLOAT_EQ(out[4 * 5 + 3], in[4 * 5 + 3]);
}

TEST(ItemVisibleRectTest, OnlyThePartOnTheDeviceIsDrawn)
{
    struct Case {
        QTransform painter;
        QSize image;
        QRect expected;
    };
    // The device is 100 by 100. At scale 2 it shows 50 image pixels a side, plus one so that a
    // partly visible edge is not lost. Shifted by -50 it starts at pixel 50, and an image of 120
    // then has only 70 left. Moved 200 to the right, the left edge is held at 0 while the right
    // one is -100, which gives a width of -100 - 0 + 1 = -99.
    const Case cases[] = {
        {QTransform::fromScale(2, 2), QSize(300, 300), QRect(0, 0, 51, 51)},
        {QTransform::fromTranslate(-50, -50), QSize(300, 300), QRect(50, 50, 101, 101)},
        {QTransform::fromTranslate(-50, -50), QSize(120, 120), QRect(50, 50, 70, 70)},
        {QTransform::fromTranslate(200, 0), QSize(120, 120), QRect(0, 0, -99, 101)},
    };
    for (const Case& c : cases) {
        // The painter's transform goes from item to device, but the function needs to map the
        // device's area back onto the image, hence the inverse.
        const QRect visible = PImageGraphicsItem::visibleRect(c.painter.inverted(), QSize(100, 100), c.image);
        EXPECT_EQ(visible, c.expected) << c.image.width();
    }
    // The negative width makes the rectangle invalid, and this is how an image outside the device
    // is recognised.
    EXPECT_FALSE(PImageGraphicsItem::visibleRect(QTransform::fromTranslate(200, 0).inverted(), QSize(100, 100),
                                                 QSize(120, 120))
                     .isValid());
}

TEST_F(ItemTest, DeletingTheItemWhileItComputesIsClean)
{
    auto* scene = new QGraphicsScene;
    auto* item = new PImageGraphicsItem(scene);
    item->setSource(nullptr, floatGradient(512, 512, 1.f));
    // Leaves one request running and one waiting at the moment of deletion, so both states are
    // covered.
    item->setSource(nullptr, floatGradient(256, 256, 1.f));
    QPointer<PImageGraphicsItem> guard(item);
    delete scene; // deletes the item and its two generators
    EXPECT_TRUE(guard.isNull());
    // The running computation ends on its own copy; its result reaches no one.
    QEventLoop loop;
    // Keeps the event loop turning so that a late result has time to be delivered while the test
    // still runs.
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(guard.isNull());
}

} // namespace
} // namespace Tev::Graphics::Test
