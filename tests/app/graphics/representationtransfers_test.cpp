// Pixels moved between QImage, surface and framebuffer forms: premultiplied
// uploads, top-first read-backs with or without dividing by alpha, a real
// photograph through every pair of forms, single-pixel reads and the pairs
// that are refused.
#include "GraphicsFixture.h"

#include "graphics/RepresentationTransfers.h"
#include "image/core/SurfaceQImage.h"
#include "image/core/SurfaceShared.h"

#include <QPainter>
#include <QtGlobal>

#include <cmath>
#include <cstring>

namespace Tev::Graphics::Test {
namespace {

namespace S = Tev::Surfaces;

// Keeps one GL context active for the whole test body, since the transfers and framebuffer helpers
// here work on raw forms without a polymorphic image around them.
class TransfersTest : public GraphicsTest {
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        m_scope = std::make_unique<GLContextScope>();
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // without a context; TearDown still runs.
        ASSERT_TRUE(m_scope->isActive());
    }
    void TearDown() override
    {
        // Reverse order of SetUp. Framebuffers held by a test's local variables are gone by now,
        // as the body has ended, so they were deleted while the context was still active.
        m_scope.reset();
        GraphicsTest::TearDown();
    }

    static IDataSPtr imageData(const QImage& image) { return IDataSPtr(new QImageData(image)); }
    static IDataSPtr framebuffer(const QSize& size, unsigned internalFormat = GL_RGBA8, int samples = 0)
    {
        return IDataSPtr(new FBOData(size, internalFormat, samples, 0));
    }
    static IDataSPtr surfaceData(const QSize& size, uint32_t format = S::PF_BGRA8)
    {
        return IDataSPtr(new SurfaceData(size.width(), size.height(), format));
    }
    // These three accessors cast without checking, so the caller must pass data of the matching
    // kind. They refer to the object inside the data: call them again after a copy to see what it
    // put there.
    static QImage& imageOf(const IDataSPtr& data) { return static_cast<QImageData*>(data.data())->image(); }
    static QGLFramebufferObject* fboOf(const IDataSPtr& data) { return static_cast<FBOData*>(data.data())->framebuffer(); }
    static S::SurfaceSPtr& surfaceOf(const IDataSPtr& data) { return static_cast<SurfaceData*>(data.data())->surface(); }

    static void expectSameImages(const QImage& expected, const QImage& actual)
    {
        // The row comparison below uses one width and height for both images, so unequal sizes
        // must stop here.
        ASSERT_EQ(expected.size(), actual.size());
        // A common format lets images stored as RGB, RGBA or premultiplied be compared byte by
        // byte.
        const QImage a = expected.convertToFormat(QImage::Format_ARGB32);
        const QImage b = actual.convertToFormat(QImage::Format_ARGB32);
        int differing = 0;
        // Each row adds 0 or 1, which gives a single failure with a row count instead of one
        // message per pixel.
        for (int y = 0; y < a.height(); ++y)
            differing += std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width()) * 4) != 0;
        EXPECT_EQ(differing, 0) << "rows that differ";
    }

    std::unique_ptr<GLContextScope> m_scope;
};

TEST_F(TransfersTest, AStraightUploadIsPremultipliedOnTheGpu)
{
    QImage straight(3, 3, QImage::Format_ARGB32);
    // White at alpha 128 premultiplies to 255 * 128 / 255 = 128, so all four channels must read
    // the same.
    straight.fill(qRgba(255, 255, 255, 128));
    const IDataSPtr fbo = framebuffer(straight.size());
    // A null rectangle on either side stands for the whole of that form.
    ASSERT_TRUE(copyData(imageData(straight), QRect(), fbo, QRect()));
    float r, g, b, a;
    ASSERT_TRUE(readFramebufferPixel(fboOf(fbo), 1, 1, r, g, b, a));
    for (float value : {r, g, b, a})
        EXPECT_NEAR(value * 255.f, 128.f, 0.01f);

    // Already premultiplied colour is uploaded as it is.
    QImage premultiplied(3, 3, QImage::Format_ARGB32_Premultiplied);
    // fill() with a pixel value stores it unconverted, so 64 is already the premultiplied colour.
    // Multiplying it a second time would give about 32.
    premultiplied.fill(qRgba(64, 64, 64, 128));
    ASSERT_TRUE(copyData(imageData(premultiplied), QRect(), fbo, QRect()));
    ASSERT_TRUE(readFramebufferPixel(fboOf(fbo), 0, 0, r, g, b, a));
    EXPECT_NEAR(r * 255.f, 64.f, 0.01f);
    EXPECT_NEAR(a * 255.f, 128.f, 0.01f);
}

