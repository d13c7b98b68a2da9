// Editing a compositing graph through its controller, from a new empty
// package or over a package read from disk: adding and removing nodes,
// presets and outputs, bridging removed nodes, renaming and the graph
// settings; every state saved reads back identical, and undo and redo walk
// the states byte for byte.
#include "EditPackage.h"

#include "core/values/UVTile.h"
#include "vgrdatacontrol/controllers/node/CompFilterNodeController.h"
#include "vgrdatacontrol/controllers/graph/CompGraphController.h"
#include "vgrdatacontrol/controllers/node/CompInputNodeController.h"
#include "vgrdatacontrol/controllers/node/CompOutputNodeController.h"
#include "vgrdatacontrol/reading/CompiledGraphListener.h"
#include "vgrdatacontrol/controllers/node/ConnectorController.h"
#include "vgrdatacontrol/controllers/interface/EntryInputController.h"
#include "vgrdatacontrol/controllers/interface/InputsController.h"
#include "vgrdatacontrol/controllers/interface/OptionsController.h"
#include "vgrdatacontrol/controllers/interface/OutputController.h"
#include "vgrdatacontrol/packages/PackageContentUtils.h"
#include "vgrdatacontrol/controllers/parameter/ParameterController.h"
#include "vgrdatacontrol/controllers/parameter/ParameterControllerList.h"
#include "vgrdatacontrol/packages/PackageController.h"
#include "vgrdatacontrol/packages/PackagesListManager.h"
#include "vgrdatacontrol/packages/PkgUrl.h"
#include "vgrdatacontrol/controllers/interface/PresetController.h"
#include "vgrdatacontrol/controllers/interface/RootOutputController.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace Tev::Test;

// Filter type numbers for addAtomicNode. The tests need each of them to have a description,
// because a type without one yields a null controller and every later check on the node would
// fail.
constexpr int kBlend = 1;
constexpr int kFxMaps = 5;
constexpr int kUniform = 7;

// Keeps the saved text of each state next to the history, so a test can replay undo and redo
// against it. Both `package` and `material` can be pointed at other content, and the helpers
// follow those pointers rather than the fixture's own package.
class CompGraphEditingTest : public ::testing::Test {
protected:
    // Looks the controller up on each call instead of caching it, so a test can ask again after
    // undo and redo. Returns null while `material` is null, as it is between useEmptyPackage() and
    // the first new graph.
    CompGraphController* controller() const
    {
        return material ? CompGraphController::fromGraph(*material) : nullptr;
    }

    // Edits go to a new package without content, listed beside the fixture's.
    void useEmptyPackage()
    {
        // The package goes through the manager's list like a loaded one; the later edits work on
        // the listed object, not on the local item.
        PackageLoadItem item;
        item.filePath = QDir(edits.packages.dir.path()).filePath(QStringLiteral("empty.vgr"));
        item.package = PackagesListManager::createPackage(QStringLiteral("empty"));
        const auto listed = edits.packages.manager->addPackages({item});
        ASSERT_EQ(listed.size(), 1);
        package = listed.first().get();
        ASSERT_TRUE(package);
        ASSERT_EQ(package->content.count(), 0u);
        // The fixture's graph belongs to the other package. Clearing the pointer keeps
        // controller() and nodeOf() from working on it by mistake; the test must set `material`
        // before it calls nodeOf(), which does not check for null.
        material = nullptr;
        // Listing is not an edit: the states count from here.
        m_listingSteps = edits.history->steps.size();
    }

    // Saves whatever `package` points to at the time of the call. Whitespace at both ends is
    // dropped, so states compare by their content.
    std::string written() const
    {
        return Tev::VGRData::Content::writePackageDocument(*package).trimmed().toStdString();
    }

