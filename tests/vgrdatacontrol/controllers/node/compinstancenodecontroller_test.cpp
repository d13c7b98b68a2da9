// The instance node controller and the instance description on the two
// shape packages: shapes_a.vgr (graph "scene": uniform 820 feeding "source"
// of instance node 810, whose outputs 811 "color" and 812 "height" feed blend
// 830) and shapes_b.vgr (graph "shape": inputs "source" (COLOR, connectable,
// primary), "mode" (drop-down "3;0;Red;1;Green;2;Blue", default 1), "mask"
// (GRAYSCALE, connectable); outputs "color" and "height"; uniform node 950;
// and graph "ring": input "rim", output "color").

#include "PackagesHarness.h"
#include "vgrdatacontrol/controllers/ControllerRegistration.h"

#include "data/modifications/HistoryScratch.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/PackageDocument.h"
#include "vgrdatacontrol/behaviours/BehaviorFactory.h"
#include "vgrdatacontrol/controllers/graph/CompGraphController.h"
#include "vgrdatacontrol/controllers/node/CompInstanceNodeController.h"
#include "vgrdatacontrol/utilities/ContentCreation.h"
#include "vgrdatacontrol/controllers/ControllerModifications.h"
#include "vgrdatacontrol/behaviours/DataNotifier.h"
#include "vgrdatacontrol/controllers/interface/InputController.h"
#include "vgrdatacontrol/controllers/interface/InputsController.h"
#include "vgrdatacontrol/catalogue/InstanceDescription.h"
#include "vgrdatacontrol/controllers/interface/OutputController.h"
#include "vgrdatacontrol/controllers/parameter/ParameterControllerList.h"
#include "vgrdatacontrol/controllers/node/SubGraphListener.h"
#include "vgrdatacontrol/controllers/graph/SyncCompInstance.h"

#include <boost/signals2/connection.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <string>
#include <vector>

namespace {

namespace Content = Tev::VGRData::Content;
namespace Desc = Tev::VGRData::Desc;
using Tev::Data::ModificationContext;
using Tev::VGRDataControl::CompGraphController;
using Tev::VGRDataControl::CompInstanceNodeController;
using Tev::VGRDataControl::PackageLoadItem;
using Tev::VGRDataControl::PackagesListManager;

using Strings = std::vector<std::string>;

// Fixture around one scene package and one shape package. Loading is split into readScene() and
// readShape(), because most tests depend on the state between the two or on counters attached
// after them.
class InstanceNodes : public ::testing::Test {
protected:
    // Only copies the files. Nothing is loaded yet, so each test decides when the instanced graph
    // becomes available.
    void SetUp() override
    {
        shapePath = packages.copyFixture(QStringLiteral("shapes_b.vgr"));
        scenePath = packages.copyFixture(QStringLiteral("shapes_a.vgr"));
    }

    PackagesListManager::PackageBox read(const QString& path)
    {
        // Starts as a failure, so a load that never writes the result fails the expectation below.
        int failed = 1;
        int flags = Tev::VGRDataControl::PackageReader::NoBackup;
        // The converter is built with the package's own path, the base for turning its relative
        // URLs into absolute ones.
        PackagesListManager::Converters converters{
            std::make_shared<Tev::Core::XmlValueConverterURLRelativeToAbsolute>(path)};
        QSharedPointer<Tev::Core::Report> report = QSharedPointer<Tev::Core::Report>::create();
        PackagesListManager::PackageBox package =
            PackagesListManager::load(path, &failed, nullptr, {}, &converters, &report, nullptr, flags);
        // EXPECT is used because the ASSERT macros return without a value, which does not compile
        // in a function that returns a package.
        EXPECT_EQ(failed, 0) << report->toText(2).toStdString();
        return package;
    }

    // Lists the package alone, under the uid that the scene gives it.
    void add(const QString& path, unsigned int uid)
    {
        // scenePackage is still null while the scene itself is added and is set for whatever is
        // added later, so the scene has to be read first.
        const PackageLoadItem item{uid, path, read(path), scenePackage};
        ASSERT_EQ(packages.manager->addPackages({item}).size(), 1);
    }

