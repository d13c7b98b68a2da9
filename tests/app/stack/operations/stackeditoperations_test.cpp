// The stage model's edit operations on real assets: each edit is one undo
// macro named after it, undo and redo give back the very same stack
// document, and without an undo stack the same edit happens unrecorded.
#include "StackTestSupport.h"

#include "stack/models/StackDataModel.h"

#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/tree/Tree.h"

#include "sorbex/assets/SorbexFilterAsset.h"
#include "sorbex/filters/FilterManager.h"

#include "assets/Asset.h"
#include "data/objects/ScopedOptionInhibitor.h"

#include "support/LogCapture.h"

#include <QAbstractItemModelTester>
#include <QUndoStack>

#include <algorithm>
#include <functional>

namespace {

using namespace Tev::MetaCompositing;
using Roles = StackDataModelRoles;
using Direction = Roles::InsertionDirection;

// Each test starts with a stack of one material stage and an empty undo stack that the model
// shares. On destruction the tester, the model and the undo stack go before the asset that was
// edited.
class StackEditOperationsTest : public StackTest::StackModelFixture {
protected:
    void SetUp() override
    {
        StackTest::StackModelFixture::SetUp();
        stack = materialStack();
        undoStack.reset(new QUndoStack);
        model.setUndoStack(undoStack);
        model.setTreeAsset(stack.get());
    }

    // Compares what would be saved, not the state in memory: the tree is written to a file and its
    // bytes are read back. It looks only at the fixture's own stack, so tests that give the model
    // another asset need a different way to compare. Every call overwrites the same file.
    QByteArray document() const
    {
        const QString file = dataHome.filePath(QStringLiteral("stack.json"));
        TreeControl::writeTree(*stack->tree(), QUrl::fromLocalFile(file));
        return MetaCompositingTest::readFile(file);
    }

    // Runs the edit, checks it made one macro of that text, then undoes and
    // redoes it twice, landing byte for byte on the documents before and after.
    void roundTrip(const QString& macro, const std::function<void()>& edit)
    {
        SCOPED_TRACE(macro.toStdString());
        const QByteArray before = document();
        // The count before the edit is also the index of the command the edit adds: with 2
        // commands recorded, the new one is command(2).
        const int commands = undoStack->count();
        // The edit itself runs once. The passes below replay the recorded command, so expectations
        // inside the lambda are checked only on this first run.
        edit();
        const QByteArray after = document();
        // Without a change in the document the undo and redo checks would hold for any command. An
        // ASSERT here leaves only this helper; the calling test goes on.
        ASSERT_NE(before, after) << "the edit changed nothing";
        ASSERT_EQ(undoStack->count(), commands + 1) << "one macro";
        EXPECT_EQ(undoStack->command(commands)->text(), macro);
        // The second pass undoes a redone edit instead of a fresh one, which catches a redo that
        // leaves the command in another state than the first run did. The loop ends on a redo, so
        // the edit stays applied and the next round trip builds on it.
        for (int pass = 0; pass < 2; ++pass) {
            undoStack->undo();
            EXPECT_EQ(document(), before);
            undoStack->redo();
            EXPECT_EQ(document(), after);
        }
    }

    // The image stage lists the name of its image asset.
    QString photoLine() const { return service->getAsset(photo)->name.value() + QStringLiteral(" [0]"); }
    // Fetched anew on each use, since edits add, remove and move rows.
    QModelIndex top(int row) const { return model.index(row, 0); }
    const Tev::Assets::AssetReference* filter(const char* name) const
    {
        return Tev::Sorbex::FilterManager::instance().getFilterDescReference(QString::fromLatin1(name));
    }