    // The document saved, read back through the package reader and saved
    // again is the same text.
    void expectRereadIdentical()
    {
        // This local hides the method of the same name and is not trimmed, so the comparison at
        // the end covers the whole text, including its last line break.
        const QByteArray written = Tev::VGRData::Content::writePackageDocument(*package);
        // The counter gives each read a file name of its own, reread_1.vgr, then reread_2.vgr, so
        // no read meets a file left by an earlier one.
        const QString path = QDir(edits.packages.dir.path()).filePath(QStringLiteral("reread_%1.vgr").arg(++m_reads));
        {
            // The inner scope closes the file before the load. Without it, bytes still held in the
            // buffer could be missing when the reader opens the path.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(written), written.size());
        }
        // Starts at 1 so that a load which never sets the count fails the check below instead of
        // passing with a leftover zero.
        int failed = 1;
        int flags = PackageReader::NoBackup;
        auto report = QSharedPointer<Tev::Core::Report>::create();
        auto reread = PackagesListManager::load(path, &failed, nullptr, {}, nullptr, &report, nullptr, flags);
        ASSERT_EQ(failed, 0) << report->toText(2).toStdString();
        ASSERT_TRUE(reread);
        EXPECT_EQ(Tev::VGRData::Content::writePackageDocument(*reread).toStdString(), written.toStdString());
        // The package read back is only needed for the comparison and is not handed to anything
        // else here, so it is deleted by hand.
        delete reread.get();
    }

    // One more state: one more step, and the saved document reads back.
    void state(const char* what)
    {
        SCOPED_TRACE(what);
        // Compared before the new state is stored, which makes the two counts equal. After "new
        // graph", for example, one step has been made and `states` holds one entry, the empty
        // package. An edit that makes two steps, or none, fails here.
        EXPECT_EQ(edits.history->steps.size() - m_listingSteps, states.size()) << what;
        // A fatal failure inside this call leaves only that helper, so the state is still recorded
        // and the indexes keep matching the steps.
        expectRereadIdentical();
        states.push_back(written());
    }

    // Finds an input by its identifier, since the order of a node's inputs is not something the
    // tests want to rely on. The node must not be null; an identifier that is not found gives
    // null.
    static InputConnectorController* input(NodeController* node, const std::string& identifier)
    {
        for (InputConnectorController* connector : node->inputConnectors()) {
            if (connector->identifier() == identifier)
                return connector;
        }
        return nullptr;
    }

    // Takes the first output, which is enough for the single-output nodes used here. A null node
    // or one without outputs gives null, so callers can pass a lookup result straight in.
    static OutputConnectorController* output(NodeController* node)
    {
        return node && !node->outputConnectors().isEmpty() ? node->outputConnectors().first() : nullptr;
    }

    // Searches the graph's content rather than its controllers, so a test can check the stored
    // data independently of what the controllers report. Null means that no node with this uid is
    // in the graph.
    Content::CompNode* nodeOf(std::uint32_t uid) const
    {
        for (std::size_t index = 0; index < material->compNodes.count(); ++index) {
            if (material->compNodes.elementAt(index)->uid.value() == uid)
                return material->compNodes.elementAt(index);
        }
        return nullptr;
    }

    // Must stay declared before `package` and `material`: members are initialised in order of
    // declaration, and both of those read from it.
    EditPackage edits;
    // What the edits work on: by default the fixture's package and its
    // empty graph "material".
    Content::Package* package = edits.package;
    Content::Graph* material = edits.material;
    // Entry 0 is the document before the first edit and entry n the document after step n. The
    // undo and redo loops index by this rule, so a test has to push the starting state itself.
    std::vector<std::string> states;

private:
    int m_reads = 0;
    // Number of steps already in the history when counting starts. It stays 0 for tests that never
    // call useEmptyPackage().
    std::size_t m_listingSteps = 0;
};

