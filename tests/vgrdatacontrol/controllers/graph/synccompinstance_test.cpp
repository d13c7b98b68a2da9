// The instance synchronisation behaviour on the two shape packages:
// shapes_a.vgr (graph "scene": uniform 820 feeding "source" of instance node
// 810, whose outputs 811 "color" and 812 "height" feed "destination" and
// "source" of blend 830; parameter "mode" set on the instance) and
// shapes_b.vgr (graph "shape": inputs "source", "mode", "mask", outputs
// "color" (COLOR, output node 940 fed by uniform 950) and "height"
// (GRAYSCALE, output node 945, unfed); and graph "ring"). Every edit of
// "shape" runs as one undoable modification, and its undo must give back
// both packages as they were saved.

#include "PackagesHarness.h"

#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/PackageDocument.h"
#include "vgrdatacontrol/behaviours/BehaviorFactory.h"
#include "vgrdatacontrol/controllers/graph/CompGraphController.h"
#include "vgrdatacontrol/controllers/node/CompOutputNodeController.h"
#include "vgrdatacontrol/controllers/node/ConnectorController.h"
#include "vgrdatacontrol/utilities/ContentCreation.h"
#include "vgrdatacontrol/controllers/ControllerModifications.h"
#include "vgrdatacontrol/behaviours/DataNotifier.h"
#include "vgrdatacontrol/controllers/interface/OutputController.h"
#include "vgrdatacontrol/controllers/graph/SyncCompInstance.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace Content = Tev::VGRData::Content;
using Tev::Data::ModificationContext;
using Tev::VGRDataControl::DataDynamicFactory;
using Tev::VGRDataControl::DataNotifier;
using Tev::VGRDataControl::Behavior::SyncCompInstance;

using Pair = std::pair<unsigned int, std::string>;

