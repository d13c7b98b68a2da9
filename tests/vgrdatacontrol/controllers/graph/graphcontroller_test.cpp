// The controller spine on a real package: connecting, disconnecting, undo
// and redo through the connections listener, the graph controller and the
// connection controllers, with the saved document checked against files.
#include "WiredGraph.h"

#include "data/modifications/HistoryScratch.h"
#include "vgrdatacontrol/controllers/graph/ConnectionsListener.h"

#include <gtest/gtest.h>

namespace {

using namespace Tev::Test;

// Writes each connector as owner uid and identifier, such as "20:source", in the order of the
// list, so that one comparison checks both the ends and their order.
std::vector<std::string> identifiersOf(const QList<ConnectorController*>& connectors)
{
    std::vector<std::string> result;
    for (const ConnectorController* connector : connectors)
        result.push_back(std::to_string(connector->owner()->uid()) + ":" + connector->identifier());
    return result;
}

class GraphControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(wired.graph);
        controller = wired.controller();
        ASSERT_TRUE(controller);
    }

    // The uid must belong to a node that is present, since the lookup is dereferenced at once. A
    // node without outputs gives null, because value(0) returns a default for a missing index.
    OutputConnectorController* outputOf(std::uint32_t uid) const
    {
        return controller->node(uid)->outputConnectors().value(0);
    }
    InputConnectorController* inputOf(std::uint32_t uid, const std::string& identifier) const
    {
        return controller->node(uid)->inputConnector(identifier);
    }

    // Outlives the graph: slots that write into it fire while it dies.
    std::vector<std::string> journal;
    WiredGraph wired;
    // Borrowed: the graph's listener holds the controller, so it is valid only as long as the
    // graph stays in the document.
    TestGraphController* controller = nullptr;
};

TEST_F(GraphControllerTest, BuildsOneControllerPerNodeAndConnectionAndWiresTheConnectors)
{
    // The nodes are 10, 20, 30, 40 and 50. The three connections form a chain, 10 to 20 to 30 to
    // 40, and 50 is left free for the tests to connect.
    ASSERT_EQ(controller->nodeControllers().size(), 5);
    EXPECT_EQ(controller->connectionControllerCount(), 3u);
    for (std::size_t index = 0; index < 3; ++index)
        EXPECT_TRUE(controller->connectionControllerAt(index)->isValid()) << index;
    // The link is checked from both ends, as the output's target list and the input's source are
    // separate views of one connection.
    EXPECT_EQ(identifiersOf(outputOf(10)->targets()), std::vector<std::string>{"20:source"});
    EXPECT_EQ(inputOf(20, "source")->source(), outputOf(10));
    EXPECT_EQ(inputOf(40, "inputNodeOutput")->source(), outputOf(30));
    EXPECT_TRUE(outputOf(50)->targets().isEmpty());
    // Asking again must return the existing controller rather than build a second one for the same
    // graph.
    EXPECT_EQ(wired.controller(), controller);
}

