// Removing content from a compositing graph: the bypass records, the
// removal cascade (interface entries, connections naming the node, attached
// comments, the primary input), bridging, presets and output order.
#include "CompGraphPackage.h"
#include "EditPackage.h"

#include "vgrdatacontrol/controllers/node/CompFilterNodeController.h"
#include "vgrdatacontrol/controllers/node/ConnectorController.h"
#include "vgrdatacontrol/utilities/ContentCreation.h"
#include "vgrdatacontrol/controllers/graph/GraphContentRemoval.h"
#include "vgrdatacontrol/controllers/interface/OutputController.h"
#include "vgrdatacontrol/controllers/interface/PresetController.h"

#include <gtest/gtest.h>

namespace {

using namespace Tev::Test;
using Strings = std::vector<std::string>;

// The checks rely on this wiring of the sample graph: uniform 50 feeds blend 20, which feeds
// output node 30. It also feeds 60 and 70, which feed the "source" and "destination" of the lower
// blend 80. Node 10 is an input node.
class CompGraphRemovalTest : public ::testing::Test {
protected:
    // Turns the records into text so that a failure shows them readably, in the order in which
    // they were computed. A record reads source node, output name, output uid, then target node
    // and input: "50.name:51->30.inputNodeOutput", with the real output name in place of "name".
    std::vector<std::string> bypassOf(const QList<std::uint32_t>& uids)
    {
        QList<NodeController*> removed;
        for (std::uint32_t uid : uids)
            removed.append(comp.node(uid));
        QList<BypassConnection> records;
        ConnectorController::computeBypassConnections(removed, records);
        std::vector<std::string> result;
        for (const BypassConnection& record : records) {
            result.push_back(std::to_string(record.sourceNode->uid()) + "." + record.sourceOutput + ":" +
                             std::to_string(record.sourceOutputUid) + "->" + std::to_string(record.targetNode->uid()) +
                             "." + record.targetInput);
        }
        return result;
    }