    // An ASSERT in a helper leaves only that helper. Callers therefore wrap the call in
    // ASSERT_NO_FATAL_FAILURE, or the test would go on with null pointers.
    void readScene()
    {
        add(scenePath, 0);
        scenePackage = packages.manager->packageByFilePath(scenePath);
        ASSERT_TRUE(scenePackage);
        scene = dynamic_cast<Content::Graph*>(scenePackage->content.at(0));
        ASSERT_TRUE(scene);
        controller = CompGraphController::fromGraph(*scene);
        ASSERT_TRUE(controller);
        instanceNode = dynamic_cast<CompInstanceNodeController*>(controller->getNodeController(810));
        ASSERT_TRUE(instanceNode);
    }

    void readShape()
    {
        add(shapePath, 7100);
        Content::Package* package = packages.manager->packageByFilePath(shapePath).get();
        ASSERT_TRUE(package);
        shape = dynamic_cast<Content::Graph*>(package->content.at(0));
        ASSERT_TRUE(shape);
    }

    // Runs the change through the modifier, so it lands in the history and can be undone. The
    // result is false when the command fails, which the callers assert on.
    bool modify(const std::function<bool(ModificationContext&)>& change)
    {
        return Tev::VGRDataControl::commandSucceeded(
            packages.modifier->executeDataModification(change, QStringLiteral("Test"), QString()));
    }

    // Identifiers in list order, so a comparison checks the positions of the connectors as well as
    // their names.
    Strings inputConnectors() const
    {
        Strings result;
        for (const auto* connector : instanceNode->inputConnectors())
            result.push_back(connector->identifier());
        return result;
    }
    Strings outputConnectors() const
    {
        Strings result;
        for (const auto* connector : instanceNode->outputConnectors())
            result.push_back(connector->identifier());
        return result;
    }

    // Declared first and so destroyed last: the package box below is released while the harness
    // still exists.
    Tev::Test::PackagesHarness packages{true};
    QString shapePath;
    QString scenePath;
    PackagesListManager::PackageBox scenePackage;
    // The raw pointers from here on are borrowed and never deleted by the fixture. They stay null
    // until readScene() or readShape() has run, and a test that removes a package must not use its
    // graph afterwards.
    Content::Graph* scene = nullptr;
    Content::Graph* shape = nullptr;
    CompGraphController* controller = nullptr;
    CompInstanceNodeController* instanceNode = nullptr;
};

// Reads the scene alone first, so the node has nothing to refer to, and then adds the shape. The
// same controller has to switch from its ghost description to the real one without losing
// connectors.
TEST_F(InstanceNodes, GhostKeepsItsConnectionsUntilItsGraphIsRead)
{
    // The start-up registration the program runs before any lookup.
    Tev::VGRDataControl::registerParameterOwnerLookups();
    ASSERT_NO_FATAL_FAILURE(readScene());
    EXPECT_EQ(instanceNode->label(), QStringLiteral("Ghost Instance"));
    EXPECT_TRUE(instanceNode->identifier().isEmpty());
    EXPECT_FALSE(instanceNode->getReferencedGraph());
    Desc::FilterSPtr ghost = instanceNode->filterDescription();
    ASSERT_TRUE(ghost);
    EXPECT_EQ(ghost->label(), QStringLiteral("Ghost Graph"));
    EXPECT_EQ(ghost->typeNumber(), 20);
    // The ghost can still describe "source" because the scene itself has a connection into it. The
    // flags are 0, as the options of the real input are not known yet.
    const Desc::Parameter* source = instanceNode->parameterDescription("source");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->type, 1u);
    EXPECT_TRUE(source->isInput);
    EXPECT_EQ(source->flags, 0u);
    EXPECT_EQ(outputConnectors(), (Strings{"color", "height"}));
    EXPECT_EQ(instanceNode->outputIdentifier(812), "height");
    // One connection from 820 into "source", plus 811 and 812 into the blend, makes three.
    EXPECT_EQ(controller->connectionControllerCount(), 3u);