TEST_F(GraphControllerTest, ConnectingAFedInputIsOneGroupHoldingOneDisconnectAndSavesAsExpected)
{
    // Checks the starting point first: if reading and writing alone changed the document, the
    // comparisons after the edit would prove nothing.
    ASSERT_EQ(wired.written(), WiredGraph::fixture(QStringLiteral("wired_graph.vgr")));

    Tev::Data::ModificationHistory& history = wired.packages.modifier->history();
    const int stepsBefore = history.undoCount();
    // The input is already fed by node 10, so the old connection has to go before the new one is
    // added. Both edits belong to one group, which makes a single undo restore the old state.
    EXPECT_TRUE(GraphController::connect(outputOf(50), inputOf(20, "source")));

    ASSERT_EQ(wired.history->steps.size(), 1u);
    const GroupedHistory::Step& step = wired.history->steps.front();
    EXPECT_TRUE(step.group);
    EXPECT_EQ(step.name, QStringLiteral("Connect Nodes"));
    // The insertion itself carries no label of its own.
    EXPECT_EQ(GroupedHistory::namesOf(step.children), (QStringList{QStringLiteral("Disconnect Nodes"), QString()}));
    EXPECT_EQ(wired.written(), WiredGraph::fixture(QStringLiteral("wired_graph_reconnected.vgr")));
    // For an input, targets() lists the outputs feeding it. Exactly one entry shows that the new
    // connection replaced the old one instead of joining it.
    EXPECT_EQ(identifiersOf(inputOf(20, "source")->targets()), std::vector<std::string>{"50:unique_filter_output"});
    EXPECT_TRUE(outputOf(10)->targets().isEmpty());

    // The modifier's own history holds the same one step.
    ASSERT_EQ(history.undoCount(), stepsBefore + 1);
    EXPECT_EQ(history.undoText(), QStringLiteral("Connect Nodes"));
    // Undo and redo run twice over. A controller or link left behind by the first round would show
    // as a wrong source or a wrong count after the second.
    ASSERT_TRUE(history.undo());
    EXPECT_EQ(wired.written(), WiredGraph::fixture(QStringLiteral("wired_graph.vgr")));
    EXPECT_EQ(inputOf(20, "source")->source(), outputOf(10));
    ASSERT_TRUE(history.redo());
    EXPECT_EQ(wired.written(), WiredGraph::fixture(QStringLiteral("wired_graph_reconnected.vgr")));
    ASSERT_TRUE(history.undo());
    EXPECT_EQ(wired.written(), WiredGraph::fixture(QStringLiteral("wired_graph.vgr")));
    EXPECT_EQ(inputOf(20, "source")->source(), outputOf(10));
    EXPECT_TRUE(outputOf(50)->targets().isEmpty());

    ASSERT_TRUE(history.redo());
    EXPECT_EQ(wired.written(), WiredGraph::fixture(QStringLiteral("wired_graph_reconnected.vgr")));
    EXPECT_EQ(inputOf(20, "source")->source(), outputOf(50));
    // One connection went and one came, so the count is back at three.
    EXPECT_EQ(controller->connectionControllerCount(), 3u);
}

TEST_F(GraphControllerTest, SignalsOfAReconnectionComeInOrder)
{
    // The cast relies on each node controller of this graph being a TestNodeController. All of
    // them write into the one journal, which gives a single order across nodes, connectors and
    // graph.
    for (NodeController* node : controller->nodeControllers())
        static_cast<TestNodeController*>(node)->journal = &journal;
    controller->connectionControllerAddedSignal.connect(
        [this](std::uint64_t position) { journal.push_back("connectionAdded " + std::to_string(position)); });
    controller->connectionControllerRemovedSignal.connect(
        [this](std::uint64_t position) { journal.push_back("connectionRemoved " + std::to_string(position)); });
    controller->graphChangedSignal.connect([this] { journal.push_back("graphChanged"); });
    inputOf(20, "source")->targetRemoved.connect([this] { journal.push_back("targetRemoved"); });
    inputOf(20, "source")->targetAdded.connect([this] { journal.push_back("targetAdded"); });

    ASSERT_TRUE(GraphController::connect(outputOf(50), inputOf(20, "source")));

    // The removal is reported to its end, with its own graphChanged, before anything of the
    // insertion. The old controller was at position 0; with two left, the new one is added at
    // position 2, not in the old place.
    const std::vector<std::string> expected{
        "connectionRemoved 0", "outputRemoved 10", "inputRemoved 20", "targetRemoved", "graphChanged",
        "targetAdded",         "connectionAdded 2", "outputAdded 50", "inputAdded 20", "graphChanged",
    };
    EXPECT_EQ(journal, expected);
}

TEST_F(GraphControllerTest, SelfAndUpstreamConnectionsAreRefusedWithoutHistory)
{
    // Kept to show at the end that none of the refused attempts touched the document.
    const std::string before = wired.written();
    EXPECT_FALSE(GraphController::connect(outputOf(20), inputOf(20, "destination")));
    EXPECT_FALSE(controller->node(20)->canConnectOutput(controller->node(20), "destination", 0));
    // 30 is fed by 20: feeding 20 from 30 would close a cycle.
    EXPECT_FALSE(controller->node(30)->canConnectOutput(controller->node(20), "destination", 0));
    // The input of 40 is already fed by 30, yet this is allowed: an occupied input is no reason to
    // refuse, since connecting replaces its source.
    EXPECT_TRUE(controller->node(10)->canConnectOutput(controller->node(40), "inputNodeOutput", 0));
    // The same output into the same input again is refused; other inputs not.
    EXPECT_FALSE(controller->node(10)->canConnectOutput(controller->node(20), "source", 0));
    EXPECT_TRUE(controller->node(10)->canConnectOutput(controller->node(20), "destination", 0));
    EXPECT_TRUE(controller->node(50)->canConnectOutput(controller->node(20), "destination", 0));
    EXPECT_FALSE(controller->node(20)->canConnectOutput(controller->node(20), "destination", 99));
    // The canConnectOutput calls only ask, and the one real connect above was refused before it
    // opened a step.
    EXPECT_TRUE(wired.history->steps.empty());
    EXPECT_EQ(wired.written(), before);
}

