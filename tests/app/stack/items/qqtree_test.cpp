// The layer panel item on a real temporary stack in the asset database:
// resolving the document's temporary tree, dropped files (a photograph, a
// cooked archive, a text file) and photographs that start a stack, each one
// undo macro; and the item and enumerations as QML types.
#include "StackTestSupport.h"

#include "stack/items/QQTree.h"
#include "stack/models/StackDataModel.h"
#include "stack/models/TreeDataModel.h"
#include "stack/registration/StackQmlRegistration.h"

#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/tree/Tree.h"

#include "simpleassets/RenderablePresetAsset.h"

#include "assets/Asset.h"
#include "assets/AssetReference.h"

#include "core/ScopedCallback.h"
#include "core/async/AsyncEventDispatcher.h"

#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QUndoStack>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace {

using namespace Tev::MetaCompositing;
using Roles = StackDataModelRoles;

// Every test starts with the item showing an empty document, recorded on one undo stack. Opening a
// further document with openDocument() replaces tempTree, lock and tempPreset, so a test that
// compares with tempTree afterwards compares with the newest document.
class QQTreeTest : public StackTest::StackModelFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first: openDocument() works with the service and data folder that
        // come from it.
        StackTest::StackModelFixture::SetUp();
        undoStack.reset(new QUndoStack);
        // The item gets a copy of the shared pointer, so the test can still count commands after
        // it takes the stack away from the item.
        item.setUndoStack(QVariant::fromValue(undoStack));
        openDocument(Tree());
    }

    // The document: a stack on disk, its temporary copy, and the temporary
    // preset that wraps the copy while it is tweaked, shown by the item.
    void openDocument(const Tree& stack, bool readable = true)
    {
        // The number is raised before it is used, so the document of SetUp() is document1.json and
        // the next one document2.json. EditsOfASavedStackAreSavedOverIt finds the first by that
        // name.
        const QString file = dataHome.filePath(QStringLiteral("document%1.json").arg(++documents));
        TreeControl::writeTree(stack, QUrl::fromLocalFile(file));
        Tev::Assets::Asset* document = service->createAsset(QUrl::fromLocalFile(file), TreeAsset::typeName());
        // A failed ASSERT returns from this helper alone. In SetUp() that still keeps the test
        // body from running, but a test that calls openDocument() itself goes on after the
        // failure.
        ASSERT_NE(document, nullptr);
        service->insertAsset(document);
        tempTree = qobject_cast<TreeAsset*>(service->createTemporaryCopy(document));
        ASSERT_NE(tempTree, nullptr);
        // The tree is read only once this lock is taken. The assignment also lets go of the lock
        // on the document opened before.
        lock = tempTree->lockLoaded();
        // Both outcomes are checked: a sound stack must give a tree, and one opened with readable
        // false must give none, although its asset exists and is handed to the item all the same.
        ASSERT_EQ(tempTree->tree() != nullptr, readable);
        Tev::SimpleAssets::RenderablePresetAsset wrapper;
        Tev::SimpleAssets::createRenderablePresetAsset(wrapper, *tempTree, {}, QString(),
                                                       Tev::SimpleAssets::RenderablePresetAsset::Crucivel);
        // The wrapper is a local that ends with this call, so the item is given the reference of
        // the service's temporary copy. The item has to find the tree through that preset.
        tempPreset = service->createTemporaryCopy(&wrapper);
        ASSERT_NE(tempPreset, nullptr);
        item.setCurrentTempTreeRef(tempPreset->ownReference());
    }

    // The shown layer list: name and depth of each row.
    QStringList layerList() const
    {
        QStringList lines;
        const QAbstractItemModel& list = *item.flattenedTreeModel();
        // Roles are numbered by the model, so the depth role is looked up by its QML name.
        const int depth = list.roleNames().key("depth");
        for (int row = 0; row < list.rowCount(); ++row) {
            const QModelIndex index = list.index(row, 0);
            // Two spaces stand for each level: a stage inside an input has depth 2 and reads "
            // C2", the input's header has depth 1 and reads "  INPUT 2".
            lines << QString(index.data(depth).toInt() * 2, QLatin1Char(' '))
                         + index.data(StackDataModelRoles::Name).toString();
        }
        return lines;
    }

    QString fileUrl(const QString& path) const { return QUrl::fromLocalFile(path).toString(); }
    QString filtersFile(const char* name) const
    {
        return fileUrl(QDir(QStringLiteral(TEV_FILTERS_DIR)).filePath(QString::fromLatin1(name)));
    }
    QString photoUrl() const { return fileUrl(Tev::Test::dataPath(QStringLiteral("kir/photo_rgb8.png"))); }

    int documents = 0;
    TreeAsset* tempTree = nullptr;
    Tev::Assets::LoadLocker lock;
    Tev::Assets::Asset* tempPreset = nullptr;
    QSharedPointer<QUndoStack> undoStack;
    // Declared before the testers, whose initializer asks it for its models. Members are destroyed
    // in reverse order, so the testers go before the models they watch.
    QQTree item;
    // Qt's checks of every model the item hands to QML, for the whole test.
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers = [this] {
        // This runs while the fixture is constructed, before SetUp(), so the opening of the first
        // document is checked too.
        std::vector<std::unique_ptr<QAbstractItemModelTester>> made;
        // The element type is spelled out because the models come as pointers to different
        // classes, from which a plain braced list could not deduce one type.
        for (QAbstractItemModel* model : std::initializer_list<QAbstractItemModel*>{
                 item.stackDataModel(), item.treeDataModel(), item.flattenedTreeModel(), item.flattenedRawTreeModel()})
            made.push_back(std::make_unique<QAbstractItemModelTester>(
                model, QAbstractItemModelTester::FailureReportingMode::Fatal));
        return made;
    }();
};