    int changes = 0;
    // The counter is declared before the scoped connection, so the slot is disconnected before the
    // integer it refers to goes away. The other counting tests keep the same order.
    const boost::signals2::scoped_connection counting =
        instanceNode->referencedGraphChanged.connect([&changes] { ++changes; });
    int subGraphChanges = 0;
    ASSERT_NO_FATAL_FAILURE(readShape());
    EXPECT_EQ(changes, 1);
    // The listener is looked up after the shape has been read, so its counter covers only what
    // happens from here on and starts at 0 although the graph has just appeared.
    ASSERT_TRUE(Tev::VGRDataControl::SubGraphListener::find(*instanceNode->node()));
    Tev::VGRDataControl::SubGraphListener::find(*instanceNode->node())->changed.connect(
        [&subGraphChanges](const Tev::VGRDataControl::SubGraphChangeDesc&) { ++subGraphChanges; });
    EXPECT_EQ(instanceNode->getReferencedGraph().get(), shape);
    EXPECT_EQ(instanceNode->identifier(), QStringLiteral("shape"));
    EXPECT_EQ(instanceNode->filterDescription()->label(), QStringLiteral("shape"));
    EXPECT_EQ(instanceNode->filterDescription()->help(), QStringLiteral("Makes a shape"));
    // "mode" lies between these two in the graph but is not connectable, so it gets a parameter
    // description and no connector.
    EXPECT_EQ(inputConnectors(), (Strings{"source", "mask"}));
    EXPECT_EQ(instanceNode->inputConnector("source")->property(QStringLiteral("isPrimaryInput")).toBool(), true);
    EXPECT_TRUE(instanceNode->isPrimaryInput("source"));
    EXPECT_EQ(instanceNode->outputType("height").types, 2);
    // "mask" is declared GRAYSCALE in the graph, which appears as type bit 2.
    EXPECT_EQ(instanceNode->declaredInputType("mask").types, 2);
    EXPECT_EQ(instanceNode->outputConnector("color")->label(), QStringLiteral("Color"));

    const Desc::Parameter* mode = instanceNode->parameterDescription("mode");
    ASSERT_TRUE(mode);
    // 0x400000 marks the drop-down list, and 0x40 marks a value without clamping, as no clamp
    // option is set.
    EXPECT_EQ(mode->flags, 0x400000u | 0x40u);
    // The option text "3;0;Red;1;Green;2;Blue" is a count followed by pairs of value and label,
    // which gives three items.
    ASSERT_EQ(mode->enumeration.size(), 3u);
    const Strings labels{mode->enumeration[0].label.toStdString(), mode->enumeration[1].label.toStdString(),
                         mode->enumeration[2].label.toStdString()};
    EXPECT_EQ(labels, (Strings{"Red", "Green", "Blue"}));
    EXPECT_EQ(mode->enumeration[0].flags, 0);
    // The default of "mode" is 1, the value of "Green", so only that item carries the selection
    // flags.
    EXPECT_EQ(mode->enumeration[1].flags, 0xC00);
    EXPECT_EQ(mode->enumeration[2].flags, 0);
    EXPECT_EQ(mode->enumeration[2].value, 2);
    ASSERT_TRUE(instanceNode->parametersController());
    // Looking the list up by its owner must return the very object the node hands out, hence the
    // comparison of pointers. A second list for the same instance would drift apart from the
    // first.
    EXPECT_EQ(instanceNode->parametersController(),
              Tev::VGRDataControl::ParameterControllerList::forParameterOwner(
                  Tev::VGRDataControl::ParameterControllerList::OwnerBox(instanceNode->compInstance())));

    // Another package changes nothing.
    packages.copyFixture(QStringLiteral("deps_c.vgr"));
    // Uid 500 is not the 7100 that the instance path depends on, so the node has no reason to
    // resolve its graph again.
    add(QDir(packages.dir.path()).filePath(QStringLiteral("deps_c.vgr")), 500);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(subGraphChanges, 0);

