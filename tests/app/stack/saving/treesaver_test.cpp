// Saving the temporary stack of the layer panel through QQTree.saveTree: a
// stack whose image tweaks hold an in-memory photograph on the GPU, a real
// surface service reading it back, files in "createdMaterials" and the
// database reopened as a later run of the program would.
#include "MetaCompositingTestSupport.h"

#include "stack/items/QQTree.h"

#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/tree/Tree.h"

#include "simpleassets/ImageAsset.h"
#include "simpleassets/RenderablePresetAsset.h"
#include "simpleassets/VersionedImage.h"

#include "renderablebase/CrucSurface.h"
#include "renderablebase/CrucSurfaceService.h"
#include "renderablebase/SurfaceFactory.h"
#include "renderablebase/presets/RenderablePreset.h"

#include "image/codecs/SurfacesIOService.h"

#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"

#include "core/async/AsyncEventDispatcher.h"

#include "support/LogCapture.h"
#include "support/QtGlContext.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <cstring>

namespace {

using namespace Tev::MetaCompositing;
using Tev::Assets::AssetReference;
using Tev::RenderableBase::CrucSurfaceSPtr;
using Tev::RenderableBase::RenderablePreset;
using Tev::RenderableBase::Usage;
using Tev::SimpleAssets::VersionedImage;

constexpr unsigned int kMaskUid = 9;
constexpr unsigned int kPhotoUid = 11;

class TreeSaverTest : public MetaCompositingTest::StackFixture {
protected:
    void SetUp() override
    {
        static const bool codecs = [] {
            Tev::SurfacesUtils::registerImageCodecs();
            return true;
        }();
        ASSERT_TRUE(codecs);
        Tev::RenderableBase::registerSurfaceMetaTypes();
        Tev::Async::setDispatcher(&dispatcher);
        surfaces = std::make_unique<Tev::RenderableBase::CrucSurfaceService>();
        context = std::make_unique<Tev::Test::QtGlContext>();
        ASSERT_EQ(context->error(), "");
        surfaces->setCallSynchronizeAndRenderFromOwnContext(true);

        photoPath = Tev::Test::dataPath(QStringLiteral("kir/photo_rgb8.png"));
        auto* photoAsset = service->createAsset(QUrl::fromLocalFile(photoPath), Tev::SimpleAssets::ImageAsset::typeName());
        service->insertAsset(photoAsset);
        photoRef = photoAsset->ownReference();

        // The in-memory image: a temporary copy of the photograph, on the GPU only.
        auto* memory = qobject_cast<Tev::SimpleAssets::ImageAsset*>(service->createTemporaryCopy(photoAsset));
        ASSERT_NE(memory, nullptr);
        memoryLock = memory->lockLoaded();
        memoryRef = memory->ownReference();
        CrucSurfaceSPtr surface = memory->surface();
        ASSERT_TRUE(surface && surface->isCPU());
        Tev::RenderableBase::CrucSurface::requestUploadToGPU(surface);
        surfaces->synchronizeAndRenderFromOwnContextNow();
        ASSERT_TRUE(surface->isGPU());
        surface->releaseCPU();

        // Two presets of the root hold the in-memory image, one the saved photograph.
        stage = addStage(QByteArrayLiteral("stage"));
        Tree prototype;
        TreeNode* root = TreeControl::newRootNode(prototype);
        for (const QString& key : {QStringLiteral("a"), QStringLiteral("b")}) {
            auto* preset = new RenderablePreset(root);
            preset->set(stage->ownReference(), {{kMaskUid, QVariant::fromValue(VersionedImage(memoryRef, 1))},
                                                {kPhotoUid, QVariant::fromValue(VersionedImage(photoRef, 0))}});
            root->presets.insert(key, preset);
        }
        tempTree = qobject_cast<TreeAsset*>(service->createAsset(QByteArray(), TreeAsset::typeName()));
        tempTree->initTreeAsset(QStringLiteral("Stack"), prototype);
        auto* tempPreset = qobject_cast<Tev::SimpleAssets::RenderablePresetAsset*>(
            service->createAsset(QByteArray(), Tev::SimpleAssets::RenderablePresetAsset::typeName()));
        Tev::SimpleAssets::createRenderablePresetAsset(*tempPreset, *tempTree, {}, QString(),
                                                       Tev::SimpleAssets::RenderablePresetAsset::Crucivel);
        item.setCurrentTempTreeRef(tempPreset->ownReference());
        ASSERT_NE(item.currentTempTreeRef(), nullptr);
        collection = service->getCollectionAsset(QByteArrayLiteral("collection://saved"));
    }
    void TearDown() override
    {
        memoryLock = Tev::Assets::LoadLocker();
        surfaces.reset();
        context.reset();
        Tev::Async::setDispatcher(nullptr);
    }

