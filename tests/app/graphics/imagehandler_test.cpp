// The image handler over real cached surfaces: a float EXR written by another
// tool shown in a scene, its description and pixel values, coalesced
// requests, emptying the view while a conversion runs, and the scene's life.
#include "GraphicsFixture.h"

#include "graphics/ImageEditProperties.h"
#include "graphics/ImageHandler.h"
#include "graphics/PImageGraphicsItem.h"
#include "graphics/PolymorphicImage.h"
#include "image/codecs/freeimage/FreeimageSurfaceCodecFactory.h"
#include "image/codecs/SurfaceCodecManager.h"
#include "image/codecs/SurfacesIOService.h"
#include "image/core/CachedSurfaceMgr.h"
#include "image/core/SurfaceCacheDisk.h"

#include <QDir>
#include <QFile>
#include <QGraphicsScene>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace Tev::Graphics::Test {
namespace {

namespace S = Tev::Surfaces;
namespace IC = Tev::Image::Core;

class ImageHandlerTest : public GraphicsTest {
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        ASSERT_TRUE(m_folder.isValid());
        m_manager = std::make_shared<IC::CachedSurfaceMgr>(std::make_shared<IC::SurfaceCacheDisk>(m_folder.path()));
    }
    std::shared_ptr<IC::CachedSurface> cached(S::SurfaceSPtr surface)
    {
        return std::make_shared<IC::CachedSurface>(m_manager, std::move(surface));
    }
    std::shared_ptr<IC::CachedSurface> plain(uint32_t width, uint32_t height)
    {
        S::Surface surface;
        surface.allocate(S::SurfaceDescription(width, height, S::PF_RGBA8));
        surface.fill(0.2f, 0.4f, 0.6f, 1.f);
        return cached(S::makeSurfaceSPtr(surface));
    }
    // Turns the event loop until the handler has shown `count` images.
    static bool shownCount(QSignalSpy& changed, int count)
    {
        while (changed.count() < count) {
            if (!changed.wait(10000))
                return false;
        }
        return true;
    }

    QTemporaryDir m_folder;
    std::shared_ptr<IC::CachedSurfaceMgr> m_manager;
};

TEST_F(ImageHandlerTest, AFloatExrFromAnotherToolIsShownAndDescribed)
{
    // What the program's start-up does: the image codecs are registered once.
    Tev::Image::Codec::SurfaceCodecManager::instance().registerFactory(
        Tev::Image::Codec::SurfaceCodecFactorySPtr(new Tev::Image::Plugins::FreeimageSurfaceCodecFactory));
    const S::SurfaceSPtr exr =
        Tev::SurfacesUtils::SurfacesIOService().loadSurface(QStringLiteral(TEV_TEST_DATA_DIR "/appgraphics/gradient_float.exr"));
    ASSERT_TRUE(exr);
    QGraphicsScene scene;
    ImageHandler handler;
    handler.attachToScene(&scene);
    ASSERT_NE(handler.item(), nullptr);
    QSignalSpy changed(&handler, &ImageHandler::imageChanged);
    QSignalSpy itemUpdated(&handler, &ImageHandler::imageItemUpdated);
    handler.setSurface(cached(exr), nullptr);
    EXPECT_TRUE(handler.isComputing());
    ImageInfo busy;
    handler.imageInfo(busy);
    EXPECT_TRUE(busy.computing);
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(handler.isComputing());

    ImageInfo info;
    handler.imageInfo(info);
    EXPECT_EQ(info.toString(), QStringLiteral("96 x 64 (RGBA HDR, 32bpc)"));
    const Tev::Core::TaggedColor topLeft = handler.pixelColor(0, 0);
    EXPECT_FLOAT_EQ(topLeft.r, 2.5f);
    EXPECT_FLOAT_EQ(topLeft.g, 0.25f);
    EXPECT_FLOAT_EQ(topLeft.b, 0.125f);
    EXPECT_FLOAT_EQ(topLeft.a, 1.f);
    const Tev::Core::TaggedColor topRight = handler.pixelColor(95, 0);
    EXPECT_FLOAT_EQ(topRight.g, 1.f);
    EXPECT_FLOAT_EQ(topRight.a, 0.5f);
    // Outside the surface: the editable image refuses too, so opaque black.
    const Tev::Core::TaggedColor outside = handler.pixelColor(96, 0);
    EXPECT_EQ(outside.colorSpace, 0u);
    EXPECT_FLOAT_EQ(outside.r, 0.f);
    EXPECT_FLOAT_EQ(outside.a, 1.f);

    EXPECT_EQ(handler.size(), QSize(96, 64));
    EXPECT_EQ(handler.transform().map(QPointF(1, 1)), QPointF(96, 64));
    ASSERT_TRUE(handler.polymorphicImage());
    EXPECT_EQ(handler.polymorphicImage()->format(), PolymorphicImage::RgbaFloat);
    // The item shows the converted pixels and the scene fits it.
    while (itemUpdated.count() == 0)
        ASSERT_TRUE(itemUpdated.wait(5000));
    EXPECT_EQ(scene.sceneRect(), QRectF(0, 0, 96, 64));
    EXPECT_TRUE(handler.item()->isVisible());
    const S::SurfaceSPtr current = handler.currentSurface();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->width(), 96u);
}