    // A connectable input inserted at 1 gets its connector at 1.
    ASSERT_TRUE(modify([this](ModificationContext& context) {
        // The last argument is the position among all graph inputs. Position 1 gives source,
        // detail, mode, mask, and leaving out "mode" puts the new connector at 1 as well.
        Tev::VGRDataControl::createParamInput(context, shape->paraminputs, 2, true, QStringLiteral("detail"), 0, 1);
        return true;
    }));
    EXPECT_EQ(inputConnectors(), (Strings{"source", "detail", "mask"}));
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(instanceNode->parameterDescription("detail"));
    // Undo takes the input out of the graph again, and the connector and its description have to
    // follow just as they did on insertion.
    ASSERT_TRUE(packages.modifier->history().undo());
    EXPECT_EQ(inputConnectors(), (Strings{"source", "mask"}));
    EXPECT_FALSE(instanceNode->parameterDescription("detail"));
}

// Covers the output side, where edits to the instanced graph are carried over to the instance by a
// behaviour. The test sets up its own notifier for that.
TEST_F(InstanceNodes, OutputsFollowTheGraphThroughTheBehaviour)
{
    ASSERT_NO_FATAL_FAILURE(readScene());
    ASSERT_NO_FATAL_FAILURE(readShape());
    Tev::VGRDataControl::DataNotifier notifier;
    // The behaviour is registered and the root set before the first edit, because the edits below
    // have to pass through this notifier to reach the instance.
    notifier.addFunctor(
        std::make_unique<Tev::VGRDataControl::DataDynamicFactory<Tev::VGRDataControl::Behavior::SyncCompInstance>>());
    notifier.setRoot(Tev::Data::SecuredPtr<Tev::Data::BaseObject>(packages.manager->packagesList()));

    ASSERT_TRUE(modify([this](ModificationContext& context) {
        // Position 1 puts "rough" between the two existing outputs, so the expected order shows an
        // insertion and not an append.
        Tev::VGRDataControl::createGraphOutput(context, *shape, QStringLiteral("rough"), 0, 1);
        return true;
    }));
    EXPECT_EQ(outputConnectors(), (Strings{"color", "rough", "height"}));

    // Looked up on the instanced graph before the renaming. The pointer is compared again
    // afterwards, under the new name.
    Tev::VGRDataControl::OutputController* height =
        CompGraphController::fromGraph(*shape)->graphOutputControllerByIdentifier(std::string("height"));
    ASSERT_TRUE(height);
    ASSERT_TRUE(height->setIdentifier(QStringLiteral("depth")));
    EXPECT_EQ(outputConnectors(), (Strings{"color", "rough", "depth"}));
    // The uid is still 812, so the entry was renamed in place. A removal followed by an insertion
    // would have cost the connection to the blend.
    EXPECT_EQ(instanceNode->outputConnector("depth")->outputUid(), 812u);
    EXPECT_EQ(instanceNode->graphOutputControllerOf(std::string("depth")), height);

    ASSERT_TRUE(modify([this](ModificationContext& context) {
        // Erases one entry at index 0, which is "color", the output that feeds the blend through
        // 811.
        shape->graphOutputs.erase(context, 0, 1);
        return true;
    }));
    EXPECT_EQ(outputConnectors(), (Strings{"rough", "depth"}));
    // The blend lost its reader of "color"; the one of "depth" stays.
    EXPECT_EQ(controller->connectionControllerCount(), 2u);
}