TEST_F(GraphControllerTest, AConnectorWithThreeTargetsDisconnectsInThreeOrderedSteps)
{
    // A connection can be started from either end: first from the output, then from the input.
    // Together with the one in the document, output 10 now feeds three inputs of node 20.
    ASSERT_TRUE(outputOf(10)->connect(inputOf(20, "destination")));
    ASSERT_TRUE(inputOf(20, "opacity")->connect(outputOf(10)));
    ASSERT_EQ(identifiersOf(outputOf(10)->targets()),
              (std::vector<std::string>{"20:source", "20:destination", "20:opacity"}));
    // The two connects above left steps of their own; clearing the list leaves only those of the
    // disconnect to be counted.
    wired.history->steps.clear();

    // Without an argument it drops every target. Each one becomes a step of its own, unlike the
    // grouped steps of a reconnection, so undo brings them back one at a time.
    EXPECT_TRUE(outputOf(10)->disconnect());

    EXPECT_EQ(GroupedHistory::namesOf(wired.history->steps),
              GroupedHistory::repeated(3, QStringLiteral("Disconnect Nodes")));
    EXPECT_TRUE(outputOf(10)->targets().isEmpty());
    EXPECT_EQ(wired.graph->compNodes.elementAt(1)->connections.count(), 0u);
    // Undone newest first: opacity, then destination come back in turn.
    const std::vector<std::string> expected[] = {{"opacity"}, {"destination", "opacity"}};
    for (const auto& identifiers : expected) {
        ASSERT_TRUE(wired.history->undo());
        std::vector<std::string> present;
        const Content::ConnectionList& connections = wired.graph->compNodes.elementAt(1)->connections;
        for (std::size_t index = 0; index < connections.count(); ++index)
            present.push_back(connections.elementAt(index)->identifier.value());
        // Sorted because the check is about which connections are back, not about their places in
        // the list.
        std::sort(present.begin(), present.end());
        EXPECT_EQ(present, identifiers);
    }
}

TEST_F(GraphControllerTest, DisconnectTellsWhetherAConnectionWent)
{
    // Both connectors exist but are not joined, since source is what 10 feeds. The answer is false
    // and no empty step is left in the history.
    EXPECT_FALSE(GraphController::disconnect(outputOf(10), inputOf(20, "destination")));
    EXPECT_FALSE(outputOf(10)->disconnect(inputOf(20, "destination")));
    EXPECT_TRUE(wired.history->steps.empty());

    // Either order names the connection that feeds the input.
    EXPECT_TRUE(GraphController::disconnect(inputOf(20, "source"), outputOf(10)));
    EXPECT_TRUE(GraphController::disconnect(outputOf(20), inputOf(30, "input1")));
    EXPECT_EQ(GroupedHistory::namesOf(wired.history->steps), GroupedHistory::repeated(2, QStringLiteral("Disconnect Nodes")));
    // Of the chain only 30 to 40 is left.
    EXPECT_EQ(controller->connectionControllerCount(), 1u);
    EXPECT_TRUE(outputOf(10)->targets().isEmpty());
    EXPECT_TRUE(inputOf(30, "input1")->targets().isEmpty());
}

TEST_F(GraphControllerTest, EditsRefuseWithoutADataModifier)
{
    {
        // Takes the modifier out of the shared component table, where the edits look for it. The
        // fixture still holds its own reference, so the object itself lives on.
        Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
        // Held only inside this block, so the table is unlocked again before the edits run.
        QMutexLocker locker(&record->mutex);
        record->table.removeObject(wired.packages.modifier.staticCast<QObject>());
    }
    const std::string before = wired.written();
    // Both calls would succeed with a modifier, as the earlier tests show. Here they must return
    // false and leave document and history alone.
    EXPECT_FALSE(GraphController::connect(outputOf(50), inputOf(20, "source")));
    EXPECT_FALSE(GraphController::disconnect(outputOf(10), inputOf(20, "source")));
    EXPECT_TRUE(wired.history->steps.empty());
    EXPECT_EQ(wired.written(), before);
    wired.packages.modifier.reset();
}