// A real SyncCompInstance is attached to the instance in node 810, and the tests then edit the
// shape graph and look at what became of the node. The raw pointers refer to objects of the loaded
// packages, and the two saved texts are the state an undo must reach.
class InstancedShape : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString shapePath = packages.copyFixture(QStringLiteral("shapes_b.vgr"));
        const QString scenePath = packages.copyFixture(QStringLiteral("shapes_a.vgr"));
        // Only the scene is loaded by name. The count of 2 shows that the shape package came in as
        // its dependency, which the lookups below rely on.
        ASSERT_EQ(packages.loadWithDependencies(scenePath).size(), 2);
        scenePackage = packages.manager->packageByFilePath(scenePath).get();
        shapePackage = packages.manager->packageByFilePath(shapePath).get();
        ASSERT_TRUE(scenePackage && shapePackage);
        scene = dynamic_cast<Content::Graph*>(scenePackage->content.at(0));
        shape = dynamic_cast<Content::Graph*>(shapePackage->content.at(0));
        ASSERT_TRUE(scene && shape);
        auto factory = std::make_unique<DataDynamicFactory<SyncCompInstance>>();
        // The pointer is taken before the factory moves into the notifier, which owns it from then
        // on. It stays usable for as long as the notifier keeps the factory.
        instances = factory.get();
        notifier.addFunctor(std::move(factory));
        notifier.setRoot(Tev::Data::SecuredPtr<Tev::Data::BaseObject>(packages.manager->packagesList()));
        node = nodeByUid(810);
        ASSERT_TRUE(node);
        instance = node->compImplementation.compInstance();
        // Both texts are taken with the behaviour already attached. A test that prepares further
        // content must take them again before it checks an undo against them.
        savedScene = Content::writePackageDocument(*scenePackage);
        savedShape = Content::writePackageDocument(*shapePackage);
    }

    // Searches the scene graph only, so uids of the shape such as 950 are not found here. Returns
    // null when no node has the uid.
    Content::CompNode* nodeByUid(unsigned int uid) const
    {
        for (std::size_t index = 0; index < scene->compNodes.count(); ++index) {
            if (scene->compNodes.elementAt(index)->uid.value() == uid)
                return scene->compNodes.elementAt(index);
        }
        return nullptr;
    }

    // Runs the change as one modification and so as one step of the history. Whatever the
    // behaviour does to the instance in response has to land in that same step.
    bool modify(const std::function<bool(ModificationContext&)>& change)
    {
        return Tev::VGRDataControl::commandSucceeded(
            packages.modifier->executeDataModification(change, QStringLiteral("Test"), QString()));
    }

    // The node's outputs as {CompOutput uid, comptype} and the bridgings as
    // {uid, identifier}, in list order.
    std::vector<std::pair<unsigned int, unsigned int>> compOutputs() const
    {
        // The outputs lie on the node and the bridgings on its instance. They are two parallel
        // lists in which entries at the same index share a uid, so tests compare both.
        std::vector<std::pair<unsigned int, unsigned int>> result;
        for (std::size_t index = 0; index < node->compOutputs.count(); ++index)
            result.emplace_back(node->compOutputs.elementAt(index)->uid.value(),
                                node->compOutputs.elementAt(index)->comptype.value());
        return result;
    }
    std::vector<Pair> bridgings() const
    {
        std::vector<Pair> result;
        for (std::size_t index = 0; index < instance->outputBridgings.count(); ++index)
            result.emplace_back(instance->outputBridgings.elementAt(index)->uid.value(),
                                instance->outputBridgings.elementAt(index)->identifier.value());
        return result;
    }
    // The connections of a node as {input, source output uid}.
    std::vector<Pair> connectionsOf(unsigned int uid) const
    {
        // Each pair holds the uid of the source output first and the name of the fed input second:
        // {812, "source"} means that output 812 feeds "source".
        std::vector<Pair> result;
        Content::CompNode* reader = nodeByUid(uid);
        // An unknown uid gives an empty list, the same result as a node without connections.
        for (std::size_t index = 0; reader && index < reader->connections.count(); ++index)
            result.emplace_back(reader->connections.elementAt(index)->connRefOutput.value(),
                                reader->connections.elementAt(index)->identifier.value());
        return result;
    }

    // Undoes exactly one step and compares both packages as written text, so a second step left
    // behind by the synchronisation shows up as a difference. The ASSERT leaves only this helper,
    // not the calling test.
    void expectOneUndoRestoresBoth()
    {
        ASSERT_TRUE(packages.modifier->history().undo());
        EXPECT_EQ(Content::writePackageDocument(*scenePackage).toStdString(), savedScene.toStdString());
        EXPECT_EQ(Content::writePackageDocument(*shapePackage).toStdString(), savedShape.toStdString());
    }

    // A stale instance output "bump" (813) and its bridging, which no graph
    // output of the shape matches.
    void addStaleBump(ModificationContext& context) const
    {
        // The output and its bridging both get uid 813 and both go to the end, which keeps the two
        // lists parallel.
        node->compOutputs.append(context, Content::CompOutput::create(2, 813));
        auto bridging = std::make_unique<Content::OutputBridging>();
        // The fields are set without a context while the bridging is still outside the document.
        // The append, which takes the context, brings it in.
        bridging->uid.fromString("813");
        bridging->identifier.fromString("bump");
        instance->outputBridgings.append(context, std::move(bridging));
    }

    // Looks the output up through the shape's graph controller, by its current identifier. The
    // result is null when there is no controller, so callers assert it before use.
    Tev::VGRDataControl::OutputController* outputController(const char* identifier) const
    {
        auto* controller = Tev::VGRDataControl::CompGraphController::fromGraph(*shape);
        return controller ? controller->graphOutputControllerByIdentifier(std::string(identifier)) : nullptr;
    }

    Tev::Test::PackagesHarness packages{true};
    // Declared after packages and therefore destroyed before it, so the notifier is gone before
    // the harness it was set up on.
    DataNotifier notifier;
    DataDynamicFactory<SyncCompInstance>* instances = nullptr;
    Content::Package* scenePackage = nullptr;
    Content::Package* shapePackage = nullptr;
    Content::Graph* scene = nullptr;
    Content::Graph* shape = nullptr;
    Content::CompNode* node = nullptr;
    Content::CompInstance* instance = nullptr;
    QByteArray savedScene;
    QByteArray savedShape;
};