// Points the instance at the second graph of the same package, then edits both graphs to find out
// which one the node still listens to.
TEST_F(InstanceNodes, NewPathListensToTheNewGraphOnly)
{
    ASSERT_NO_FATAL_FAILURE(readScene());
    ASSERT_NO_FATAL_FAILURE(readShape());
    Content::Package* shapes = packages.manager->packageByFilePath(shapePath).get();
    auto* ring = dynamic_cast<Content::Graph*>(shapes->content.at(1));
    ASSERT_TRUE(ring);
    // Counting begins once the shape is loaded, so the signal raised by that load is not included.
    int changes = 0;
    const boost::signals2::scoped_connection counting =
        instanceNode->referencedGraphChanged.connect([&changes] { ++changes; });

    ASSERT_TRUE(modify([this](ModificationContext& context) {
        // The dependency uid stays 7100 and only the graph name changes, so the new target is
        // found within the package already loaded.
        instanceNode->compInstance()->path.setValue(context, "pkg:///ring?dependency=7100");
        return true;
    }));
    EXPECT_EQ(instanceNode->getReferencedGraph().get(), ring);
    EXPECT_EQ(inputConnectors(), (Strings{"rim"}));

    // The former graph reaches the node no more.
    ASSERT_TRUE(modify([this](ModificationContext& context) {
        // Position 0 would put a connector in front of "rim" if the node still followed the former
        // graph.
        Tev::VGRDataControl::createParamInput(context, shape->paraminputs, 2, true, QStringLiteral("detail"), 0, 0);
        return true;
    }));
    // Covers both steps above: neither setting the new path nor editing the former graph raises
    // the signal.
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(inputConnectors(), (Strings{"rim"}));

    ASSERT_TRUE(modify([ring](ModificationContext& context) {
        // The same kind of edit on the new graph does arrive: one signal, and "core" in front of
        // "rim".
        Tev::VGRDataControl::createParamInput(context, ring->paraminputs, 1, true, QStringLiteral("core"), 0, 0);
        return true;
    }));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(inputConnectors(), (Strings{"core", "rim"}));
    EXPECT_EQ(instanceNode->filterDescription()->label(), QStringLiteral("ring"));
    // "height" is no output of "ring": a mismatched entry keeps its connector.
    EXPECT_EQ(outputConnectors(), (Strings{"color", "height"}));
    // "ring" has an output "color" but none called "height". The connector of "height" falls back
    // to the ghost label built from its identifier, and its declared type is 0.
    EXPECT_EQ(instanceNode->outputConnector("height")->label(), QStringLiteral("Ghost Output Entry \"height\""));
    EXPECT_EQ(instanceNode->declaredOutputType("height").types, 0);
}

// Edits the input through the controllers of the instanced graph and never touches the instance
// node itself, so whatever changes on the node has arrived from the graph.
TEST_F(InstanceNodes, RenamedGraphInputRenamesItsConnector)
{
    ASSERT_NO_FATAL_FAILURE(readScene());
    ASSERT_NO_FATAL_FAILURE(readShape());
    Tev::VGRDataControl::InputController* mask =
        CompGraphController::fromGraph(*shape)->inputsController()->findEntryByIdentifier(std::string("mask"));
    ASSERT_TRUE(mask);
    // The label and the identifier are changed in two steps. After this one "mask" is still the
    // key for both lookups, and only the text differs.
    ASSERT_TRUE(mask->setLabel(QStringLiteral("Stencil")));
    EXPECT_EQ(instanceNode->inputConnector("mask")->label(), QStringLiteral("Stencil"));
    EXPECT_EQ(instanceNode->parameterDescription("mask")->label, QStringLiteral("Stencil"));
    // The connector keeps its place at index 1 under the new identifier.
    ASSERT_TRUE(mask->setIdentifier(QStringLiteral("stencil")));
    EXPECT_EQ(inputConnectors(), (Strings{"source", "stencil"}));
    // The lookup by instance still returns the same controller, so pointers to the node held
    // elsewhere stay valid across a rename.
    EXPECT_EQ(Tev::VGRDataControl::CompInstanceNodeController::fromCompInstance(instanceNode->compInstance()),
              instanceNode);
    // A null and an empty QString compare equal, so the check accepts either form for an input
    // without a group.
    EXPECT_EQ(instanceNode->referencedInputGroup("mode"), QString());
    EXPECT_EQ(instanceNode->instancePath(), QStringLiteral("pkg:///shape?dependency=7100"));
}

// The reverse of loading the shape: the node goes back to its ghost texts but has to keep the
// connectors and connections that the scene stores. The shape pointer must not be used once the
// package is removed.
TEST_F(InstanceNodes, RemovedPackageTurnsTheNodeIntoAGhost)
{
    ASSERT_NO_FATAL_FAILURE(readScene());
    ASSERT_NO_FATAL_FAILURE(readShape());
    int changes = 0;
    const boost::signals2::scoped_connection counting =
        instanceNode->referencedGraphChanged.connect([&changes] { ++changes; });
    ASSERT_TRUE(packages.manager->removePackages({packages.manager->packageByFilePath(shapePath)}));
    EXPECT_FALSE(instanceNode->getReferencedGraph());
    EXPECT_EQ(instanceNode->label(), QStringLiteral("Ghost Instance"));
    EXPECT_EQ(instanceNode->filterDescription()->label(), QStringLiteral("Ghost Graph"));
    // Only a lower bound, as the test does not fix how often the signal is raised during a
    // removal.
    EXPECT_GE(changes, 1);
    EXPECT_EQ(outputConnectors(), (Strings{"color", "height"}));
    EXPECT_TRUE(instanceNode->parameterDescription("source"));
    // The same three connections as before the shape was read, so a missing package does not cut
    // the links in the scene.
    EXPECT_EQ(controller->connectionControllerCount(), 3u);
}

