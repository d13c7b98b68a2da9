// The FX-map graph, node and data controllers over a package read from
// disk: the two mirrors, removal of steps that share data, the root step,
// connectors from the step descriptions, the lookup of a node's controller,
// and undo and redo of each edit against documents written out by hand.
#include "PackagesHarness.h"
#include "vgrdatacontrol/controllers/ControllerRegistration.h"

#include "data/modifications/HistoryScratch.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/FuncGraph.h"
#include "vgrdata/content/PackageDocument.h"
#include "vgrdatacontrol/utilities/DataUtilities.h"
#include "vgrdatacontrol/controllers/function/FuncNodeController.h"
#include "vgrdatacontrol/controllers/function/FunctionGraphVariables.h"
#include "vgrdatacontrol/controllers/function/FxMapDataController.h"
#include "vgrdatacontrol/controllers/function/FxMapGraphController.h"
#include "vgrdatacontrol/controllers/function/FxMapNodeController.h"
#include "vgrdatacontrol/controllers/parameter/ParameterController.h"
#include "vgrdatacontrol/controllers/parameter/ParameterControllerList.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace Tev::VGRDataControl;
namespace Content = Tev::VGRData::Content;

// fxmap_graph.vgr: root iterate 620 (data 632) feeds switch 622 (data 631)
// into its "output1"; iterate 621 shares data 632; the switch feeds quadrant
// 623 (data 630, pattern 3, a rotation given by a function graph whose one
// node is 6401); a comment depends on the switch.
class FxMapGraph : public ::testing::Test {
protected:
    // Goes from the file down to the graph: package, first content item as a graph, its first
    // node's filter, that filter's first parameter graph. Each cast is checked, so a changed
    // fixture file fails here and not inside a test.
    void SetUp() override
    {
        // The package is loaded from a copy, so the fixture itself is not the file being opened.
        const QString path = packages.copyFixture(QStringLiteral("fxmap_graph.vgr"));
        ASSERT_EQ(packages.loadWithDependencies(path).size(), 1);
        package = packages.manager->packageByFilePath(path).get();
        ASSERT_TRUE(package);
        auto* graph = dynamic_cast<Content::Graph*>(package->content.at(0));
        ASSERT_TRUE(graph);
        auto* filter = graph->compNodes.elementAt(0)->compImplementation.compFilter();
        ASSERT_TRUE(filter);
        fxMap = filter->paramsGraphs.elementAt(0);
        controller = FxMapGraphController::fromGraph(*fxMap);
        ASSERT_TRUE(controller);
        // Text and step count are taken last, when loading and making the controllers are over, so
        // the tests measure only their own edits.
        saved = written();
        baseline = packages.recorder->size();
    }

    // The steps recorded since the package was read.
    QStringList steps() const { return packages.recorder->names().mid(baseline); }

    std::string written() const { return Content::writePackageDocument(*package).trimmed().toStdString(); }

    static std::string expected(const QString& name)
    {
        QFile file(Tev::Test::dataPath(QStringLiteral("vgrdatacontrol/") + name));
        // A function that returns a string cannot use ASSERT. A missing file is reported here and
        // gives an empty text, which then fails the comparison as well.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return QString::fromUtf8(file.readAll()).trimmed().toStdString();
    }

    // Looks the controller up anew on each call. Removing a step and undoing that replaces its
    // controller, so tests ask again by uid instead of keeping a pointer.
    FxMapNodeController* node(std::uint32_t uid) const
    {
        return dynamic_cast<FxMapNodeController*>(controller->getNodeController(uid));
    }

    // Keeps the order of the controller's own list, because the tests check positions as well as
    // members.
    std::vector<unsigned int> dataUids() const
    {
        std::vector<unsigned int> uids;
        for (const FxMapDataController* data : controller->dataControllers())
            uids.push_back(data->uid());
        return uids;
    }

    std::vector<unsigned int> nodeUids() const
    {
        std::vector<unsigned int> uids;
        for (const NodeController* node : controller->nodeControllers())
            uids.push_back(node->uid());
        return uids;
    }