    std::unique_ptr<TreeAsset> stack;
    QSharedPointer<QUndoStack> undoStack;
    StackDataModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

// The steps depend on each other. The photo goes on top, a second material between it and the
// base, and that middle stage is then given a mode, hidden, moved to the top and deleted, which
// must lead back to the listing after the first insertion.
TEST_F(StackEditOperationsTest, EveryEditIsOneMacroThatUndoesExactly)
{
    ASSERT_EQ(StackTest::listing(model), QStringList{"Base Material [0]"});

    roundTrip(QStringLiteral("insertAsset"), [&] {
        // An invalid index with Above means the top of the whole stack.
        model.insertAsset(photo, QModelIndex(), Direction::Above);
        EXPECT_TRUE(top(0).data(Roles::Selected).toBool()) << "the new stage is selected";
    });
    EXPECT_EQ(StackTest::listing(model), (QStringList{photoLine(), "Base Material [0]"}));

    roundTrip(QStringLiteral("insertAssetsBefore"), [&] {
        // Under row 0 is row 1, so the photo stays on top and the new stage lands between the two.
        model.insertAssetsBefore({ref(baseMaterial)}, top(0), Direction::Under);
        EXPECT_TRUE(top(1).data(Roles::Selected).toBool());
    });
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_TRUE(top(1).data(Roles::IsBlendLayer).toBool()) << "a material is blended over the stack";
    // setBlendMode() takes no index and works on the selected stage. setData() returns false when
    // the stage is selected already, so either outcome is accepted here.
    ASSERT_TRUE(model.setData(top(1), true, Roles::Selected) || top(1).data(Roles::Selected).toBool());

    roundTrip(QStringLiteral("setBlendMode"), [&] { model.setBlendMode(QStringLiteral("blendOpacity")); });
    EXPECT_EQ(model.blendMode(), QStringLiteral("blendOpacity"));

    roundTrip(QStringLiteral("setVisibilityMode"), [&] { model.setData(top(1), false, Roles::IsVisible); });
    EXPECT_FALSE(top(1).data(Roles::IsVisible).toBool());
    // Hiding a stage that is hidden already must not leave an empty macro, which would cost the
    // user an undo step without effect.
    const int before = undoStack->count();
    model.setData(top(1), false, Roles::IsVisible);
    EXPECT_EQ(undoStack->count(), before) << "the same visibility records nothing";

    roundTrip(QStringLiteral("moveStageBefore"), [&] {
        model.moveStageBefore(top(1), top(0), Direction::Above);
        EXPECT_TRUE(top(0).data(Roles::Selected).toBool()) << "the moved stage stays selected";
    });
    EXPECT_TRUE(top(0).data(Roles::IsBlendLayer).toBool());
    // The deletion below also works on the selection, so it has to be on the moved stage, now in
    // row 0.
    ASSERT_TRUE(model.setData(top(0), true, Roles::Selected) || top(0).data(Roles::Selected).toBool());

    roundTrip(QStringLiteral("deleteSelectedStage"), [&] { model.deleteSelectedStage(); });
    EXPECT_EQ(StackTest::listing(model), (QStringList{photoLine(), "Base Material [0]"}));
}

TEST_F(StackEditOperationsTest, IgnoredEditsRecordNothing)
{
    Tev::Test::LogCapture log(metaCompositingLogger());
    model.moveStageBefore(QModelIndex(), top(0), Direction::Above);
    // The list is compared as a whole: the ignored move logs this one message and nothing else.
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Trying to move invalid stage. Just ignore it"});
    model.deleteSelectedStage();
    model.setBlendMode(QStringLiteral("blendHeight")) /* nothing selected */;
    // Selecting is not an edit: the undo stack is still empty at the end, although this call
    // changed the selection.
    ASSERT_TRUE(model.setData(top(0), true, Roles::Selected));
    model.setBlendMode(QStringLiteral("blendHeight")) /* a stage without blend */;
    EXPECT_EQ(undoStack->count(), 0);
}

TEST_F(StackEditOperationsTest, InsertionPointsFollowRowAndDirection)
{
    // An invalid index with Under means the bottom of the stack, the counterpart of Above for the
    // top.
    model.insertAsset(imageToMaterial, QModelIndex(), Direction::Under);
    EXPECT_EQ(StackTest::listing(model), (QStringList{"Base Material [0]", "Image to Material [0]"}))
        << "under the bottom stage";
    // An insertion point names the node that the new stage will hang below. Under row 0 that is
    // the stage node of row 0; above the top there is no such node, hence NoNode.
    const StackDataModel::InsertionPoint underTop = model.insertionPoint(top(0), Direction::Under);
    EXPECT_EQ(underTop.nodeId, model.row(top(0))->stageNodeId());
    EXPECT_EQ(model.insertionPoint(top(0), Direction::Above).nodeId, NoNode) << "above the top";
    // Above row 1 and under row 0 are the same gap, so both give the stage node of row 0.
    EXPECT_EQ(model.insertionPoint(top(1), Direction::Above).nodeId, model.row(top(0))->stageNodeId());
}

TEST_F(StackEditOperationsTest, InputsTakeStagesAtTheirTop)
{
    auto inputs = loadStack(QStringLiteral("filter_inputs"));
    model.setTreeAsset(inputs.get());
    const QModelIndex filterRow = top(0);
    const QModelIndex firstInput = model.index(0, 0, filterRow);
    // The rows below the filter are headers, one for each input, and the stages lie one level
    // deeper. This is the first stage under the header in row 1.
    const QModelIndex secondStage = model.index(0, 0, model.index(1, 0, filterRow));
    const StackDataModel::InsertionPoint onSecond = model.insertionPoint(secondStage, Direction::Above);
    // Nothing lies above the first stage of an input but the filter, so the point is the filter's
    // node with the slot of that input: node 1, slot 2.
    EXPECT_EQ(onSecond.nodeId, 1);
    EXPECT_EQ(onSecond.slot, 2);
    const StackDataModel::InsertionPoint onPlaceholder =
        model.insertionPoint(model.index(0, 0, firstInput), Direction::Under);
    // The direction has no effect on a placeholder: even with Under, the point is the slot of the
    // empty input itself.
    EXPECT_EQ(onPlaceholder.slot, 1) << "a placeholder stands for its header";
    EXPECT_EQ(model.insertionPoint(filterRow, Direction::Under).slot, 1) << "under a stage with inputs";

    model.insertAsset(photo, secondStage, Direction::Above);
    // The first three lines are the filter, the first header and its placeholder. From there the
    // second header is followed by the photo and then by C2, the stage it was put above.
    EXPECT_EQ(StackTest::listing(model).mid(3, 3), (QStringList{"  INPUT 2 [1]", "    " + photoLine(), "    C2 [0]"}));

    // A header or placeholder selected: nothing to delete.
    ASSERT_TRUE(model.setData(model.index(0, 0, top(0)), true, Roles::Selected));
    // The insertion above is recorded already, so the count is compared with this value and not
    // with zero.
    const int commands = undoStack->count();
    model.deleteSelectedStage();
    EXPECT_EQ(undoStack->count(), commands);
}

TEST_F(StackEditOperationsTest, WithoutUndoStackEditsHappenUnrecorded)
{
    // An empty pointer detaches the model only. The fixture keeps its undo stack, which must still
    // be empty at the end.
    model.setUndoStack({});
    model.insertAsset(photo, QModelIndex(), Direction::Above);
    ASSERT_TRUE(top(0).data(Roles::Selected).toBool());
    model.deleteSelectedStage();
    model.insertAsset(ref(baseMaterial), QModelIndex(), Direction::Above);
    model.setBlendMode(QStringLiteral("blendOpacity"));
    model.setData(top(0), false, Roles::IsVisible);
    // Hiding must not lose the mode. The model reports an empty string for the hidden stage while
    // its blend node keeps blendOpacity as its flavour, which is why the node is read directly
    // below.
    EXPECT_EQ(model.blendMode(), QString()) << "a hidden blend reads no mode";
    EXPECT_FALSE(top(0).data(Roles::IsVisible).toBool());
    EXPECT_EQ(TreeControl::getNode(*stack->tree(), model.row(top(0))->blendNodeId)->flavour.value(),
              QStringLiteral("blendOpacity"));
    EXPECT_EQ(undoStack->count(), 0);
}

TEST_F(StackEditOperationsTest, DroppedImagesStartAStack)
{
    Tree empty;
    auto fresh = std::make_unique<TreeAsset>();
    fresh->initTreeAsset(QStringLiteral("Empty"), empty);
    model.setTreeAsset(fresh.get());
    ASSERT_TRUE(model.isEmpty());

    // One dropped image makes three stages: the image, the filter that turns it into a material,
    // and a base material at the bottom.
    model.insertImageLayerInEmptyTree({photo}, Roles::ImageDropType::ImageLayerWithI2M);
    EXPECT_EQ(StackTest::listing(model), (QStringList{"Image to Material [0]", photoLine(), "Base Material [0]"}));
    ASSERT_EQ(undoStack->count(), 1);
    EXPECT_EQ(undoStack->command(0)->text(), QStringLiteral("insertImageLayerInEmptyTree"));
    // All three stages belong to one macro, so a single undo brings back the empty stack.
    undoStack->undo();
    EXPECT_TRUE(model.isEmpty());
    EXPECT_EQ(model.rowCount(), 0);

    // As a bitmap the same image gets no filter stage, only the base material below it.
    model.insertImageLayerInEmptyTree({photo}, Roles::ImageDropType::ImageLayerAsBitmap);
    EXPECT_EQ(StackTest::listing(model), (QStringList{photoLine(), "Base Material [0]"}));
}

} // namespace

namespace {

TEST_F(StackEditOperationsTest, EditsOfADamagedStackDoNotThrow)
{
    auto damaged = loadStack(QStringLiteral("unknown_type"));
    model.setTreeAsset(damaged.get());
    // The text is taken from the damaged tree itself, since document() would write the fixture's
    // own stack.
    const QByteArray before = MetaCompositingTest::documentText(*damaged->tree());
    Tev::Test::LogCapture log(metaCompositingLogger());
    // The model has to take the edit into the tree and the undo stack even though the result
    // cannot be structured; that failure is logged, not thrown.
    EXPECT_NO_THROW(model.insertAsset(photo, QModelIndex(), Direction::Above));
    EXPECT_NO_THROW(model.insertAsset(photo, QModelIndex(), Direction::Under));
    ASSERT_TRUE(model.setData(top(0), true, Roles::Selected) || top(0).data(Roles::Selected).toBool());
    EXPECT_NO_THROW(model.deleteSelectedStage());
    EXPECT_NO_THROW(model.setData(top(0), false, Roles::IsVisible));
    const auto messages = log.messages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& message) {
        // Searching backwards from position 0 can only match at the start, so this tests for the
        // prefix and leaves the rest of the text open.
        return message.rfind("finishStructuralEdit(): the stack cannot be structured: ", 0) == 0;
    }));
    // Every edit was recorded: undone, the document is the one read.
    EXPECT_EQ(undoStack->count(), 4);
    while (undoStack->canUndo())
        undoStack->undo();
    EXPECT_EQ(MetaCompositingTest::documentText(*damaged->tree()), before);
}

} // namespace