TEST_F(GraphControllerTest, RemovingANodeDropsItsConnectionsAndUndoBringsThemBack)
{
    // Node 20 sits in the middle of the chain, so its removal affects one connection feeding it
    // and one leaving it.
    controller->removeNode(controller->node(20), false);

    EXPECT_EQ(controller->nodeControllers().size(), 4);
    // A connection is stored in the list of the node it feeds. The one from 10 to 20 goes with
    // node 20, while the one from 20 to 30 stays in the list of node 30 and keeps its controller,
    // so three become two and not one.
    EXPECT_EQ(controller->connectionControllerCount(), 2u);
    EXPECT_TRUE(outputOf(10)->targets().isEmpty());
    // The remaining connection has lost its source, so its controller must have let go of the
    // input.
    EXPECT_TRUE(inputOf(30, "input1")->targets().isEmpty());

    ASSERT_TRUE(wired.history->undo());
    ASSERT_EQ(controller->nodeControllers().size(), 5);
    EXPECT_EQ(controller->connectionControllerCount(), 3u);
    EXPECT_EQ(inputOf(20, "source")->source(), outputOf(10));
    // This connection never left the document. It has to be linked again once the output of node
    // 20 is back.
    EXPECT_EQ(inputOf(30, "input1")->source(), outputOf(20));
    EXPECT_EQ(identifiersOf(outputOf(20)->targets()), std::vector<std::string>{"30:input1"});

    // The watched list is followed once: a new connection gets one controller.
    ASSERT_TRUE(GraphController::connect(outputOf(50), inputOf(20, "destination")));
    EXPECT_EQ(controller->connectionControllerCount(), 4u);
    EXPECT_EQ(identifiersOf(outputOf(50)->targets()), std::vector<std::string>{"20:destination"});
}

TEST_F(GraphControllerTest, ARepointedConnectionKeepsItsPosition)
{
    controller->connectionControllerAddedSignal.connect(
        [this](std::uint64_t position) { journal.push_back("added " + std::to_string(position)); });
    controller->connectionControllerRemovedSignal.connect(
        [this](std::uint64_t position) { journal.push_back("removed " + std::to_string(position)); });
    // The node at index 2 is 30 and its only connection comes from 20; its controller is at
    // position 1.
    Content::Connection* connection = wired.graph->compNodes.elementAt(2)->connections.elementAt(0);
    // Writes the source uid straight into the attribute, without going through connect, so the
    // controllers must notice the change by listening. The cast picks the overload for unsigned
    // values.
    wired.packages.modifier->executeModification<Tev::Data::Attribute<unsigned int>>(
        static_cast<UnsignedSetter>(&assignAttributeCallback), Tev::Data::SecuredPtr<Tev::Data::Attribute<unsigned int>>(&connection->connRef),
        50u, QString(), QString());

    // Removed and added at 1: a changed source takes the controller out and puts one back in the
    // same place. A removal and insertion of the connection itself would have ended at position 2.
    EXPECT_EQ(journal, (std::vector<std::string>{"removed 1", "added 1"}));
    EXPECT_EQ(inputOf(30, "input1")->source(), outputOf(50));
    EXPECT_TRUE(outputOf(20)->targets().isEmpty());
}

TEST_F(GraphControllerTest, AnOutputThatLeavesAndReturnsIsUnlinkedAndLinkedAgain)
{
    NodeController* uniform = controller->node(10);
    InputConnectorController* source = inputOf(20, "source");
    // Only the output controller goes. The connection controller must stay at its position and
    // turn invalid, since its source can no longer be found.
    uniform->removeOutputConnector(outputOf(10));
    EXPECT_TRUE(source->targets().isEmpty());
    EXPECT_FALSE(controller->connectionControllerAt(0)->isValid());

    // A new object, not the removed one: the connection has to look its source up again and must
    // not hold on to the old pointer.
    auto* back = new OutputConnectorController(uniform, 11);
    uniform->insertOutputConnector(back, 0);
    EXPECT_EQ(source->source(), back);
    EXPECT_TRUE(controller->connectionControllerAt(0)->isValid());
}

// Exposes the list operations that only subclasses call.
class OpenGraphController : public GraphController {
public:
    using GraphController::insertNodeController;
    using GraphController::removeNodeController;
    void removeNode(NodeController*, bool) override {}
};

