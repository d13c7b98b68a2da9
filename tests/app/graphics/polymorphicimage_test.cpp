// The forms of a polymorphic image seen from outside: which form a write
// reaches, which region is refreshed in the others, accesses for rectangles,
// multisampled framebuffers, modified rectangles and bad requests. Every
// check reads the pixels back from the form it is about.
#include "GraphicsFixture.h"

#include "graphics/PolymorphicImage.h"

#include <QGLFramebufferObject>
#include <QPainter>

namespace Tev::Graphics::Test {
namespace {

using PI = PolymorphicImage;

// Helpers that write or sample one form at a time. Each takes its own lock or read and ends it
// before returning, so a test can chain them without leaving an access open.
class PolymorphicImageTest : public GraphicsTest {
protected:
    // Paints the whole framebuffer form, then releases with `modified` (the
    // whole image when null).
    static void paintFramebuffer(PI& image, const QColor& colour, const QRect& modified = QRect())
    {
        // Declared first so that the GL context outlives both the painter and the release at the
        // end of the function.
        GLContextScope scope;
        QGLFramebufferObject* fbo = image.lockFramebuffer(PI::ReadWrite, QRect(), 0, 0);
        // A failed ASSERT leaves only this helper; the calling test runs on. It also needs a void
        // function, which is why the pixel readers below report failure through an invalid colour
        // instead.
        ASSERT_NE(fbo, nullptr);
        {
            // The inner block ends the painter, and so finishes its drawing, before the
            // framebuffer is released.
            QPainter painter(fbo);
            // Source mode replaces colour and alpha instead of blending with what the framebuffer
            // held before.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(QRect(QPoint(), fbo->size()), colour);
        }
        if (modified.isNull())
            image.unlock();
        else
            image.unlock(modified);
    }
    static void fillImage(PI& image, const QColor& colour, const QRect& modified = QRect())
    {
        QImage* form = image.lockImage(PI::ReadWrite, QRect());
        ASSERT_NE(form, nullptr);
        form->fill(colour);
        if (modified.isNull())
            image.unlock();
        else
            image.unlock(modified);
    }
    // Returns the colour by value, taken before the release, because the locked form belongs to
    // the image. A refused lock gives an invalid QColor, which equals no valid colour, so the
    // caller's comparison fails.
    static QColor imagePixel(PI& image, int x, int y)
    {
        QImage* form = image.lockImage(PI::ReadOnly, QRect());
        const QColor colour = form ? form->pixelColor(x, y) : QColor();
        image.unlock();
        return colour;
    }
    static QColor surfacePixel(PI& image, int x, int y)
    {
        const Tev::Surfaces::SurfaceSPtr surface = image.lockSurface(PI::ReadOnly, QRect());
        QColor colour;
        if (surface) {
            // Four bytes per pixel in the order blue, green, red, alpha: x = 5 starts at byte 20
            // and its red is byte 22.
            const uint8_t* p = surface->row(uint32_t(y)) + size_t(x) * 4;
            colour = QColor(p[2], p[1], p[0], p[3]);
        }
        image.unlock();
        return colour;
    }
    static QColor framebufferPixel(PI& image, int x, int y)
    {
        // -1 lies outside the 0 to 1 range, so a read that reported success without writing the
        // channels could not pass for black.
        float r = -1, g = -1, b = -1, a = -1;
        if (!image.readPixel(x, y, r, g, b, a))
            return QColor();
        return QColor::fromRgbF(r, g, b, a);
    }
};

TEST_F(PolymorphicImageTest, AWholeWriteThroughTheImageDropsTheOtherFormsAndAPartialOneMarksThemStale)
{
    // Red is written everywhere; the release names only part of it, so the
    // other forms show red exactly where they were told to refresh.
    PI partial(8, 8, PI::Rgba8);
    paintFramebuffer(partial, Qt::blue);
    // This read makes the surface form exist, in blue, before the red write. The surface checks
    // below therefore see a refresh and not a first creation.
    EXPECT_EQ(surfacePixel(partial, 0, 0), QColor(Qt::blue));
    // The rectangle covers columns and rows 2 to 5: (5, 5) is its last pixel and (6, 6) the first
    // diagonal one outside.
    fillImage(partial, Qt::red, QRect(2, 2, 4, 4));
    EXPECT_EQ(framebufferPixel(partial, 3, 3), QColor(Qt::red));
    EXPECT_EQ(framebufferPixel(partial, 0, 0), QColor(Qt::blue));
    EXPECT_EQ(framebufferPixel(partial, 6, 6), QColor(Qt::blue));
    EXPECT_EQ(surfacePixel(partial, 5, 5), QColor(Qt::red));
    EXPECT_EQ(surfacePixel(partial, 7, 0), QColor(Qt::blue));

    PI whole(8, 8, PI::Rgba8);
    paintFramebuffer(whole, Qt::blue);
    fillImage(whole, Qt::red);
    // Made again from the image form: red everywhere.
    EXPECT_EQ(framebufferPixel(whole, 0, 0), QColor(Qt::red));
    // No surface form was asked for before the red fill here, so this one is made fresh from
    // current pixels.
    EXPECT_EQ(surfacePixel(whole, 7, 7), QColor(Qt::red));
}

TEST_F(PolymorphicImageTest, AFramebufferWriteRefreshesExactlyItsRectangleOfTheImageForm)
{
    PI image(6, 6, PI::Rgba8);
    paintFramebuffer(image, Qt::white);
    ASSERT_EQ(imagePixel(image, 0, 0), QColor(Qt::white)); // the image form now exists
    paintFramebuffer(image, Qt::red, QRect(1, 1, 2, 2));
    for (const QPoint& red : {QPoint(1, 1), QPoint(2, 2)})
        EXPECT_EQ(imagePixel(image, red.x(), red.y()), QColor(Qt::red)) << red.x() << "," << red.y();
    // These points sit just past the corner, in the same rows and in the same columns. A rectangle
    // flipped vertically in six rows would move from rows 1 and 2 to rows 3 and 4, so a white (1,
    // 3) also proves the row order.
    for (const QPoint& white : {QPoint(0, 0), QPoint(3, 3), QPoint(5, 1), QPoint(1, 3)})
        EXPECT_EQ(imagePixel(image, white.x(), white.y()), QColor(Qt::white)) << white.x() << "," << white.y();
}

TEST_F(PolymorphicImageTest, AFourSampleFramebufferBecomesTheFramebufferForm)
{
    PI image(16, 16, PI::Rgba8);
    fillImage(image, Qt::white);
    paintFramebuffer(image, Qt::white);
    // The direct locks and the painter below need a current context for the rest of the test; the
    // helpers open their own scope besides.
    GLContextScope scope;
    QGLFramebufferObject* single = image.lockFramebuffer(PI::ReadOnly, QRect(), 0, 0);
    image.unlock();
    QGLFramebufferObject* multi = image.lockFramebuffer(PI::ReadWrite, QRect(), 4, 0);
    ASSERT_NE(multi, nullptr);
    // Only the addresses are compared. `single` was released above and must not be dereferenced
    // any more.
    EXPECT_NE(multi, single);
    // Four samples are a request, and the driver may grant another count, so the check asks only
    // for more than none.
    EXPECT_GT(multi->format().samples(), 0);
    {
        QPainter painter(multi);
        painter.fillRect(QRect(0, 0, 16, 16), Qt::green);
    }
    image.unlock();
    // The same object is handed out for the same sample count, and the image
    // form was dropped and is made again from it.
    EXPECT_EQ(image.lockFramebuffer(PI::ReadOnly, QRect(), 4, 0), multi);
    image.unlock();
    EXPECT_EQ(imagePixel(image, 8, 8), QColor(Qt::green));
    EXPECT_EQ(framebufferPixel(image, 0, 15), QColor(Qt::green));
}

TEST_F(PolymorphicImageTest, RectangleAccessesAreCopiesWrittenBackOnRelease)
{
    PI image(8, 8, PI::Rgba8);
    fillImage(image, Qt::white);
    paintFramebuffer(image, Qt::white);
    QImage* part = image.lockImage(PI::ReadWrite, QRect(4, 4, 2, 2));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->size(), QSize(2, 2));
    EXPECT_EQ(part->pixelColor(0, 0), QColor(Qt::white));
    part->fill(Qt::blue);
    // The release names one pixel, yet (5, 5) turns blue as well: the whole 2 by 2 copy goes back,
    // not just the named part.
    image.unlock(QRect(0, 0, 1, 1));
    EXPECT_EQ(imagePixel(image, 5, 5), QColor(Qt::blue));
    EXPECT_EQ(imagePixel(image, 3, 3), QColor(Qt::white));
    // The whole access rectangle is stale in the other forms.
    EXPECT_EQ(framebufferPixel(image, 4, 4), QColor(Qt::blue));
    EXPECT_EQ(framebufferPixel(image, 6, 6), QColor(Qt::white));