TEST_F(CompGraphEditingTest, AnEmptyPackageEditedStepByStepRereadsUndoesAndRedoes)
{
    useEmptyPackage();
    // Pushed directly, not through state(), because no step leads to the starting document. The
    // last undo is compared with this entry.
    states.push_back(written());

    CompGraphController* graph = PackageController::newGraph(PackageController::ParentBox(package), "material", 0);
    ASSERT_TRUE(graph);
    ASSERT_EQ(package->content.count(), 1u);
    // The package content is a list of a more general type, so the cast also confirms that the new
    // item is a graph.
    material = dynamic_cast<Content::Graph*>(package->content.at(0));
    ASSERT_TRUE(material);
    EXPECT_EQ(material->identifier().value(), "material");
    // The lookup from the content object and the creating call must agree on one controller; two
    // controllers for the same graph would drift apart as edits go on.
    EXPECT_EQ(controller(), graph);
    state("new graph");
    // A second graph, whose name the first one asks for later.
    ASSERT_TRUE(PackageController::newGraph(PackageController::ParentBox(package), "taken", 1));
    state("second graph");
    Content::Graph& content = *material;

    CompInputNodeController* basecolor = graph->addInputNode(QStringLiteral("basecolor"), 1);
    ASSERT_TRUE(basecolor);
    EXPECT_EQ(edits.lastStepName(), QLatin1String("Add Input Node"));
    // The interface entry is made by the same call as the node. The state() check below counts one
    // step for both, so one undo takes them back together.
    ASSERT_EQ(content.paraminputs.count(), 1u);
    EXPECT_EQ(content.paraminputs.elementAt(0)->identifier.value(), "basecolor");
    state("input node");

    CompFilterNodeController* blend = graph->addAtomicNode(kBlend);
    ASSERT_TRUE(blend);
    EXPECT_EQ(edits.lastStepName(), QLatin1String("Add Atomic Node"));
    state("blend");

    // With an empty name the controller picks one itself, "output" for the first. The graph output
    // and the root output come with the node in the same step.
    CompOutputNodeController* out = graph->addOutputNode(QString(), 1);
    ASSERT_TRUE(out);
    EXPECT_EQ(edits.lastStepName(), QLatin1String("Add Output Node"));
    ASSERT_EQ(content.graphOutputs.count(), 1u);
    EXPECT_EQ(content.graphOutputs.elementAt(0)->identifier.value(), "output");
    ASSERT_EQ(content.root.rootOutputs.count(), 1u);
    state("output node");

    // The source output is the first argument and the receiving input the second. Each connection
    // is a step of its own, as the state after each call shows.
    ASSERT_TRUE(GraphController::connect(output(basecolor), input(blend, "destination")));
    state("input to blend");
    ASSERT_TRUE(GraphController::connect(output(blend), input(out, "inputNodeOutput")));
    state("blend to output");

    CompFilterNodeController* fxMap = graph->addAtomicNode(kFxMaps);
    ASSERT_TRUE(fxMap);
    {
        // The new filter comes with a nested graph that already holds one node and one data entry.
        // They are tied by uid, not by pointer: the node's `data` names the entry, and the map's
        // `rootnode` names the node. A removal therefore has to clear these numbers itself.
        auto* filter = dynamic_cast<Content::CompFilter*>(fxMap->node()->compImplementation.held());
        ASSERT_TRUE(filter);
        ASSERT_EQ(filter->paramsGraphs.count(), 1u);
        const Content::FxMapGraph* map = filter->paramsGraphs.elementAt(0);
        EXPECT_EQ(map->name.value(), "");
        ASSERT_EQ(map->paramsGraphNodes.count(), 1u);
        ASSERT_EQ(map->paramsGraphDatas.count(), 1u);
        EXPECT_EQ(map->paramsGraphNodes.elementAt(0)->type.value(), "paramset");
        EXPECT_EQ(map->paramsGraphNodes.elementAt(0)->data.value(), map->paramsGraphDatas.elementAt(0)->uid.value());
        EXPECT_EQ(map->rootnode.value(), map->paramsGraphNodes.elementAt(0)->uid.value());
    }
    state("fx-map");

    ASSERT_TRUE(graph->addPreset("Soft"));
    state("preset soft");
    ASSERT_TRUE(graph->addPreset("Hard"));
    state("preset hard");
    ASSERT_TRUE(graph->addPreset("Worn"));
    EXPECT_EQ(edits.lastStepName(), QLatin1String("Add Preset"));
    state("preset worn");
    // Soft, Hard, Worn becomes Worn, Soft, Hard. The step has an empty name but is still a step,
    // so state() counts it.
    graph->movePreset(2, 0);
    EXPECT_EQ(edits.lastStepName(), QLatin1String(""));
    EXPECT_EQ(graph->presetControllerAt(0)->label(), "Worn");
    state("preset moved");
    // Position 1 refers to the order after the move, so Soft goes and Worn, Hard remain. This is
    // why entry 1 is then expected to be Hard.
    graph->removePreset(1);
    EXPECT_EQ(edits.lastStepName(), QLatin1String("Remove Preset"));
    ASSERT_EQ(content.vgrpresets.count(), 2u);
    EXPECT_EQ(content.vgrpresets.elementAt(1)->label.value(), "Hard");
    state("preset removed");

    CompOutputNodeController* roughness = graph->addOutputNode(QStringLiteral("roughness"), 2);
    ASSERT_TRUE(roughness);
    state("second output");
    // The order turns from output, roughness into roughness, output. The removal of the first
    // output node further down relies on this when it reads its graph output at position 1.
    graph->moveGraphOutput(1, 0);
    EXPECT_EQ(content.graphOutputs.elementAt(0)->identifier.value(), "roughness");
    EXPECT_EQ(graph->graphOutputControllerAt(0)->identifier(), QLatin1String("roughness"));
    state("outputs moved");

    // The second graph of the package already holds this name. The controller does not refuse the
    // request: it derives a free name that still starts with the wanted one, and the checks leave
    // its exact ending open.
    graph->setIdentifier(QStringLiteral("taken"));
    EXPECT_EQ(edits.lastStepName(), QLatin1String("Set Graph Identifier"));
    EXPECT_NE(graph->identifier(), QLatin1String("taken"));
    EXPECT_TRUE(graph->identifier().startsWith(QLatin1String("taken")));
    state("renamed");

    graph->setDefaultParentSize(QSize(512, 256));
    EXPECT_EQ(graph->defaultParentSize(), QSize(512, 256));
    state("parent size");
    graph->setUvTile(Tev::Core::UVTileCoordinate{1, 2});
    // The extra parentheses are needed because the preprocessor would take the comma inside the
    // braces as the start of another macro argument.
    EXPECT_EQ(graph->uvTile(), (Tev::Core::UVTileCoordinate{1, 2}));
    EXPECT_EQ(graph->currentUVTile(), (Tev::Core::UVTileCoordinate{1, 2}));
    state("uv tile");

    // The blend goes; its source now feeds the output on the same input.
    const std::uint32_t outUid = out->uid();
    // Read before the removal, so that the new connection is compared with a value that does not
    // come from the reconnected data.
    const std::uint32_t inputOutputUid = output(basecolor)->outputUid();
    // The chain was basecolor to blend to output. With `true`, the output node's connection is
    // joined to what fed the blend's "destination" input, which leaves basecolor to output in the
    // same step.
    graph->removeNode(blend, true);
    EXPECT_EQ(edits.lastStepName(), QLatin1String("Remove Node"));
    EXPECT_EQ(graph->getNodeController(outUid), out) << "the output node keeps its controller";
    Content::CompNode* outNode = nodeOf(outUid);
    ASSERT_TRUE(outNode);
    ASSERT_EQ(outNode->connections.count(), 1u);
    EXPECT_EQ(outNode->connections.elementAt(0)->identifier.value(), "inputNodeOutput");
    // A connection is stored on the receiving node and names its source by two numbers, the uid of
    // the node and the uid of its output. Both have to change when the source does.
    EXPECT_EQ(outNode->connections.elementAt(0)->connRef.value(), basecolor->uid());
    EXPECT_EQ(outNode->connections.elementAt(0)->connRefOutput.value(), inputOutputUid);
    // The stored data was checked above; this makes sure that the connector controllers were
    // updated with it.
    EXPECT_EQ(input(out, "inputNodeOutput")->source(), output(basecolor));
    state("blend removed");

    // The output node goes with its graph output and root output.
    const unsigned int outputUid = content.graphOutputs.elementAt(1)->uid.value();
    graph->removeNode(out, false);
    ASSERT_EQ(content.graphOutputs.count(), 1u);
    EXPECT_EQ(content.graphOutputs.elementAt(0)->identifier.value(), "roughness");
    // The count alone would not tell which root output went, so each remaining one is checked not
    // to name the removed graph output.
    for (std::size_t index = 0; index < content.root.rootOutputs.count(); ++index)
        EXPECT_NE(content.root.rootOutputs.elementAt(index)->output.value(), outputUid);
    EXPECT_EQ(content.root.rootOutputs.count(), 1u);
    EXPECT_EQ(graph->graphOutputControllers().size(), 1);
    // The connection lived on the removed node, but the source's connector also knows its targets
    // and has to forget this one.
    EXPECT_TRUE(output(basecolor)->targets().isEmpty());
    state("output removed");

    // One less than the number of states, because entry 0 is the starting point and not the result
    // of a step.
    const std::size_t steps = states.size() - 1;
    // Undoing step n must give entry n - 1, so the loop stops at 1 and its last comparison is with
    // the empty package. The check is fatal, since after one mismatch all later ones would fail
    // too.
    for (std::size_t step = steps; step > 0; --step) {
        ASSERT_TRUE(edits.history->undo());
        ASSERT_EQ(written(), states[step - 1]) << "undo to state " << step - 1;
    }
    EXPECT_EQ(package->content.count(), 0u);
    for (std::size_t step = 1; step <= steps; ++step) {
        ASSERT_TRUE(edits.history->redo());
        ASSERT_EQ(written(), states[step]) << "redo to state " << step;
    }
    // A pointer comparison: the history brings back the same object, not an equal copy. That is
    // what allows `material` to be used again below.
    ASSERT_EQ(package->content.at(0), material) << "redo brings the same graph back";
    // Asked for again because the graph left the package during the undo loop; the pointer from
    // before is not relied on.
    graph = controller();
    ASSERT_TRUE(graph);
    EXPECT_EQ(graph->nodeControllers().size(), 3) << "input node, fx-map and roughness output";
}

