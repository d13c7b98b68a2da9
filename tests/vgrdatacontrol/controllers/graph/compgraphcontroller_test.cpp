// The compositing graph controller and its node controllers over a package
// read from disk: the mirrors, the lookups, type adoption on connections,
// the variant type of filters, layout edits, invalidation and the UV tile.
#include "WiredGraph.h"
#include "vgrdatacontrol/controllers/ControllerRegistration.h"

#include "core/components/ComponentsTable.h"
#include "vgrdata/content/ConstantValues.h"
#include "vgrdatacontrol/controllers/node/CompFilterNodeController.h"
#include "vgrdatacontrol/controllers/graph/CompGraphController.h"
#include "vgrdatacontrol/controllers/function/FuncNodeController.h"
#include "vgrdatacontrol/controllers/node/CompInputNodeController.h"
#include "vgrdatacontrol/controllers/node/CompOutputNodeController.h"
#include "vgrdatacontrol/utilities/ContentCreation.h"
#include "vgrdatacontrol/utilities/EditionContext.h"
#include "vgrdatacontrol/controllers/interface/EntryInputController.h"
#include "vgrdatacontrol/utilities/GraphRenderCache.h"
#include "vgrdatacontrol/controllers/node/InputValueListController.h"
#include "vgrdatacontrol/controllers/interface/OptionsController.h"
#include "vgrdatacontrol/controllers/interface/OutputController.h"
#include "vgrdatacontrol/controllers/parameter/ParameterController.h"
#include "vgrdatacontrol/controllers/parameter/ParameterControllerList.h"
#include "vgrdatacontrol/controllers/interface/PresetController.h"
#include "vgrdatacontrol/resources/ResourceListener.h"
#include "vgrdatacontrol/packages/PkgUrl.h"
#include "vgrdatacontrol/controllers/interface/RootOutputController.h"
#include "vgrdatacontrol/component/SettingsComponent.h"
#include "vgrdatacontrol/controllers/interface/TweakInputController.h"
#include "vgrdatacontrol/controllers/interface/InputsController.h"
#include "vgrdatacontrol/resources/UVTileUsageRecorder.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

using namespace Tev::Test;

// comp_graph.vgr: input node 10 (entry "mask", GRAYSCALE), blend 20 fed on
// "destination" by uniform 50 and feeding output node 30 ("basecolor"),
// bitmap 40 on the "$(udim)" resource "tiles", and the diamond 50 -> 60, 70
// -> 80.
class CompGraph {
public:
    // Loads a private copy of the fixture, takes the graph from the package content and keeps the
    // document text as it stands after loading. The load has to report exactly one package. A
    // missing package or a first content item of another class leaves graph null, which the tests
    // check through graph or controller() before going on.
    CompGraph() : packages(true)
    {
        const QString path = packages.copyFixture(QStringLiteral("comp_graph.vgr"));
        EXPECT_EQ(packages.loadWithDependencies(path).size(), 1);
        package = packages.manager->packageByFilePath(path).get();
        // Content item 0 is the compositing graph; item 1 is the "tiles" resource that the UDIM
        // test picks up.
        graph = package ? dynamic_cast<Content::Graph*>(package->content.at(0)) : nullptr;
        // Built after the load and watching the harness's command stack. Tests still compare step
        // counts with a size read just before the edit instead of relying on an absolute number.
        history = std::make_unique<GroupedHistory>(packages.commands.data());
        // The reference text comes from the writer and not from the fixture file, so differences
        // in formatting between the file and the writer can't fail the comparisons made after
        // undo.
        saved = written();
    }

    // Serializes the package as it is now, with surrounding whitespace cut off. Comparing the
    // result with saved shows whether undo restored the whole document, including values no test
    // reads one by one. Needs a loaded package.
    std::string written() const
    {
        return Tev::VGRData::Content::writePackageDocument(*package).trimmed().toStdString();
    }

    // A lookup on the graph, not a stored pointer. Repeated calls give the same controller while
    // it lives, and a test that removes the graph and brings it back can call this again to get
    // the new one.
    CompGraphController* controller() const { return graph ? CompGraphController::fromGraph(*graph) : nullptr; }

    // Finds a node controller by uid and casts it to the class asked for, giving null if the node
    // has a controller of another class. It goes through controller() unchecked, so the graph must
    // have loaded.
    template <class T = NodeController>
    T* node(std::uint32_t uid) const
    {
        return dynamic_cast<T*>(controller()->getNodeController(uid));
    }

    // Runs the change as one modification named "Test", so one undo on the modifier's history
    // takes back whatever the lambda did, however many edits it made. Edits made directly on the
    // document here reach the controllers through their listeners, which is what many of the tests
    // are after.
    bool modify(const std::function<bool(Tev::Data::ModificationContext&)>& change)
    {
        return commandSucceeded(packages.modifier->executeDataModification(change, QStringLiteral("Test"), QString()));
    }

    // Declared first so that it is destroyed last: the history below watches its command stack,
    // and package and graph point to objects reached through its manager.
    PackagesHarness packages;
    // Borrowed, like graph: the harness keeps the package, and these raw pointers go stale with
    // it.
    Content::Package* package = nullptr;
    Content::Graph* graph = nullptr;
    std::unique_ptr<GroupedHistory> history;
    std::string saved;
};

// Keeps the order of the list, because the tests check the order of connectors as well as their
// presence.
std::vector<std::string> connectorIdentifiers(const NodeController* node)
{
    std::vector<std::string> identifiers;
    for (const InputConnectorController* connector : node->inputConnectors())
        identifiers.push_back(connector->identifier());
    return identifiers;
}

// The classes and uids of the node controllers, in list order.
std::vector<std::string> mirrorOf(const CompGraphController* controller)
{
    std::vector<std::string> mirror;
    for (const NodeController* node : controller->nodeControllers()) {
        // The first cast that fits decides the word, so blend 20 becomes "filter:20" and output
        // node 30 "output:30". A controller of none of the three classes shows up as "other"
        // instead of being dropped.
        const char* kind = dynamic_cast<const CompInputNodeController*>(node)    ? "input"
                           : dynamic_cast<const CompOutputNodeController*>(node) ? "output"
                           : dynamic_cast<const CompFilterNodeController*>(node) ? "filter"
                                                                                  : "other";
        mirror.push_back(std::string(kind) + ":" + std::to_string(node->uid()));
    }
    return mirror;
}

