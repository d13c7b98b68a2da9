// The controllers of groups and functions over a package read from disk:
// shared through their listeners, renamed to unique identifiers with undo,
// and the function's change signal following its value and function graph.
#include "EditPackage.h"

#include "vgrdata/content/ConstantValues.h"
#include "vgrdata/content/FuncGraph.h"
#include "vgrdatacontrol/controllers/function/FuncGraphController.h"
#include "vgrdatacontrol/packages/FunctionController.h"
#include "vgrdatacontrol/packages/GroupController.h"

#include <gtest/gtest.h>

namespace {

using namespace Tev::Test;
using GraphKind = GraphControllerListener::GraphKind;

// Function graphs get a plain controller here, so the tests can fire a graph's change signal by
// hand and count what reaches the function. Changes of value go through the package's modifier,
// which puts each of them into the history as a step that undo can take back.
class GroupFunctionControllersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The maker is registered statically and outlives the fixture, so it has to be put back in
        // TearDown or later tests in the same process would get plain controllers too.
        GraphControllerListener::setMaker(GraphKind::Function, [](const GraphControllerListener::GraphBox&) {
            return std::unique_ptr<GraphController>(new PlainGraphController);
        });
    }
    // Function graphs get their own controllers again for the tests after.
    void TearDown() override { GraphControllerListener::setMaker(GraphKind::Function, FuncGraphController::maker()); }

    // Replaces the function's whole value with a new object, even when the kind stays the same:
    // passing true for a function that already holds a graph swaps in another graph. The result
    // says whether the command succeeded.
    bool setValue(Content::Function& function, bool graph)
    {
        return commandSucceeded(edits.packages.modifier->executeDataModification(
            [&function, graph](Tev::Data::ModificationContext& context) {
                if (graph)
                    function.paramValue.setAlternative(context, Content::FuncGraph::create());
                else
                    function.paramValue.setAlternative(context, std::make_unique<Content::ConstantValueFloat1>());
                return true;
            },
            QStringLiteral("Test"), QString()));
    }

    EditPackage edits;
};

TEST_F(GroupFunctionControllersTest, ControllersAreSharedWhileHeld)
{
    ASSERT_TRUE(edits.folder && edits.half);
    // The test holds this pointer on purpose. Lookups return the same controller as long as
    // someone holds it, and the comparison below depends on that.
    QSharedPointer<GroupController> group = GroupController::fromGroup(edits.folder);
    ASSERT_TRUE(group);
    EXPECT_EQ(GroupController::fromGroup(edits.folder), group);
    EXPECT_EQ(GroupListener::find(*edits.folder), GroupListener::getOrCreate(*edits.folder));
    // No controller was asked for on this object, and find() must report that instead of creating
    // a listener as getOrCreate() does.
    EXPECT_EQ(GroupListener::find(*edits.taken), nullptr);
    group.clear();
    EXPECT_TRUE(GroupController::fromGroup(edits.folder)) << "rebuilt after release";
    // An empty box gives an empty pointer, so callers can pass on a failed lookup without checking
    // it first.
    EXPECT_FALSE(GroupController::fromGroup({}));
    EXPECT_FALSE(FunctionController::fromFunction({}));

    QSharedPointer<FunctionController> function = FunctionController::fromFunction(edits.half);
    ASSERT_TRUE(function);
    EXPECT_EQ(FunctionController::fromFunction(edits.half), function);
    EXPECT_EQ(function->identifier(), QLatin1String("half"));
    EXPECT_EQ(function->label(), QLatin1String("Half"));
    EXPECT_EQ(function->description(), QLatin1String("Halves its input"));
    EXPECT_EQ(function->uid(), 500u);
    EXPECT_EQ(function->type(), 256u);
    EXPECT_EQ(function->graphController(), nullptr) << "a constant value has no graph";
    EXPECT_TRUE(function->inputsController());
    // Unlike half, curve is a function whose value is a graph from the start.
    EXPECT_TRUE(FunctionController::fromFunction(edits.curve)->graphController());
}

TEST_F(GroupFunctionControllersTest, GroupEditsAreUndoableAndIdentifiersUnique)
{
    QSharedPointer<GroupController> group = GroupController::fromGroup(edits.folder);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->identifier(), QLatin1String("folder"));
    EXPECT_EQ(group->description(), QLatin1String("Base folder"));
    // The written text of the package is the reference for the undo check: after all edits are
    // undone it must match to the byte.
    const std::string before = edits.written();

    group->setDescription(QStringLiteral("Stone folder"));
    EXPECT_EQ(edits.lastStepName(), QLatin1String("Set Group Description"));
    EXPECT_EQ(group->description(), QLatin1String("Stone folder"));

    group->setIdentifier(QStringLiteral("taken"));
    EXPECT_EQ(edits.lastStepName(), QLatin1String("Set Group Identifier"));
    // The package already has an item named taken, so the group gets a variation of that name.
    // Only the beginning is checked, which leaves the form of the suffix open.
    EXPECT_NE(group->identifier(), QLatin1String("taken"));
    EXPECT_TRUE(group->identifier().startsWith(QLatin1String("taken"))) << group->identifier().toStdString();

    // Its own name is free to keep.
    group->setIdentifier(group->identifier());
    // Setting the current name must not count the group itself as a clash, or each call would give
    // it yet another suffix. The call still records a step: the first undo below leaves the name
    // at kept, the second brings back folder and the third restores the description.
    const QString kept = group->identifier();
    ASSERT_TRUE(edits.history->undo());
    EXPECT_EQ(group->identifier(), kept);

    ASSERT_TRUE(edits.history->undo());
    EXPECT_EQ(group->identifier(), QLatin1String("folder"));
    ASSERT_TRUE(edits.history->undo());
    EXPECT_EQ(edits.written(), before);

    // The saved identifiers read back through the package reader.
    group->setIdentifier(QStringLiteral("half"));
    // The group has just asked for half, which this function still holds, so the group must have
    // ended up with some other name.
    QSharedPointer<FunctionController> function = FunctionController::fromFunction(edits.half);
    function->setIdentifier(QStringLiteral("taken"));
    // Functions share the step name of groups.
    EXPECT_EQ(edits.lastStepName(), QLatin1String("Set Group Identifier"));
    EXPECT_NE(function->identifier(), QLatin1String("taken"));
    EXPECT_NE(group->identifier(), QLatin1String("half"));
    EXPECT_NE(group->identifier(), function->identifier());
    // Takes back only the function's rename. The group's rename stays as the one step left in the
    // history.
    ASSERT_TRUE(edits.history->undo());
    EXPECT_EQ(function->identifier(), QLatin1String("half"));

    group->setIdentifier(QString());
    // Still the single step from the group's rename to half: the empty name neither changed
    // anything nor added a step.
    EXPECT_EQ(edits.history->steps.size(), 1u) << "an empty name is not stored";
}