TEST_F(InstancedShape, AttachingPairsGraphOutputsWithBridgingsByIdentifier)
{
    ASSERT_EQ(instances->size(), 1u);
    const SyncCompInstance* behavior = instances->behaviorFor(instance);
    ASSERT_TRUE(behavior);
    EXPECT_EQ(behavior->graph(), shape);
    // Records are reduced to {instance output uid, identifier} to show the pairing: "color"
    // belongs to 811 and "height" to 812.
    std::vector<Pair> records;
    for (const auto& record : behavior->outputRecords())
        records.emplace_back(record->counterpartUid, record->identifier);
    EXPECT_EQ(records, (std::vector<Pair>{{811, "color"}, {812, "height"}}));
    // There is a record for each of the inputs "source", "mode" and "mask", although the instance
    // has a connection for the first, a parameter for the second and neither for the third.
    EXPECT_EQ(behavior->inputRecords().size(), 3u);
    EXPECT_EQ(Content::writePackageDocument(*scenePackage), savedScene);
}

TEST_F(InstancedShape, AddedOutputGetsAnInstanceOutputAtItsIndex)
{
    ASSERT_TRUE(modify([this](ModificationContext& context) {
        // The channels are set after the output was created but in the same modification. The
        // instance output must end up with the final value, 2, and not with what the output had on
        // creation.
        Content::GraphOutput* output =
            Tev::VGRDataControl::createGraphOutput(context, *shape, QStringLiteral("rough"), 0, 1);
        output->channels.setValue(context, 2);
        return true;
    }));
    const std::vector<Pair> pairs = bridgings();
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[1].second, "rough");
    // The uid is drawn anew, so the test reads it from the bridging and then expects the same one
    // in the node's outputs, between 811 and 812.
    EXPECT_NE(pairs[1].first, 0u);
    EXPECT_EQ(compOutputs(), (std::vector<std::pair<unsigned int, unsigned int>>{{811, 1}, {pairs[1].first, 2}, {812, 2}}));
    expectOneUndoRestoresBoth();
}

TEST_F(InstancedShape, RenamedOutputRenamesItsBridgingAndKeepsItsReaders)
{
    Tev::VGRDataControl::OutputController* color = outputController("color");
    ASSERT_TRUE(color);
    // Taken by the other output: the controller makes the name unique.
    ASSERT_TRUE(color->setIdentifier(QStringLiteral("height")));
    const std::string renamed = shape->graphOutputs.elementAt(0)->identifier.value();
    ASSERT_NE(renamed, "color");
    ASSERT_NE(renamed, "height");
    // Only the name in the bridging changes. Readers refer to the uid 811, so the blend's
    // "destination" stays connected without an edit of its own.
    EXPECT_EQ(bridgings(), (std::vector<Pair>{{811, renamed}, {812, "height"}}));
    EXPECT_EQ(connectionsOf(830), (std::vector<Pair>{{812, "source"}, {811, "destination"}}));
    expectOneUndoRestoresBoth();
}

TEST_F(InstancedShape, RenameOntoAStaleBridgingTakesOverItsReaders)
{
    // A stale instance output "bump" (813), read by the blend's "opacity".
    ASSERT_TRUE(modify([this](ModificationContext& context) {
        addStaleBump(context);
        // The connection reads output 813 of node 810, which gives the stale output a reader that
        // the rename has to deal with.
        nodeByUid(830)->connections.append(context, Content::Connection::create("opacity", 810, 813));
        return true;
    }));
    // The stale entries are now part of the starting state, so the scene is saved again. The shape
    // has not changed, and its saved text still holds.
    savedScene = Content::writePackageDocument(*scenePackage);
    Tev::VGRDataControl::OutputController* color = outputController("color");
    ASSERT_TRUE(color);
    ASSERT_TRUE(color->setIdentifier(QStringLiteral("bump")));
    // Output 811 takes the name "bump" and the stale 813 disappears from both lists, as two
    // bridgings of one name would leave the pairing unclear.
    EXPECT_EQ(bridgings(), (std::vector<Pair>{{811, "bump"}, {812, "height"}}));
    EXPECT_EQ(compOutputs(), (std::vector<std::pair<unsigned int, unsigned int>>{{811, 1}, {812, 2}}));
    // The reader of 813 is not dropped but turned to 811. "opacity" keeps its place at the end of
    // the blend's connections.
    EXPECT_EQ(connectionsOf(830), (std::vector<Pair>{{812, "source"}, {811, "destination"}, {811, "opacity"}}));
    expectOneUndoRestoresBoth();
}