TEST_F(TransfersTest, ReadBacksComeOutTopRowFirstAndDivideByAlphaWhenStraight)
{
    const IDataSPtr fbo = framebuffer(QSize(2, 2));
    {
        QPainter painter(fboOf(fbo));
        // With the default blending the transparent fill would change nothing and leave undefined
        // start contents in place; Source mode really clears them.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(0, 0, 2, 2, Qt::transparent);
        painter.fillRect(0, 0, 1, 1, Qt::red);
        painter.fillRect(1, 1, 1, 1, QColor(0, 0, 255, 128));
    }
    // The destination's format chooses the conversion: this straight image asks for division by
    // alpha, the premultiplied one below does not.
    const IDataSPtr straight = imageData(QImage(2, 2, QImage::Format_ARGB32));
    ASSERT_TRUE(copyData(fbo, QRect(), straight, QRect()));
    EXPECT_EQ(imageOf(straight).pixel(0, 0), qRgba(255, 0, 0, 255));
    // The framebuffer holds blue 128 at alpha 128, and 128 * 255 / 128 gives back 255. Red at (0,
    // 0) would show up at (0, 1) if the rows came out bottom first.
    EXPECT_EQ(imageOf(straight).pixel(1, 1), qRgba(0, 0, 255, 128));
    // Only alpha is checked, because colour has no meaning at alpha 0.
    EXPECT_EQ(qAlpha(imageOf(straight).pixel(1, 0)), 0);

    const IDataSPtr premultiplied = imageData(QImage(2, 2, QImage::Format_ARGB32_Premultiplied));
    ASSERT_TRUE(copyData(fbo, QRect(), premultiplied, QRect()));
    // pixel() returns the stored value of this format without dividing, so blue stays at 128.
    EXPECT_EQ(imageOf(premultiplied).pixel(1, 1), qRgba(0, 0, 128, 128));

    // A sub-rectangle into a sub-rectangle of a surface.
    const IDataSPtr surface = surfaceData(QSize(4, 4));
    // A recognisable background shows whether the copy writes outside its one pixel.
    std::memset(surfaceOf(surface)->data(), 0x11, surfaceOf(surface)->byteSize());
    ASSERT_TRUE(copyData(fbo, QRect(0, 0, 1, 1), surface, QRect(3, 2, 1, 1)));
    // Pixel 3 of the row starts at byte 3 * 4 = 12. Its left neighbour starts at byte 8 and must
    // still hold the background.
    const uint8_t* p = surfaceOf(surface)->row(2) + 12;
    EXPECT_EQ(QColor(p[2], p[1], p[0], p[3]), QColor(Qt::red));
    EXPECT_EQ(surfaceOf(surface)->row(2)[8], 0x11);
}

