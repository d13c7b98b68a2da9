// The image models on real photographs: the images of the selected image
// stage with their files and usages, changing them through setData, and the
// usage list of one image.
#include "StackTestSupport.h"

#include "stack/models/ImageImportDataModel.h"
#include "stack/models/StackDataModel.h"

#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/tree/Tree.h"

#include "simpleassets/ImageAsset.h"

#include "renderablebase/presets/RenderablePreset.h"

#include "sorbex/assets/SorbexFilterAsset.h"

#include "assets/Asset.h"

#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>

namespace {

using namespace Tev::MetaCompositing;
using Tev::RenderableBase::RenderablePreset;
using Tev::RenderableBase::Usage;
using Tev::SimpleAssets::ImageAsset;

// Puts one photograph into a fresh stack, selects its only row and checks the images model that
// the stack model hands out for that selection. An edit goes in through setData() on the images
// model, lands in the RenderablePreset of the stage's node, and is read back from the preset, from
// the images model and from the signals of both models. The usages of an image form a nested
// model, reached through the AllUsages role. gtest builds the fixture anew for each test, so no
// edit carries over into the next one.
class ImageImportDataModelTest : public StackTest::StackModelFixture {
protected:
    // The steps build on each other: the insertion works on the stack being shown, and the images
    // model is asked for once the image row is selected. An ASSERT that fails here makes gtest
    // skip the test body, so the tests may use `images` without checking it for null.
    void SetUp() override
    {
        StackTest::StackModelFixture::SetUp();
        Tree empty;
        stack = std::make_unique<TreeAsset>();
        stack->initTreeAsset(QStringLiteral("Images"), empty);
        stackModel.setTreeAsset(stack.get());
        stackModel.insertImageLayerInEmptyTree({photo}, StackDataModelRoles::ImageDropType::ImageLayerAsBitmap);
        ASSERT_TRUE(stackModel.setData(stackModel.index(0, 0), true, StackDataModelRoles::Selected));
        images = stackModel.selectedImageImportDataModel();
        ASSERT_NE(images, nullptr);
        // Created last because it needs the images model. From here on it checks the model's
        // consistency at its signals, and Fatal mode ends the program at the first breach.
        tester = std::make_unique<QAbstractItemModelTester>(images, QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    // The image stage's one preset (the stage panel reads images, not presets).
    RenderablePreset* imagePreset() const
    {
        // The preset lies on the row's main node, which is looked up in the tree by the id the row
        // carries. A node with no preset or with several gives null, so a test never works on an
        // arbitrary one of them.
        const TreeNode* node = TreeControl::getNode(*stack->tree(), stackModel.row(stackModel.index(0, 0))->mainNodeId);
        return node->presets.size() == 1 ? node->presets.values().begin().value() : nullptr;
    }
    // Asked for anew at each use, because a plain QModelIndex must not be kept across a reset or
    // the removal of rows.
    QModelIndex first() const { return images->index(0, 0); }

    // Members are destroyed in reverse order: the tester goes before the models it watches, and
    // the stack goes after the model that shows it.
    std::unique_ptr<TreeAsset> stack;
    StackDataModel stackModel;
    // Handed out by stackModel and not deleted by the fixture.
    ImageImportDataModel* images = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(ImageImportDataModelTest, TheImageStageListsItsPhotograph)
{
    ASSERT_EQ(images->rowCount(), 1);
    const Tev::Assets::Asset* asset = service->getAsset(photo);
    EXPECT_EQ(first().data(ImageImportDataModel::Name).toString(), asset->name.value());
    EXPECT_EQ(first().data(ImageImportDataModel::FileUrl).toUrl(), asset->assetExternalFileURL.value());
    auto* usages = first().data(ImageImportDataModel::AllUsages).value<ImageUsagesDataModel*>();
    ASSERT_NE(usages, nullptr);
    // The nested usage model gets a tester of its own, as the fixture's tester was given just the
    // list of images.
    QAbstractItemModelTester usageTester(usages, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto* image = qobject_cast<const ImageAsset*>(asset);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(usages->rowCount(), image->usages().size());
    // An image without usages would stop the test here, before first() is called on an empty list
    // below.
    ASSERT_GT(usages->rowCount(), 0);
    const QString usage = first().data(ImageImportDataModel::Usage).toString();
    EXPECT_EQ(usage, image->usages().first().resolvedName()) << "the usage the stage started with";
    EXPECT_EQ(usages->getIndexForUsage(usage), 0);
    EXPECT_EQ(usages->index(0, 0).data(UsageRoles::DisplayName).toString(), image->usages().first().label());
    EXPECT_EQ(images->roleNames().value(ImageImportDataModel::Usage), QByteArray("usageRole"));
    EXPECT_FALSE(first().data(Qt::UserRole + 500).isValid());
}

TEST_F(ImageImportDataModelTest, AUsageSetChangesThePresetAndTheStackFollows)
{
    RenderablePreset* preset = imagePreset();
    ASSERT_NE(preset, nullptr);
    QSignalSpy evaluation(&stackModel, &StackDataModel::evaluationNeeded);
    QSignalSpy changed(images, &QAbstractItemModel::dataChanged);
    const Usage height(QStringLiteral("height"), QStringLiteral("Height"), Usage::Height);
    EXPECT_TRUE(images->setData(first(), QVariant::fromValue(height), ImageImportDataModel::Usage));
    // The usage is stored as a tweak of the preset under the image parameter's uid, so this reads
    // the stored value without going through the model.
    EXPECT_EQ(preset->tweaks.value(ImageAsset::imageParameterUid()).value<Usage>().resolvedName(),
              QStringLiteral("height"));
    EXPECT_EQ(first().data(ImageImportDataModel::Usage).toString(), QStringLiteral("height"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_GE(evaluation.count(), 1) << "the stack hears the preset change";

    // The same usage again: true, nothing stored or emitted.
    evaluation.clear();
    // `changed` was not cleared, so its count staying at 1 means no second signal, while
    // `evaluation` starts again from 0. The answer is true because the usage asked for is in
    // place, not because something changed.
    EXPECT_TRUE(images->setData(first(), QVariant::fromValue(height), ImageImportDataModel::Usage));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(evaluation.count(), 0);
    // The name cannot be edited, and row 3 lies beyond the single row; both are refused with
    // false.
    EXPECT_FALSE(images->setData(first(), 1, ImageImportDataModel::Name));
    EXPECT_FALSE(images->setData(images->index(3, 0), QVariant::fromValue(height), ImageImportDataModel::Usage));
}

TEST_F(ImageImportDataModelTest, AnotherFileReplacesTheImage)
{
    RenderablePreset* preset = imagePreset();
    const QString before = preset->assetRef.value()->id();
    QSignalSpy changed(images, &QAbstractItemModel::dataChanged);
    // A URL without a scheme gives no asset reference. setData() still answers true, so a caller
    // cannot tell from the answer whether the image was replaced.
    EXPECT_TRUE(images->setData(first(), QUrl(QStringLiteral("no/scheme.png")), ImageImportDataModel::FileUrl));
    EXPECT_EQ(preset->assetRef.value()->id(), before) << "no reference, nothing changed";
    EXPECT_EQ(changed.count(), 0);

    const QUrl other = QUrl::fromLocalFile(Tev::Test::dataPath(QStringLiteral("kir/photo_rgb16.png")));
    QSignalSpy rows(&stackModel, &QAbstractItemModel::dataChanged);
    EXPECT_TRUE(images->setData(first(), other, ImageImportDataModel::FileUrl));
    EXPECT_NE(preset->assetRef.value()->id(), before);
    EXPECT_EQ(service->getAsset(preset->assetRef.value())->assetExternalFileURL.value(), other);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_GE(rows.count(), 1) << "the stage row follows its new asset";
}

TEST_F(ImageImportDataModelTest, UsageListAnswersOutOfRangeQuietly)
{
    auto* usages = first().data(ImageImportDataModel::AllUsages).value<ImageUsagesDataModel*>();
    Tev::Test::LogCapture log(metaCompositingLogger());
    // Valid indexes run from 0 to rowCount() - 1, so -1 and rowCount() are the nearest wrong ones
    // on either side.
    EXPECT_FALSE(usages->getUsageForIndex(-1).isValid());
    EXPECT_FALSE(usages->getUsageForIndex(usages->rowCount()).isValid());
    // The whole list is compared, so each wrong index must log exactly one message, in the order
    // of the calls.
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"getUsageForIndex(): wrong index: -1",
                                                         "getUsageForIndex(): wrong index: "
                                                             + std::to_string(usages->rowCount())}));
    EXPECT_EQ(usages->getUsageForIndex(0).value<Usage>().resolvedName(),
              usages->index(0, 0).data(UsageRoles::ResolveName).toString());
    EXPECT_EQ(usages->getIndexForUsage(QStringLiteral("no such usage")), 1);
}

TEST_F(ImageImportDataModelTest, RefillsDropThePreviousUsageModels)
{
    // A QPointer turns null when its object is destroyed. Since no events are processed before the
    // check, the old usage model must be gone by the time setPresets() returns.
    QPointer<ImageUsagesDataModel> previous = first().data(ImageImportDataModel::AllUsages).value<ImageUsagesDataModel*>();
    // A preset without usage, and one that names no image.
    RenderablePreset bare;
    bare.set(photo, {});
    RenderablePreset material;
    material.set(ref(baseMaterial), {});
    images->setPresets({&bare, &material});
    EXPECT_TRUE(previous.isNull());
    ASSERT_EQ(images->rowCount(), 2);
    EXPECT_EQ(first().data(ImageImportDataModel::Usage).toString(), QString());
    // A preset that names no image still gets a usage model, one without rows, so this call never
    // goes through a null pointer.
    EXPECT_EQ(images->index(1, 0).data(ImageImportDataModel::AllUsages).value<ImageUsagesDataModel*>()->rowCount(), 0);
    // The list lets go of the two local presets before they leave scope.
    images->setPresets({});
    EXPECT_EQ(images->rowCount(), 0);
}

// The stack closed while its image stage is shown (the window closed with
// it): the list loses the rows of the presets that went with the stack and
// reads nothing of them.
TEST_F(ImageImportDataModelTest, AStackThatGoesTakesItsImagesOutOfTheList)
{
    QPointer<RenderablePreset> preset = imagePreset();
    ASSERT_FALSE(preset.isNull());
    QSignalSpy removed(images, &QAbstractItemModel::rowsRemoved);
    // Destroys the stack while stackModel still shows it; nothing tells the models beforehand.
    stack.reset();
    ASSERT_TRUE(preset.isNull()) << "the preset goes with its stack";
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(images->rowCount(), 0);
    EXPECT_FALSE(first().data(ImageImportDataModel::Usage).isValid());
    EXPECT_FALSE(images->setData(first(), QStringLiteral("height"), ImageImportDataModel::Usage));
}

TEST_F(ImageImportDataModelTest, SeveralPhotographsMakeOneMultiAngleStage)
{
    // A third photograph: the first one with one pixel changed.
    QImage copy(Tev::Test::dataPath(QStringLiteral("kir/photo_rgb8.png")));
    copy.setPixelColor(0, 0, QColor(1, 2, 3));
    const QString third = dataHome.filePath(QStringLiteral("photo_copy.png"));
    ASSERT_TRUE(copy.save(third));
    const QList<const Tev::Assets::AssetReference*> photos{
        photo,
        service->getOrCreateReference(QUrl::fromLocalFile(Tev::Test::dataPath(QStringLiteral("kir/photo_rgb16.png"))),
                                      ImageAsset::typeName()),
        service->getOrCreateReference(QUrl::fromLocalFile(third), ImageAsset::typeName())};

    Tree empty;
    // Local to this test, which is why the last line shows the fixture's stack again before this
    // one is destroyed.
    TreeAsset fresh;
    fresh.initTreeAsset(QStringLiteral("Angles"), empty);
    stackModel.setTreeAsset(&fresh);
    stackModel.insertImageLayerInEmptyTree(photos, StackDataModelRoles::ImageDropType::ImageLayerWithM2M);
    ASSERT_EQ(stackModel.rowCount(), 3);
    EXPECT_EQ(stackModel.index(0, 0).data(StackDataModelRoles::Name).toString(),
              QStringLiteral("Multiangle To Material"));
    // The photographs share one image node, each under a preset key of its own: three files give
    // scan1 to scan3.
    const TreeNode* imageNode = TreeControl::getNode(*fresh.tree(), stackModel.row(stackModel.index(1, 0))->mainNodeId);
    EXPECT_EQ(fresh.tree()->nodeStructurePresetKeys(imageNode->id.value()),
              (std::vector<QString>{"scan1", "scan2", "scan3"}));
    const TreeNode* filterNode = TreeControl::getNode(*fresh.tree(), stackModel.row(stackModel.index(0, 0))->mainNodeId);
    // The row has to be selected first, since selectedRenderablePresets() reads the selected
    // stage.
    const QVariantList filterPresets = [&] {
        stackModel.setData(stackModel.index(0, 0), true, StackDataModelRoles::Selected);
        return stackModel.selectedRenderablePresets();
    }();
    ASSERT_EQ(filterPresets.size(), 1);
    bool foundCount = false;
    // The count is searched for by value among the tweaks, so the test needs no parameter uid; one
    // tweak equal to 3 is enough.
    for (const QVariant& value : filterPresets.first().value<RenderablePreset*>()->tweaks.values())
        foundCount = foundCount || value == QVariant(3);
    EXPECT_TRUE(foundCount) << "the filter takes three images";
    EXPECT_EQ(filterNode->type.value(), QStringLiteral("filter"));
    stackModel.setTreeAsset(stack.get());
}

} // namespace