TEST_F(QQTreeTest, TheTemporaryTreeIsResolved)
{
    EXPECT_EQ(item.currentTempTreeRef(), tempTree->ownReference()) << "the tree's reference, not the written one";
    EXPECT_EQ(item.stackDataModel()->treeAsset(), tempTree);
    EXPECT_FALSE(item.treeCanBeSaved());
    EXPECT_EQ(item.undoStack().value<QSharedPointer<QUndoStack>>(), undoStack);

    // Captured from here on, so the comparison below holds exactly the two refusals, in the order
    // of the calls.
    Tev::Test::LogCapture log(metaCompositingLogger());
    // Null does replace the item's reference, but the models are not emptied: they go on showing
    // the last tree that resolved.
    item.setCurrentTempTreeRef(nullptr);
    EXPECT_EQ(item.currentTempTreeRef(), nullptr);
    item.setCurrentTempTreeRef(photo->cloneReference(&item));
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"setCurrentTempTreeRef(): tried to set a tree with a null asset reference",
                                        "setCurrentTempTreeRef(): tried to set a tree with a non temporary asset "
                                        "reference"}));
    EXPECT_EQ(item.stackDataModel()->treeAsset(), tempTree) << "the models keep their tree";

    // A variant that holds something other than a shared undo stack reads back as a null pointer
    // and does not leave the earlier stack in place.
    item.setUndoStack(QVariant(42));
    EXPECT_TRUE(item.undoStack().value<QSharedPointer<QUndoStack>>().isNull());
}

// Each kind of file takes its own path through insertUrls(): an archive becomes a stage, an
// unknown suffix is logged and skipped, and a photograph is returned to the caller as long as the
// stack is empty.
TEST_F(QQTreeTest, DroppedFilesOnAnEmptyStack)
{
    Tev::Test::LogCapture log(metaCompositingLogger());
    const QString text = fileUrl(dataHome.filePath(QStringLiteral("notes.txt")));
    // X.VGRAR is not written by this test. It adds no stage, yet it is missing from the warnings
    // below, which shows that the suffix is recognized in capitals too.
    const QList<QUrl> images = item.insertUrls(
        QStringList{photoUrl(), filtersFile("base_material.vgrar"), fileUrl(dataHome.filePath(QStringLiteral("X.VGRAR"))), text,
         fileUrl(dataHome.filePath(QStringLiteral("nosuffix")))},
        item.topIndex(), Roles::InsertionDirection::Above);
    EXPECT_EQ(images, QList<QUrl>{QUrl(photoUrl())}) << "the photograph goes back to the panel";
    EXPECT_EQ(StackTest::listing(*item.stackDataModel()), QStringList{"Base Material [0]"});
    // Five addresses were dropped but one command is recorded, so a single undo takes back the
    // whole drop.
    ASSERT_EQ(undoStack->count(), 1);
    EXPECT_EQ(undoStack->command(0)->text(), QStringLiteral("insertAssetsBefore"));
    EXPECT_TRUE(item.treeCanBeSaved());
    std::vector<std::string> warnings;
    // Only the item's own lines are compared; whatever else reaches this logger, for instance
    // about the absent archive, does not count.
    for (const auto& line : log.lines())
        if (line.tag == "QQTree")
            warnings.push_back(line.message);
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "insertUrls(): url extension not recognized, file ignored: " + text.toStdString(),
                            "insertUrls(): url extension not recognized, file ignored: "
                                + fileUrl(dataHome.filePath(QStringLiteral("nosuffix"))).toStdString()}));

    // On a stack with stages the photograph is inserted with the archive.
    const QList<QUrl> none = item.insertUrls(QStringList{photoUrl(), filtersFile("color_variation.vgrar")}, item.topIndex(),
                                             Roles::InsertionDirection::Above);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(undoStack->count(), 2);
    // The one stage from the first drop plus the photograph and the second archive make three, and
    // the second drop added a single command.
    EXPECT_EQ(item.stackDataModel()->rowCount(), 3);
}