TEST_F(TransfersTest, APhotographRoundTripsThroughEveryPairOfForms)
{
    const QImage photo = photograph();
    ASSERT_FALSE(photo.isNull());
    const IDataSPtr image = imageData(photo);
    const S::Surface photoSurface = S::surfaceFromQImage(photo);
    S::SurfaceSPtr bgra;
    // The later memcmp checks need a reference with the same pixel layout as the surfaces read
    // back, hence the conversion to BGRA.
    S::convertIntoShared(photoSurface, bgra, S::PF_BGRA8);
    const IDataSPtr surface = IDataSPtr(new SurfaceData(bgra));

    // image -> framebuffer -> image
    const IDataSPtr fbo = framebuffer(photo.size());
    ASSERT_TRUE(copyData(image, QRect(), fbo, QRect()));
    const IDataSPtr back = imageData(QImage(photo.size(), QImage::Format_ARGB32));
    ASSERT_TRUE(copyData(fbo, QRect(), back, QRect()));
    // An exact match is possible because the photograph is opaque: multiplying and dividing by
    // full alpha loses nothing.
    expectSameImages(photo, imageOf(back));

    // surface -> framebuffer -> surface
    const IDataSPtr fbo2 = framebuffer(photo.size());
    ASSERT_TRUE(copyData(surface, QRect(), fbo2, QRect()));
    const IDataSPtr surfaceBack = surfaceData(photo.size());
    ASSERT_TRUE(copyData(fbo2, QRect(), surfaceBack, QRect()));
    // Comparing raw memory covers channel order, row order and alpha at once.
    EXPECT_EQ(std::memcmp(surfaceOf(surfaceBack)->data(), bgra->data(), bgra->byteSize()), 0);

    // framebuffer -> framebuffer -> image, surface -> image, image -> image,
    // surface -> surface
    const IDataSPtr fbo3 = framebuffer(photo.size());
    // `fbo` still holds the photograph from the first upload, so this step depends on that one.
    ASSERT_TRUE(copyData(fbo, QRect(), fbo3, QRect()));
    const IDataSPtr fromBlit = imageData(QImage(photo.size(), QImage::Format_ARGB32));
    ASSERT_TRUE(copyData(fbo3, QRect(), fromBlit, QRect()));
    expectSameImages(photo, imageOf(fromBlit));
    // The destination starts as an empty image, and the copy has to give it its size and format.
    const IDataSPtr fromSurface = imageData(QImage());
    ASSERT_TRUE(copyData(surface, QRect(), fromSurface, QRect()));
    expectSameImages(photo, imageOf(fromSurface));
    const IDataSPtr copied = imageData(QImage(photo.size(), QImage::Format_ARGB32));
    ASSERT_TRUE(copyData(image, QRect(), copied, QRect(QPoint(), photo.size())));
    expectSameImages(photo, imageOf(copied));
    const IDataSPtr surfaceCopy = surfaceData(photo.size());
    ASSERT_TRUE(copyData(surface, QRect(), surfaceCopy, QRect()));
    EXPECT_EQ(std::memcmp(surfaceOf(surfaceCopy)->data(), bgra->data(), bgra->byteSize()), 0);

    // A float framebuffer holds each byte as byte / 255.
    const IDataSPtr floating = framebuffer(photo.size(), GL_RGBA32F);
    ASSERT_TRUE(copyData(image, QRect(), floating, QRect()));
    const IDataSPtr floatCopy = framebuffer(photo.size(), GL_RGBA32F);
    ASSERT_TRUE(copyData(floating, QRect(), floatCopy, QRect()));
    // The points reach column 511 and row 599, so the photograph must be at least 512 by 600. They
    // are off the middle row, so a vertical flip would be noticed.
    for (const QPoint& at : {QPoint(0, 0), QPoint(100, 321), QPoint(511, 599), QPoint(257, 3)}) {
        float r, g, b, a;
        ASSERT_TRUE(readFramebufferPixel(fboOf(floatCopy), at.x(), at.y(), r, g, b, a));
        const QRgb expected = photo.pixel(at);
        EXPECT_NEAR(r, qRed(expected) / 255.f, 1e-6f);
        EXPECT_NEAR(g, qGreen(expected) / 255.f, 1e-6f);
        EXPECT_NEAR(b, qBlue(expected) / 255.f, 1e-6f);
        EXPECT_NEAR(a, 1.f, 1e-6f);
    }
}

namespace {

// Qt's message handler is a plain function pointer and cannot carry state, so the messages are
// collected in a global.
QStringList g_warnings;
void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        g_warnings << message;
}

} // namespace