// An invalidation of the instance node may continue into the graph it instances, but only while
// in-context edition is on, and only once for the same context.
TEST_F(InstanceNodes, InContextEditionReachesTheInstancedGraphOnce)
{
    ASSERT_NO_FATAL_FAILURE(readScene());
    ASSERT_NO_FATAL_FAILURE(readShape());
    CompGraphController* shapeController = CompGraphController::fromGraph(*shape);
    ASSERT_TRUE(shapeController);
    // Node 950 belongs to the instanced graph and not to the scene, so its signal shows that the
    // invalidation has crossed over.
    auto* uniform = dynamic_cast<Tev::VGRDataControl::BaseNodeController*>(shapeController->getNodeController(950));
    ASSERT_TRUE(uniform);
    int reached = 0;
    const boost::signals2::scoped_connection counting =
        uniform->invalidated.connect([&reached](const Tev::VGRDataControl::InvalidationContext&) { ++reached; });
    const Tev::VGRDataControl::ContentBox origin(instanceNode->node().get());

    Tev::VGRDataControl::setInContextEditionEnabled(false);
    instanceNode->invalidate(Tev::VGRDataControl::editionContextOf(origin));
    EXPECT_EQ(reached, 0);

    Tev::VGRDataControl::setInContextEditionEnabled(true);
    // One context object serves both calls, because it identifies the edition. The second call
    // with it must not enter the graph again, so the count ends at 1 and not at 2.
    const Tev::VGRDataControl::InvalidationContext context = Tev::VGRDataControl::editionContextOf(origin);
    instanceNode->invalidate(context);
    instanceNode->invalidate(context);
    // The switch is global and would stay on for the tests that follow, so it is turned off before
    // the result is checked.
    Tev::VGRDataControl::setInContextEditionEnabled(false);
    EXPECT_EQ(reached, 1);
}

// A change inside the instanced graph has to travel out to the instance node and along its
// outputs, and must not run against the direction of the connections.
TEST_F(InstanceNodes, ChangedBaseParametersOfTheInstancedGraphInvalidateTheNodeAndDownstream)
{
    ASSERT_NO_FATAL_FAILURE(readScene());
    ASSERT_NO_FATAL_FAILURE(readShape());
    auto* blend = dynamic_cast<Tev::VGRDataControl::BaseNodeController*>(controller->getNodeController(830));
    auto* uniform = dynamic_cast<Tev::VGRDataControl::BaseNodeController*>(controller->getNodeController(820));
    ASSERT_TRUE(blend && uniform);
    int instanceReached = 0;
    int blendReached = 0;
    int uniformReached = 0;
    const boost::signals2::scoped_connection countingInstance =
        instanceNode->invalidated.connect([&](const Tev::VGRDataControl::InvalidationContext&) { ++instanceReached; });
    const boost::signals2::scoped_connection countingBlend =
        blend->invalidated.connect([&](const Tev::VGRDataControl::InvalidationContext&) { ++blendReached; });
    const boost::signals2::scoped_connection countingUniform =
        uniform->invalidated.connect([&](const Tev::VGRDataControl::InvalidationContext&) { ++uniformReached; });
    ASSERT_TRUE(modify([this](ModificationContext& context) {
        auto parameter = std::make_unique<Content::Parameter>();
        parameter->name.fromString("outputsize");
        // The list takes over the parameter, so the local pointer is empty after this call.
        shape->baseParameters.append(context, std::move(parameter));
        return true;
    }));
    EXPECT_EQ(instanceReached, 1);
    // The blend reads two outputs of the instance, 811 and 812, and is still invalidated once and
    // not once per connection.
    EXPECT_EQ(blendReached, 1);
    // The uniform feeds the instance. Being upstream, it does not depend on the change.
    EXPECT_EQ(uniformReached, 0);
}