TEST_F(QQTreeTest, PhotographsStartAStackAsOneMacro)
{
    // The import builds three stages: the filter on top at row 0, the photograph at row 1 and the
    // base material at the bottom, row 2.
    item.insertImageLayerFromUrlsInEmptyTree(QStringList{photoUrl()}, Roles::ImageDropType::ImageLayerWithI2M);
    const QStringList lines = StackTest::listing(*item.stackDataModel());
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.first(), QStringLiteral("Image to Material [0]"));
    EXPECT_EQ(lines.last(), QStringLiteral("Base Material [0]"));
    const TreeNode* image =
        TreeControl::getNode(*tempTree->tree(), item.stackDataModel()->row(item.stageIndex(1))->mainNodeId);
    ASSERT_NE(image, nullptr);
    // The photograph's node is filed under the preset key "scan1", the name of the filter input it
    // feeds; without it the image would be a mere layer below the filter.
    EXPECT_EQ(tempTree->tree()->nodeStructurePresetKeys(image->id.value()), std::vector<QString>{"scan1"});
    ASSERT_EQ(undoStack->count(), 1);
    EXPECT_EQ(undoStack->command(0)->text(), QStringLiteral("insertImageLayerInEmptyTree"));
    undoStack->undo();
    // One undo has to remove all three stages, or the item would still report something to save.
    EXPECT_FALSE(item.treeCanBeSaved());

    Tev::Test::LogCapture log(metaCompositingLogger());
    item.insertImageLayerFromUrlsInEmptyTree(QStringList{fileUrl(dataHome.filePath(QStringLiteral("notes.txt")))},
                                             Roles::ImageDropType::ImageLayerAsBitmap);
    EXPECT_NE(std::find(log.messages().begin(), log.messages().end(),
                        "insertImageLayerFromUrlsInEmptyTree(): No images found in url list"),
              log.messages().end());
}

TEST_F(QQTreeTest, StagesAreNamedByTheirListRow)
{
    item.addFilterOrMaterialLayerFromFile(QUrl(filtersFile("base_material.vgrar")));
    // A new layer goes on top, so the filter added second is listed first.
    item.addFilterAssetLayer(const_cast<Tev::Assets::AssetReference*>(imageToMaterial));
    EXPECT_EQ(StackTest::listing(*item.stackDataModel()), (QStringList{"Image to Material [0]", "Base Material [0]"}));
    // With two stages the valid rows are 0 and 1; the rows just outside on either side must give
    // an invalid index and not the nearest stage.
    EXPECT_FALSE(item.stageIndex(-1).isValid());
    EXPECT_FALSE(item.stageIndex(2).isValid());
    // Row 0 goes under row 1, which swaps the two stages. The command carries the name of the
    // model's operation, not of the item's method.
    item.moveStage(0, 1, Roles::InsertionDirection::Under);
    EXPECT_EQ(StackTest::listing(*item.stackDataModel()), (QStringList{"Base Material [0]", "Image to Material [0]"}));
    EXPECT_EQ(undoStack->command(undoStack->count() - 1)->text(), QStringLiteral("moveStageBefore"));

    item.updateLayers();
    EXPECT_EQ(undoStack->command(undoStack->count() - 1)->text(), QStringLiteral("updateLayers"));

    Tev::Test::LogCapture log(metaCompositingLogger());
    item.addFilterOrMaterialLayerFromFile(QUrl(photoUrl()));
    EXPECT_EQ(log.messages(), std::vector<std::string>{
                                  "addFilterOrMaterialLayerFromFile(): url does not refers to an VGRAR, file ignored: "
                                  + photoUrl().toStdString()});
}