TEST_F(InstancedShape, AddedOutputPairsWithABridgingOfItsName)
{
    ASSERT_TRUE(modify([this](ModificationContext& context) {
        addStaleBump(context);
        return true;
    }));
    savedScene = Content::writePackageDocument(*scenePackage);
    ASSERT_TRUE(modify([this](ModificationContext& context) {
        // The output goes in at index 0 of the shape, while the bridging of that name stands last
        // on the instance.
        Tev::VGRDataControl::createGraphOutput(context, *shape, QStringLiteral("bump"), 0, 0);
        return true;
    }));
    // The existing 813 is used, with no fourth entry, and it stays at the end: pairing by name
    // does not move the instance output.
    EXPECT_EQ(bridgings(), (std::vector<Pair>{{811, "color"}, {812, "height"}, {813, "bump"}}));
    const SyncCompInstance* behavior = instances->behaviorFor(instance);
    ASSERT_TRUE(behavior);
    // The records follow the order of the graph's outputs, so "bump" comes first here even though
    // it is last among the bridgings.
    EXPECT_EQ(behavior->outputRecords().front()->counterpartUid, 813u);
    // The undo takes the graph output back and leaves the pair it found.
    expectOneUndoRestoresBoth();
    // The redo has to find the same pair again instead of adding an output, and a further undo
    // must still leave 813 in place.
    ASSERT_TRUE(packages.modifier->history().redo());
    EXPECT_EQ(bridgings(), (std::vector<Pair>{{811, "color"}, {812, "height"}, {813, "bump"}}));
    expectOneUndoRestoresBoth();
}

TEST_F(InstancedShape, RetypedOutputRetypesItsCompOutput)
{
    ASSERT_TRUE(modify([this](ModificationContext& context) {
        // Index 1 is "height". Its channels go from 2 to 1, and the comptype of 812 has to follow.
        shape->graphOutputs.elementAt(1)->channels.setValue(context, 1);
        return true;
    }));
    EXPECT_EQ(compOutputs(), (std::vector<std::pair<unsigned int, unsigned int>>{{811, 1}, {812, 1}}));
    expectOneUndoRestoresBoth();
}

TEST_F(InstancedShape, MovedOutputMovesItsInstanceOutput)
{
    ASSERT_TRUE(modify([this](ModificationContext& context) {
        // The two outputs change places, and both instance lists must move together or uids and
        // names would no longer match by index.
        shape->graphOutputs.move(context, 0, 1);
        return true;
    }));
    EXPECT_EQ(bridgings(), (std::vector<Pair>{{812, "height"}, {811, "color"}}));
    EXPECT_EQ(compOutputs(), (std::vector<std::pair<unsigned int, unsigned int>>{{812, 2}, {811, 1}}));
    expectOneUndoRestoresBoth();
}

TEST_F(InstancedShape, RemovedOutputTakesItsInstanceOutputAndReaders)
{
    ASSERT_TRUE(modify([this](ModificationContext& context) {
        // Erases one output from index 1, "height". Output 812, its bridging and the blend's
        // "source" connection that read it all go, while "destination" on 811 stays.
        shape->graphOutputs.erase(context, 1, 1);
        return true;
    }));
    EXPECT_EQ(bridgings(), (std::vector<Pair>{{811, "color"}}));
    EXPECT_EQ(compOutputs(), (std::vector<std::pair<unsigned int, unsigned int>>{{811, 1}}));
    EXPECT_EQ(connectionsOf(830), (std::vector<Pair>{{811, "destination"}}));
    expectOneUndoRestoresBoth();
    ASSERT_TRUE(packages.modifier->history().redo());
    // The redo must remove the instance output and its reader again, not only the graph output.
    EXPECT_EQ(bridgings(), (std::vector<Pair>{{811, "color"}}));
    EXPECT_EQ(connectionsOf(830), (std::vector<Pair>{{811, "destination"}}));
}