// Builds the same strings as mirrorOf, but from the stored nodes. Comparing the two lists
// therefore checks count, order, kind and uid at once; a missing, surplus or misplaced controller
// makes them differ.
std::vector<std::string> documentOf(const Content::Graph& graph)
{
    std::vector<std::string> nodes;
    for (std::size_t index = 0; index < graph.compNodes.count(); ++index) {
        const Content::CompNode* node = graph.compNodes.elementAt(index);
        // The kind depends on the implementation the node holds, not on the node's own class. If
        // nothing is held the casts give null and the node counts as "other".
        const Tev::Data::BaseObject* implementation = node->compImplementation.held();
        const char* kind = dynamic_cast<const Content::CompInputBridge*>(implementation)    ? "input"
                           : dynamic_cast<const Content::CompOutputBridge*>(implementation) ? "output"
                           : dynamic_cast<const Content::CompFilter*>(implementation)       ? "filter"
                                                                                             : "other";
        nodes.push_back(std::string(kind) + ":" + std::to_string(node->uid.value()));
    }
    return nodes;
}

TEST(CompGraphControllerTest, MirrorsFollowTheDocumentThroughEditsUndoAndRedo)
{
    CompGraph comp;
    ASSERT_TRUE(comp.graph);
    CompGraphController* controller = comp.controller();
    ASSERT_TRUE(controller);
    // Read after the first lookup has set up the controller. The second lookup must return the
    // same object and leave this count alone; otherwise each call would add a listener to the
    // graph.
    const std::size_t listeners = comp.graph->listenerEntries().size();
    EXPECT_EQ(CompGraphController::fromGraph(*comp.graph), controller);
    EXPECT_EQ(comp.graph->listenerEntries().size(), listeners);
    EXPECT_EQ(mirrorOf(controller), documentOf(*comp.graph));
    // The six links are 50 to 20, 20 to 30, 50 to 60, 50 to 70, 60 to 80 and 70 to 80. Input node
    // 10 and bitmap 40 start unconnected.
    EXPECT_EQ(controller->connectionControllerCount(), 6u);

    EXPECT_EQ(controller->inputNodeControllerCount(), 1);
    EXPECT_EQ(controller->inputNodeControllerAt(0), comp.node(10));
    // One past the end answers null, so callers can probe a position without checking the count
    // first. The graph output lookup below follows the same rule.
    EXPECT_EQ(controller->inputNodeControllerAt(1), nullptr);
    EXPECT_EQ(controller->inputNodeControllerByIdentifier(std::string("mask")), comp.node(10));
    EXPECT_EQ(controller->outputNodeControllerByIdentifier(QStringLiteral("basecolor")), comp.node(30));
    ASSERT_EQ(controller->graphOutputControllers().size(), 1);
    EXPECT_EQ(controller->getGraphOutputController(610), controller->graphOutputControllerAt(0));
    EXPECT_EQ(controller->graphOutputControllerAt(1), nullptr);
    // 1 is COLOR and 2 is GRAYSCALE in the type values of these tests. An unknown uid such as 611
    // gives 0, a value neither type uses.
    EXPECT_EQ(controller->graphOutputChannels(610), 1u);
    EXPECT_EQ(controller->graphOutputChannels(611), 0u);
    // Uid 0 matches no input, while 602 belongs to an input that is a value and not an entry.
    EXPECT_FALSE(controller->paramInputByUid(0));
    EXPECT_TRUE(controller->paramInputByUid(602));
    ASSERT_EQ(controller->rootOutputs().size(), 1);
    EXPECT_EQ(controller->rootOutputForGraphOutput(controller->graphOutputControllerAt(0)), controller->rootOutputAt(0));
    EXPECT_EQ(controller->graphOutputForRootOutput(controller->rootOutputAt(0)).get(),
              comp.graph->graphOutputs.elementAt(0));
    // Goes from the uid of a graph output to the stored node that serves it: position 2 holds node
    // 30, the bridge for output 610.
    EXPECT_EQ(controller->outputNodeByOutputUid(610).get(), comp.graph->compNodes.elementAt(2));
    EXPECT_EQ(controller->presetControllerByLabel("Same"), controller->presetControllerAt(1));
    EXPECT_EQ(controller->nodeControllerForNode(CompNodeController::CompNodeBox(comp.graph->compNodes.elementAt(3))),
              comp.node(40));

    // Texts of the bridges, and the connectors of each kind of node; the
    // input value of the blend comes last.
    auto* input = comp.node<CompInputNodeController>(10);
    EXPECT_EQ(input->label(), QStringLiteral("Mask"));
    EXPECT_EQ(input->description(),
              QStringLiteral("The <b>Input</b> node represents a color or grayscale entry for the graph"));
    // The entry is GRAYSCALE, so the input node's output offers type 2.
    EXPECT_EQ(input->outputType(uniqueFilterOutputIdentifier()).types, 2);
    EXPECT_TRUE(input->isPrimaryInput());
    EXPECT_EQ(connectorIdentifiers(comp.node(20)),
              (std::vector<std::string>{"source", "destination", "opacity", "#amount"}));
    EXPECT_EQ(connectorIdentifiers(comp.node(30)), (std::vector<std::string>{"inputNodeOutput"}));
    EXPECT_EQ(comp.node(30)->description(),
              QStringLiteral("The <b>Output</b> node represents a color or grayscale output for the graph"));
    EXPECT_EQ(comp.node(40)->outputConnectors().size(), 1);
    EXPECT_EQ(comp.node(40)->outputConnectors().first()->label(), QStringLiteral("Output"));
    // Position 1 holds blend 20, so the lookup from a stored node has to arrive at the same
    // controller as the lookup by uid.
    EXPECT_EQ(compNodeControllerOf(CompNodeController::CompNodeBox(comp.graph->compNodes.elementAt(1))),
              comp.node(20));
    EXPECT_EQ(compNodeControllerOf({}), nullptr);
    // A node that belongs to no graph has no controller; the lookup must answer null for it and
    // not create one.
    Content::CompNode detached;
    EXPECT_EQ(compNodeControllerOf(CompNodeController::CompNodeBox(&detached)), nullptr);

    // An external edit adds a node; undo takes its controller out of the
    // list at once and deletes it later; redo brings a new one.
    ASSERT_TRUE(comp.modify([&comp](Tev::Data::ModificationContext& context) {
        return createAtomicNode(context, *comp.graph, 1) != nullptr;
    }));
    // The fixture has eight nodes, 10 to 80 in tens, and the new one makes nine.
    ASSERT_EQ(comp.graph->compNodes.count(), 9u);
    EXPECT_EQ(mirrorOf(controller), documentOf(*comp.graph));
    // The guarded pointer turns null when the controller is really deleted. That tells leaving the
    // list, which undo does at once, from deletion, which comes later.
    QPointer<NodeController> added(controller->nodeControllers().last());
    ASSERT_TRUE(comp.packages.modifier->history().undo());
    EXPECT_EQ(mirrorOf(controller), documentOf(*comp.graph));
    EXPECT_EQ(controller->nodeControllers().size(), 8);
    EXPECT_TRUE(added);
    // No event loop runs in the test, so the pending deletion has to be delivered by hand. Until
    // then the removed controller still exists and code holding a pointer to it can finish its
    // work.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(added);
    ASSERT_TRUE(comp.packages.modifier->history().redo());
    EXPECT_EQ(mirrorOf(controller), documentOf(*comp.graph));
}