TEST_F(QQTreeTest, TheLayerListShowsTheUnfoldedStagesAndCountsStageIndexes)
{
    // The spies start after SetUp() has opened its document, so each count of one belongs to the
    // document opened here.
    QSignalSpy tempRef(&item, &QQTree::currentTempTreeRefChanged);
    QSignalSpy layers(&item, &QQTree::flattenedTreeModelChanged);
    QSignalSpy raw(&item, &QQTree::flattenedRawTreeModelChanged);
    openDocument(*loadStack(QStringLiteral("filter_inputs"))->tree());
    EXPECT_EQ(tempRef.count(), 1);
    EXPECT_EQ(layers.count(), 1);
    EXPECT_EQ(raw.count(), 1);
    // Headers and the placeholder of an empty input are rows as well, so C0 is at list row 5
    // although it is only the second entry of the top level.
    EXPECT_EQ(layerList(), (QStringList{"Mixer", "  INPUT 1", "    Drag & drop a material here...", "  INPUT 2",
                                        "    C2", "C0"}));
    EXPECT_EQ(item.flattenedRawTreeModel()->rowCount(), 4) << "the filter, its three slots";
    EXPECT_EQ(item.flattenedRawTreeModel()->index(0, 0).data(StackDataModelRoles::Name).toString(),
              QStringLiteral("[1], Mixer"));

    // Folded, the filter hides its inputs: row 1 of the list is then C0, and
    // a stage dropped above it goes under the filter.
    auto* flat = qobject_cast<Tev::Data::FlattenedTreeModel*>(item.flattenedTreeModel()->sourceModel());
    ASSERT_NE(flat, nullptr);
    // The fold state is written through the proxy the item hands out, but the number of its role
    // is known only to the source model beneath it.
    ASSERT_TRUE(item.flattenedTreeModel()->setData(item.flattenedTreeModel()->index(0, 0),
                                                   Tev::Data::FlattenedTreeModel::FOLDED, flat->foldStateRole()));
    EXPECT_EQ(layerList(), (QStringList{"Mixer", "C0"}));
    EXPECT_EQ(item.stackDataModel()->row(item.stageIndex(1))->mainNodeId, 2);
    EXPECT_FALSE(item.stageIndex(2).isValid()) << "past the shown rows";
    item.insertAsset(const_cast<Tev::Assets::AssetReference*>(photo), 1, Roles::InsertionDirection::Above);
    // The insertion leaves the filter unfolded again: the six rows from before and the photograph
    // make seven, with the photograph at row 5 and C0 at row 6.
    const QStringList shown = layerList();
    ASSERT_EQ(shown.size(), 7);
    EXPECT_EQ(shown.mid(5), (QStringList{service->getAsset(photo)->name.value(), "C0"}));
    // Node 1 is the Mixer. The photograph must hang in its first slot, the stack below the filter,
    // and not in one of the two inputs.
    EXPECT_EQ(TreeControl::getNode(*tempTree->tree(), 1)->childrenIds[0],
              item.stackDataModel()->row(item.stageIndex(5))->mainNodeId);

    // Moving the photograph to the top of the second input, by list rows.
    item.moveStage(5, 4, Roles::InsertionDirection::Above);
    EXPECT_EQ(layerList().mid(3, 3), (QStringList{"  INPUT 2", "    " + service->getAsset(photo)->name.value(), "    C2"}));
}