TEST_F(GroupFunctionControllersTest, FunctionChangesFollowTheValueAndItsGraph)
{
    QSharedPointer<FunctionController> function = FunctionController::fromFunction(edits.half);
    ASSERT_TRUE(function);
    int changes = 0;
    // The counter is captured by reference and counts each signal, so both a missed and a doubled
    // notification show up as a wrong number.
    function->changedSignal.connect([&changes] { ++changes; });

    // Constant to graph: one change, then every change of the graph.
    ASSERT_TRUE(setValue(*edits.half, true));
    EXPECT_EQ(changes, 1);
    GraphController* graph = function->graphController();
    ASSERT_TRUE(graph);
    // Fires the signal directly, without changing data, so no history step is made and the later
    // undo takes back a setValue call.
    graph->graphChangedSignal();
    EXPECT_EQ(changes, 2);

    // Graph to constant: one change, and the old graph is no longer heard.
    ASSERT_TRUE(setValue(*edits.half, false));
    // The count goes from 2 to 3 for the switch itself.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(function->graphController(), nullptr);

    // Undo brings the graph back and it is heard again.
    ASSERT_TRUE(edits.history->undo());
    EXPECT_EQ(changes, 4);
    ASSERT_TRUE(function->graphController());
    // The controller is fetched again instead of reusing graph, because the controller of a
    // replaced graph does not survive the switch.
    function->graphController()->graphChangedSignal();
    EXPECT_EQ(changes, 5);
}

TEST_F(GroupFunctionControllersTest, AFunctionHoldingAGraphStopsHearingItAfterTheSwitch)
{
    QSharedPointer<FunctionController> function = FunctionController::fromFunction(edits.curve);
    GraphController* graph = function->graphController();
    ASSERT_TRUE(graph);
    int changes = 0;
    function->changedSignal.connect([&changes] { ++changes; });
    // Here the function held a graph before its controller was built, so the connection must be
    // made on construction and not only when the value changes.
    graph->graphChangedSignal();
    EXPECT_EQ(changes, 1);

    // The replaced graph waits in the history without listeners: its
    // controller went with them, and the function's connection with it.
    Tev::Data::SecuredPtr<Tev::Data::BaseObject> old(edits.curve->paramValue.held());
    // The old value was taken before the switch, because afterwards held() returns the constant.
    ASSERT_TRUE(setValue(*edits.curve, false));
    EXPECT_EQ(changes, 2);
    ASSERT_TRUE(old) << "undo still needs the replaced graph";
    // From here on the raw pointer graph must not be used: the controller behind it is gone along
    // with the listener.
    EXPECT_EQ(GraphControllerListener::find(*old), nullptr);
    EXPECT_EQ(function->graphController(), nullptr);

    // Undo puts the graph back: the function hears it through its new controller.
    ASSERT_TRUE(edits.history->undo());
    // Undo puts back the very same object, not a copy, yet it needs a new controller.
    EXPECT_EQ(edits.curve->paramValue.held(), old.get());
    EXPECT_EQ(changes, 3);
    GraphController* back = function->graphController();
    ASSERT_TRUE(back);
    back->graphChangedSignal();
    EXPECT_EQ(changes, 4);
}

TEST_F(GroupFunctionControllersTest, AGraphReplacedByAnotherGraphIsFollowed)
{
    QSharedPointer<FunctionController> function = FunctionController::fromFunction(edits.curve);
    ASSERT_TRUE(function->graphController());
    int changes = 0;
    function->changedSignal.connect([&changes] { ++changes; });
    // Each round signals twice, once for the replacement and once for the new graph, so the count
    // runs 1, 2, then 3, 4, then 5, 6. A connection that was lost or made twice would shift it.
    for (int round = 1; round <= 3; ++round) {
        ASSERT_TRUE(setValue(*edits.curve, true));
        EXPECT_EQ(changes, 2 * round - 1);
        GraphController* graph = function->graphController();
        ASSERT_TRUE(graph);
        graph->graphChangedSignal();
        EXPECT_EQ(changes, 2 * round) << "the new graph is heard in round " << round;
    }
}

} // namespace