TEST_F(InstancedShape, RemovedInputsTakeTheirConnectionOrParameter)
{
    ASSERT_TRUE(modify([this](ModificationContext& context) {
        // "source" (connectable) and "mode" (a value).
        shape->paraminputs.erase(context, 0, 2);
        return true;
    }));
    // The connectable input loses its connection and the value input its parameter. "mask" is left
    // and had neither.
    EXPECT_TRUE(connectionsOf(810).empty());
    EXPECT_EQ(instance->parameters.count(), 0u);
    expectOneUndoRestoresBoth();
}

TEST_F(InstancedShape, PathToNoGraphChangesNoOutputs)
{
    ASSERT_TRUE(modify([this](ModificationContext& context) {
        // The dependency in the path stays the same, but the path names no graph in it.
        instance->path.setValue(context, "pkg:///nothing?dependency=7100");
        return true;
    }));
    const SyncCompInstance* behavior = instances->behaviorFor(instance);
    ASSERT_TRUE(behavior);
    // The behaviour stays attached without a graph. Its records are emptied, but the node's
    // outputs are kept, so an unresolved path does not cost the readers their connections.
    EXPECT_EQ(behavior->graph(), nullptr);
    EXPECT_TRUE(behavior->outputRecords().empty());
    EXPECT_EQ(bridgings(), (std::vector<Pair>{{811, "color"}, {812, "height"}}));
    // The former graph no longer reaches the node.
    ASSERT_TRUE(modify([this](ModificationContext& context) {
        shape->graphOutputs.erase(context, 1, 1);
        return true;
    }));
    // The erase above would have removed 812 if the behaviour still listened to the shape.
    EXPECT_EQ(bridgings().size(), 2u);
}

TEST_F(InstancedShape, InsertedRemovedUndoneAndRedoneNodesKeepOneBehaviourEach)
{
    Content::CompNode* added = nullptr;
    ASSERT_TRUE(modify([this, &added](ModificationContext& context) {
        added = Tev::VGRDataControl::createInstanceNode(context, *scene, Tev::Data::SecuredPtr<Content::Graph>(shape));
        return added != nullptr;
    }));
    Content::CompInstance* addedInstance = added->compImplementation.compInstance();
    ASSERT_TRUE(addedInstance);
    // Counts the entries for one object by its address. The total size alone would not show which
    // instance has an entry too many or too few.
    const auto recordsOf = [this](const Content::CompInstance* object) {
        std::size_t count = 0;
        for (const auto& entry : instances->entries())
            count += entry.object.get() == object ? 1 : 0;
        return count;
    };
    EXPECT_EQ(instances->size(), 2u);
    ASSERT_TRUE(instances->behaviorFor(addedInstance));
    EXPECT_EQ(instances->behaviorFor(addedInstance)->graph(), shape);

    // The undo takes the node out and its behaviour with it. The redo must attach one again, not
    // add to a leftover.
    ASSERT_TRUE(packages.modifier->history().undo());
    EXPECT_EQ(instances->size(), 1u);
    ASSERT_TRUE(packages.modifier->history().redo());
    EXPECT_EQ(instances->size(), 2u);
    EXPECT_EQ(recordsOf(addedInstance), 1u);

    const std::size_t index = scene->compNodes.count() - 1;
    // The redo must bring back the same node object, since the rest of the test goes on using the
    // pointers "added" and "addedInstance".
    ASSERT_EQ(scene->compNodes.elementAt(index), added);
    ASSERT_TRUE(modify([this, index](ModificationContext& context) {
        scene->compNodes.erase(context, index, 1);
        return true;
    }));
    EXPECT_EQ(instances->size(), 1u);
    EXPECT_EQ(recordsOf(instance), 1u);
    ASSERT_TRUE(packages.modifier->history().undo());
    EXPECT_EQ(instances->size(), 2u);
    // While the node was erased the test left its pointer alone. Here the undo has put it back
    // with one entry.
    EXPECT_EQ(recordsOf(addedInstance), 1u);

    // One behaviour per instance: a graph output added afterwards gives each
    // node exactly one new output.
    ASSERT_TRUE(modify([this](ModificationContext& context) {
        // Index 5 lies past the shape's two outputs, and the new output is still expected once on
        // each instance node.
        Tev::VGRDataControl::createGraphOutput(context, *shape, QStringLiteral("rough"), 0, 5);
        return true;
    }));
    EXPECT_EQ(bridgings().size(), 3u);
    // Outputs and bridgings have to stay equal in number on the second node too, as their entries
    // belong together by index.
    EXPECT_EQ(added->compOutputs.count(), addedInstance->outputBridgings.count());
    std::size_t rough = 0;
    for (std::size_t at = 0; at < addedInstance->outputBridgings.count(); ++at)
        rough += addedInstance->outputBridgings.elementAt(at)->identifier.value() == "rough" ? 1 : 0;
    EXPECT_EQ(rough, 1u);
}

