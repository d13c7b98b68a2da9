// A plain QPainter drawing on a polymorphic image: the primitive lands in the
// framebuffer form, bounded primitives mark only their rectangle stale in the
// other forms, unbounded ones drop them, clips are not replayed.
#include "GraphicsFixture.h"

#include "graphics/PolymorphicEngine.h"
#include "graphics/PolymorphicImage.h"

#include <QGLFramebufferObject>
#include <QPainter>

namespace Tev::Graphics::Test {
namespace {

using PI = PolymorphicImage;

class PolymorphicEngineTest : public GraphicsTest {
protected:
    // An image whose image form is white and whose framebuffer form is white
    // too, but blue at (0, 0) without the image form knowing: a form made
    // again from the framebuffer shows the blue pixel, a refreshed rectangle
    // elsewhere does not.
    static void prepare(PI& image)
    {
        QImage* form = image.lockImage(PI::ReadWrite, QRect());
        ASSERT_NE(form, nullptr);
        form->fill(Qt::white);
        image.unlock();
        GLContextScope scope;
        QGLFramebufferObject* fbo = image.lockFramebuffer(PI::ReadWrite, QRect(), 0, 0);
        ASSERT_NE(fbo, nullptr);
        {
            QPainter painter(fbo);
            painter.fillRect(0, 0, 1, 1, Qt::blue);
        }
        image.unlock(QRect());
    }
    static QImage imageForm(PI& image)
    {
        QImage* form = image.lockImage(PI::ReadOnly, QRect());
        const QImage copy = form ? form->copy() : QImage();
        image.unlock();
        return copy.convertToFormat(QImage::Format_ARGB32);
    }
};

TEST_F(PolymorphicEngineTest, AnAntialiasedEllipseMatchesQImageAndMarksOnlyItsRectangleStale)
{
    PI image(48, 40, PI::Rgba8);
    prepare(image);
    {
        QPainter painter(&image);
        EXPECT_EQ(painter.paintEngine()->type(), QPaintEngine::Type(50));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(200, 30, 60));
        painter.drawEllipse(QRectF(10, 10, 20, 20));
    }
    // The framebuffer form is now the four-sample one the engine painted.
    {
        GLContextScope scope;
        QGLFramebufferObject* fbo = image.lockFramebuffer(PI::ReadOnly, QRect(), 4, 0);
        ASSERT_NE(fbo, nullptr);
        EXPECT_GT(fbo->format().samples(), 0);
        image.unlock();
    }
    QImage reference(48, 40, QImage::Format_ARGB32);
    reference.fill(Qt::white);
    {
        QPainter painter(&reference);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(200, 30, 60));
        painter.drawEllipse(QRectF(10, 10, 20, 20));
    }
    const QImage painted = imageForm(image);
    int worst = 0;
    for (int y = 1; y < 40; ++y) {
        for (int x = 1; x < 48; ++x) {
            const QRgb a = painted.pixel(x, y), b = reference.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    }
    // Coverage differs only at the antialiased rim.
    EXPECT_LE(worst, 96);
    EXPECT_EQ(painted.pixel(20, 20), qRgb(200, 30, 60));
    // (0, 0) lies outside the stale rectangle: the image form kept its white.
    EXPECT_EQ(painted.pixel(0, 0), qRgb(255, 255, 255));
}

TEST_F(PolymorphicEngineTest, ALineDropsTheOtherForms)
{
    PI image(16, 16, PI::Rgba8);
    prepare(image);
    {
        QPainter painter(&image);
        painter.setPen(QPen(Qt::black, 1));
        painter.drawLine(QPointF(4.5, 8.5), QPointF(12.5, 8.5));
    }
    const QImage painted = imageForm(image);
    // Made again from the framebuffer: the blue pixel appears.
    EXPECT_EQ(painted.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(painted.pixel(8, 8), qRgb(0, 0, 0));
    EXPECT_EQ(painted.pixel(8, 3), qRgb(255, 255, 255));
}

TEST_F(PolymorphicEngineTest, ClipsAreNotReplayedAndStateCarriesAcrossPrimitives)
{
    PI image(16, 16, PI::Rgba8);
    prepare(image);
    {
        QPainter painter(&image);
        painter.setClipRect(0, 0, 2, 2);
        painter.setBrush(Qt::green);
        painter.setPen(Qt::NoPen);
        painter.drawRect(8, 8, 4, 4);
        painter.setPen(QPen(Qt::red, 1));
        painter.drawLine(QPointF(0.5, 14.5), QPointF(15.5, 14.5));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(2, 2, 4, 4)); // the brush set before the first primitive
    }
    const QImage painted = imageForm(image);
    EXPECT_EQ(painted.pixel(10, 10), qRgb(0, 255, 0));
    EXPECT_EQ(painted.pixel(8, 14), qRgb(255, 0, 0));
    EXPECT_EQ(painted.pixel(4, 4), qRgb(0, 255, 0));
    EXPECT_EQ(painted.pixel(10, 4), qRgb(255, 255, 255));
}

TEST_F(PolymorphicEngineTest, AnotherDeviceIsAcceptedAndNothingIsDrawn)
{
    PolymorphicEngine engine;
    QImage other(4, 4, QImage::Format_ARGB32);
    other.fill(Qt::white);
    EXPECT_TRUE(engine.begin(&other));
    engine.drawEllipse(QRectF(0, 0, 4, 4));
    EXPECT_TRUE(engine.end());
    EXPECT_EQ(other.pixel(2, 2), qRgba(255, 255, 255, 255));
    EXPECT_EQ(engine.type(), QPaintEngine::User);
}

} // namespace
} // namespace Tev::Graphics::Test