    // Saves and waits for treeSaved; the saved stack's reference or null.
    AssetReference* save(const QString& name, bool overwrite = false)
    {
        QSignalSpy saved(&item, &QQTree::treeSaved);
        item.saveTree(name, collection->ownReference(), overwrite);
        EXPECT_TRUE(saved.count() == 1 || saved.wait(10000));
        if (saved.count() != 1)
            return nullptr;
        EXPECT_EQ(saved[0][1].value<AssetReference*>(), collection->ownReference());
        return saved[0][0].value<AssetReference*>();
    }
    QStringList createdFiles(const QString& pattern) const
    {
        return QDir(TreeControl::createdMaterialsFolder()).entryList({pattern}, QDir::Files, QDir::Name);
    }
    VersionedImage tweak(const Tree& tree, const QString& key, unsigned int uid) const
    {
        const TreeNode* root = TreeControl::getRootNode(tree);
        return root->presets.value(key)->tweaks.value(uid).value<VersionedImage>();
    }

    Tev::CrucBase::AsyncEventDispatcher_ dispatcher;
    std::unique_ptr<Tev::RenderableBase::CrucSurfaceService> surfaces;
    std::unique_ptr<Tev::Test::QtGlContext> context;
    QString photoPath;
    AssetReference* photoRef = nullptr;
    AssetReference* memoryRef = nullptr;
    Tev::Assets::LoadLocker memoryLock;
    MetaCompositingTest::StageAsset* stage = nullptr;
    TreeAsset* tempTree = nullptr;
    Tev::Assets::CollectionAsset* collection = nullptr;
    QQTree item;
};

TEST_F(TreeSaverTest, inMemoryImageIsWrittenOnceAndTheSavedStackNamesItsFile)
{
    AssetReference* savedRef = save(QStringLiteral("My stack"));
    ASSERT_NE(savedRef, nullptr);
    EXPECT_TRUE(savedRef->isPersistent());
    EXPECT_TRUE(Tev::Assets::CollectionControl::containsAsset(collection, savedRef));
    const QStringList images = createdFiles(QStringLiteral("*.tif"));
    ASSERT_EQ(images.size(), 1);
    EXPECT_EQ(createdFiles(QStringLiteral("*.json")), QStringList{"My stack.json"});

    // The live stack keeps its in-memory image.
    EXPECT_TRUE(AssetReference::equals(tweak(*tempTree->tree(), QStringLiteral("a"), kMaskUid).assetReference(),
                                       memoryRef));

    // A later run of the program reads the stack and its image from disk.
    const QByteArray savedId = savedRef->id();
    const QByteArray photoId = photoRef->id();
    memoryLock = Tev::Assets::LoadLocker();
    item.setCurrentTempTreeRef(nullptr);
    service->close();
    ASSERT_TRUE(service->load());
    auto* reread = qobject_cast<TreeAsset*>(service->getAssetById(savedId));
    ASSERT_NE(reread, nullptr);
    const Tev::Assets::LoadLocker lock = reread->lockLoaded();
    ASSERT_NE(reread->tree(), nullptr);
    const VersionedImage first = tweak(*reread->tree(), QStringLiteral("a"), kMaskUid);
    const VersionedImage second = tweak(*reread->tree(), QStringLiteral("b"), kMaskUid);
    ASSERT_NE(first.assetReference(), nullptr);
    EXPECT_TRUE(first.assetReference()->isPersistent());
    EXPECT_TRUE(AssetReference::equals(first.assetReference(), second.assetReference()));
    EXPECT_FALSE(first.hasUnsavedVersion());
    // The saved photograph's tweak is left as it was.
    const AssetReference* photoTweak = tweak(*reread->tree(), QStringLiteral("a"), kPhotoUid).assetReference();
    ASSERT_NE(photoTweak, nullptr);
    EXPECT_EQ(photoTweak->id(), photoId);

    CrucSurfaceSPtr fromDisk = first.surface();
    const CrucSurfaceSPtr original = Tev::RenderableBase::SurfaceFactory::loadFromFile(photoPath, Usage(), 0);
    ASSERT_TRUE(fromDisk && original && fromDisk->isCPU() && original->isCPU());
    const Tev::Surfaces::Surface& a = fromDisk->getCPUSurface();
    const Tev::Surfaces::Surface& b = original->getCPUSurface();
    ASSERT_EQ(a.width(), b.width());
    ASSERT_EQ(a.height(), b.height());
    ASSERT_EQ(a.rowBytes(), b.rowBytes());
    for (uint32_t y = 0; y < a.height(); ++y)
        ASSERT_EQ(std::memcmp(a.row(y), b.row(y), a.rowBytes()), 0) << "row " << y;
}

// An in-memory image whose pixels are on the CPU alone (not uploaded yet)
// is written as one on the GPU is; before, it was passed over and its
// temporary reference refused the whole stack's file.
TEST_F(TreeSaverTest, anInMemoryImageOnTheCpuIsWrittenToo)
{
    auto* photoAsset = service->getAsset(photoRef);
    auto* cpuOnly = qobject_cast<Tev::SimpleAssets::ImageAsset*>(service->createTemporaryCopy(photoAsset));
    ASSERT_NE(cpuOnly, nullptr);
    const Tev::Assets::LoadLocker lock = cpuOnly->lockLoaded();
    ASSERT_TRUE(cpuOnly->surface() && cpuOnly->surface()->isCPU() && !cpuOnly->surface()->isGPU());
    TreeNode* root = TreeControl::getRootNode(*tempTree->tree());
    root->presets.value(QStringLiteral("b"))->tweaks.set(kMaskUid,
                                                           QVariant::fromValue(VersionedImage(cpuOnly->ownReference(), 1)));

    Tev::Test::LogCapture log(metaCompositingLogger());
    AssetReference* savedRef = save(QStringLiteral("Both images"));
    std::string said;
    for (const auto& line : log.lines())
        said += line.message + "\n";
    // Before: "saveTreeOnDisk(): Serialisation error Trying to serialize a
    // SerializationGuard that forbids serialization."
    ASSERT_NE(savedRef, nullptr) << said;
    EXPECT_EQ(createdFiles(QStringLiteral("*.tif")).size(), 2);
    auto* saved = qobject_cast<TreeAsset*>(service->getAsset(savedRef));
    ASSERT_NE(saved, nullptr);
    const Tev::Assets::LoadLocker savedLock = saved->lockLoaded();
    const AssetReference* written = tweak(*saved->tree(), QStringLiteral("b"), kMaskUid).assetReference();
    ASSERT_NE(written, nullptr);
    EXPECT_TRUE(written->isPersistent());
}

// A mask painted on the GPU is dirty: its CPU copy is stale. The saved
// stack, which the window opens right after the save, names the file the
// mask was written to instead, whose pixels are not stale; marked dirty
// still, each render of the stack dropped them and failed ("Source is not
// of GPU type").
TEST_F(TreeSaverTest, aPaintedMaskIsSavedCleanAndItsFileRendersFromTheSavedStack)
{
    TreeNode* root = TreeControl::getRootNode(*tempTree->tree());
    for (const QString& key : {QStringLiteral("a"), QStringLiteral("b")}) {
        VersionedImage painted(memoryRef, 1);
        painted.incrementVersion();
        painted.markDirty();
        root->presets.value(key)->tweaks.set(kMaskUid, QVariant::fromValue(painted));
    }

    AssetReference* savedRef = save(QStringLiteral("Painted"));
    ASSERT_NE(savedRef, nullptr);
    auto* saved = qobject_cast<TreeAsset*>(service->getAsset(savedRef));
    ASSERT_NE(saved, nullptr);
    const Tev::Assets::LoadLocker savedLock = saved->lockLoaded();
    for (const QString& key : {QStringLiteral("a"), QStringLiteral("b")}) {
        SCOPED_TRACE(key.toStdString());
        VersionedImage written = tweak(*saved->tree(), key, kMaskUid);
        ASSERT_NE(written.assetReference(), nullptr);
        EXPECT_TRUE(written.assetReference()->isPersistent());
        EXPECT_EQ(written.version(), 2);
        EXPECT_FALSE(written.hasUnsavedVersion());
        EXPECT_FALSE(written.isDirty());
        // What a filter does with its image parameters before it reads them.
        if (written.isDirty())
            written.discardCPUCopy();
        const CrucSurfaceSPtr fromFile = written.surface();
        ASSERT_NE(fromFile, nullptr);
        EXPECT_TRUE(fromFile->isCPU()) << "the file's pixels are gone";
    }
    // The live stack still paints on its in-memory mask.
    EXPECT_TRUE(tweak(*tempTree->tree(), QStringLiteral("a"), kMaskUid).isDirty());
}

TEST_F(TreeSaverTest, secondSaveTakesANumberedNameUnlessOverwriting)
{
    ASSERT_NE(save(QStringLiteral("Twice")), nullptr);
    ASSERT_NE(save(QStringLiteral("Twice")), nullptr);
    EXPECT_EQ(createdFiles(QStringLiteral("*.json")), (QStringList{"Twice.json", "Twice_001.json"}));
    EXPECT_EQ(createdFiles(QStringLiteral("*.tif")).size(), 2);
    ASSERT_NE(save(QStringLiteral("Twice"), true), nullptr);
    EXPECT_EQ(createdFiles(QStringLiteral("*.json")).size(), 2);
}

TEST_F(TreeSaverTest, unwritableFolderSavesNothing)
{
    // A file where the folder should be: nothing can be written into it.
    const QString folder = QDir(TreeControl::createdMaterialsFolder()).absolutePath();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    MetaCompositingTest::writeFile(folder, QByteArray("in the way"));
    Tev::Test::LogCapture log(metaCompositingLogger());

    QSignalSpy popup(&item, &QQTree::shouldShowSavePopupChanged);
    QSignalSpy saved(&item, &QQTree::treeSaved);
    EXPECT_EQ(save(QStringLiteral("Lost")), nullptr);
    EXPECT_EQ(popup.count(), 1);
    // The folder is judged before anything is written, and the save says
    // why it wrote nothing, for the window to tell.
    bool reported = false;
    for (const auto& line : log.lines())
        reported = reported || line.message.find("saveTree(): the tree Lost is not saved: ") != std::string::npos;
    EXPECT_TRUE(reported);
    ASSERT_EQ(saved.count(), 1);
    const QString failure = saved[0][2].toString();
    EXPECT_TRUE(failure.contains(QStringLiteral("'%1' is not a folder").arg(folder))) << failure.toStdString();
    EXPECT_EQ(int(collection->collectionAssetAssets.size()), 0);
    EXPECT_EQ(MetaCompositingTest::readFile(folder), QByteArray("in the way"));
}

TEST_F(TreeSaverTest, refusals)
{
    Tev::Test::LogCapture log(metaCompositingLogger());
    QSignalSpy saved(&item, &QQTree::treeSaved);
    item.setCurrentTempTreeRef(nullptr);
    item.saveTree(QStringLiteral("Nothing"), collection->ownReference(), false);
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines().back().message, "saveTree(): tried to save a null tree or non temporary asset");
    // A refusal ends the save too, as a failure: whoever waits for it (the
    // question at Quit) goes on.
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(saved[0][0].value<AssetReference*>(), nullptr);
    EXPECT_EQ(saved[0][1].value<AssetReference*>(), collection->ownReference());
    EXPECT_TRUE(createdFiles(QStringLiteral("*")).isEmpty());
}

} // namespace