    // A second lock replaces the first without writing it back.
    QImage* discarded = image.lockImage(PI::ReadWrite, QRect(0, 0, 2, 2));
    ASSERT_NE(discarded, nullptr);
    discarded->fill(Qt::red);
    image.lockImage(PI::ReadOnly, QRect());
    // Only the second access is left to release. The red stays in the discarded copy, and that
    // pointer must not be used after the second lock.
    image.unlock();
    EXPECT_EQ(imagePixel(image, 0, 0), QColor(Qt::white));

    // A surface access for a rectangle, written through copyFrom.
    {
        // The access gives the surface back when the block ends, so the checks have to come after
        // it. All four pixels are written, and nothing depends on what a WriteOnly copy held
        // before. Pixel (1, 1) of the copy lands on (1, 7) of the image.
        PI::SurfaceAccess access(image, PI::WriteOnly, QRect(0, 6, 2, 2));
        ASSERT_TRUE(access.surface());
        Tev::Surfaces::Surface green;
        green.allocate(Tev::Surfaces::SurfaceDescription(2, 2, Tev::Surfaces::PF_RGBA8));
        green.fill(0.f, 1.f, 0.f, 1.f);
        EXPECT_TRUE(access.copyFrom(Tev::Surfaces::makeSurfaceSPtr(green)));
        access.setModifiedRect(QRect(0, 0, 2, 2));
    }
    EXPECT_EQ(surfacePixel(image, 1, 7), QColor(Qt::green));
    EXPECT_EQ(framebufferPixel(image, 0, 6), QColor(Qt::green));
    EXPECT_EQ(imagePixel(image, 1, 6), QColor(Qt::green));
}

TEST_F(PolymorphicImageTest, ModifiedRectanglesAreRoundedAndCutToTheLockedObject)
{
    PI image(8, 8, PI::Rgba8);
    PI::ImageAccess access(image, PI::ReadWrite, QRect());
    // The expected result drops the fractions of origin and size separately: 0.6 becomes 0 and 2.4
    // becomes 2. Rounding to the nearest pixel would start at 1, and the enclosing rectangle would
    // be 3 wide.
    access.setModifiedRect(QRectF(0.6, 0.6, 2.4, 2.4));
    EXPECT_EQ(access.modifiedRect(), QRect(0, 0, 2, 2));
    // Columns -4 to 95 are cut to 0 to 7, width 8; rows 5 to 104 are cut to 5 to 7, height 3.
    access.setModifiedRect(QRect(-4, 5, 100, 100));
    EXPECT_EQ(access.modifiedRect(), QRect(0, 5, 8, 3));
}

TEST_F(PolymorphicImageTest, SupportedAccessFollowsTheFormatAndTheForms)
{
    PI floating(4, 4, PI::RgbaFloat);
    EXPECT_EQ(floating.supportedAccess(), 2);
    floating.lockImage(PI::ReadOnly, QRect());
    floating.unlock();
    // The answer changed from 2 to 3 once an image form was made, so callers cannot keep an
    // earlier answer across a lock.
    EXPECT_EQ(floating.supportedAccess(), 3);
    EXPECT_EQ(PI(4, 4, PI::Gray8).supportedAccess(), 3);
    // The constructor takes a format number without complaint even if it supports no access; the
    // refusal shows only in the 0 below.
    PI unknown(4, 4, 9);
    EXPECT_EQ(unknown.supportedAccess(), 0);
}

TEST_F(PolymorphicImageTest, FloatFramebuffersKeepTheirValues)
{
    PI image(4, 4, PI::RgbaFloat);
    GLContextScope scope;
    QGLFramebufferObject* fbo = image.lockFramebuffer(PI::ReadWrite, QRect(), 0, 0);
    ASSERT_NE(fbo, nullptr);
    // These values are exact in binary floating point. Stored as a byte, 0.125 would become 32 /
    // 255, about 0.1255, and fail the comparison.
    glClearColor(0.25f, 0.5f, 0.125f, 1.f);
    // glClear acts on whichever framebuffer is bound, so the bind has to come before it.
    fbo->bind();
    glClear(GL_COLOR_BUFFER_BIT);
    fbo->release();
    image.unlock();
    float r = 0, g = 0, b = 0, a = 0;
    ASSERT_TRUE(image.readPixel(2, 2, r, g, b, a));
    EXPECT_FLOAT_EQ(r, 0.25f);
    EXPECT_FLOAT_EQ(g, 0.5f);
    EXPECT_FLOAT_EQ(b, 0.125f);
    EXPECT_FLOAT_EQ(a, 1.f);
}

TEST_F(PolymorphicImageTest, BadRequestsAreRefused)
{
    PI empty(0, 5, PI::Rgba8);
    EXPECT_EQ(empty.lockImage(PI::ReadWrite, QRect()), nullptr);
    EXPECT_EQ(empty.lockFramebuffer(PI::ReadWrite, QRect(), 0, 0), nullptr);
    EXPECT_FALSE(empty.lockSurface(PI::ReadWrite, QRect()));
    float r, g, b, a;
    EXPECT_FALSE(empty.readPixel(0, 0, r, g, b, a));
    // Releasing after nothing but refused locks has to be harmless.
    empty.unlock();

    PI image(8, 8, PI::Rgba8);
    EXPECT_EQ(image.lockImage(PI::ReadWrite, QRect(20, 20, 4, 4)), nullptr);
    // Columns and rows 6 to 15 are cut to 6 and 7, leaving 2 by 2. The request before it left
    // nothing after cutting and got a null pointer.
    QImage* cut = image.lockImage(PI::ReadWrite, QRect(6, 6, 10, 10));
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->size(), QSize(2, 2));
    image.unlock();
    // Valid coordinates end at width - 1, so x = 8 is the first one refused.
    EXPECT_FALSE(image.readPixel(8, 0, r, g, b, a));
    EXPECT_FALSE(image.readPixel(0, -1, r, g, b, a));

    // A surface of another size is not copied into the locked one.
    PI::SurfaceAccess access(image, PI::ReadWrite, QRect());
    Tev::Surfaces::Surface small;
    small.allocate(Tev::Surfaces::SurfaceDescription(2, 2, Tev::Surfaces::PF_BGRA8));
    EXPECT_FALSE(access.copyFrom(Tev::Surfaces::makeSurfaceSPtr(small)));
}

TEST_F(PolymorphicImageTest, MetricsComeFromTheFramebufferOrTheImageForm)
{
    PI image(12, 7, PI::Rgba8);
    image.lockSurface(PI::ReadOnly, QRect());
    image.unlock();
    // Only a surface form: the paint device's defaults.
    EXPECT_EQ(image.width(), 12);
    // Through the base class, width() asks the paint device's metrics; the image's own width()
    // hides it and knows the size without any such form.
    QPaintDevice& device = image;
    EXPECT_EQ(device.width(), 0);
    image.lockImage(PI::ReadOnly, QRect());
    image.unlock();
    EXPECT_EQ(device.width(), 12);
    EXPECT_EQ(device.height(), 7);
    EXPECT_EQ(device.depth(), 32);
}

} // namespace
} // namespace Tev::Graphics::Test