// The list runs without a document behind it, so the positions come from the calls alone.
TEST(GraphControllerBaseTest, NodeControllerPositionsAndLookups)
{
    OpenGraphController graph;
    // Wide enough to hold an unsigned position without change, including the largest one expected
    // below.
    std::vector<long long> added;
    std::vector<long long> removed;
    graph.nodeControllerAddedSignal.connect([&added](unsigned int position) { added.push_back(position); });
    graph.nodeControllerRemovedSignal.connect([&removed](unsigned int position) { removed.push_back(position); });
    EXPECT_EQ(graph.getNodeController(1), nullptr);

    Content::CompNode nodes[4];
    // The uid 2 appears twice, so that the lookup has to choose.
    const unsigned int uids[] = {1, 2, 3, 2};
    std::vector<TestNodeController*> controllers;
    for (int index = 0; index < 4; ++index) {
        Content::assignDetached(nodes[index].uid, uids[index]);
        controllers.push_back(new TestNodeController(&graph, nodes[index]));
    }
    // A position of -1 appends, which is 0 in an empty list. The third call inserts at the front,
    // and 17 lies past the end and is cut to 3. By uid the list then reads 3, 1, 2, 2, and the
    // signals carry the real positions, not the requested ones.
    graph.insertNodeController(controllers[0], -1);
    graph.insertNodeController(controllers[1], 1);
    graph.insertNodeController(controllers[2], 0);
    graph.insertNodeController(controllers[3], 17);
    EXPECT_EQ(added, (std::vector<long long>{0, 1, 0, 3}));
    // With equal uids the first in the list wins: controllers[1] is at index 2, ahead of
    // controllers[3] at index 3.
    EXPECT_EQ(graph.getNodeController(2), controllers[1]);

    graph.removeNodeController(controllers[0]);
    // Has the same node as controllers[0] but was never inserted, so removal has to go by pointer.
    // The signal fires all the same, with -1 turned into an unsigned position, 4294967295.
    TestNodeController stranger(&graph, nodes[0]);
    graph.removeNodeController(&stranger);
    EXPECT_EQ(removed, (std::vector<long long>{1, 4294967295LL}));
    // Removing a controller from the list does not destroy it; from then on it belongs to the
    // caller.
    delete controllers[0];

    EXPECT_EQ(graph.label(), QLatin1String(""));
    // An empty string and a null one compare equal in Qt, so this needs a check of its own.
    EXPECT_FALSE(graph.label().isNull());
    // Has to exist before setLabel runs, since it collects the messages logged during its
    // lifetime.
    Tev::Test::ControlLogCapture log;
    graph.setLabel(QStringLiteral("renamed"));
    ASSERT_EQ(log.messages.size(), 1);
    EXPECT_TRUE(log.messages.first().contains(QStringLiteral("cannot set a label on this type of graph")));
}

TEST_F(GraphControllerTest, AGraphDiesWithLiveConnectionsWithoutSignals)
{
    // A second copy of the document, read but never listed, so that it is
    // destroyed without being detached first.
    Content::PackageReadError error;
    QFile file(dataPath(QStringLiteral("vgrdatacontrol/wired_graph.vgr")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    std::unique_ptr<Content::Package> copy = Content::readPackageDocument(file.readAll(), error);
    ASSERT_TRUE(copy) << error.message.toStdString();
    // The cast gives null if the first content of the package is something other than a graph.
    auto* graph = dynamic_cast<Content::Graph*>(copy->content.at(0));
    ASSERT_TRUE(graph);
    // Counted before the listener exists. The fixture's own graph may have live node controllers
    // too, so only the difference of five counts.
    const int before = TestNodeController::liveCount();
    // findOrCreate is used because getOrCreate gives null for a graph outside the listed packages.
    GraphControllerListener* listener = GraphControllerListener::findOrCreate(*graph);
    auto* copied = dynamic_cast<TestGraphController*>(listener->controller());
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->connectionControllerCount(), 3u);
    EXPECT_EQ(TestNodeController::liveCount(), before + 5);
    Tev::Data::SecuredPtr<GraphControllerListener> watched(listener);
    // Slots of all three signals count here, so a single signal from any of them during the
    // destruction is enough to fail the test.
    int fired = 0;
    copied->graphChangedSignal.connect([&fired] { ++fired; });
    copied->connectionControllerRemovedSignal.connect([&fired](std::uint64_t) { ++fired; });
    copied->nodeControllerRemovedSignal.connect([&fired](unsigned int) { ++fired; });

    // Destroys the package with its graph while the connections are still linked. The controllers
    // must come apart without reading nodes that are already gone and without telling anyone.
    copy.reset();

    EXPECT_FALSE(watched);
    // Back at the earlier count: all five node controllers died with the graph.
    EXPECT_EQ(TestNodeController::liveCount(), before);
    EXPECT_EQ(fired, 0);
}

} // namespace
