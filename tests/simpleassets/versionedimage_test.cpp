// Versioned images: value semantics, the flags the stack and the filters rely
// on, surfaces of referenced image assets, and the stored JSON form.
#include "SimpleAssetsTestKit.h"

#include "simpleassets/ImageAsset.h"
#include "simpleassets/VersionedImage.h"

#include "renderablebase/CrucSurfaceService.h"

#include "assets/AssetReference.h"
#include "core/Exception.h"
#include "core/async/AsyncEventDispatcher.h"
#include "data/serialization/QVariantSerializer.h"
#include "data/serialization/SerializationNode.h"

#include "support/QtGlContext.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using Tev::SimpleAssets::ImageAsset;
using Tev::SimpleAssets::VersionedImage;

namespace {

QByteArray jsonOf(const VersionedImage& image)
{
    Tev::Data::Serialization::Node node;
    image.writeToNode(node);
    return node.toByteArray();
}

Tev::RenderableBase::CrucSurfaceSPtr smallSurface()
{
    Tev::Surfaces::Surface pixels;
    pixels.allocate(Tev::Surfaces::SurfaceDescription(2, 2, Tev::Surfaces::PF_RGBA8));
    pixels.clearPixels();
    return std::make_shared<Tev::RenderableBase::CrucSurface>(std::move(pixels), Tev::RenderableBase::Usage(), 0,
                                                              false);
}

} // namespace

TEST(VersionedImages, FlagsAndVersionsFollowTheirOperations)
{
    SimpleAssetsTest::ImageLibrary library;
    VersionedImage image(smallSurface(), 3);
    EXPECT_FALSE(image.hasUnsavedVersion());
    image.incrementVersion();
    EXPECT_EQ(image.version(), 4);
    EXPECT_TRUE(image.hasUnsavedVersion());
    image.markSaved();
    EXPECT_FALSE(image.hasUnsavedVersion());

    EXPECT_FALSE(image.markDirty());
    EXPECT_TRUE(image.markDirty()) << "already dirty";
    const VersionedImage copy = image;
    EXPECT_TRUE(copy.isDirty());
    EXPECT_EQ(copy.surface(), image.surface()) << "copies share the surface";

    image.discardCPUCopy();
    EXPECT_FALSE(image.isDirty());
    EXPECT_TRUE(copy.isDirty()) << "copies are independent";

    VersionedImage moved = std::move(image);
    EXPECT_EQ(moved.version(), 4);
}

// A dirty image's CPU copy is stale only when a texture holds what was
// painted: then it goes, to be read back from the texture. The pixels of a
// surface without texture (an image read from its file) are all there is of
// the image, and stay.
TEST(VersionedImages, ADirtyImageDropsOnlyACopyItsTextureCanGiveBack)
{
    SimpleAssetsTest::ImageLibrary library;
    Tev::CrucBase::AsyncEventDispatcher_ dispatcher;
    Tev::Async::setDispatcher(&dispatcher);
    {
        Tev::RenderableBase::CrucSurfaceService surfaces;
        Tev::Test::QtGlContext context;
        ASSERT_EQ(context.error(), "");
        surfaces.setCallSynchronizeAndRenderFromOwnContext(true);

        ImageAsset* asset = library.insert(Tev::Test::dataPath(QStringLiteral("kir/photo_rgb8.png")));
        ASSERT_NE(asset, nullptr);
        const Tev::RenderableBase::CrucSurfaceSPtr uploaded = smallSurface();
        Tev::RenderableBase::CrucSurface::requestUploadToGPU(uploaded);
        surfaces.synchronizeAndRenderFromOwnContextNow();
        ASSERT_TRUE(uploaded->isGPU() && uploaded->isCPU());

        struct Case {
            const char* what;
            VersionedImage image;
            bool keepsPixels;
        } cases[] = {
            {"a held surface on the CPU alone", VersionedImage(smallSurface(), 1), true},
            {"an image asset read from its file", VersionedImage(asset->ownReference(), 1), true},
            {"a surface painted on the GPU", VersionedImage(uploaded, 1), false},
        };
        for (Case& c : cases) {
            SCOPED_TRACE(c.what);
            const Tev::RenderableBase::CrucSurfaceSPtr surface = c.image.surface();
            ASSERT_TRUE(surface && surface->isCPU());
            c.image.markDirty();
            c.image.discardCPUCopy();
            EXPECT_FALSE(c.image.isDirty());
            EXPECT_EQ(surface->isCPU(), c.keepsPixels);
            EXPECT_TRUE(surface->isCPU() || surface->isGPU()) << "the image is left with nothing to render";
        }
    }
    Tev::Async::setDispatcher(nullptr);
}