    // Qt destroys an object given to deleteLater only when this event is delivered, and no event
    // loop runs in these tests. Calling it after an edit that removes or restores steps shows
    // whether anything still holds on to a controller that is gone.
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Declared before the pointers below, which are borrowed from what it has loaded and must not
    // be used beyond it.
    Tev::Test::PackagesHarness packages{true};
    Content::Package* package = nullptr;
    Content::FxMapGraph* fxMap = nullptr;
    FxMapGraphController* controller = nullptr;
    std::string saved;
    int baseline = 0;
};

TEST_F(FxMapGraph, MirrorsFollowTheListsWithDataBeforeNodes)
{
    EXPECT_EQ(dataUids(), (std::vector<unsigned int>{630, 631, 632}));
    EXPECT_EQ(nodeUids(), (std::vector<unsigned int>{620, 621, 622, 623}));
    EXPECT_EQ(controller->rootNodeController(), node(620));
    EXPECT_TRUE(node(620)->isRoot());
    EXPECT_FALSE(node(622)->isRoot());
    // Iterates 620 and 621 name the same data 632, and there is one controller per data record,
    // not one per step.
    EXPECT_EQ(node(621)->dataController(), controller->dataController(632));
    EXPECT_EQ(controller->dataControllerOf(node(623)), controller->dataController(630));
    EXPECT_EQ(controller->dataControllerOf(nullptr), nullptr);
    EXPECT_EQ(controller->dataController(999), nullptr);
    // The graph's listener gives the same controller again.
    EXPECT_EQ(FxMapGraphController::fromGraph(*fxMap), controller);
    // The content wiring reaches the controllers' connectors.
    EXPECT_EQ(controller->connectionControllerCount(), 2u);
    EXPECT_EQ(node(620)->inputConnector("output1")->source(), node(622)->outputConnector(uniqueFilterOutputIdentifier()));
}

TEST_F(FxMapGraph, StepConnectorsComeFromTheStepDescription)
{
    // Switch and iterate: two link slots among three value parameters.
    for (std::uint32_t uid : {620u, 622u}) {
        FxMapNodeController* step = node(uid);
        ASSERT_TRUE(step);
        // The value parameters of the step must not turn into connectors; only the link slots do.
        ASSERT_EQ(step->inputConnectors().size(), 2) << uid;
        EXPECT_EQ(step->inputConnectors().at(0)->identifier(), "output0");
        EXPECT_EQ(step->inputConnectors().at(1)->identifier(), "output1");
        EXPECT_EQ(step->inputConnectors().at(0)->label(), QStringLiteral("Output 0"));
        ASSERT_EQ(step->outputConnectors().size(), 1);
        EXPECT_EQ(step->outputConnectors().at(0)->identifier(), "unique_filter_output");
        // The words run against the connectors: the slots called output0 and output1 are inputs
        // here, and the single output is labelled "Input".
        EXPECT_EQ(step->outputConnectors().at(0)->label(), QStringLiteral("Input"));
    }
    // The quadrant: four slots among its many value parameters.
    EXPECT_EQ(node(623)->inputConnectors().size(), 4);
    EXPECT_EQ(node(622)->label(), QStringLiteral("Switch"));
    EXPECT_EQ(node(622)->parameterSetIdentifier(), QStringLiteral("markov2"));
    const ConnectorType link{ConnectorType::Fixed, 4096, {}};
    // Every link has the same fixed type, so even an unknown name gets it. Function nodes differ:
    // there an unknown input gives 0.
    EXPECT_EQ(node(622)->inputType("no such input"), link);
    EXPECT_EQ(node(622)->outputType("unique_filter_output"), link);
    EXPECT_EQ(node(622)->inputConnector("output0")->type(), link);
}