// instance_loops.vgr: graph "loop" instancing itself, and graphs "ping" and
// "pong" instancing each other; each has a connectable input "feed".
TEST_F(InstanceNodes, InstanceCyclesBuildOneControllerPerGraph)
{
    const QString path = packages.copyFixture(QStringLiteral("instance_loops.vgr"));
    add(path, 0);
    Content::Package* loops = packages.manager->packageByFilePath(path).get();
    ASSERT_TRUE(loops);
    // Each entry holds the index of a graph in the package, the uid of its instance node and the
    // name of the graph that node refers to. The first refers to its own graph, the second to its
    // partner.
    for (const auto& [graphIndex, nodeUid, referenced] :
         std::vector<std::tuple<std::size_t, unsigned int, const char*>>{{0, 1010, "loop"}, {1, 1110, "pong"}}) {
        auto* graph = dynamic_cast<Content::Graph*>(loops->content.at(graphIndex));
        ASSERT_TRUE(graph);
        // Building this controller leads through the instance node back to the same graph,
        // directly or by way of "pong", so the construction has to end on a controller that
        // already exists.
        CompGraphController* graphController = CompGraphController::fromGraph(*graph);
        ASSERT_TRUE(graphController);
        auto* node = dynamic_cast<CompInstanceNodeController*>(graphController->getNodeController(nodeUid));
        ASSERT_TRUE(node);
        EXPECT_EQ(node->identifier(), QString::fromLatin1(referenced));
        // The single connector is "feed", so the description of the referenced graph is complete
        // in spite of the cycle.
        EXPECT_EQ(node->inputConnectors().size(), 1);
    }
    auto* ping = dynamic_cast<Content::Graph*>(loops->content.at(1));
    auto* pong = dynamic_cast<Content::Graph*>(loops->content.at(2));
    // Going from "pong" through its node 1210 leads back to "ping" and must give the controller
    // that a direct lookup finds.
    EXPECT_EQ(CompGraphController::fromGraph(*ping),
              dynamic_cast<CompInstanceNodeController*>(
                  CompGraphController::fromGraph(*pong)->getNodeController(1210))->referencedGraphController());
    // The entries can hold listeners of other types, so only those of the controller type are
    // counted. A second one would mean a second controller for the same graph.
    int listeners = 0;
    for (const auto& entry : ping->listenerEntries())
        listeners += dynamic_cast<Tev::VGRDataControl::GraphControllerListener*>(entry.listener.get()) ? 1 : 0;
    EXPECT_EQ(listeners, 1);
}

// Runs one value input through several spellings of the clamp option and looks at bit 0x40 alone.
TEST(InstanceDescription, ClampOptionDecidesTheUnclampedFlag)
{
    struct Case {
        const char* clamp;
        bool unclamped;
    };
    // A null entry leaves the option out altogether. Of the texts listed, "False" and "0" leave
    // the value unclamped, while "yes" counts as clamped just like "1" and "true".
    const std::vector<Case> cases{{nullptr, true}, {"False", true}, {"0", true},
                                  {"1", false},    {"true", false}, {"yes", false}};
    for (const Case& test : cases) {
        Tev::VGRDataControl::ParamInputStruct input;
        input.identifier = QStringLiteral("amount");
        input.type = 256;
        input.uid = 7;
        if (test.clamp)
            input.widgetOptions["clamp"] = QString::fromLatin1(test.clamp);
        // The second argument is the uid of the primary input. 0 does not match uid 7, so the
        // parameter is not treated as primary.
        const auto parameter = Tev::VGRDataControl::instanceParameter(input, 0);
        // The spelling is added to the message, since a failure inside the loop would not tell
        // which case it belongs to.
        EXPECT_EQ(bool(parameter->flags & 0x40), test.unclamped) << (test.clamp ? test.clamp : "absent");
        EXPECT_EQ(parameter->flags & ~0x40u, 0u);
        // No label was set, so the identifier stands in for it.
        EXPECT_EQ(parameter->label, QStringLiteral("amount"));
    }
}