TEST(CompGraphControllerTest, ConnectingAGrayscaleInputMakesTheChainGrayscaleInOneUndoStep)
{
    CompGraph comp;
    CompGraphController* controller = comp.controller();
    ASSERT_TRUE(controller);
    auto* blend = comp.node<CompFilterNodeController>(20);
    auto* output = comp.node<CompOutputNodeController>(30);
    ASSERT_TRUE(blend && output);
    // Blend 20 starts as COLOR, type 1, with uniform 50 on its "destination".
    EXPECT_EQ(blend->currentVariantType().types, 1);

    const std::size_t steps = comp.history->steps.size();
    // Joins input node 10, which gives GRAYSCALE, to the free "source" of the blend. The type then
    // travels on: the blend goes from 1 to 2, its stored output follows, and so do output node 30
    // and graph output 610.
    ASSERT_TRUE(GraphController::connect(comp.node(10)->outputConnectors().first(), blend->inputConnector("source")));
    // The link and the type changes that follow from it must share one step; with more, a single
    // undo would leave a GRAYSCALE chain without the link that caused it.
    ASSERT_EQ(comp.history->steps.size(), steps + 1);
    EXPECT_EQ(blend->currentVariantType().types, 2);
    // These two lines read the document itself, because the adopted type has to be stored and not
    // merely reported by the controllers.
    EXPECT_EQ(comp.graph->compNodes.elementAt(1)->compOutputs.elementAt(0)->comptype.value(), 2u);
    EXPECT_EQ(comp.graph->graphOutputs.elementAt(0)->channels.value(), 2u);
    EXPECT_EQ(output->currentVariantType().types, 2);
    // The "destination" input follows the blend's variant type, so it changes too although the new
    // link went to "source".
    EXPECT_EQ(blend->inputType("destination").types, 2);
    EXPECT_EQ(output->inputConnectors().first()->type().types, 2);

    ASSERT_TRUE(comp.history->undo());
    // One undo brings back the whole text, link and types together, and the controllers must
    // report the old type again without being rebuilt.
    EXPECT_EQ(comp.written(), comp.saved);
    EXPECT_EQ(blend->currentVariantType().types, 1);
    EXPECT_EQ(controller->graphOutputChannels(610), 1u);
    ASSERT_TRUE(comp.history->redo());
    EXPECT_EQ(comp.graph->graphOutputs.elementAt(0)->channels.value(), 2u);
}

TEST(CompGraphControllerTest, TypeCompatibilityOfCompositingConnections)
{
    CompGraph comp;
    ASSERT_TRUE(comp.controller());
    NodeController* input = comp.node(10);
    NodeController* blend = comp.node(20);
    NodeController* uniform = comp.node(50);
    // The nodes used as sources here are all asked about their output under this shared
    // identifier.
    const std::string out = uniqueFilterOutputIdentifier();

    // GRAYSCALE into the FLOAT1 input value is refused; anything goes into
    // an output node.
    EXPECT_FALSE(input->isTypeCompatible(out, "#amount", blend));
    EXPECT_TRUE(input->isTypeCompatible(out, "inputNodeOutput", comp.node(30)));
    EXPECT_TRUE(uniform->isTypeCompatible(out, "source", blend));

    // COLOR into the GRAYSCALE opacity only through a conversion node.
    const bool saved = isConversionNodeInsertionEnabled();
    // This switch outlives the test, which is why its former value is read first and put back at
    // the end. Switching it on is not enough: the next check still refuses COLOR into GRAYSCALE
    // while no SettingsComponent is in the components table.
    setConversionNodeInsertionEnabled(true);
    EXPECT_FALSE(uniform->isTypeCompatible(out, "opacity", blend));
    Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
    QSharedPointer<SettingsComponent> marker;
    {
        // The lock covers just the change to the table and ends with the block, before the
        // compatibility query runs.
        QMutexLocker locker(&record->mutex);
        marker = record->table.addObject(new SettingsComponent);
    }
    // Both conditions hold now, the switch and the component, so the link is allowed. Turning the
    // switch off again refuses it even though the component is still present.
    EXPECT_TRUE(uniform->isTypeCompatible(out, "opacity", blend));
    setConversionNodeInsertionEnabled(false);
    EXPECT_FALSE(uniform->isTypeCompatible(out, "opacity", blend));
    {
        QMutexLocker locker(&record->mutex);
        // The table is shared by the whole process, so the component has to leave it again or
        // later tests would run with it in place.
        record->table.removeObject(marker.staticCast<QObject>());
    }
    setConversionNodeInsertionEnabled(saved);

    // A connected GRAYSCALE primary input forces its type on the other
    // variable input of the blend.
    ASSERT_TRUE(GraphController::connect(input->outputConnectors().first(), blend->inputConnector("destination")));
    // Uniform 50 gives COLOR, type 1, but "destination" now holds the blend at GRAYSCALE, type 2.
    // Input node 10 also gives type 2 and is accepted on the same connector.
    EXPECT_FALSE(uniform->isTypeCompatible(out, "source", blend));
    EXPECT_TRUE(input->isTypeCompatible(out, "source", blend));
}

TEST(CompGraphControllerTest, ColorSwitchAndVariantTypeMoveTogether)
{
    CompGraph comp;
    ASSERT_TRUE(comp.controller());
    auto* uniform = comp.node<CompFilterNodeController>(50);
    ASSERT_TRUE(uniform);
    Content::CompFilter* filter = uniform->compFilter();
    // Uniform 50 stores no parameters at first and is COLOR by default, which lets the next step
    // show the parameter being created.
    ASSERT_EQ(filter->parameters.count(), 0u);

    // Applying a variant type appends the missing "colorswitch".
    ASSERT_TRUE(comp.modify([uniform](Tev::Data::ModificationContext& context) {
        // The running context is passed on so that the type and the new parameter belong to this
        // modification and are undone with it.
        uniform->setCurrentVariantType(ConnectorType{ConnectorType::Fixed, 2, {}}, &context);
        return true;
    }));
    EXPECT_EQ(uniform->currentVariantType().types, 2);
    ASSERT_EQ(filter->parameters.count(), 1u);
    Content::Parameter* colorswitch = filter->parameters.elementAt(0);
    EXPECT_EQ(colorswitch->name.value(), "colorswitch");
    auto* flag = dynamic_cast<Content::ConstantValueBool*>(colorswitch->paramValue.held());
    ASSERT_TRUE(flag);
    // False stands for GRAYSCALE, type 2, and true for COLOR, type 1. The appended switch has to
    // agree with the type just applied.
    EXPECT_FALSE(flag->value());

    // A "colorswitch" edit changes the comptype inside the same step.
    ASSERT_TRUE(comp.modify([flag](Tev::Data::ModificationContext& context) {
        // Writes the stored value directly, without the parameter controller, so the type can
        // follow only because the node listens to its filter's parameters.
        flag->setValue(context, true);
        return true;
    }));
    EXPECT_EQ(uniform->currentVariantType().types, 1);
    // Takes back the switch and the type together: the flag returns to false and the type to 2. If
    // the type change were a step of its own, the two would disagree here.
    ASSERT_TRUE(comp.packages.modifier->history().undo());
    EXPECT_EQ(uniform->currentVariantType().types, 2);
    EXPECT_FALSE(flag->value());
    // This undo takes the appended parameter out of the filter again. The flag and colorswitch
    // pointers refer to it, so they are not read after this point.
    ASSERT_TRUE(comp.packages.modifier->history().undo());
    EXPECT_EQ(comp.written(), comp.saved);

    // The empty type and the current one change nothing.
    const std::size_t steps = comp.history->steps.size();
    ASSERT_TRUE(comp.modify([uniform](Tev::Data::ModificationContext& context) {
        // Type 0 is empty and must not wipe the stored type; the next call asks for type 1, which
        // the node already has. Neither may append a "colorswitch", as the text comparison below
        // proves.
        uniform->setCurrentVariantType(ConnectorType{ConnectorType::Fixed, 0, {}}, &context);
        uniform->setCurrentVariantType(ConnectorType{ConnectorType::Fixed, 1, {}}, &context);
        return true;
    }));
    EXPECT_EQ(comp.written(), comp.saved);
    // The modification still counts as a step although it changed nothing, so an unchanged
    // document does not mean an unchanged history.
    EXPECT_EQ(comp.history->steps.size(), steps + 1);
}