TEST_F(FxMapGraph, DataControllersHoldTheStepParameters)
{
    // The start-up registration the program runs before any lookup.
    Tev::VGRDataControl::registerParameterOwnerLookups();
    FxMapDataController* quadrant = controller->dataController(630);
    ASSERT_TRUE(quadrant);
    EXPECT_EQ(quadrant->identifier(), "quad");
    ParameterController* pattern = quadrant->findParameter("patterntype");
    ASSERT_TRUE(pattern);
    EXPECT_EQ(FxMapDataController::fromData(*fxMap->paramsGraphDatas.elementAt(0)), quadrant);
    // This lookup by owner depends on the registration at the top of the test; it must lead to the
    // same list the data controller holds, not to a second one.
    EXPECT_EQ(ParameterControllerList::forParameterOwner(
                  ParameterControllerList::OwnerBox(fxMap->paramsGraphDatas.elementAt(0))),
              quadrant->parameters());
    // Shown value parameters only: the link slots are connectors.
    EXPECT_EQ(controller->dataController(631)->parameterControllers().size(), 3);
    EXPECT_FALSE(controller->dataController(631)->findParameter("output0"));
}

// A data record lives as long as some step names it. Steps 620 and 621 share 632, so the order of
// removal decides when it goes.
TEST_F(FxMapGraph, RemovingStepsThatShareDataKeepsTheDataUntilTheLastGoes)
{
    std::vector<int> removed;
    // The signal carries the position in the list of data controllers, not a uid.
    controller->dataRemoved.connect([&removed](int index) { removed.push_back(index); });

    controller->removeNode(node(621), false);
    flushDeletes();
    // Step 620 still uses 632, so no data goes with step 621.
    EXPECT_TRUE(removed.empty());
    EXPECT_EQ(dataUids(), (std::vector<unsigned int>{630, 631, 632}));
    EXPECT_EQ(nodeUids(), (std::vector<unsigned int>{620, 622, 623}));

    controller->removeNode(node(620), false);
    flushDeletes();
    // With the last user gone, 632 leaves the list 630, 631, 632, where it stood at position 2.
    EXPECT_EQ(removed, std::vector<int>{2});
    EXPECT_EQ(dataUids(), (std::vector<unsigned int>{630, 631}));
    EXPECT_EQ(fxMap->rootnode.value(), 0u);
    EXPECT_EQ(controller->rootNodeController(), nullptr);
    // The second removal also took the data and reset the root, yet it is still a single step.
    EXPECT_EQ(steps(), QStringList({QStringLiteral("Remove Node"), QStringLiteral("Remove Node")}));

    // Undo restores the data record, the root and the controllers.
    std::vector<int> inserted;
    controller->dataInserted.connect([&inserted](int index) { inserted.push_back(index); });
    ASSERT_TRUE(packages.recorder->undo());
    // The data returns to its old position. It has to be there when the step comes back, since the
    // step's controller looks for it.
    EXPECT_EQ(inserted, std::vector<int>{2});
    EXPECT_EQ(controller->rootNodeController(), node(620));
    ASSERT_TRUE(packages.recorder->undo());
    flushDeletes();
    // The document is equal again even though the controllers now stand in another order: the
    // content lists restore positions, the list of node controllers does not.
    EXPECT_EQ(written(), saved);
    // Restored steps get their controllers appended.
    EXPECT_EQ(nodeUids(), (std::vector<unsigned int>{622, 623, 620, 621}));
    EXPECT_EQ(controller->rootNodeController(), node(620));
    EXPECT_TRUE(packages.recorder->redo());
    EXPECT_TRUE(packages.recorder->redo());
    flushDeletes();
    EXPECT_EQ(dataUids(), (std::vector<unsigned int>{630, 631}));
}

TEST_F(FxMapGraph, RemovingAStepDropsItsLinksAndItsComment)
{
    controller->removeNode(node(622), false);
    flushDeletes();
    EXPECT_EQ(fxMap->GUIObjects.count(), 0u);
    // Element 0 is the root, whose only link came from the switch.
    EXPECT_EQ(fxMap->paramsGraphNodes.elementAt(0)->connections.count(), 0u);
    // No other step names data 631, so it goes together with the switch.
    EXPECT_EQ(dataUids(), (std::vector<unsigned int>{630, 632}));
    // The switch was one end of both links, its own input and the root's.
    EXPECT_EQ(controller->connectionControllerCount(), 0u);
    ASSERT_TRUE(packages.recorder->undo());
    flushDeletes();
    EXPECT_EQ(written(), saved);
    EXPECT_EQ(controller->connectionControllerCount(), 2u);
}