TEST(VersionedImages, StoreTheirReferenceAndVersionOnly)
{
    SimpleAssetsTest::ImageLibrary library;
    const QByteArray empty = jsonOf(VersionedImage());
    EXPECT_TRUE(empty.contains("\"className\":\"Tev::SimpleAssets::VersionedImage\"")) << empty.toStdString();
    EXPECT_TRUE(empty.contains("\"version\":0"));
    EXPECT_TRUE(empty.contains("nullptr"));
    EXPECT_EQ(jsonOf(VersionedImage(smallSurface(), 0)), empty) << "a held surface is not stored";

    ImageAsset* asset = library.insert(Tev::Test::dataPath(QStringLiteral("kir/photo_rgb8.png")));
    ASSERT_NE(asset, nullptr);
    const VersionedImage named(asset->ownReference(), 7);
    Tev::Data::Serialization::Node node;
    Tev::Data::Serialization::QVariantSerializer::instance().serializeToNode(node, QVariant::fromValue(named));
    QVariant read;
    Tev::Data::Serialization::QVariantSerializer::instance().deserializeFromNode(node, read);
    ASSERT_EQ(read.userType(), qMetaTypeId<VersionedImage>());
    const VersionedImage back = read.value<VersionedImage>();
    EXPECT_EQ(back.version(), 7);
    ASSERT_NE(back.assetReference(), nullptr);
    EXPECT_EQ(back.assetReference()->id(), asset->ownReference()->id());
    EXPECT_EQ(jsonOf(back), jsonOf(named));
    EXPECT_NE(back.surface(), nullptr) << "the read reference finds the asset";
}

TEST(VersionedImages, AMissingReferenceMemberIsTheSerializationError)
{
    SimpleAssetsTest::ImageLibrary library;
    const QString path = library.folder() + QStringLiteral("/image.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"className":"Tev::SimpleAssets::VersionedImage","classVersion":100,"version":2})");
    file.close();
    Tev::Data::Serialization::Node node = Tev::Data::Serialization::Node::load(QUrl::fromLocalFile(path));
    VersionedImage image;
    try {
        image.readFromNode(node);
        ADD_FAILURE() << "read without its reference";
    } catch (const Tev::Exception::Data::SerializationException& error) {
        EXPECT_NE(std::string(error.what()).find("deserializeObjectFromSubnode(): Node not found: assetReference"),
                  std::string::npos)
            << error.what();
    }
}

TEST(VersionedImages, AReferencedImageAssetIsLoadedAndKeptLoaded)
{
    SimpleAssetsTest::ImageLibrary library;
    ImageAsset* asset = library.insert(Tev::Test::dataPath(QStringLiteral("kir/photo_rgb8.png")));
    ASSERT_NE(asset, nullptr);
    VersionedImage image(asset->ownReference(), 0);
    const Tev::RenderableBase::CrucSurfaceSPtr surface = image.surface();
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(asset->isLoaded());
    const int locks = asset->loadLockCount();
    EXPECT_GE(locks, 1);

    // Another reference object with the same id is the same image.
    Tev::Assets::AssetReference same(asset->ownReference()->id(), QStringLiteral("same"),
                                     Tev::Assets::AssetReference::Scope::Persistent);
    image.setAssetReference(&same);
    EXPECT_EQ(asset->loadLockCount(), locks);
    image.setAssetReference(nullptr);
    EXPECT_EQ(asset->loadLockCount(), locks - 1);
    EXPECT_EQ(image.surface(), nullptr) << "no reference and no held surface";

    Tev::Assets::AssetReference unknown(QByteArray("nothing"), QStringLiteral("unknown"),
                                        Tev::Assets::AssetReference::Scope::Persistent);
    VersionedImage dangling(&unknown, 0);
    dangling.markDirty();
    dangling.discardCPUCopy();
    EXPECT_FALSE(dangling.isDirty());
    EXPECT_EQ(dangling.surface(), nullptr);
}

// A copy of the image, as a filter's parameters carry it to a worker thread,
// still finds its asset once the reference object it was made with is gone
// (the preset that owned it deleted on the main thread meanwhile).
TEST(VersionedImages, ACopyOutlivesTheReferenceItWasMadeWith)
{
    SimpleAssetsTest::ImageLibrary library;
    ImageAsset* asset = library.insert(Tev::Test::dataPath(QStringLiteral("kir/photo_rgb8.png")));
    ASSERT_NE(asset, nullptr);
    auto reference = std::make_unique<Tev::Assets::AssetReference>(
        asset->ownReference()->id(), QStringLiteral("preset's"), Tev::Assets::AssetReference::Scope::Persistent);
    const VersionedImage copy = VersionedImage(reference.get(), 0);
    const QByteArray written = jsonOf(copy);
    reference.reset();
    const Tev::RenderableBase::CrucSurfaceSPtr surface = copy.surface();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface, asset->surface());
    // The gone object is not handed out, and the image is still written
    // whole, as when a stack is saved after the stage that held the
    // reference was deleted (a crash on saving found by the fuzzer).
    EXPECT_EQ(copy.assetReference(), nullptr);
    EXPECT_EQ(jsonOf(copy), written);
}