TEST_F(CompGraphEditingTest, AddedInterfaceEntriesAndNodesFollowTheirRules)
{
    CompGraphController* graph = controller();
    ASSERT_TRUE(graph);
    Content::Graph& content = *edits.material;

    // Two inputs without a name are added in a row. The first gets "input", and the second must
    // get something else because identifiers have to differ within the graph.
    CompInputNodeController* first = graph->addInputNode(QString(), 2);
    CompInputNodeController* second = graph->addInputNode(QString(), 256, {{"roughness", "R", "linear"}});
    ASSERT_TRUE(first && second);
    ASSERT_EQ(content.paraminputs.count(), 2u);
    EXPECT_EQ(content.paraminputs.elementAt(0)->identifier.value(), "input");
    EXPECT_NE(content.paraminputs.elementAt(1)->identifier.value(), "input");
    // The number given as type ends up on the node's output. It also decides the default: here 2
    // makes an image input without one, and 256 a value input that has one.
    EXPECT_EQ(first->node()->compOutputs.elementAt(0)->comptype.value(), 2u);
    EXPECT_EQ(second->node()->compOutputs.elementAt(0)->comptype.value(), 256u);
    EXPECT_FALSE(content.paraminputs.elementAt(0)->defaultValue.held()) << "an image input has no default";
    EXPECT_TRUE(content.paraminputs.elementAt(1)->defaultValue.held()) << "a value input gets its default";
    ASSERT_EQ(content.paraminputs.elementAt(1)->usages.count(), 1u);
    const Content::Usage* usage = content.paraminputs.elementAt(1)->usages.elementAt(0);
    EXPECT_EQ(usage->name.value(), "roughness");
    EXPECT_EQ(usage->components.value(), "R");
    EXPECT_EQ(usage->colorspace.value(), "linear");

    CompOutputNodeController* out = graph->addOutputNode(QString(), 2);
    ASSERT_TRUE(out);
    // An output node passes nothing on inside the graph, so it has no outputs of its own. Its type
    // is kept in the `channels` of the graph output instead.
    EXPECT_EQ(out->node()->compOutputs.count(), 0u);
    EXPECT_EQ(content.graphOutputs.elementAt(0)->channels.value(), 2u);
    EXPECT_EQ(content.root.rootOutputs.count(), 1u);

    // A disabled root takes no root output.
    graph->setOutputComputationDisabled(true);
    ASSERT_TRUE(graph->addOutputNode(QString(), 1));
    EXPECT_EQ(content.graphOutputs.count(), 2u);
    EXPECT_NE(content.graphOutputs.elementAt(1)->identifier.value(), "output");
    // Two graph outputs now face one root output: only the root entry is skipped, the node and its
    // graph output are made as usual.
    EXPECT_EQ(content.root.rootOutputs.count(), 1u);

    // A filter type without a description changes nothing.
    const std::size_t steps = edits.history->steps.size();
    const std::string before = edits.written();
    // Checks the step count and the saved text together. An empty step would leave the text as it
    // was, and a change made outside the history would leave the count.
    EXPECT_EQ(graph->addAtomicNode(-42), nullptr);
    EXPECT_EQ(edits.history->steps.size(), steps);
    EXPECT_EQ(edits.written(), before);

    CompFilterNodeController* uniform = graph->addAtomicNode(kUniform);
    ASSERT_TRUE(uniform);
    EXPECT_EQ(uniform->node()->compOutputs.count(), 1u);

    // Labels need not be unique: the later preset's controller comes back.
    PresetController* a = graph->addPreset("Same");
    PresetController* b = graph->addPreset("Same");
    ASSERT_TRUE(a && b);
    // Because both presets carry the same label, a controller that looked up its new preset by
    // label would return the first one twice.
    EXPECT_NE(a, b);
    EXPECT_EQ(graph->presetControllerAt(1), b);
}