// The switch stands between quadrant 623 and root 620. Removing it with reconnection must join the
// two neighbours.
TEST_F(FxMapGraph, RemovingWithReconnectWiresTheFedStepToTheRemovedOnesSource)
{
    controller->removeNode(node(622), true);
    flushDeletes();
    const Content::FxMapNode* root = fxMap->paramsGraphNodes.elementAt(0);
    ASSERT_EQ(root->connections.count(), 1u);
    // The fed step keeps the slot it used before, "output1"; only the source changes, from 622 to
    // 623.
    EXPECT_EQ(root->connections.elementAt(0)->identifier.value(), "output1");
    EXPECT_EQ(root->connections.elementAt(0)->connRef.value(), 623u);
    // The controllers must show the same new link as the content checked above.
    EXPECT_EQ(node(620)->inputConnector("output1")->source(), node(623)->outputConnector(uniqueFilterOutputIdentifier()));
    ASSERT_TRUE(packages.recorder->undo());
    EXPECT_EQ(written(), saved);
}

// Choices that change nothing are mixed with real ones, so the number of steps shows which of them
// were recorded.
TEST_F(FxMapGraph, SetNodeAsRootIsOneUndoableStep)
{
    int changes = 0;
    // Goes with the counter: the fixture's teardown still signals changes.
    const boost::signals2::scoped_connection counting =
        controller->graphChangedSignal.connect([&changes] { ++changes; });
    controller->setRootNode(node(620)); // already the root
    EXPECT_TRUE(steps().isEmpty());

    controller->setRootNode(node(622));
    EXPECT_EQ(fxMap->rootnode.value(), 622u);
    EXPECT_TRUE(node(622)->isRoot());
    // Exactly one signal so far, so the earlier call with the present root did not announce
    // anything either.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(steps(), QStringList{QStringLiteral("Set Node as Root")});
    const std::string rooted = written();
    EXPECT_NE(rooted.find("<rootnode v=\"622\"/>"), std::string::npos);

    controller->setRootNode(nullptr);
    EXPECT_EQ(fxMap->rootnode.value(), 0u);
    controller->setRootNode(nullptr); // no root: nothing to do
    // One step for choosing 622 and one for clearing the root; clearing it twice adds none.
    EXPECT_EQ(steps().size(), 2);

    ASSERT_TRUE(packages.recorder->undo());
    // The first undo takes back only the clearing, so 622 is the root again; the second restores
    // 620.
    EXPECT_EQ(written(), rooted);
    ASSERT_TRUE(packages.recorder->undo());
    EXPECT_EQ(written(), saved);
    ASSERT_TRUE(packages.recorder->redo());
    EXPECT_EQ(written(), rooted);
}