// One edit of the shape's outputs through its graph controller, and what
// the instance node must hold once that one modification is done.
struct ControllerEdit {
    // It becomes part of the gtest name, so it has to be unique within the table and made of
    // letters and digits.
    const char* name; // the test name
    // Done first, as a step of its own, before the saved state is taken.
    std::function<bool(Tev::VGRDataControl::CompGraphController&)> prepare;
    // Must make exactly one undo step, which the test counts. It returns false when a controller
    // it needs is not found.
    std::function<bool(Tev::VGRDataControl::CompGraphController&)> edit;
    // {uid, identifier} in list order; uid 0 stands for a newly drawn one.
    std::vector<Pair> bridgings;
    // Runs parallel to the bridgings and must be of the same length. The values are checked
    // against both the node's comptypes and the channels of the shape's outputs.
    std::vector<unsigned int> comptypes;
    // What connectionsOf(830) must give, in list order: {source output uid, input of the blend}.
    std::vector<Pair> blendConnections;
};

// gtest finds this overload through the namespace of the type, so it has to stay beside
// ControllerEdit. Without it a failure would print the raw bytes of the struct.
void PrintTo(const ControllerEdit& edit, std::ostream* out)
{
    *out << edit.name;
}

using Tev::VGRDataControl::CompGraphController;

// Gives the controller of the node that stands for an output inside the shape, not that of the
// output entry itself. Callers check the result for null.
Tev::VGRDataControl::NodeController* outputNodeOf(CompGraphController& graph, const char* identifier)
{
    return graph.outputNodeControllerByIdentifier(std::string(identifier));
}

// Serves as the edit in one case and as the preparation in another. The 2 is expected again as the
// comptype of the new output.
bool addRough(CompGraphController& graph)
{
    return graph.addOutputNode(QStringLiteral("rough"), 2) != nullptr;
}