TEST_F(QQTreeTest, ADocumentWhoseStagesFormACycleShowsNoStage)
{
    // Dropped as a bitmap, the photograph gives two stages and no filter. These are the rows that
    // must survive the failed opening below.
    item.insertImageLayerFromUrlsInEmptyTree(QStringList{photoUrl()}, Roles::ImageDropType::ImageLayerAsBitmap);
    ASSERT_EQ(layerList().size(), 2);
    Tev::Test::LogCapture log(metaCompositingLogger());
    // The stages are written to disk as they are, and the temporary copy read back from that file
    // is expected to have no tree.
    openDocument(*loadStack(QStringLiteral("damaged"))->tree(), false);
    const auto messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "Invalid asset at " + tempPreset->ownReference()->toString().toStdString()),
              messages.end());
    EXPECT_EQ(item.currentTempTreeRef(), tempTree->ownReference());
    EXPECT_EQ(layerList().size(), 2) << "the lists keep what they showed";
    // tempTree is already the unreadable document here. The item's reference has moved on to it,
    // while the stage model stays on the previous tree.
    EXPECT_NE(item.stackDataModel()->treeAsset(), tempTree);
}

TEST_F(QQTreeTest, TheSavePopupIsForUnsavedDocuments)
{
    QSignalSpy popup(&item, &QQTree::shouldShowSavePopupChanged);
    // The document is given as the temporary tree itself, which has no saved stack behind it, so
    // closing it would need the popup.
    item.setCurrentTreeRef(tempTree->ownReference());
    EXPECT_TRUE(item.shouldShowSavePopup());
    EXPECT_EQ(popup.count(), 1) << "a binding on the answer hears of the new document";
    // The same preset is set a second time; the signal must come even though the answer stays the
    // same.
    item.setCurrentTempTreeRef(tempPreset->ownReference());
    EXPECT_EQ(popup.count(), 2) << "announced again once a document is set";
    item.setCurrentTreeRef(photo->cloneReference(&item));
    EXPECT_FALSE(item.shouldShowSavePopup()) << "a persistent document";
    EXPECT_EQ(popup.count(), 3);

    // Without an undo stack the update runs unrecorded.
    item.setUndoStack(QVariant());
    item.addFilterAssetLayer(const_cast<Tev::Assets::AssetReference*>(imageToMaterial));
    item.updateLayers();
    // The test's own pointer still reaches the undo stack: nothing was pushed on it, although the
    // layer was added and there is something to save.
    EXPECT_EQ(undoStack->count(), 0);
    EXPECT_TRUE(item.treeCanBeSaved());
}

// A layer deleted, the delete undone, then the stack saved: the saved file
// holds the whole stack again.
TEST_F(QQTreeTest, AStackSavedAfterAnUndoneDeleteHoldsEveryLayer)
{
    item.insertImageLayerFromUrlsInEmptyTree(QStringList{photoUrl()}, Roles::ImageDropType::ImageLayerWithI2M);
    item.addFilterAssetLayer(const_cast<Tev::Assets::AssetReference*>(imageToMaterial));
    const QStringList before = StackTest::listing(*item.stackDataModel());
    ASSERT_EQ(before.size(), 4);
    StackDataModel& stages = *item.stackDataModel();
    // deleteLayer() works on the selected stage, so each round selects one first: row 1 has stages
    // on both sides, row 0 is the top. Each undo must restore the full listing before the next
    // round starts.
    for (int row : {1, 0}) {
        ASSERT_TRUE(stages.setData(stages.index(row, 0), true, Roles::Selected));
        item.deleteLayer();
        undoStack->undo();
        EXPECT_EQ(StackTest::listing(stages), before);
    }
    Tev::CrucBase::AsyncEventDispatcher_ dispatcher;
    // The answer of the save arrives through the dispatcher, so one has to be set before
    // saveTree() is called.
    Tev::Async::setDispatcher(&dispatcher);
    // Declared after the dispatcher and therefore run before its destruction, also when an ASSERT
    // leaves the test early; otherwise the global pointer would outlive the local object.
    const Tev::Core::ScopedCallback unset([] { Tev::Async::setDispatcher(nullptr); });
    QSignalSpy saved(&item, &QQTree::treeSaved);
    item.saveTree(QStringLiteral("Undone delete"), nullptr, true);
    ASSERT_TRUE(Tev::Test::waitUntil([&saved] { return saved.count() > 0; }, 60000));
    auto* savedRef = saved.first().first().value<Tev::Assets::AssetReference*>();
    ASSERT_NE(savedRef, nullptr);
    auto* savedTree = qobject_cast<TreeAsset*>(service->getAsset(savedRef));
    ASSERT_NE(savedTree, nullptr);
    const Tev::Assets::LoadLocker savedLock = savedTree->lockLoaded();
    ASSERT_NE(savedTree->tree(), nullptr);
    // The listing shows only what the model shows, so the nodes of the saved file are counted as
    // well: a node lost by the delete and its undo would make the two numbers differ.
    EXPECT_EQ(savedTree->tree()->nodes.size(), tempTree->tree()->nodes.size());
}