// Two views of one stack (the window keeps one per lab), the same stage
// selected in both, deleted through the second: the edit's notifications come
// when it ends, to the first view first, whose rebuild restructures the
// stages left and changes their presets while the second view's selection
// still names the deleted stage. Nothing may look that stage up.
TEST_F(StackEditOperationsTest, AStageDeletedThroughAnotherViewIsNotLookedUp)
{
    // The filter over a photograph takes its image variant; without the
    // photograph, its material variant.
    model.insertAsset(photo, QModelIndex(), Direction::Above);
    model.insertAsset(imageToMaterial, QModelIndex(), Direction::Above);
    StackDataModel other;
    other.setUndoStack(undoStack);
    other.setTreeAsset(stack.get());
    ASSERT_EQ(StackTest::listing(other), (QStringList{"Image to Material [0]", photoLine(), "Base Material [0]"}));
    // Each view has its own selection, so the photo in row 1 has to be selected in both.
    ASSERT_TRUE(model.setData(top(1), true, Roles::Selected));
    ASSERT_TRUE(other.setData(other.index(1, 0), true, Roles::Selected));

    // Capturing starts only now, so that just the messages of the deletion count.
    Tev::Test::LogCapture log(metaCompositingLogger());
    other.deleteSelectedStage();
    for (const std::string& message : log.messages())
        EXPECT_EQ(message.find("cannot find node"), std::string::npos) << message;
    // Both views share the undo stack: two insertions through the first and the deletion through
    // the second make three.
    EXPECT_EQ(undoStack->count(), 3);
    EXPECT_EQ(StackTest::listing(other), (QStringList{"Image to Material [0]", "Base Material [0]"}));
    EXPECT_EQ(StackTest::listing(model), (QStringList{"Image to Material [0]", "Base Material [0]"}));
}