TEST_F(CompGraphEditingTest, InstancesAndWhatMayBeInstanced)
{
    // This local is the controller and hides the fixture's `material`; the content object is
    // reached through `edits.material` in this test.
    CompGraphController* material = controller();
    CompGraphController* taken = CompGraphController::fromGraph(*edits.taken);
    Content::Graph* innerGraph = dynamic_cast<Content::Graph*>(edits.folder->content.at(0));
    ASSERT_TRUE(material && taken && innerGraph);
    CompGraphController* inner = CompGraphController::fromGraph(*innerGraph);

    // Give "taken" two outputs, then instance it from "material".
    ASSERT_TRUE(taken->addOutputNode(QStringLiteral("albedo"), 1));
    ASSERT_TRUE(taken->addOutputNode(QStringLiteral("height"), 2));
    // Kept so that the new node can be found by position: it is appended, so it sits at the old
    // count.
    const std::size_t before = edits.material->compNodes.count();
    material->addInstanceNode(CompGraphController::GraphBox(edits.taken));
    ASSERT_EQ(edits.material->compNodes.count(), before + 1);
    EXPECT_EQ(edits.lastStepName(), QLatin1String("Add Instance Node"));
    Content::CompNode* node = edits.material->compNodes.elementAt(before);
    auto* instance = dynamic_cast<Content::CompInstance*>(node->compImplementation.held());
    ASSERT_TRUE(instance);
    // The instance stores the URL of the graph it shows, not a pointer to it. Finding instances of
    // a graph therefore means resolving this path.
    EXPECT_EQ(QString::fromStdString(instance->path.value()), PkgUrl::fromObject(edits.taken));
    ASSERT_EQ(node->compOutputs.count(), 2u);
    // Each output of the instanced graph gets one bridging, in the same order. The bridging and
    // the node output it belongs to share a uid, which is the only link between an output here and
    // its name in the other graph.
    ASSERT_EQ(instance->outputBridgings.count(), 2u);
    EXPECT_EQ(instance->outputBridgings.elementAt(0)->identifier.value(), "albedo");
    EXPECT_EQ(instance->outputBridgings.elementAt(1)->identifier.value(), "height");
    for (std::size_t index = 0; index < 2; ++index)
        EXPECT_EQ(node->compOutputs.elementAt(index)->uid.value(), instance->outputBridgings.elementAt(index)->uid.value());
    EXPECT_EQ(node->compOutputs.elementAt(1)->comptype.value(), 2u);

    // The argument is the graph to be placed and the receiver is where it would go. A graph may
    // not hold itself, nor one whose instances lead back to it. Now that material holds taken,
    // taken must refuse material, while material may take a second instance of taken.
    EXPECT_FALSE(material->canInstantiate(CompGraphController::GraphBox(edits.material)));
    EXPECT_TRUE(material->canInstantiate(CompGraphController::GraphBox(edits.taken)));
    EXPECT_FALSE(taken->canInstantiate(CompGraphController::GraphBox(edits.material))) << "material instances taken";
    EXPECT_TRUE(taken->canInstantiate(CompGraphController::GraphBox(innerGraph)));

    // Through another graph: inner instances material, which instances taken.
    const QString url = PkgUrl::fromObject(edits.material);
    inner->addInstanceNodeFromUrl(url);
    ASSERT_EQ(innerGraph->compNodes.count(), 1u);
    // The answer needs a walk of more than one level: inner leads to material, and material leads
    // to taken, the asking graph.
    EXPECT_FALSE(taken->canInstantiate(CompGraphController::GraphBox(innerGraph)));

    // A URL that names nothing adds nothing.
    const std::size_t steps = edits.history->steps.size();
    EXPECT_EQ(inner->addInstanceNodeFromUrl(QStringLiteral("pkg:///nothing_here")), nullptr);
    EXPECT_EQ(edits.history->steps.size(), steps);

    Content::Graph* fourth = nullptr;
    // The graph is added straight through a modification. Nothing instances it and it instances
    // nothing, so it can ask about the others from outside their chain.
    ASSERT_TRUE(commandSucceeded(edits.packages.modifier->executeDataModification(
        [&](Tev::Data::ModificationContext& context) {
            fourth = addContentItem(context, *edits.package, Content::Graph::create(QStringLiteral("outsider"), QString()), -1);
            return true;
        },
        QStringLiteral("Add"), QString())));
    ASSERT_TRUE(fourth);
    CompGraphController* fourthController = CompGraphController::fromGraph(*fourth);

    // Reaching "taken" twice (directly and through "material") is no cycle.
    inner->addInstanceNode(CompGraphController::GraphBox(edits.taken));
    // Inner now reaches taken by two ways. A walk that took each graph met a second time for a
    // cycle would wrongly refuse here; only a graph met again on the path that leads to it counts.
    EXPECT_TRUE(fourthController->canInstantiate(CompGraphController::GraphBox(innerGraph)));

    // A cycle that does not pass through the asking graph ends the walk.
    taken->addInstanceNode(CompGraphController::GraphBox(innerGraph));
    EXPECT_FALSE(fourthController->canInstantiate(CompGraphController::GraphBox(innerGraph)))
        << "inner, material and taken instance each other in a ring";
    Content::Graph loose;
    // A graph that is in no package and holds no instances cannot lead back to anything, so it is
    // accepted.
    EXPECT_TRUE(material->canInstantiate(CompGraphController::GraphBox(&loose)));
    // An empty box names no graph and gets a plain refusal.
    EXPECT_FALSE(material->canInstantiate({}));
}