// A saved stack opened as the document: its edits count as unsaved until
// they are saved over its file, and an undo back to what was saved leaves
// nothing to save. A stack that is not one of the user's files is saved as a
// new one.
TEST_F(QQTreeTest, EditsOfASavedStackAreSavedOverIt)
{
    Tev::CrucBase::AsyncEventDispatcher_ dispatcher;
    Tev::Async::setDispatcher(&dispatcher);
    const Tev::Core::ScopedCallback unset([] { Tev::Async::setDispatcher(nullptr); });
    QSignalSpy saved(&item, &QQTree::treeSaved);
    const auto save = [&](const std::function<void()>& start) -> Tev::Assets::AssetReference* {
        // Signals of earlier saves are dropped before the start, so the wait and first() concern
        // this save alone. A save that does not answer within a minute gives null.
        saved.clear();
        start();
        if (!Tev::Test::waitUntil([&saved] { return saved.count() > 0; }, 60000))
            return nullptr;
        return saved.first().first().value<Tev::Assets::AssetReference*>();
    };
    const auto fileOf = [this](const Tev::Assets::AssetReference* reference) {
        Tev::Assets::Asset* asset = reference ? service->getAsset(reference) : nullptr;
        return asset ? asset->externalFileUrl().toLocalFile() : QString();
    };
    const auto nodesIn = [](const QString& file) {
        QFile stored(file);
        // The nodes are counted in the stored text by their "childrenIds" key, which shows what is
        // on disk and not what the database holds in memory. A file that cannot be opened gives
        // -1, which no real count equals.
        return stored.open(QIODevice::ReadOnly) ? QString::fromUtf8(stored.readAll()).count(QStringLiteral("\"childrenIds\""))
                                                : -1;
    };

    item.insertImageLayerFromUrlsInEmptyTree(QStringList{photoUrl()}, Roles::ImageDropType::ImageLayerWithI2M);
    // A raw # begins the fragment of a URL, so a path that is not encoded on its way would be cut
    // after "Cork ". The file comparison further down depends on the full name.
    Tev::Assets::AssetReference* first = save([&] { item.saveTree(QStringLiteral("Cork # stack"), nullptr, false); });
    ASSERT_NE(first, nullptr);
    const QString file = fileOf(first);
    ASSERT_FALSE(file.isEmpty());
    item.setCurrentTreeRef(first);
    EXPECT_FALSE(item.shouldShowSavePopup());
    EXPECT_FALSE(item.hasUnsavedEdits()) << "what was saved is what shows";

    QSignalSpy edits(&item, &QQTree::hasUnsavedEditsChanged);
    item.addFilterAssetLayer(const_cast<Tev::Assets::AssetReference*>(imageToMaterial));
    EXPECT_TRUE(item.hasUnsavedEdits());
    EXPECT_GE(edits.count(), 1) << "a binding on the answer hears of the edit";
    undoStack->undo();
    EXPECT_FALSE(item.hasUnsavedEdits()) << "undone back to what was saved";
    undoStack->redo();
    ASSERT_TRUE(item.hasUnsavedEdits());
    // Counted before the file is written over; afterwards the earlier number could not be had.
    const int savedNodes = nodesIn(file);

    Tev::Assets::AssetReference* over = save([&] { item.saveEdits(QStringLiteral("Cork # stack"), nullptr); });
    ASSERT_NE(over, nullptr);
    EXPECT_EQ(fileOf(over), file) << "written over the saved stack";
    EXPECT_EQ(nodesIn(file), savedNodes + 1) << "with the new layer";
    // A single file in the folder shows that the second save replaced the first and did not put a
    // numbered neighbour beside it.
    EXPECT_EQ(QDir(TreeControl::createdMaterialsFolder()).entryList({QStringLiteral("*.json")}).size(), 1);
    item.setCurrentTreeRef(over);
    EXPECT_FALSE(item.hasUnsavedEdits());

    // A stack of elsewhere (the document file of the fixture) stays as it is.
    const QString elsewhere = dataHome.filePath(QStringLiteral("document1.json"));
    Tev::Assets::AssetReference* document = service->getReferenceByUrl(QUrl::fromLocalFile(elsewhere));
    ASSERT_NE(document, nullptr);
    // Only the document changes here; the temporary tree with its layers stays, and the next edit
    // is then judged against this other document.
    item.setCurrentTreeRef(document);
    item.addFilterAssetLayer(const_cast<Tev::Assets::AssetReference*>(imageToMaterial));
    ASSERT_TRUE(item.hasUnsavedEdits());
    const int elsewhereNodes = nodesIn(elsewhere);
    Tev::Assets::AssetReference* copy = save([&] { item.saveEdits(QStringLiteral("Edited elsewhere"), nullptr); });
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(fileOf(copy), elsewhere);
    EXPECT_TRUE(fileOf(copy).startsWith(TreeControl::createdMaterialsFolder()));
    // The new stack goes to the folder of created materials, and the document it was opened from
    // keeps its number of nodes.
    EXPECT_EQ(nodesIn(elsewhere), elsewhereNodes);
}