TEST(CompGraphControllerTest, LayoutEditsAreUndoStepsOfTheirOwn)
{
    CompGraph comp;
    ASSERT_TRUE(comp.controller());
    NodeController* input = comp.node(10);
    int layoutSignals = 0;
    // Counts signals from all the layout edits below. The final check asks for at least five from
    // four edits, so a listener can't assume one signal per edit.
    input->layoutChanged.connect([&layoutSignals] { ++layoutSignals; });

    input->setPosition(QPointF(10.5, 20.25));
    EXPECT_EQ(input->position(), QPointF(10.5, 20.25));
    // Depth 3 comes from the fixture. Moving the node must leave it alone, just as setting the
    // depth afterwards must leave the position alone.
    EXPECT_FLOAT_EQ(input->depth(), 3.f);
    input->setDepth(7.f);
    EXPECT_EQ(input->position(), QPointF(10.5, 20.25));
    input->setDocked(true, QPointF(4, 5));
    EXPECT_TRUE(input->isDocked());
    EXPECT_EQ(input->dockDistance(), QPointF(4, 5));
    input->setDocked(false, QPointF(9, 9));
    // Undocking ignores the distance passed with it: (9, 9) is dropped and the earlier (4, 5)
    // stays stored.
    EXPECT_EQ(input->dockDistance(), QPointF(4, 5));
    // The four edits stay four named steps in the order they were made, even though they touch the
    // same node one right after another.
    EXPECT_EQ(GroupedHistory::namesOf(comp.history->steps),
              (QStringList{"Move Node", "Set Depth of Node", "Dock Node", "Undock Node"}));
    EXPECT_GE(layoutSignals, 5);

    // The steps come back in reverse: undoing the undocking docks the node again, and the next
    // undo clears the docking together with its distance, back to (0, 0). Depth 3 and position (1,
    // 2) then return from the fixture.
    ASSERT_TRUE(comp.history->undo());
    EXPECT_TRUE(input->isDocked());
    ASSERT_TRUE(comp.history->undo());
    EXPECT_FALSE(input->isDocked());
    EXPECT_EQ(input->dockDistance(), QPointF(0, 0));
    ASSERT_TRUE(comp.history->undo());
    EXPECT_FLOAT_EQ(input->depth(), 3.f);
    ASSERT_TRUE(comp.history->undo());
    EXPECT_EQ(input->position(), QPointF(1, 2));
    EXPECT_EQ(comp.written(), comp.saved);
}

TEST(CompGraphControllerTest, InvalidationReachesEachDownstreamNodeOncePerContext)
{
    CompGraph comp;
    CompGraphController* controller = comp.controller();
    ASSERT_TRUE(controller);
    // A uid gets a key when its node is first invalidated, so comparing the whole map also proves
    // that the nodes missing from it were not reached.
    std::map<std::uint32_t, int> counts;
    for (NodeController* node : controller->nodeControllers()) {
        const std::uint32_t uid = node->uid();
        // The uid is copied into the lambda because the loop variable is gone when the signal
        // fires; counts is shared by reference and outlives the connections' use in this test.
        static_cast<BaseNodeController*>(node)->invalidated.connect(
            [&counts, uid](const InvalidationContext&) { ++counts[uid]; });
    }
    int outputInvalidations = 0;
    controller->outputInvalidatedSignal.connect([&outputInvalidations](const InvalidationContext&) {
        ++outputInvalidations;
    });

    auto* uniform = comp.node<BaseNodeController>(50);
    uniform->invalidateWithDownstream();
    // Uniform 50 reaches 20 and then 30 on one branch, and 60 and 70 on the other. Node 80 is fed
    // by both 60 and 70 but is counted once, because the second arrival carries a context it has
    // already seen. Nodes 10 and 40 are not downstream.
    EXPECT_EQ(counts, (std::map<std::uint32_t, int>{{20, 1}, {30, 1}, {50, 1}, {60, 1}, {70, 1}, {80, 1}}));
    // The graph has one output, fed through node 30, and announces its invalidation once for the
    // whole pass.
    EXPECT_EQ(outputInvalidations, 1);

    // The same context again reaches nobody; stamping alone invalidates
    // nothing.
    counts.clear();
    // A new context is needed here: reusing one that already went through these nodes would reach
    // nobody even on the first call.
    const InvalidationContext context = newEditionContext();
    BaseNodeController::propagateInvalidation(uniform, context, BaseNodeController::Invalidate);
    BaseNodeController::propagateInvalidation(uniform, context, BaseNodeController::Invalidate);
    EXPECT_EQ(counts[80], 1);
    const InvalidationContext stamp = newEditionContext();
    // Stamping walks the same links but only updates serials, so the count for node 80 stays at 1.
    BaseNodeController::propagateInvalidation(uniform, stamp, BaseNodeController::Stamp);
    EXPECT_EQ(counts[80], 1);
    // Node 80 took the stamp through 60 and 70. Input node 10 lies outside what 50 feeds, so its
    // serial is still older than the stamp.
    EXPECT_TRUE(comp.node<BaseNodeController>(80)->isSerialCurrent(stamp));
    EXPECT_FALSE(comp.node<BaseNodeController>(10)->isSerialCurrent(stamp));

    // A node option edit invalidates the node and what it feeds.
    counts.clear();
    comp.node<CompNodeController>(60)->setOption(QStringLiteral("isLocked"), QStringLiteral("1"));
    // Node 70 is a sibling and not downstream of 60, so it stays out of the map.
    EXPECT_EQ(counts, (std::map<std::uint32_t, int>{{60, 1}, {80, 1}}));
    bool locked = false;
    // The return value and the locked state are two answers: the call reports success and writes
    // the state into its argument, which is why the flag starts as false.
    EXPECT_TRUE(comp.node<CompNodeController>(60)->isLocked(locked));
    EXPECT_TRUE(locked);
}