// A surface shown as an image takes the 8-bit format of its channels: grey,
// RGB or RGBA, premultiplied when the surface is; a format Qt cannot show is
// refused with a warning. An image becomes an 8-bit RGBA surface.
TEST_F(TransfersTest, SurfacesBecomeImagesOfTheirChannelsAndImagesBecomeRgbaSurfaces)
{
    const QImage photo = photograph();
    ASSERT_FALSE(photo.isNull());
    S::Surface photoPixels = S::surfaceFromQImage(photo);
    const S::SurfaceSPtr photoSurface = S::makeSurfaceSPtr(photoPixels);
    const struct {
        uint32_t format;
        QImage::Format shown;
    } cases[] = {{S::PF_BGRA8, QImage::Format_RGBA8888},  {S::PF_RGBA16, QImage::Format_RGBA8888},
                 {S::PF_RGBA32F, QImage::Format_RGBA8888}, {S::PF_RGB8, QImage::Format_RGB888},
                 {S::PF_BGR8, QImage::Format_RGB888},      {S::PF_LUM16, QImage::Format_Grayscale8}};
    for (const auto& c : cases) {
        S::SurfaceSPtr converted;
        // Widening a byte to 16 bits or float and narrowing it again gives the same byte, so the
        // wide formats are also compared exactly.
        S::convertIntoShared(*photoSurface, converted, c.format);
        const IDataSPtr image = imageData(QImage());
        ASSERT_TRUE(copyData(IDataSPtr(new SurfaceData(converted)), QRect(), image, QRect())) << c.format;
        EXPECT_EQ(imageOf(image).format(), c.shown) << c.format;
        // Grey cannot match the coloured photograph. One pixel is compared with qGray instead,
        // with a margin of 3 because its integer weights may differ slightly from those of the
        // conversion.
        if (c.shown != QImage::Format_Grayscale8)
            expectSameImages(photo, imageOf(image));
        else
            EXPECT_NEAR(qRed(imageOf(image).pixel(100, 321)), qGray(photo.pixel(100, 321)), 3);
    }

    // Premultiplied colour is shown as such.
    S::Surface half;
    S::SurfaceDescription description(2, 2, S::PF_RGBA8);
    // The alpha format is part of the description, so it must be set before allocate() takes it.
    description.alphaFormat = S::AF_PREMULT;
    half.allocate(description);
    half.fill(0.25f, 0.25f, 0.25f, 0.5f);
    const IDataSPtr premultiplied = imageData(QImage());
    ASSERT_TRUE(copyData(IDataSPtr(new SurfaceData(S::makeSurfaceSPtr(half))), QRect(), premultiplied, QRect()));
    EXPECT_EQ(imageOf(premultiplied).format(), QImage::Format_RGBA8888_Premultiplied);
    // pixelColor() divides by alpha: 0.25 / 0.5 = 0.5, which is 127.5 as a byte, hence the margin
    // of 1.
    EXPECT_NEAR(imageOf(premultiplied).pixelColor(1, 1).red(), 128, 1) << "straight red of 0.25 at alpha 0.5";

    // 16-bit RGB has no image format here: refused, said once, the image kept.
    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepWarning);
    const IDataSPtr kept = imageData(photo);
    const bool copied = copyData(surfaceData(QSize(4, 4), S::PF_RGB16), QRect(), kept, QRect());
    // The old handler is back before any check runs. The result was kept in a variable so that no
    // ASSERT could leave the test with the collecting handler installed.
    qInstallMessageHandler(previous);
    EXPECT_FALSE(copied);
    // Comparing the whole list proves that exactly one warning came, with this text.
    EXPECT_EQ(g_warnings, QStringList{QStringLiteral("[WARNING] surfaceToQImage: Unsupported format !")});
    EXPECT_EQ(imageOf(kept).size(), photo.size());

    // An image into a surface form that holds none yet: 8-bit RGBA.
    const IDataSPtr fresh = IDataSPtr(new SurfaceData(S::SurfaceSPtr()));
    ASSERT_TRUE(copyData(imageData(photo.convertToFormat(QImage::Format_RGB32)), QRect(), fresh, QRect()));
    ASSERT_TRUE(surfaceOf(fresh));
    EXPECT_EQ(surfaceOf(fresh)->pixelFormat(), S::PF_RGBA8);
    // Pixel 100 of row 321. The bytes run red first here, unlike in the BGRA surfaces of the other
    // tests.
    const uint8_t* pixel = surfaceOf(fresh)->row(321) + 100 * 4;
    EXPECT_EQ(qRgba(pixel[0], pixel[1], pixel[2], pixel[3]), photo.pixel(100, 321) | 0xFF000000u);
}