// A second item over the same document (the window's watch over unsaved
// work beside the layer panel) hears of the layers the first one adds and
// deletes, and of undoing them.
TEST_F(QQTreeTest, AnotherItemOverTheDocumentFollowsItsLayers)
{
    QQTree watcher;
    // The watcher gets the same temporary preset but no undo stack: the edits are made and
    // recorded through the other item, and the watcher can learn of them only from the shared
    // tree.
    watcher.setCurrentTempTreeRef(tempPreset->ownReference());
    watcher.setCurrentTreeRef(tempTree->ownReference());
    EXPECT_FALSE(watcher.treeCanBeSaved());
    QSignalSpy changes(&watcher, &QQTree::treeCanBeSavedChanged);

    item.addFilterAssetLayer(const_cast<Tev::Assets::AssetReference*>(imageToMaterial));
    EXPECT_GE(changes.count(), 1);
    EXPECT_TRUE(watcher.treeCanBeSaved());
    EXPECT_TRUE(watcher.shouldShowSavePopup());

    changes.clear();
    undoStack->undo();
    EXPECT_GE(changes.count(), 1);
    // With the single layer undone the tree is empty again, so the watcher's answer must fall back
    // to what it was before the edit.
    EXPECT_FALSE(watcher.treeCanBeSaved());
}

TEST(StackQmlTypes, TheItemAndEnumerationsReachQml)
{
    // The types have to be registered before the component is compiled, or the import of
    // QQCrucivel fails.
    registerQmlTypes();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // Each property is bound to an enumeration value or a method by its QML name, so a name that
    // is not exposed would leave the property at a wrong number.
    component.setData("import QtQuick 2.0\nimport QQCrucivel 1.0\n"
                      "QQTree { property int under: StackDataModelRoles.Under;"
                      " property int header: StackDataModelRoles.InputHeaderLayer;"
                      " property int display: UsageRoles.DisplayName;"
                      " property int topRow: topIndex() }",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    EXPECT_NE(qobject_cast<QQTree*>(object.get()), nullptr);
    EXPECT_EQ(object->property("under").toInt(), 1);
    EXPECT_EQ(object->property("header").toInt(), 1);
    // Qt's first free role, Qt::UserRole, is 256, so this role is the third of its enumeration's
    // range: 256 + 2.
    EXPECT_EQ(object->property("display").toInt(), 258);
    // An item without a tree has no rows, and its top index is then -1.
    EXPECT_EQ(object->property("topRow").toInt(), -1);
    // QMetaType answers 0 for a name that is not registered, and the name has to be the fully
    // qualified one.
    EXPECT_NE(QMetaType::type("Tev::MetaCompositing::StackDataModelRoles::ImageDropType"), 0);

    QQmlComponent debug(&engine);
    debug.setData("import QtQuick 2.0\nimport QQCrucivel 1.0\nQQEvaluationGraphDebug { Component.onCompleted: setGraphModel(undefined) }",
                  QUrl());
    // create() also runs onCompleted, so setGraphModel() has already received undefined when the
    // object comes back; it must be taken as no graph and leave the reference null.
    std::unique_ptr<QObject> debugItem(debug.create());
    ASSERT_NE(debugItem, nullptr) << debug.errorString().toStdString();
    EXPECT_EQ(debugItem->property("treeRef").value<Tev::Assets::AssetReference*>(), nullptr);
}

} // namespace