TEST_F(CompGraphEditingTest, AGeneratedBitmapNodeTakesItsPathInOneStep)
{
    CompGraphController* graph = controller();
    ASSERT_TRUE(graph);
    const std::string before = edits.written();
    // Creating the node and setting its path are two edits, grouped under one outer step. The user
    // sees one entry in the history and one undo takes both back.
    CompFilterNodeController* bitmap = graph->addGeneratedNode(17, QStringLiteral("textures/rock.png"));
    ASSERT_TRUE(bitmap);
    ASSERT_EQ(edits.history->steps.size(), 1u);
    EXPECT_EQ(edits.lastStepName(), QLatin1String("Create Node"));
    // The outer step keeps its parts as children. Their number shows that the path was set by a
    // separate edit after the node was added.
    const QStringList inner = GroupedHistory::namesOf(edits.history->steps.back().children);
    ASSERT_EQ(inner.size(), 2) << inner.join(QLatin1String(", ")).toStdString();
    EXPECT_EQ(inner.first(), QLatin1String("Add Atomic Node"));
    ParameterController* path = bitmap->parametersController()->findByIdentifier("bitmapresourcepath");
    ASSERT_TRUE(path);
    const boost::any value = path->value();
    // The pointer form of any_cast gives null for another type, where the value form below throws.
    // Testing it first turns a wrong type into a normal test failure.
    ASSERT_TRUE(boost::any_cast<std::string>(&value));
    EXPECT_EQ(boost::any_cast<std::string>(value), "textures/rock.png");
    expectRereadIdentical();
    ASSERT_TRUE(edits.history->undo());
    // One undo is enough to reach the starting text, so no part of the pair was recorded outside
    // the outer step.
    EXPECT_EQ(edits.written(), before);

    // Other filters ignore the text; an unknown type makes an empty step.
    ASSERT_TRUE(graph->addGeneratedNode(kUniform, QStringLiteral("ignored")));
    // One child only, the added node: for a filter that has no use for the text, no parameter edit
    // is recorded.
    EXPECT_EQ(edits.history->steps.back().children.size(), 1u);
    EXPECT_EQ(graph->addGeneratedNode(-3, QString()), nullptr);
}

} // namespace
