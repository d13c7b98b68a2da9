// The raw tree model on fixture stacks: one row per node slot, names with
// node ids, the selection of one node, and the errors of empty slots.
#include "StackTestSupport.h"

#include "stack/models/TreeDataModel.h"

#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/tree/Tree.h"

#include "data/objects/ScopedOptionInhibitor.h"

#include "support/LogCapture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace {

using namespace Tev::MetaCompositing;
using Roles = TreeDataModelRoles;

// Members are destroyed in reverse order, so the tester goes first, then the model it watches, and
// the asset last. The tester is attached from construction on and runs in Fatal mode: a broken
// model rule during any reset or selection change aborts the run, even where a test expects
// nothing about it.
class TreeDataModelTest : public StackTest::StackModelFixture {
protected:
    void show(const QString& fixture)
    {
        stack = loadStack(fixture);
        stack->updateStructures();
        model.setTreeAsset(stack.get());
    }
    QModelIndex root() const { return model.index(0, 0); }

    std::unique_ptr<TreeAsset> stack;
    TreeDataModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(TreeDataModelTest, NodesListTheirSlots)
{
    EXPECT_EQ(model.rowCount(), 0) << "no stack";
    show(QStringLiteral("blend_chain"));
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(root().data(Roles::Name).toString(), QStringLiteral("[1], HeightBlend"));
    // The number in brackets is the node id, not the row. Node 1 holds node 2 in row 0 and node 3
    // in row 1, and node 4 sits in row 0 of node 2.
    ASSERT_EQ(model.rowCount(root()), 2);
    const QModelIndex below = model.index(0, 0, root());
    EXPECT_EQ(below.data(Roles::Name).toString(), QStringLiteral("[2], OpacityBlend"));
    EXPECT_EQ(model.index(1, 0, root()).data(Roles::Name).toString(), QStringLiteral("[3], M1"));
    EXPECT_EQ(model.index(0, 0, below).data(Roles::Name).toString(), QStringLiteral("[4], F"));
    // Index equality compares row, column, internal data and model, so parent() has to rebuild
    // exactly the index that index() gave for node 2.
    EXPECT_EQ(model.parent(model.index(0, 0, below)), below);
    EXPECT_EQ(root().data(Roles::MainNodeStatus).toInt(), 2);
    EXPECT_FALSE(root().data(Roles::AssetCount).isValid());
    EXPECT_EQ(model.roleNames().size(), 11);
}

TEST_F(TreeDataModelTest, AnEmptySlotIsARowWithoutNode)
{
    show(QStringLiteral("empty_slot"));
    ASSERT_EQ(model.rowCount(root()), 2);
    EXPECT_EQ(model.index(0, 0, root()).data(Roles::Name).toString(), QStringLiteral("[5], M"));
    // The second slot holds no node but still counts as a row, and its parent can still be found.
    // Only reading data from it is an error.
    const QModelIndex empty = model.index(1, 0, root());
    EXPECT_EQ(model.parent(empty), root());
    // The capture starts after the index was made and its parent read, so the exact list below
    // holds just what the one read of the name logs.
    Tev::Test::LogCapture log(metaCompositingLogger());
    EXPECT_FALSE(empty.data(Roles::Name).isValid());
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"Could not translate QModelIndex to tree node. Something is seriously broken."});
    EXPECT_FALSE(model.setData(empty, true, Roles::Selected));

    show(QStringLiteral("no_root"));
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_FALSE(root().data(Roles::Name).isValid());
}

// The stack of a new project: one top row without node, and no error.
TEST_F(TreeDataModelTest, ANewStackIsOneRowWithoutNodeWithoutAnError)
{
    // Capturing starts before the asset exists, so messages from initTreeAsset() and from the
    // model taking the asset are checked too.
    Tev::Test::LogCapture log(metaCompositingLogger());
    stack = std::make_unique<TreeAsset>();
    stack->initTreeAsset(QStringLiteral("new"), Tree());
    model.setTreeAsset(stack.get());
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.rowCount(root()), 0);
    // The root id of a new tree names no node, which is no error.
    for (const std::string& message : log.messages())
        EXPECT_EQ(message.find("cannot find node"), std::string::npos) << message;
}

TEST_F(TreeDataModelTest, OneNodeIsSelected)
{
    show(QStringLiteral("blend_chain"));
    QSignalSpy presets(&model, &TreeDataModel::selectedRenderablePresetsChanged);
    const QModelIndex material = model.index(1, 0, root());
    EXPECT_TRUE(model.setData(material, true, Roles::Selected));
    // The return value tells whether the selection changed: selecting node 3 a second time gives
    // false and must not emit the signal again.
    EXPECT_FALSE(model.setData(material, true, Roles::Selected));
    EXPECT_TRUE(material.data(Roles::Selected).toBool());
    ASSERT_EQ(model.selectedRenderablePresets().size(), 1);
    EXPECT_FALSE(model.setData(root(), false, Roles::Selected)) << "not the selected node";

    // A change of the tree resets the model and keeps the selection.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    {
        // The tree is read-only outside such a scope. The braces end the inhibitor before the
        // reset is counted, and one assignment must give exactly one reset.
        Tev::Data::ScopedOptionInhibitor writable(stack->tree(), Tev::Data::ScopedOptionInhibitor::ReadOnly);
        stack->tree()->rootNodeId = 2;
    }
    EXPECT_EQ(reset.count(), 1);
    // The selection is kept as a node id, not as an index. With node 2 as the root the top row is
    // another one, yet id 3 is still reported.
    EXPECT_EQ(model.selectedNodeId(), 3);
    {
        Tev::Data::ScopedOptionInhibitor writable(stack->tree(), Tev::Data::ScopedOptionInhibitor::ReadOnly);
        stack->tree()->rootNodeId = 1;
    }

    // The index is fetched anew because the resets made the earlier one for this row invalid.
    EXPECT_TRUE(model.setData(model.index(1, 0, root()), false, Roles::Selected));
    EXPECT_TRUE(model.selectedRenderablePresets().isEmpty());
    // One signal came from selecting and one from clearing. The refused calls and the two resets
    // in between add none.
    EXPECT_EQ(presets.count(), 2);
    // A hit count of -1 asks for all matches and the recursive flag goes below the top row, so no
    // node at any depth may still read as selected.
    EXPECT_TRUE(model.match(root(), Roles::Selected, true, -1, Qt::MatchRecursive).isEmpty());
}

} // namespace