TEST_F(TransfersTest, ASurfaceUploadIntoAFloatFramebufferKeepsAlphaAboveZero)
{
    S::Surface clear;
    clear.allocate(S::SurfaceDescription(2, 2, S::PF_BGRA8));
    clear.fill(1.f, 1.f, 1.f, 0.f);
    const IDataSPtr fbo = framebuffer(QSize(2, 2), GL_RGBA32F);
    ASSERT_TRUE(copyData(IDataSPtr(new SurfaceData(S::makeSurfaceSPtr(clear))), QRect(), fbo, QRect()));
    float r, g, b, a;
    ASSERT_TRUE(readFramebufferPixel(fboOf(fbo), 0, 0, r, g, b, a));
    EXPECT_GT(a, 0.f);
    // Alpha 0 is stored as a tiny positive number, well inside the normal float range, so a later
    // division by alpha is not a division by zero. White multiplied by it is equally tiny, which
    // the limit on red allows for.
    EXPECT_NEAR(a, 2e-30f, 1e-31f);
    EXPECT_LT(r, 1e-20f);
}

TEST_F(TransfersTest, SinglePixelReadsByInternalFormat)
{
    const IDataSPtr grey = framebuffer(QSize(3, 2), GL_R32F);
    fboOf(grey)->bind();
    // The framebuffer keeps only red. The read must spread 0.375 over all four results, so alpha
    // is 0.375 too and not the 1 given here.
    glClearColor(0.375f, 0.f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    fboOf(grey)->release();
    float r = 0, g = 0, b = 0, a = 0;
    // (2, 1) is the last pixel of a 3 by 2 framebuffer; the refused reads below go one step past
    // each edge.
    ASSERT_TRUE(readFramebufferPixel(fboOf(grey), 2, 1, r, g, b, a));
    for (float value : {r, g, b, a})
        EXPECT_FLOAT_EQ(value, 0.375f);
    EXPECT_FALSE(readFramebufferPixel(fboOf(grey), 3, 0, r, g, b, a));
    EXPECT_FALSE(readFramebufferPixel(fboOf(grey), 0, 2, r, g, b, a));
    EXPECT_FALSE(readFramebufferPixel(nullptr, 0, 0, r, g, b, a));

    // 8-bit framebuffers deliver their bytes as values.
    const IDataSPtr bytes = framebuffer(QSize(2, 2), GL_RGBA8);
    fboOf(bytes)->bind();
    glClearColor(1.f, 0.f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    fboOf(bytes)->release();
    ASSERT_TRUE(readFramebufferPixel(fboOf(bytes), 1, 0, r, g, b, a));
    EXPECT_FLOAT_EQ(r, 1.f);
    EXPECT_FLOAT_EQ(g, 0.f);
    EXPECT_FLOAT_EQ(a, 1.f);

    // A one-channel framebuffer reads back into an image as grey.
    const IDataSPtr image = imageData(QImage(3, 2, QImage::Format_ARGB32));
    const IDataSPtr greyBytes = framebuffer(QSize(3, 2), GL_RED);
    fboOf(greyBytes)->bind();
    glClearColor(0.5f, 0.f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    fboOf(greyBytes)->release();
    ASSERT_TRUE(copyData(greyBytes, QRect(), image, QRect()));
    const QRgb pixel = imageOf(image).pixel(1, 1);
    EXPECT_EQ(qRed(pixel), qGreen(pixel));
    EXPECT_EQ(qRed(pixel), qBlue(pixel));
    // 0.5 is 127.5 as a byte and may be stored as 127 or 128.
    EXPECT_NEAR(qRed(pixel), 128, 1);
}

TEST_F(TransfersTest, CopiesOntoItselfSucceedAndEveryPairOfFormsCopiesRectangles)
{
    QImage red(4, 4, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const IDataSPtr image = imageData(red);
    // Source and destination are the same object, so the copy reports success and leaves the
    // pixels alone.
    EXPECT_TRUE(copyData(image, QRect(), image, QRect()));
    EXPECT_EQ(imageOf(image).pixel(0, 0), qRgba(255, 0, 0, 255));
    EXPECT_TRUE(sameData(IDataSPtr(), IDataSPtr()));
    EXPECT_FALSE(sameData(IDataSPtr(), image));
    EXPECT_FALSE(copyData(IDataSPtr(), QRect(), image, QRect()));
    EXPECT_FALSE(copyData(image, QRect(), IDataSPtr(), QRect()));

    // An image into a rectangle of a surface.
    const IDataSPtr surface = surfaceData(QSize(4, 4));
    surfaceOf(surface)->fill(0.f, 0.f, 1.f, 1.f);
    ASSERT_TRUE(copyData(image, QRect(0, 0, 2, 2), surface, QRect(2, 2, 2, 2)));
    // Byte 3 * 4 + 2 = 14 is the red of the last pixel in the row. The blue fill left that byte at
    // 0, so 255 can only come from the copy.
    EXPECT_EQ(surfaceOf(surface)->row(3)[3 * 4 + 2], 255); // red in BGRA
    EXPECT_EQ(surfaceOf(surface)->row(0)[0], 255);         // still blue

    // A surface rectangle into a rectangle of an image and of a framebuffer,
    // multisampled or not.
    const IDataSPtr target = imageData(QImage(4, 4, QImage::Format_ARGB32_Premultiplied));
    imageOf(target).fill(Qt::white);
    ASSERT_TRUE(copyData(surface, QRect(2, 2, 2, 2), target, QRect(0, 0, 2, 2)));
    EXPECT_EQ(imageOf(target).pixel(1, 1), qRgb(255, 0, 0));
    EXPECT_EQ(imageOf(target).pixel(3, 3), qRgb(255, 255, 255));
    // The blue background and the four checks are the same for both sample counts, so
    // multisampling must not shift or blur the rectangle's edges.
    for (int samples : {0, 4}) {
        const IDataSPtr fbo = framebuffer(QSize(4, 4), GL_RGBA8, samples);
        {
            QPainter painter(fboOf(fbo));
            painter.fillRect(0, 0, 4, 4, Qt::blue);
        }
        ASSERT_TRUE(copyData(surface, QRect(2, 2, 2, 2), fbo, QRect(1, 1, 2, 2))) << samples;
        const IDataSPtr back = imageData(QImage(4, 4, QImage::Format_ARGB32));
        // OpenGL does not let glReadPixels read a multisampled framebuffer directly, so with four
        // samples this read back also depends on the samples being resolved first.
        ASSERT_TRUE(copyData(fbo, QRect(), back, QRect()));
        EXPECT_EQ(imageOf(back).pixel(2, 2), qRgb(255, 0, 0)) << samples;
        EXPECT_EQ(imageOf(back).pixel(1, 1), qRgb(255, 0, 0)) << samples;
        EXPECT_EQ(imageOf(back).pixel(3, 3), qRgb(0, 0, 255)) << samples;
        EXPECT_EQ(imageOf(back).pixel(0, 1), qRgb(0, 0, 255)) << samples;
    }

    // A surface of another format is converted before the upload.
    const IDataSPtr rgb = surfaceData(QSize(4, 4), S::PF_RGB8);
    // The three-byte format has no room for alpha, so the upload cannot take these bytes as they
    // are.
    surfaceOf(rgb)->fill(0.f, 1.f, 0.f, 1.f);
    const IDataSPtr fbo = framebuffer(QSize(4, 4));
    ASSERT_TRUE(copyData(rgb, QRect(), fbo, QRect()));
    float r, g, b, a;
    ASSERT_TRUE(readFramebufferPixel(fboOf(fbo), 3, 3, r, g, b, a));
    EXPECT_FLOAT_EQ(g, 1.f);
    EXPECT_FLOAT_EQ(r, 0.f);
}

} // namespace
} // namespace Tev::Graphics::Test