TEST(CompGraphControllerTest, UvTileChangeIsAnnouncedBeforeTheOptionAndCounted)
{
    Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
    QSharedPointer<UVTileUsageRecorder> recorder;
    {
        QMutexLocker locker(&record->mutex);
        // The recorder has to be in the table before the graph controller is created, because the
        // use is expected right after creation.
        recorder = record->table.addObject(new UVTileUsageRecorder);
    }
    {
        // The inner scope ends the fixture, and its controller with it, while the recorder is
        // still alive, so the check after it can see the use being given back.
        CompGraph comp;
        CompGraphController* controller = comp.controller();
        ASSERT_TRUE(controller);
        EXPECT_EQ(controller->currentUVTile(), Tev::Core::UVTile::noTile);
        // With no tile chosen the controller reports noTile, yet it is counted as one user of {0,
        // 0}.
        EXPECT_EQ(recorder->useCount({0, 0}), 1);

        std::vector<std::string> order;
        controller->uvTileChangedSignal.connect([&order] { order.push_back("uvTile"); });
        controller->optionChangedSignal.connect(
            [&order](const QString& name, const QVariant&) { order.push_back("option " + name.toStdString()); });
        // The text "1x2" is read as tile {1, 2}. The old tile's count drops to 0 and the new one's
        // rises to 1, so the controller is counted under one tile at a time.
        ASSERT_TRUE(controller->optionsController()->setOption(QStringLiteral("uvTile"), QStringLiteral("1x2")));
        // Listeners of the tile signal run first, so whoever reacts to the general option signal
        // finds the tile change already announced.
        EXPECT_EQ(order, (std::vector<std::string>{"uvTile", "option uvTile"}));
        EXPECT_EQ(controller->currentUVTile(), (Tev::Core::UVTileCoordinate{1, 2}));
        EXPECT_EQ(recorder->useCount({0, 0}), 0);
        EXPECT_EQ(recorder->useCount({1, 2}), 1);

        order.clear();
        ASSERT_TRUE(controller->optionsController()->setOption(QStringLiteral("isEditable"), QStringLiteral("1")));
        // An option other than "uvTile" raises just the general signal.
        EXPECT_EQ(order, (std::vector<std::string>{"option isEditable"}));
    }
    // A count that stayed at 1 would mean the controller went away without releasing its tile.
    EXPECT_EQ(recorder->useCount({1, 2}), 0);
    QMutexLocker locker(&record->mutex);
    record->table.removeObject(recorder.staticCast<QObject>());
}