const std::vector<ControllerEdit>& controllerEdits()
{
    // Built on the first call, so the table does not depend on the order in which globals are
    // initialised. A row reads: name, preparation, edit, bridgings, comptypes, blend connections.
    // An empty {} in second place means that there is no preparation.
    static const std::vector<ControllerEdit> edits{
        {"AddAppendedAsTheControllerDoes", {}, addRough,
         {{811, "color"}, {812, "height"}, {0, "rough"}}, {1, 2, 2},
         {{812, "source"}, {811, "destination"}}},
        {"AddOntoATakenName", {},
         [](CompGraphController& graph) { return graph.addOutputNode(QStringLiteral("height"), 1) != nullptr; },
         {{811, "color"}, {812, "height"}, {0, "height_1"}}, {1, 2, 1},
         {{812, "source"}, {811, "destination"}}},
        // The controller appends new outputs: one reaches position 1 by a move.
        {"AddedOutputMovedToOne", addRough,
         [](CompGraphController& graph) {
             // The preparation appended "rough" at index 2, behind "color" and "height". As that
             // was a step of its own, the step under test is the move alone, and it gives color,
             // rough, height.
             graph.moveGraphOutput(2, 1);
             return true;
         },
         {{811, "color"}, {0, "rough"}, {812, "height"}}, {1, 2, 2},
         {{812, "source"}, {811, "destination"}}},
        {"RenameOntoATakenName", {},
         [](CompGraphController& graph) {
             Tev::VGRDataControl::OutputController* color =
                 graph.graphOutputControllerByIdentifier(std::string("color"));
             // The taken name does not make the call fail: the output becomes "height_1". It keeps
             // uid 811, so "destination" still reads it.
             return color && color->setIdentifier(QStringLiteral("height"));
         },
         {{811, "height_1"}, {812, "height"}}, {1, 2},
         {{812, "source"}, {811, "destination"}}},
        {"ChannelsFromAColourConnectedToTheHeight", {},
         [](CompGraphController& graph) {
             Tev::VGRDataControl::NodeController* uniform = graph.getNodeController(950);
             Tev::VGRDataControl::NodeController* height = outputNodeOf(graph, "height");
             // first() must not be called on an empty list, so both connector lists are checked
             // before the connection is made. Feeding "height" from the colour uniform changes its
             // channels from 2 to 1, hence the comptypes {1, 1}.
             return uniform && height && !uniform->outputConnectors().isEmpty() &&
                    !height->inputConnectors().isEmpty() &&
                    Tev::VGRDataControl::GraphController::connect(uniform->outputConnectors().first(),
                                                                 height->inputConnectors().first());
         },
         {{811, "color"}, {812, "height"}}, {1, 1},
         {{812, "source"}, {811, "destination"}}},
        {"MoveFirstToSecond", {},
         [](CompGraphController& graph) {
             // The blend's connections are expected unchanged, because they name uids and not
             // positions.
             graph.moveGraphOutput(0, 1);
             return true;
         },
         {{812, "height"}, {811, "color"}}, {2, 1},
         {{812, "source"}, {811, "destination"}}},
        {"RemoveTheUnfedOutputNode", {},
         [](CompGraphController& graph) {
             Tev::VGRDataControl::NodeController* height = outputNodeOf(graph, "height");
             if (!height)
                 return false;
             // Removing the output node also removes the graph output it stands for, so the
             // instance loses 812 and the blend its "source".
             graph.removeNode(height, false);
             return true;
         },
         {{811, "color"}}, {1},
         {{811, "destination"}}},
        {"RemoveTheFedOutputNode", {},
         [](CompGraphController& graph) {
             Tev::VGRDataControl::NodeController* color = outputNodeOf(graph, "color");
             if (!color)
                 return false;
             // This node has a connection from uniform 950. The undo must bring that back along
             // with the output and the blend's "destination", which the comparison of both texts
             // covers.
             graph.removeNode(color, false);
             return true;
         },
         {{812, "height"}}, {2},
         {{812, "source"}}},
    };
    return edits;
}

// Adds the table's parameter to the fixture in a class of its own, so the plain tests of
// InstancedShape still run once each.
class InstancedShapeEdited : public InstancedShape, public ::testing::WithParamInterface<ControllerEdit> {
protected:
    // Called after the edit and again after the redo, so it compares with the expected row only
    // and relies on nothing remembered between the calls.
    void expectInStep(const ControllerEdit& edit) const
    {
        const std::vector<Pair> pairs = bridgings();
        // The sizes are asserted first because the loop uses one index for all the lists. A
        // mismatch ends only this helper.
        ASSERT_EQ(pairs.size(), edit.bridgings.size());
        ASSERT_EQ(node->compOutputs.count(), pairs.size());
        ASSERT_EQ(shape->graphOutputs.count(), pairs.size());
        for (std::size_t index = 0; index < pairs.size(); ++index) {
            SCOPED_TRACE(index);
            if (edit.bridgings[index].first != 0) {
                EXPECT_EQ(pairs[index].first, edit.bridgings[index].first);
            } else {
                // A 0 in the row stands for a uid that cannot be known beforehand. It must be set
                // and must differ from the two already taken, 811 and 812.
                EXPECT_NE(pairs[index].first, 0u);
                EXPECT_NE(pairs[index].first, 811u);
                EXPECT_NE(pairs[index].first, 812u);
            }
            EXPECT_EQ(pairs[index].second, edit.bridgings[index].second);
            // At each index the shape's output and the bridging share the name, and the bridging
            // and the node's output share the uid.
            EXPECT_EQ(shape->graphOutputs.elementAt(index)->identifier.value(), pairs[index].second);
            EXPECT_EQ(node->compOutputs.elementAt(index)->uid.value(), pairs[index].first);
            EXPECT_EQ(node->compOutputs.elementAt(index)->comptype.value(), edit.comptypes[index]);
            EXPECT_EQ(shape->graphOutputs.elementAt(index)->channels.value(), edit.comptypes[index]);
        }
        EXPECT_EQ(connectionsOf(830), edit.blendConnections);
        // The instance's own input stays fed.
        EXPECT_EQ(connectionsOf(810), (std::vector<Pair>{{0, "source"}}));
    }
};