// Feeds a drop-down input with a default of the wrong type and an irregular item list, and expects
// a usable description instead of an exception.
TEST(InstanceDescription, DropDownOfAnotherDefaultTypeSelectsNoItem)
{
    // The capture has to exist before the description is built, or the message would be missed.
    Tev::Test::ControlLogCapture log;
    Tev::VGRDataControl::ParamInputStruct input;
    input.identifier = QStringLiteral("mode");
    input.type = 16;
    input.uid = 3;
    // The default is a string while the items hold numbers. It equals the label "Green", but
    // labels are not compared, so no item gets selected.
    input.defaultValue = std::string("Green");
    input.widgetOptions["editorID"] = QStringLiteral("dropdownlist");
    // The count says 4, but only three pairs are complete: the last value, 9, has no label and
    // yields no item. 4294967295 does not fit a signed 32-bit value, and "Green" ends up with 1
    // instead.
    input.widgetOptions["parameters"] = QStringLiteral("4;0;Red;4294967295;Green;7;Blue;9");
    // Declared outside the macro, which puts its statement in a block of its own; a variable
    // declared there could not be used below.
    std::unique_ptr<Desc::Parameter> parameter;
    ASSERT_NO_THROW(parameter = Tev::VGRDataControl::instanceParameter(input, 0));
    EXPECT_EQ(parameter->flags, 0x400000u | 0x40u);
    ASSERT_EQ(parameter->enumeration.size(), 3u);
    EXPECT_EQ(parameter->enumeration[1].value, 1);
    EXPECT_EQ(parameter->enumeration[2].value, 7);
    for (const Desc::Item& item : parameter->enumeration)
        EXPECT_EQ(item.flags, 0);
    // Checked before the second call below, so it counts the messages of the first one only.
    EXPECT_EQ(log.messages.size(), 1);

    // The primary input is never a drop-down list.
    const auto primary = Tev::VGRDataControl::instanceParameter(input, 3);
    // The second argument now equals the input's uid 3, which makes it primary: 0x20 appears and
    // the drop-down flag 0x400000 is gone, although the options are unchanged.
    EXPECT_EQ(primary->flags, 0x20u | 0x40u);
    EXPECT_TRUE(primary->enumeration.empty());
}

// The primary uid is the named input if that one is an image input, otherwise the first image
// input in list order, otherwise 0.
TEST(InstanceDescription, PrimaryUidFallsBackToTheFirstImageInput)
{
    Content::Graph graph;
    // The graph stands alone without a modification context, so the inputs are added without
    // history. Uid 4 is a value input of type 256; 5 and 6 are image inputs.
    graph.paraminputs.appendWithoutHistory(nullptr, Content::ParamInput::create(QStringLiteral("amount"), 256, false, 4));
    graph.paraminputs.appendWithoutHistory(nullptr, Content::ParamInput::create(QStringLiteral("mask"), 2, true, 5));
    graph.paraminputs.appendWithoutHistory(nullptr, Content::ParamInput::create(QStringLiteral("source"), 1, true, 6));
    // No primary input is named yet. Uid 4 is passed over as a value input, which makes 5 the
    // first match.
    EXPECT_EQ(Tev::VGRDataControl::instancePrimaryUid(graph), 5u);
    graph.primaryInput.fromString("6");
    EXPECT_EQ(Tev::VGRDataControl::instancePrimaryUid(graph), 6u);
    // A value input named as primary does not count.
    graph.primaryInput.fromString("4");
    EXPECT_EQ(Tev::VGRDataControl::instancePrimaryUid(graph), 5u);
    Content::Graph noImages;
    noImages.paraminputs.appendWithoutHistory(nullptr,
                                              Content::ParamInput::create(QStringLiteral("amount"), 256, false, 4));
    // With no image input there is nothing to fall back to, and 0 stands for no primary input.
    EXPECT_EQ(Tev::VGRDataControl::instancePrimaryUid(noImages), 0u);
}

} // namespace