TEST_F(ImageHandlerTest, OfThreeRequestsInOneTurnTheFirstAndTheLastAreShown)
{
    ImageHandler handler;
    QList<QSize> shown;
    QObject::connect(&handler, &ImageHandler::imageChanged, [&] { shown << handler.size(); });
    QSignalSpy changed(&handler, &ImageHandler::imageChanged);
    const auto a = plain(40, 30), b = plain(20, 20), c = plain(10, 5);
    handler.setSurface(a, nullptr);
    handler.setSurface(b, nullptr);
    handler.setSurface(c, nullptr);
    ASSERT_TRUE(shownCount(changed, 2));
    EXPECT_FALSE(handler.isComputing());
    // The second image shown is C: B was replaced while it waited. The same
    // size again reuses the editable image.
    PolymorphicImage* first = handler.polymorphicImage();
    handler.setSurface(plain(10, 5), nullptr);
    ASSERT_TRUE(shownCount(changed, 3));
    EXPECT_EQ(shown, (QList<QSize>{QSize(40, 30), QSize(10, 5), QSize(10, 5)}));
    EXPECT_EQ(handler.polymorphicImage(), first);
}

TEST_F(ImageHandlerTest, EmptyingDuringAConversionEndsIdleAndTheNextRequestRuns)
{
    ImageHandler handler;
    QList<QSize> shown;
    QObject::connect(&handler, &ImageHandler::imageChanged, [&] { shown << handler.size(); });
    QSignalSpy changed(&handler, &ImageHandler::imageChanged);
    handler.setSurface(plain(512, 512), nullptr);
    handler.setSurface(plain(64, 64), nullptr); // waits
    handler.setSurface(nullptr, nullptr);
    EXPECT_FALSE(handler.isComputing());
    EXPECT_FALSE(handler.hasImage());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_FALSE(shown.first().isValid());
    // The next request runs at once and is the next image shown: the dropped
    // conversion and the older waiting request do not come before it.
    handler.setSurface(plain(8, 8), nullptr);
    EXPECT_TRUE(handler.isComputing());
    ASSERT_TRUE(shownCount(changed, 2));
    EXPECT_EQ(shown, (QList<QSize>{QSize(), QSize(8, 8)}));
    EXPECT_FALSE(handler.isComputing());
    // A zero-sized request clears the view as well.
    handler.setSurface(plain(0, 4), nullptr);
    EXPECT_FALSE(handler.hasImage());
    EXPECT_EQ(handler.width(), 0);
    EXPECT_FALSE(handler.size().isValid());
    EXPECT_EQ(handler.pixelColor(0, 0).a, 1.f);
}

TEST_F(ImageHandlerTest, AnImageWhosePixelsAreLostClearsTheViewAndTheWaitingRequestStillRuns)
{
    // Swapped out to the disk cache, whose file then disappears: the
    // conversion gets no pixels and neither does the handler afterwards.
    const auto lost = plain(32, 16);
    m_manager->setMaxMemory(0);
    ASSERT_FALSE(lost->surface(false, false));
    for (const QString& name : QDir(m_folder.path()).entryList(QDir::Files))
        ASSERT_TRUE(QFile::remove(m_folder.filePath(name)));
    m_manager->setMaxMemory(UINT64_MAX);
    ASSERT_EQ(lost->description().width, 32u);

    QGraphicsScene scene;
    ImageHandler handler;
    handler.attachToScene(&scene);
    QList<QSize> shown;
    QObject::connect(&handler, &ImageHandler::imageChanged, [&] { shown << handler.size(); });
    QSignalSpy changed(&handler, &ImageHandler::imageChanged);
    handler.setSurface(lost, nullptr);
    handler.setSurface(plain(8, 8), nullptr); // newer, waits for the first to end
    while (changed.count() < 2)
        ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(shown, (QList<QSize>{QSize(), QSize(8, 8)}));
    EXPECT_FALSE(handler.isComputing());
    EXPECT_TRUE(handler.hasImage());
    EXPECT_NEAR(handler.pixelColor(0, 0).g, 0.4f, 0.003f);
}

TEST_F(ImageHandlerTest, ItemsAreReusedAndADestroyedSceneIsForgotten)
{
    auto* scene = new QGraphicsScene;
    auto* existing = new PImageGraphicsItem(scene);
    ImageHandler handler;
    handler.attachToScene(scene);
    EXPECT_EQ(handler.item(), existing);
    EXPECT_EQ(scene->items().size(), 1);
    ImageHandler second;
    QGraphicsScene empty;
    second.attachToScene(&empty);
    EXPECT_EQ(empty.items().size(), 1);
    ImageHandler none;
    none.attachToScene(nullptr);
    EXPECT_EQ(none.item(), nullptr);

    delete scene;
    EXPECT_EQ(handler.item(), nullptr);
    EXPECT_EQ(handler.scene(), nullptr);
    handler.setDisplayTransform(std::make_shared<Tev::ColorManagement::DisplayTransform>());
    EXPECT_EQ(handler.transform(), QTransform());

    ISelection* selection = handler.selection();
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(handler.selection(), selection);
    EXPECT_EQ(handler.editProperties(), handler.editProperties());
    EXPECT_EQ(handler.editProperties()->parent(), &handler);
    EXPECT_NE(qobject_cast<IDisplayHandler*>(&handler), nullptr);
    EXPECT_NE(qobject_cast<IEditHandler*>(&handler), nullptr);
}

} // namespace
} // namespace Tev::Graphics::Test