TEST_P(InstancedShapeEdited, InstanceFollowsInTheSameStepAndUndoRestoresBothFiles)
{
    const ControllerEdit& edit = GetParam();
    // Both graphs open in the editor, as when the shape is edited beside
    // the scene that instances it.
    CompGraphController* graph = CompGraphController::fromGraph(*shape);
    ASSERT_TRUE(graph);
    ASSERT_TRUE(CompGraphController::fromGraph(*scene));
    Tev::Data::ModificationHistory& history = packages.modifier->history();
    // Remembers the depth of the history before any preparation, as the mark down to which the end
    // of the test unwinds.
    const int saved = history.undoCount();
    if (edit.prepare) {
        ASSERT_TRUE(edit.prepare(*graph));
    }
    // Taken after the preparation, so the first undo is measured against the state just before the
    // edit and not against the files as loaded.
    const QByteArray beforeScene = Content::writePackageDocument(*scenePackage);
    const QByteArray beforeShape = Content::writePackageDocument(*shapePackage);
    const int steps = history.undoCount();

    ASSERT_TRUE(edit.edit(*graph));
    // The edit and the changes it causes in the scene must make one step. A synchronisation
    // recorded on its own would give two.
    EXPECT_EQ(history.undoCount(), steps + 1);
    expectInStep(edit);
    const QByteArray editedScene = Content::writePackageDocument(*scenePackage);
    const QByteArray editedShape = Content::writePackageDocument(*shapePackage);

    ASSERT_TRUE(history.undo());
    EXPECT_EQ(Content::writePackageDocument(*scenePackage).toStdString(), beforeScene.toStdString());
    EXPECT_EQ(Content::writePackageDocument(*shapePackage).toStdString(), beforeShape.toStdString());
    ASSERT_TRUE(history.redo());
    // The redo has to repeat the result exactly, including a uid drawn during the edit. A newly
    // drawn one would make the texts differ.
    EXPECT_EQ(Content::writePackageDocument(*scenePackage).toStdString(), editedScene.toStdString());
    EXPECT_EQ(Content::writePackageDocument(*shapePackage).toStdString(), editedShape.toStdString());
    expectInStep(edit);

    // Takes back the redone edit and any preparation, so a row whose preparation made one step
    // needs two undos here. A failing undo ends the test rather than looping on.
    while (history.undoCount() > saved)
        ASSERT_TRUE(history.undo());
    EXPECT_EQ(Content::writePackageDocument(*scenePackage).toStdString(), savedScene.toStdString());
    EXPECT_EQ(Content::writePackageDocument(*shapePackage).toStdString(), savedShape.toStdString());
}

INSTANTIATE_TEST_SUITE_P(ThroughControllers, InstancedShapeEdited, ::testing::ValuesIn(controllerEdits()),
                         [](const ::testing::TestParamInfo<ControllerEdit>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(InstancedShape, OnlyInstancesInsideANodeAreAccepted)
{
    EXPECT_TRUE(SyncCompInstance::accepts(instance));
    // An instance created on its own has no node around it, and so no outputs that could be kept
    // in step.
    auto loose = Content::CompInstance::create("pkg:///shape?dependency=7100");
    EXPECT_FALSE(SyncCompInstance::accepts(loose.get()));
    // The node that holds an accepted instance is refused itself, since the behaviour belongs to
    // the instance object.
    EXPECT_FALSE(SyncCompInstance::accepts(node));
}

} // namespace