// Two lookups are compared for each kind of node, and both must find the controller through the
// graph that holds the node.
TEST_F(FxMapGraph, ANodeGivesItsControllerThroughItsGraph)
{
    using FxMapNodeBox = Tev::Data::SecuredPtr<Content::FxMapNode>;
    using FuncNodeBox = Tev::Data::SecuredPtr<Content::FuncNode>;
    Content::FxMapNode* step = fxMap->paramsGraphNodes.elementAt(2);
    // Makes sure that position 2 is the switch, as the comparisons below rely on it.
    ASSERT_EQ(step->uid.value(), 622u);
    EXPECT_EQ(fxMapGraphNodeController(FxMapNodeBox(step)), node(622));
    EXPECT_EQ(fxMapNodeControllerOf(FxMapNodeBox(step)), node(622));
    EXPECT_EQ(fxMapGraphNodeController(FxMapNodeBox()), nullptr);
    EXPECT_EQ(fxMapNodeControllerOf(FxMapNodeBox()), nullptr);

    // The function graph of a step's parameter: its node's controller.
    Content::FxMapData* quadrant = fxMap->paramsGraphDatas.elementAt(0);
    ASSERT_EQ(quadrant->parameters.count(), 2u);
    // The quadrant's second parameter holds its value as a function graph and not as a constant,
    // and the cast fails if that changes.
    auto* rotation = dynamic_cast<Content::FuncGraph*>(quadrant->parameters.elementAt(1)->paramValue.held());
    ASSERT_TRUE(rotation);
    Content::FuncNode* constant = rotation->paramNodes.elementAt(0);
    NodeController* constantController = funcGraphNodeController(FuncNodeBox(constant));
    ASSERT_TRUE(constantController);
    EXPECT_EQ(constantController->uid(), 6401u);
    EXPECT_EQ(funcNodeControllerOf(FuncNodeBox(constant)), constantController);
    EXPECT_EQ(constantController, FuncNodeController::fromNode(FuncNodeBox(constant)));
    EXPECT_EQ(funcGraphNodeController(FuncNodeBox()), nullptr);
    EXPECT_EQ(funcNodeControllerOf(FuncNodeBox()), nullptr);

    // Nodes outside the document, even with the uid of a live node, have none.
    const std::unique_ptr<Content::FxMapNode> loose = Content::FxMapNode::create("markov2", 631, 622);
    EXPECT_EQ(fxMapGraphNodeController(FxMapNodeBox(loose.get())), nullptr);
    EXPECT_EQ(fxMapNodeControllerOf(FxMapNodeBox(loose.get())), nullptr);
    Content::FuncNode looseFunction;
    // The uid is set through a scratch history, which keeps this out of the steps recorded for the
    // package.
    Tev::Data::ModificationContext scratch(std::make_shared<Tev::Data::HistoryScratch>());
    looseFunction.uid.setValue(scratch, 6401u);
    EXPECT_EQ(funcGraphNodeController(FuncNodeBox(&looseFunction)), nullptr);

    // A removed step keeps no controller while its graph keeps one.
    const FxMapNodeBox removed(step);
    controller->removeNode(node(622), false);
    flushDeletes();
    // The graph still has its controller, so the null results below come from the removed step and
    // not from a missing graph controller.
    ASSERT_TRUE(FxMapGraphController::fromGraph(*fxMap));
    EXPECT_EQ(fxMapGraphNodeController(removed), nullptr);
    EXPECT_EQ(fxMapNodeControllerOf(removed), nullptr);
}

TEST_F(FxMapGraph, RemovingTheRootStepAndChoosingAnotherWriteTheExpectedDocuments)
{
    // Checks first that the untouched package writes out exactly as the fixture stands; only then
    // do the other two documents say something about the edits.
    EXPECT_EQ(saved, expected(QStringLiteral("fxmap_graph.vgr")));
    const std::string removedRoot = expected(QStringLiteral("fxmap_graph_1_root_removed.vgr"));
    const std::string rooted = expected(QStringLiteral("fxmap_graph_2_rooted.vgr"));

    controller->removeNode(node(620), false);
    flushDeletes();
    // The document without the root step, without data of its own kept by it, and with no root
    // chosen is the middle state that undo and redo pass through in both directions.
    EXPECT_EQ(written(), removedRoot);
    controller->setRootNode(node(622));
    EXPECT_EQ(written(), rooted);
    EXPECT_EQ(steps(), QStringList({QStringLiteral("Remove Node"), QStringLiteral("Set Node as Root")}));

    // This undo touches only the root, so no controllers are replaced and no pending deletes need
    // handling; the undo of the removal after it does need that.
    ASSERT_TRUE(packages.recorder->undo());
    EXPECT_EQ(written(), removedRoot);
    ASSERT_TRUE(packages.recorder->undo());
    flushDeletes();
    EXPECT_EQ(written(), saved);
    ASSERT_TRUE(packages.recorder->redo());
    flushDeletes();
    EXPECT_EQ(written(), removedRoot);
    ASSERT_TRUE(packages.recorder->redo());
    EXPECT_EQ(written(), rooted);
    // The content matched above; this checks that the controllers ended up at the same root after
    // a full round of undo and redo.
    EXPECT_EQ(controller->rootNodeController(), node(622));
}

} // namespace