    CompGraphPackage comp;
};

TEST_F(CompGraphRemovalTest, BypassRecordsJoinOutsideInputsToTheirUpstreamSource)
{
    ASSERT_TRUE(comp.controller());
    // The output's name is read from the connector, so only the uids 50 and 51 are fixed in the
    // expected text.
    const std::string uniform = "50." + comp.node(50)->outputConnectors().first()->identifier() + ":51";
    // The blend between the uniform and the output node.
    EXPECT_EQ(bypassOf({20}), (Strings{uniform + "->30.inputNodeOutput"}));
    // Both inputs of the lower blend are fed from the set, in target order.
    EXPECT_EQ(bypassOf({60, 70}), (Strings{uniform + "->80.source", uniform + "->80.destination"}));
    // The walk goes from node 30 back through 20 to 50 and ends there, as 50 has no input. Without
    // a source outside the set there is no record at all, not one with a null source.
    EXPECT_EQ(bypassOf({50, 20}), Strings{}) << "no source upstream of the uniform";
    EXPECT_EQ(bypassOf({}), Strings{});

    // Let the lower blend feed the output node: a chain of two removed nodes
    // gives one record, the walk following each node's primary input
    // ("destination" for the blend).
    ASSERT_TRUE(GraphController::connect(comp.node(80)->outputConnectors().first(),
                                         comp.node(30)->inputConnectors().first()));
    // Node 30 is now fed by 80. The walk passes 80 by "destination" to 70 and from there to 50,
    // the first node outside the set. The connection between 70 and 80 lies inside the set and
    // gives no record.
    EXPECT_EQ(bypassOf({70, 80}), (Strings{uniform + "->30.inputNodeOutput"}));
    const std::string levels = "70." + comp.node(70)->outputConnectors().first()->identifier() + ":71";
    // Node 80 is also fed by 60, which is in the set, but its primary input leads to 70. As 70
    // stays, it is the source. Had the walk taken the "source" input, it would have gone through
    // 60 and ended at the uniform.
    EXPECT_EQ(bypassOf({60, 80}), (Strings{levels + "->30.inputNodeOutput"}));
}

TEST_F(CompGraphRemovalTest, RemovingWithAndWithoutReconnection)
{
    CompGraphController* graph = comp.controller();
    ASSERT_TRUE(graph);
    const std::string before = comp.written();

    graph->removeNode(comp.node(70), true);
    EXPECT_EQ(comp.lastStepName(), QLatin1String("Remove Node"));
    EXPECT_EQ(comp.content(70), nullptr);
    // Node 70 fed "destination" and was itself fed by 50, so that input now names 50. The new
    // connection states the output uid 51, while the untouched one keeps the 0 it had in the
    // package.
    EXPECT_EQ(comp.connectionsOf(80), (Strings{"source<-60:0", "destination<-50:51"}));
    ASSERT_TRUE(comp.history->undo());
    EXPECT_EQ(comp.written(), before);

    // Without reconnection the inputs it fed are left unconnected, while the
    // other connections stay.
    graph->removeNode(comp.node(70), false);
    EXPECT_EQ(comp.connectionsOf(80), (Strings{"source<-60:0"}));
    EXPECT_EQ(comp.connectionsOf(60), (Strings{"input1<-50:0"}));
    ASSERT_TRUE(comp.history->undo());

    // Removing the uniform drops every connection that names it.
    graph->removeNode(comp.node(50), false);
    EXPECT_EQ(comp.connectionsOf(20), Strings{});
    EXPECT_EQ(comp.connectionsOf(60), Strings{});
    // The connections of 80 name 60 and 70, not the removed node, so they stay even though those
    // two have lost their own source.
    EXPECT_EQ(comp.connectionsOf(80), (Strings{"source<-60:0", "destination<-70:0"}));
    ASSERT_TRUE(comp.history->undo());
    EXPECT_EQ(comp.written(), before);
    // Equal text only proves the content; this count shows that the controllers came back after
    // three removals and undos as well.
    EXPECT_EQ(graph->nodeControllers().size(), 8);
}

TEST_F(CompGraphRemovalTest, TheCascadeTakesEntriesPrimaryInputAndAttachedComment)
{
    CompGraphController* graph = comp.controller();
    ASSERT_TRUE(graph);
    // Sets up what the cascade has to sort out: the primary input names the entry of node 10, and
    // three comments are attached to node 10, to node 40 and to nothing. The uid after the
    // question mark makes the attachment, so only the first may go.
    ASSERT_TRUE(comp.modify([this](Tev::Data::ModificationContext& context) {
        comp.graph->primaryInput.setValue(context, 601u);
        createGUIObject(context, comp.graph->GUIObjects, QStringLiteral("comment"), QStringLiteral("COMMENT"),
                        QStringLiteral("pkg:///comp?10"));
        createGUIObject(context, comp.graph->GUIObjects, QStringLiteral("other"), QStringLiteral("COMMENT"),
                        QStringLiteral("pkg:///comp?40"));
        createGUIObject(context, comp.graph->GUIObjects, QStringLiteral("plain"), QStringLiteral("COMMENT"), QString());
        return true;
    }));
    const std::string before = comp.written();
    // Taken after the setup, so that only the removal is counted. The entry, the primary input and
    // the comment must all go in that one step.
    const std::size_t steps = comp.history->steps.size();

    graph->removeNode(comp.node(10), false);
    ASSERT_EQ(comp.history->steps.size(), steps + 1);
    ASSERT_EQ(comp.graph->paraminputs.count(), 1u);
    EXPECT_EQ(comp.graph->paraminputs.elementAt(0)->identifier.value(), "amount");
    // The primary input is reset to 0 rather than left naming an entry that no longer exists.
    EXPECT_EQ(comp.graph->primaryInput.value(), 0u);
    ASSERT_EQ(comp.graph->GUIObjects.count(), 2u);
    EXPECT_EQ(comp.graph->GUIObjects.elementAt(0)->GUIName.value(), "other");

    // The output node takes its graph output and root output.
    graph->removeNode(comp.node(30), false);
    EXPECT_EQ(comp.graph->graphOutputs.count(), 0u);
    EXPECT_EQ(comp.graph->root.rootOutputs.count(), 0u);
    EXPECT_TRUE(graph->graphOutputControllers().isEmpty());
    // The content lists were checked above; the controller keeps lists of its own for both kinds
    // of output, and they have to be emptied too.
    EXPECT_TRUE(graph->rootOutputs().isEmpty());

    // This undo brings back only node 30 with its outputs. Node 10 and its primary input need the
    // second undo, as each removal is one step.
    ASSERT_TRUE(comp.history->undo());
    EXPECT_EQ(comp.graph->root.rootOutputs.count(), 1u);
    EXPECT_EQ(graph->graphOutputControllers().size(), 1);
    ASSERT_TRUE(comp.history->undo());
    EXPECT_EQ(comp.written(), before);
    EXPECT_EQ(comp.graph->primaryInput.value(), 601u);
}

TEST_F(CompGraphRemovalTest, AGoneNodeMakesNoStep)
{
    CompGraphController* graph = comp.controller();
    NodeController* blend = comp.node(20);
    graph->removeNode(blend, false);
    // Counted after the real removal, so that the two calls below must add nothing to it.
    const std::size_t steps = comp.history->steps.size();
    const std::string after = comp.written();
    // The controller waits for the event loop; its node is in the history.
    graph->removeNode(blend, true);
    // A null node is ignored in the same way, even when reconnection is asked for.
    graph->removeNode(nullptr, true);
    EXPECT_EQ(comp.history->steps.size(), steps);
    EXPECT_EQ(comp.written(), after);
}

TEST_F(CompGraphRemovalTest, ListedNodeBeforeItsOwnConnectionSkipsTheConnection)
{
    Content::CompNode* blend = comp.content(20);
    // The second object belongs to the first and is already gone when its turn comes. It must be
    // passed over, not fail the whole removal, and the third object, a connection on another node,
    // must still be handled.
    RemovedObjects objects{Tev::Data::SecuredPtr<Tev::Data::BaseObject>(blend),
                           Tev::Data::SecuredPtr<Tev::Data::BaseObject>(blend->connections.elementAt(0)),
                           Tev::Data::SecuredPtr<Tev::Data::BaseObject>(comp.content(80)->connections.elementAt(0))};
    ASSERT_TRUE(comp.modify([&objects](Tev::Data::ModificationContext& context) {
        return removeContentObjects(objects, context);
    }));
    EXPECT_EQ(comp.content(20), nullptr);
    // The connection from the blend to the output node was not listed; it goes because it names
    // the removed node.
    EXPECT_EQ(comp.connectionsOf(30), Strings{});
    EXPECT_EQ(comp.connectionsOf(80), (Strings{"destination<-70:0"}));
}

TEST_F(CompGraphRemovalTest, PresetsAndOutputsAreRemovedAndMovedByPosition)
{
    CompGraphController* graph = comp.controller();
    // The sample graph already has two presets, so this one lands at position 2.
    ASSERT_TRUE(graph->addPreset("Third"));
    ASSERT_EQ(comp.graph->vgrpresets.count(), 3u);
    std::vector<std::uint64_t> removed;
    graph->presetRemovedSignal.connect([&removed](std::uint64_t position) { removed.push_back(position); });
    const std::size_t steps = comp.history->steps.size();

    // With three presets the valid positions are 0 to 2. Both calls lie just outside and must make
    // neither a step nor a signal.
    graph->removePreset(3);
    graph->removePreset(-1);
    EXPECT_EQ(comp.history->steps.size(), steps);

    graph->removePreset(1);
    // The list holds exactly one entry, which also proves that the two refused calls above sent no
    // signal.
    EXPECT_EQ(removed, (std::vector<std::uint64_t>{1}));
    ASSERT_EQ(comp.graph->vgrpresets.count(), 2u);
    EXPECT_EQ(comp.graph->vgrpresets.elementAt(1)->label.value(), "Third");
    ASSERT_TRUE(comp.history->undo());
    ASSERT_EQ(comp.graph->vgrpresets.count(), 3u);
    // The preset returns to position 1, between the others, and not to the end of the list.
    EXPECT_EQ(comp.graph->vgrpresets.elementAt(1)->label.value(), "Same");
    EXPECT_EQ(comp.graph->vgrpresets.elementAt(2)->label.value(), "Third");

    // A preset of another graph is not removed from this one.
    PresetController stranger{Tev::Data::SecuredPtr<Content::Preset>(nullptr)};
    graph->removePreset(&stranger);
    EXPECT_EQ(comp.graph->vgrpresets.count(), 3u);

    ASSERT_TRUE(graph->addOutputNode(QStringLiteral("normal"), 1));
    ASSERT_TRUE(graph->addOutputNode(QStringLiteral("height"), 2));
    std::vector<std::pair<std::uint64_t, std::uint64_t>> moves;
    graph->graphOutputMovedSignal.connect(
        [&moves](std::uint64_t from, std::uint64_t to) { moves.emplace_back(from, to); });
    // The outputs basecolor, normal, height become height, basecolor, normal. The one undo below
    // has to restore all three positions, of which the first and the last are checked.
    graph->moveGraphOutput(2, 0);
    EXPECT_EQ(comp.lastStepName(), QLatin1String(""));
    EXPECT_EQ(comp.graph->graphOutputs.elementAt(0)->identifier.value(), "height");
    EXPECT_EQ(graph->graphOutputControllerAt(0)->identifier(), QLatin1String("height"));
    // One move gives one signal, not one for each output that shifts along. Checked before the
    // undo, which is a change of its own.
    EXPECT_EQ(moves.size(), 1u);
    ASSERT_TRUE(comp.history->undo());
    EXPECT_EQ(comp.graph->graphOutputs.elementAt(0)->identifier.value(), "basecolor");
    EXPECT_EQ(comp.graph->graphOutputs.elementAt(2)->identifier.value(), "height");
}

TEST(GraphContentRemovalTest, FxMapAndFunctionNodesResetRootsAndKeepSharedData)
{
    EditPackage edits;
    CompGraphController* graph = CompGraphController::fromGraph(*edits.material);
    ASSERT_TRUE(graph);
    CompFilterNodeController* fxMaps = graph->addAtomicNode(5);
    ASSERT_TRUE(fxMaps);
    auto* filter = dynamic_cast<Content::CompFilter*>(fxMaps->node()->compImplementation.held());
    Content::FxMapGraph* map = filter->paramsGraphs.elementAt(0);
    Content::FxMapNode* root = map->paramsGraphNodes.elementAt(0);
    Content::FxMapNode* sharing = nullptr;
    Content::FxMapNode* other = nullptr;
    // Runs one change as one history step. The undo count at the end of the test depends on this.
    const auto modify = [&edits](const std::function<bool(Tev::Data::ModificationContext&)>& change) {
        return commandSucceeded(edits.packages.modifier->executeDataModification(change, QStringLiteral("Test"), QString()));
    };
    ASSERT_TRUE(modify([&](Tev::Data::ModificationContext& context) {
        // Leaves three nodes with two data entries: `sharing` uses the entry of `root`, and
        // `other` has its own. The connection on `other` and the note both name the root by uid,
        // so removing the root must find and remove them.
        sharing = createFxMapNodeSharingData(context, *map, *root);
        other = createFxMapDataNode(context, *map, QStringLiteral("addnode"));
        createConnection(context, other->connections, QStringLiteral("input"), root->uid.value(), 0);
        createGUIObject(context, map->GUIObjects, QStringLiteral("note"), QStringLiteral("COMMENT"),
                        QStringLiteral("x?") + QString::number(root->uid.value()));
        return true;
    }));
    ASSERT_EQ(map->paramsGraphDatas.count(), 2u);
    // Saved while the root is still in the map, to tell later which of the two entries was
    // removed.
    const unsigned int sharedData = root->data.value();

    RemovedObjects first{Tev::Data::SecuredPtr<Tev::Data::BaseObject>(root)};
    ASSERT_TRUE(modify([&first](Tev::Data::ModificationContext& context) { return removeContentObjects(first, context); }));
    // A map without its root node keeps the others and has 0 as `rootnode`; none of the remaining
    // nodes is promoted.
    EXPECT_EQ(map->rootnode.value(), 0u);
    EXPECT_EQ(map->paramsGraphNodes.count(), 2u);
    EXPECT_EQ(map->paramsGraphDatas.count(), 2u) << "the other node still uses the data";
    EXPECT_EQ(other->connections.count(), 0u);
    EXPECT_EQ(map->GUIObjects.count(), 0u);

    RemovedObjects second{Tev::Data::SecuredPtr<Tev::Data::BaseObject>(sharing)};
    // This was the last node using the shared entry, so the entry goes with it. What remains is
    // the entry of `other`, as the uid comparison confirms.
    ASSERT_TRUE(modify([&second](Tev::Data::ModificationContext& context) { return removeContentObjects(second, context); }));
    ASSERT_EQ(map->paramsGraphDatas.count(), 1u);
    EXPECT_NE(map->paramsGraphDatas.elementAt(0)->uid.value(), sharedData);

    // The root node of a function graph.
    auto* curve = dynamic_cast<Content::FuncGraph*>(edits.curve->paramValue.held());
    ASSERT_TRUE(curve);
    ASSERT_EQ(curve->rootnode.value(), 610u);
    // The curve's first node has the uid 610 that `rootnode` names. It is also the only node, so
    // both the reset to 0 and an empty list are expected.
    RemovedObjects function{Tev::Data::SecuredPtr<Tev::Data::BaseObject>(curve->paramNodes.elementAt(0))};
    ASSERT_TRUE(modify([&function](Tev::Data::ModificationContext& context) { return removeContentObjects(function, context); }));
    EXPECT_EQ(curve->rootnode.value(), 0u);
    EXPECT_EQ(curve->paramNodes.count(), 0u);

    // Undo walks everything back.
    for (int step = 0; step < 3; ++step)
        ASSERT_TRUE(edits.history->undo());
    // Three undos take back the three removals and stop before the setup step. The connected
    // nodes, both data entries and the note made there are therefore present again, so one note is
    // expected and not none.
    EXPECT_EQ(curve->rootnode.value(), 610u);
    EXPECT_EQ(map->rootnode.value(), root->uid.value());
    EXPECT_EQ(map->paramsGraphDatas.count(), 2u);
    EXPECT_EQ(map->GUIObjects.count(), 1u);
}

} // namespace