TEST(CompGraphControllerTest, GhostsAnswerWhenTheirEntryOrOutputIsGone)
{
    CompGraph comp;
    CompGraphController* controller = comp.controller();
    ASSERT_TRUE(controller);
    int outputsChanged = 0;
    std::vector<std::uint64_t> removed;
    controller->graphOutputsChangedSignal.connect([&outputsChanged] { ++outputsChanged; });
    controller->graphOutputRemovedSignal.connect([&removed](std::uint64_t position) { removed.push_back(position); });
    ASSERT_TRUE(comp.modify([&comp](Tev::Data::ModificationContext& context) {
        // Arguments after the context are position and count. Output 610 and the entry "mask" go
        // in one modification while nodes 30 and 10 stay, so both bridges lose what they refer to
        // and one undo restores both.
        comp.graph->graphOutputs.erase(context, 0, 1);
        comp.graph->paraminputs.erase(context, 0, 1);
        return true;
    }));
    // The removal signal carries the position the output had, and the general change signal
    // follows once.
    EXPECT_EQ(removed, (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(outputsChanged, 1);
    NodeController* output = comp.node(30);
    EXPECT_EQ(output->identifier(), QStringLiteral("Ghost Output"));
    // A ghost has a placeholder as identifier but an empty label, so a lookup by identifier can
    // still find it while no made-up label is shown.
    EXPECT_EQ(output->label(), QString());
    EXPECT_EQ(output->description(), QStringLiteral("This output node has lost its data"));
    // With its graph output gone the node has no type left, hence 0. The input node below answers
    // 3 instead, which joins 1 for COLOR and 2 for GRAYSCALE.
    EXPECT_EQ(output->currentVariantType().types, 0);
    EXPECT_EQ(controller->outputNodeControllerByIdentifier(QStringLiteral("Ghost Output")), output);
    NodeController* input = comp.node(10);
    EXPECT_EQ(input->identifier(), QStringLiteral("Ghost Input"));
    EXPECT_EQ(input->description(), QStringLiteral("This input node has lost its data"));
    EXPECT_EQ(input->outputType(uniqueFilterOutputIdentifier()).types, 3);
    ASSERT_TRUE(comp.packages.modifier->history().undo());
    // The same controllers answer with their old names, so they look up the entry or output again
    // when asked and do not keep the ghost state.
    EXPECT_EQ(output->identifier(), QStringLiteral("basecolor"));
    EXPECT_EQ(input->identifier(), QStringLiteral("mask"));
}

TEST(CompGraphControllerTest, ParameterEditsReachTheNodeAndItsOwnerListIsFound)
{
    // The start-up registration the program runs before any lookup.
    Tev::VGRDataControl::registerParameterOwnerLookups();
    CompGraph comp;
    CompGraphController* controller = comp.controller();
    ASSERT_TRUE(controller);
    auto* uniform = comp.node<CompFilterNodeController>(50);
    ASSERT_TRUE(uniform->parametersController());

    // The lists of graphs, filters and input nodes are found by owner.
    using OwnerBox = ParameterControllerList::OwnerBox;
    // An owner lookup must return the very list the controller holds; a second list over the same
    // parameters would have its own controllers.
    EXPECT_EQ(ParameterControllerList::forParameterOwner(OwnerBox(comp.graph)), controller->baseParametersController());
    EXPECT_EQ(ParameterControllerList::forParameterOwner(OwnerBox(uniform->compFilter())),
              uniform->parametersController());
    auto* input = comp.node<CompInputNodeController>(10);
    EXPECT_EQ(ParameterControllerList::forParameterOwner(OwnerBox(input->implementation())),
              input->parametersController());
    EXPECT_TRUE(controller->baseParameterController("outputsize"));
    EXPECT_EQ(controller->baseParameterController("nothing"), nullptr);
    // An output node has no parameters, and its list is empty.
    EXPECT_EQ(comp.node<CompOutputNodeController>(30)->parameterControllers().size(), 0);

    // The "colorswitch" edit of the parameter controller makes the node
    // GRAYSCALE in the same undo step, and a node downstream follows.
    std::map<std::uint32_t, int> counts;
    comp.node<BaseNodeController>(60)->invalidated.connect(
        [&counts](const InvalidationContext&) { ++counts[60]; });
    // The filter stores no parameters yet, but a controller is available for "colorswitch" all the
    // same. Setting a value through it is what writes the parameter.
    ParameterController* colorswitch = uniform->parameterController("colorswitch");
    ASSERT_TRUE(colorswitch);
    const std::size_t steps = comp.history->steps.size();
    ASSERT_TRUE(colorswitch->setValue(false));
    // Creating the parameter, setting it to false and moving the type from 1 to 2 all fall into
    // one step, so the undo below returns to the saved text.
    EXPECT_EQ(comp.history->steps.size(), steps + 1);
    EXPECT_EQ(uniform->currentVariantType().types, 2);
    EXPECT_GE(counts[60], 1);
    // Node 60 is fed by 50, so its "input1" takes over the new type 2.
    EXPECT_EQ(comp.node(60)->inputConnector("input1")->type().types, 2);
    ASSERT_TRUE(comp.history->undo());
    EXPECT_EQ(uniform->currentVariantType().types, 1);
    EXPECT_EQ(comp.written(), comp.saved);

    // An inheritable common parameter restamps what is downstream.
    const InvalidationContext before = newEditionContext();
    ParameterController* outputSize = uniform->parameterController("outputsize");
    ASSERT_TRUE(outputSize);
    ASSERT_TRUE(outputSize->setValue(Tev::Data::Vec<int, 2>{{9, 9}}));
    // The context was made before the edit. Node 80 lies two links below uniform 50 and counts as
    // current for it only if the edit stamped it with that context or a newer one.
    EXPECT_TRUE(comp.node<BaseNodeController>(80)->isSerialCurrent(before));
}

TEST(CompGraphControllerTest, InputValueConnectorsFollowTheListAndStayLast)
{
    CompGraph comp;
    ASSERT_TRUE(comp.controller());
    auto* blend = comp.node<CompNodeController>(20);
    InputValueListController* values = blend->inputValueListController();
    ASSERT_TRUE(values);
    // The name is given without a prefix, and the connector gets "#" in front: "first" becomes
    // "#first". The first argument is the type, as the 4 read back from "#second" shows.
    ASSERT_TRUE(values->addInputValue(256, QStringLiteral("first")));
    ASSERT_TRUE(values->addInputValue(4, QStringLiteral("second")));
    EXPECT_EQ(connectorIdentifiers(blend),
              (std::vector<std::string>{"source", "destination", "opacity", "#amount", "#first", "#second"}));
    EXPECT_EQ(blend->declaredInputType("#second").types, 4);
    // Positions count within the value list, not among all connectors. From amount, first, second,
    // moving 2 to 0 gives second, amount, first, while the three image inputs keep their places in
    // front.
    ASSERT_TRUE(values->moveInputValue(2, 0));
    EXPECT_EQ(connectorIdentifiers(blend),
              (std::vector<std::string>{"source", "destination", "opacity", "#second", "#amount", "#first"}));
    // find turns the identifier into the position that removal takes; after the move "#amount"
    // sits at 1 and no longer at 0.
    ASSERT_TRUE(values->removeInputValue(values->find("#amount")));
    EXPECT_EQ(connectorIdentifiers(blend),
              (std::vector<std::string>{"source", "destination", "opacity", "#second", "#first"}));
    EXPECT_EQ(blend->inputConnector("#first")->label(), QStringLiteral("#first"));
    // A removed value must not leave its type behind: the answer is the empty, unfixed type and
    // not the former FLOAT1.
    EXPECT_EQ(blend->declaredInputType("#amount"), (ConnectorType{ConnectorType::Unfixed, 0, {}}));
    // Four undos match the four list edits: removal, move and the two additions. That leaves
    // "#amount" as the sole input value again.
    ASSERT_TRUE(comp.history->undo());
    ASSERT_TRUE(comp.history->undo());
    ASSERT_TRUE(comp.history->undo());
    ASSERT_TRUE(comp.history->undo());
    EXPECT_EQ(connectorIdentifiers(blend),
              (std::vector<std::string>{"source", "destination", "opacity", "#amount"}));
}

TEST(CompGraphControllerTest, IndexedInputsGrowWithTheirConnections)
{
    CompGraph comp;
    CompGraphController* controller = comp.controller();
    ASSERT_TRUE(controller);
    ASSERT_TRUE(comp.modify([&comp](Tev::Data::ModificationContext& context) {
        return createAtomicNode(context, *comp.graph, 22) != nullptr;
    }));
    // The new node is appended, so its controller is the last in the list.
    auto* processor = dynamic_cast<CompFilterNodeController*>(controller->nodeControllers().last());
    ASSERT_TRUE(processor);
    ASSERT_EQ(processor->filterType(), 22);
    EXPECT_EQ(connectorIdentifiers(processor), (std::vector<std::string>{"input"}));
    OutputConnectorController* uniform = comp.node(50)->outputConnectors().first();
    OutputConnectorController* levels = comp.node(60)->outputConnectors().first();
    ASSERT_TRUE(GraphController::connect(uniform, processor->inputConnector("input")));
    // Using up the free connector adds another after it. The first has no number, the next is
    // "input:1", so one unconnected input stays available at the end.
    EXPECT_EQ(connectorIdentifiers(processor), (std::vector<std::string>{"input", "input:1"}));
    EXPECT_EQ(processor->inputConnector("input:1")->label(), QStringLiteral("Input Image 1"));
    ASSERT_TRUE(GraphController::connect(levels, processor->inputConnector("input:1")));
    EXPECT_EQ(connectorIdentifiers(processor), (std::vector<std::string>{"input", "input:1", "input:2"}));
    // Grown connectors have no description of their own; they share the primary flag and the
    // declared type of "input".
    EXPECT_TRUE(processor->isPrimaryInput("input:2") == processor->isPrimaryInput("input"));
    EXPECT_EQ(processor->declaredInputType("input:2"), processor->declaredInputType("input"));
    // With "input:1" free again "input:2" is surplus and goes, which leaves one connected and one
    // free input.
    ASSERT_TRUE(GraphController::disconnect(levels, processor->inputConnector("input:1")));
    EXPECT_EQ(connectorIdentifiers(processor), (std::vector<std::string>{"input", "input:1"}));
}

TEST(CompGraphControllerTest, AFilterWithoutDescriptionGetsThePlainControllerWithoutConnectors)
{
    CompGraph comp;
    CompGraphController* controller = comp.controller();
    ASSERT_TRUE(controller);
    // Capturing has to start before the edit, since the message is logged when the controller for
    // the new node is created.
    ControlLogCapture log;
    ASSERT_TRUE(comp.modify([&comp](Tev::Data::ModificationContext& context) {
        auto node = std::make_unique<Content::CompNode>();
        // The node is still outside the document, so its values are set without history. The
        // append below, made with the context, is what undo has to deal with.
        Content::assignDetached(node->uid, 99u);
        auto filter = std::make_unique<Content::CompFilter>();
        Content::assignDetached(filter->filter, std::string("nosuchfilter"));
        node->compImplementation.assignAlternative(std::move(filter));
        // The stored node does have an output, yet its controller is expected to offer none:
        // connectors come from the filter's description and not from what the document stores.
        node->compOutputs.appendWithoutHistory(nullptr, Content::CompOutput::create(1, 98));
        // Ownership passes to the graph's list here, and the local pointer is empty afterwards.
        comp.graph->compNodes.append(context, std::move(node));
        return true;
    }));
    auto* node = comp.node<CompFilterNodeController>(99);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->filterDescription(), nullptr);
    EXPECT_TRUE(node->inputConnectors().isEmpty());
    EXPECT_TRUE(node->outputConnectors().isEmpty());
    // Without a description there is no filter type or name to report, so the answers are -1 and
    // an empty text. The check on the log expects one message for the node, naming the unknown
    // filter.
    EXPECT_EQ(node->filterType(), -1);
    EXPECT_EQ(node->identifier(), QString());
    ASSERT_EQ(log.messages.size(), 1);
    EXPECT_TRUE(log.messages.first().contains(QStringLiteral("nosuchfilter")));
    // Nothing can be connected to it, and nothing from it.
    EXPECT_FALSE(comp.node(50)->isTypeCompatible(uniqueFilterOutputIdentifier(), "input", node));
}

TEST(CompGraphControllerTest, PrimaryInputAndGraphOutputSignalsFollowTheDocument)
{
    CompGraph comp;
    CompGraphController* controller = comp.controller();
    ASSERT_TRUE(controller);
    std::vector<EntryInputController*> primaries;
    controller->primaryInputChangedSignal.connect(
        [&primaries](EntryInputController* entry) { primaries.push_back(entry); });
    std::vector<std::string> outputs;
    controller->graphOutputAddedSignal.connect(
        [&outputs](std::uint64_t position) { outputs.push_back("+" + std::to_string(position)); });
    controller->graphOutputsChangedSignal.connect([&outputs] { outputs.push_back("changed"); });

    ASSERT_TRUE(comp.modify([&comp](Tev::Data::ModificationContext& context) {
        comp.graph->primaryInput.setValue(context, 602u);
        return true;
    }));
    // The value input is no entry: no controller answers for it.
    ASSERT_EQ(primaries.size(), 1u);
    // The signal still fires for a choice that leads to no entry, passing null, so its listeners
    // have to accept a null controller. Node 10 stops being the primary input at the same time.
    EXPECT_EQ(primaries[0], nullptr);
    EXPECT_FALSE(comp.node<CompInputNodeController>(10)->isPrimaryInput());
    ASSERT_TRUE(comp.modify([&comp](Tev::Data::ModificationContext& context) {
        // With 0 stored the graph still has a primary input: the entry of node 10 answers again,
        // and the signal carries that controller.
        comp.graph->primaryInput.setValue(context, 0u);
        return true;
    }));
    ASSERT_EQ(primaries.size(), 2u);
    EXPECT_EQ(primaries[1], controller->primaryInputController());
    EXPECT_TRUE(primaries[1]);
    EXPECT_TRUE(comp.node<CompInputNodeController>(10)->isPrimaryInput());

    ASSERT_TRUE(comp.modify([&comp](Tev::Data::ModificationContext& context) {
        std::vector<std::unique_ptr<Tev::Data::BaseObject>> added;
        added.push_back(Content::GraphOutput::create(QStringLiteral("a"), 620, 1, std::string(), true));
        added.push_back(Content::GraphOutput::create(QStringLiteral("b"), 630, 2, std::string(), true));
        // Two outputs go in at position 1, behind the existing one. Each is announced with its own
        // position, 1 and then 2, and a single "changed" closes the edit.
        comp.graph->graphOutputs.insert(context, 1, added);
        return true;
    }));
    EXPECT_EQ(outputs, (std::vector<std::string>{"+1", "+2", "changed"}));
    EXPECT_EQ(controller->graphOutputChannels(630), 2u);
    // Output "b" is at position 2, after "basecolor" at 0 and "a" at 1.
    EXPECT_EQ(controller->graphOutputControllerByIdentifier(std::string("b")), controller->graphOutputControllerAt(2));
}

TEST(CompGraphControllerTest, ABitmapOnAUdimResourceFollowsTheUvTile)
{
    CompGraph comp;
    CompGraphController* controller = comp.controller();
    ASSERT_TRUE(controller);
    auto* bitmap = comp.node<CompFilterNodeController>(40);
    ASSERT_TRUE(bitmap);
    EXPECT_TRUE(bitmap->hasResourceParameter());
    EXPECT_FALSE(comp.node<CompFilterNodeController>(50)->hasResourceParameter());
    std::map<std::uint32_t, int> counts;
    // Node 50 has no resource parameter and serves as the control: its count must stay at 0 when
    // the tile changes.
    for (std::uint32_t uid : {40u, 50u}) {
        comp.node<BaseNodeController>(uid)->invalidated.connect(
            [&counts, uid](const InvalidationContext&) { ++counts[uid]; });
    }

    // The stored path names the package by the uid it was saved with; the
    // listed package has another, so the path is written again.
    QCoreApplication::processEvents();
    EXPECT_FALSE(bitmap->referencedResource());
    Tev::Data::BaseObject* tiles = comp.package->content.at(1);
    ParameterController* path = bitmap->parameterController("bitmapresourcepath");
    ASSERT_TRUE(path);
    // The address is built from the live object, so it names the package as it is listed now, and
    // the reference resolves as soon as the value is set.
    ASSERT_TRUE(path->setValue(PkgUrl::fromObject(tiles).toStdString()));
    EXPECT_EQ(bitmap->referencedResource().get(), tiles);
    ASSERT_TRUE(bitmap->resourceListener());
    EXPECT_TRUE(bitmap->resourceListener()->hasPathVariables());
    EXPECT_TRUE(bitmap->refreshResourceConnection());
    EXPECT_GE(counts[40], 1);

    // A "$(udim)" path invalidates the node on every tile change; a node
    // without a resource is left alone.
    counts.clear();
    ASSERT_TRUE(controller->optionsController()->setOption(QStringLiteral("uvTile"), QStringLiteral("1x0")));
    // Exactly one invalidation per tile change, counted from a cleared map because setting the
    // path has already invalidated the node.
    EXPECT_EQ(counts[40], 1);
    EXPECT_EQ(counts[50], 0);

    // A path that names no resource keeps the resource followed so far.
    ASSERT_TRUE(path->setValue(std::string("pkg:///nothing?dependency=5050")));
    // With this path the lookup finds nothing and refreshing the connection reports false.
    EXPECT_FALSE(bitmap->referencedResource());
    EXPECT_FALSE(bitmap->refreshResourceConnection());
    counts.clear();
    // From 1x0 to 2x0 is a real change of tile, so the 0 below can't come from an edit that had no
    // effect.
    ASSERT_TRUE(controller->optionsController()->setOption(QStringLiteral("uvTile"), QStringLiteral("2x0")));
    EXPECT_EQ(counts[40], 0);
}

TEST(CompGraphControllerTest, InvalidationEmptiesTheRenderCachesOfTheNodesReached)
{
    CompGraph comp;
    ASSERT_TRUE(comp.controller());
    // Gives the default cache entry of a node, creating the cache on first use. The return type is
    // spelled out as a reference so that setContent changes the stored entry and not a copy.
    const auto cacheOf = [&comp](std::uint32_t uid) -> GraphRenderCache& {
        Tev::Data::BaseObject* node = comp.node<CompNodeController>(uid)->node().get();
        return GraphRenderCacheListener::getOrCreate(*node)->entry({});
    };
    // Node 10 is filled too, although 60 does not feed it. Its content has to survive, which tells
    // a targeted clearing from one that empties all caches.
    for (std::uint32_t uid : {10u, 60u, 80u})
        cacheOf(uid).setContent(std::make_shared<int>(int(uid)));
    comp.node<BaseNodeController>(60)->invalidateWithDownstream();
    EXPECT_TRUE(cacheOf(10).hasContent());
    EXPECT_FALSE(cacheOf(60).hasContent());
    EXPECT_FALSE(cacheOf(80).hasContent());
}

TEST(CompGraphControllerTest, ARemovedNodeDyingAfterItsGraphControllerReachesNothingOfIt)
{
    CompGraph comp;
    ASSERT_TRUE(comp.controller());
    // The output node leaves and comes back: its first controller waits for
    // the event loop while the node is attached again.
    ASSERT_TRUE(comp.modify([&comp](Tev::Data::ModificationContext& context) {
        // Position 2 is output node 30. Undo puts it back with a new controller while the first
        // one is still waiting to be deleted.
        comp.graph->compNodes.erase(context, 2, 1);
        return true;
    }));
    ASSERT_TRUE(comp.packages.modifier->history().undo());
    // The graph leaves and comes back: its controller is gone meanwhile.
    ASSERT_TRUE(comp.modify([&comp](Tev::Data::ModificationContext& context) {
        // Position 0 is the graph itself. The test avoids delivering deferred deletions before
        // this point, or the first node controller would die while its graph controller still
        // existed.
        comp.package->content.erase(context, 0, 1);
        return true;
    }));
    ASSERT_TRUE(comp.packages.modifier->history().undo());
    ASSERT_TRUE(comp.graph->compNodes.elementAt(2)->isAttachedToRoot());
    // The old controller of node 30 is deleted now, after its graph controller has gone, while its
    // node is attached again. Its cleanup must not reach for that graph controller.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Asked for again because the earlier controller went with the graph. The new one has to match
    // the document node for node.
    CompGraphController* again = comp.controller();
    ASSERT_TRUE(again);
    EXPECT_EQ(mirrorOf(again), documentOf(*comp.graph));
}

TEST(CompGraphControllerTest, AGraphInputValueReachesTheNodesThatReadIt)
{
    CompGraph comp;
    CompGraphController* controller = comp.controller();
    ASSERT_TRUE(controller);
    std::map<std::uint32_t, int> counts;
    for (NodeController* node : controller->nodeControllers()) {
        const std::uint32_t uid = node->uid();
        static_cast<BaseNodeController*>(node)->invalidated.connect(
            [&counts, uid](const InvalidationContext&) { ++counts[uid]; });
    }
    std::vector<TweakInputController*> changed;
    controller->inputValueChangedSignal.connect([&changed](TweakInputController* input) { changed.push_back(input); });

    // Levels 60 reads "amount" in a dynamic parameter; blend 80 is fed by it.
    auto* amount = dynamic_cast<TweakInputController*>(controller->inputsController()->findInputByIdentifier(std::string("amount")));
    ASSERT_TRUE(amount);
    ASSERT_TRUE(amount->setValue(Tev::Data::Vec<float, 1>{{0.75f}}));
    // The change arrives at 60, which reads the variable, and at 80 through the link between them.
    // Blend 20 stays out of it although it has an input value of the same name: "#amount" belongs
    // to that node and not to the graph.
    EXPECT_EQ(counts, (std::map<std::uint32_t, int>{{60, 1}, {80, 1}}));
    // The graph reports the change once, with the controller whose value was set.
    EXPECT_EQ(changed, (std::vector<TweakInputController*>{amount}));
}

// variable_readers.vgr: the dynamic base parameter "randomseed" (readers
// 7101 of "$x", 7102 of "$y" and 7103 of "$x", unconnected) beside a
// constant one; blend 701 whose "opacitymult" reads "$x" in 7201; FX-map
// filter 702 whose own "randomseed" reads "$x" in 7301 and whose quadrant
// step reads it in "patternrotation" (7401); blend 703 reading only "$y".
TEST(CompGraphControllerTest, FunctionNodesUsingAVariableAreGatheredFromBaseParametersNodesAndFxMaps)
{
    Tev::VGRDataControl::registerParameterOwnerLookups();
    ListedPackage fixture(QStringLiteral("variable_readers.vgr"));
    ASSERT_TRUE(fixture.package);
    auto* graph = dynamic_cast<Content::Graph*>(fixture.package->content.at(0));
    ASSERT_TRUE(graph);
    CompGraphController* controller = CompGraphController::fromGraph(*graph);
    ASSERT_TRUE(controller);
    // Reduces the function nodes to their uids in the order found, since the checks below compare
    // that order too.
    auto uidsOf = [](const QList<FuncNodeController*>& nodes) {
        std::vector<std::uint32_t> uids;
        for (const FuncNodeController* node : nodes)
            uids.push_back(node->uid());
        return uids;
    };
    // Readers come grouped by place: the graph's base parameter first, skipping 7102, which reads
    // "$y", then blend 701, then the FX-map filter with its own parameter before the one in its
    // quadrant step.
    EXPECT_EQ(uidsOf(controller->functionNodesUsingVariable("$x")),
              (std::vector<std::uint32_t>{7101, 7103, 7201, 7301, 7401}));
    // For "$y" the base parameter gives 7102, and 7501 comes from blend 703.
    EXPECT_EQ(uidsOf(controller->functionNodesUsingVariable("$y")), (std::vector<std::uint32_t>{7102, 7501}));
    // A variable nobody reads gives an empty list.
    EXPECT_TRUE(controller->functionNodesUsingVariable("$z").isEmpty());
}

} // namespace

