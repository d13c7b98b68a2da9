// The graph controller listener with its makers, the conversion-node
// generators and the modification pattern the controllers edit through.
#include "WiredGraph.h"

#include "data/modifications/HistoryScratch.h"
#include "vgrdatacontrol/controllers/graph/CompNodeGeneratorProvider.h"
#include "vgrdatacontrol/utilities/ContentCreation.h"
#include "vgrdatacontrol/utilities/EditionContext.h"
#include "vgrdatacontrol/controllers/function/FxMapGraphController.h"
#include "vgrdatacontrol/controllers/function/FuncGraphController.h"

#include <gtest/gtest.h>

namespace {

using namespace Tev::Test;
using GraphKind = GraphControllerListener::GraphKind;

class GraphControllerListenerTest : public ::testing::Test {
protected:
    // The makers are static and outlive the fixture. A test that replaces them would otherwise
    // change the controllers made in later tests.
    void TearDown() override
    {
        // The built-in makers again, for the tests that follow.
        GraphControllerListener::setMaker(GraphKind::FxMap, FxMapGraphController::maker());
        GraphControllerListener::setMaker(GraphKind::Function, FuncGraphController::maker());
    }

    WiredGraph wired;
};

TEST_F(GraphControllerListenerTest, OneControllerPerGraphAndNoneForADetachedOne)
{
    GraphControllerListener* first = GraphControllerListener::getOrCreate(GraphControllerListener::GraphBox(wired.graph));
    ASSERT_TRUE(first);
    EXPECT_EQ(GraphControllerListener::getOrCreate(GraphControllerListener::GraphBox(wired.graph)), first);
    EXPECT_TRUE(dynamic_cast<TestGraphController*>(first->controller()));
    // A compositing graph has profiling data; the other two kinds, tested below, have none.
    EXPECT_TRUE(first->profilingData());

    // Never put into a package. The refused request must not leave a listener behind either, which
    // is what the find below checks.
    Content::Graph detached;
    EXPECT_EQ(GraphControllerListener::getOrCreate(GraphControllerListener::GraphBox(&detached)), nullptr);
    EXPECT_EQ(GraphControllerListener::find(detached), nullptr);
    // An empty box names no graph and gives null.
    EXPECT_EQ(GraphControllerListener::getOrCreate({}), nullptr);

    // An erased graph waits in the history without listeners: its
    // controller goes, and the graph gets a new one when undo brings it back.
    Tev::Data::SecuredPtr<GraphControllerListener> watched(first);
    // Goes through the modifier so that the history takes the graph over. That keeps the pointer
    // in the fixture valid for the checks and for the undo.
    wired.packages.modifier->executeDataModification(
        [this](Tev::Data::ModificationContext& context) {
            wired.package->content.erase(context, 0, 1);
            return true;
        },
        QString(), QString());
    ASSERT_FALSE(wired.graph->isAttachedToRoot());
    EXPECT_FALSE(watched);
    EXPECT_EQ(GraphControllerListener::getOrCreate(GraphControllerListener::GraphBox(wired.graph)), nullptr);
    EXPECT_EQ(GraphControllerListener::find(*wired.graph), nullptr);
    ASSERT_TRUE(wired.packages.modifier->history().undo());
    TestGraphController* again = wired.controller();
    ASSERT_TRUE(again);
    // The new controller is built from the restored document and has to find all three connections
    // by itself.
    EXPECT_EQ(again->connectionControllerCount(), 3u);
}

TEST_F(GraphControllerListenerTest, EachKindTakesTheControllerOfItsMaker)
{
    Content::FxMapGraph fxMap;
    Content::FuncGraph function;
    {
        // FX-map graphs have a built-in maker; this test stands in its own.
        GraphControllerListener builtIn(fxMap);
        EXPECT_TRUE(dynamic_cast<FxMapGraphController*>(builtIn.controller()));
        // An empty function clears the entry. The maker is asked when a listener is built, so
        // builtIn keeps its controller and only the next listener goes without.
        GraphControllerListener::setMaker(GraphKind::FxMap, {});
        GraphControllerListener withoutMaker(fxMap);
        EXPECT_EQ(withoutMaker.controller(), nullptr);
    }
    GraphControllerListener::setMaker(GraphKind::FxMap, [](const GraphControllerListener::GraphBox&) {
        return std::unique_ptr<GraphController>(new PlainGraphController);
    });
    GraphControllerListener::setMaker(GraphKind::Function, [](const GraphControllerListener::GraphBox&) {
        return std::unique_ptr<GraphController>(new PlainGraphController);
    });
    // The maker set just above must already be in place here, because the controller is made
    // together with its listener.
    GraphControllerListener* fxMapListener = GraphControllerListener::findOrCreate(fxMap);
    GraphControllerListener* functionListener = GraphControllerListener::findOrCreate(function);
    EXPECT_TRUE(fxMapListener->controller());
    EXPECT_FALSE(fxMapListener->profilingData());
    EXPECT_TRUE(functionListener->controller());
    EXPECT_FALSE(functionListener->profilingData());
    // Each listener has a controller of its own, although both makers build the same type.
    EXPECT_NE(fxMapListener->controller(), functionListener->controller());
    EXPECT_EQ(fxMapListener->controller()->identifier(), QLatin1String(""));
    EXPECT_FALSE(fxMapListener->controller()->identifier().isNull());

    // Any other object gets a listener without a controller.
    Content::Connection connection;
    EXPECT_EQ(GraphControllerListener::findOrCreate(connection)->controller(), nullptr);
}

TEST_F(GraphControllerListenerTest, ConversionGeneratorsFollowThePreferenceTable)
{
    // The types are sets of flags joined with |. A filterType of -1 means that no conversion node
    // is offered.
    struct Case {
        int outputTypes;
        int inputTypes;
        int filterType;
    };
    // An input that also takes Float1 still gets the conversion from colour to grey. The last row
    // needs none, because the input accepts colour as it is, and for Float1 into Grayscale the
    // table has no entry.
    const Case cases[] = {
        {ConnectorType::Color, ConnectorType::Grayscale, 3},
        {ConnectorType::Color, ConnectorType::Grayscale | ConnectorType::Float1, 3},
        {ConnectorType::Grayscale, ConnectorType::Color, 0},
        {ConnectorType::Float1, ConnectorType::Grayscale, -1},
        {ConnectorType::Color, ConnectorType::Color | ConnectorType::Grayscale, -1},
    };
    // The switch is global, so its value is put back at the end. The loop uses only EXPECT, which
    // goes on after a failure and so always reaches that line.
    const bool saved = isConversionNodeInsertionEnabled();
    QSharedPointer<SettingsComponent> service(new SettingsComponent);
    for (const Case& c : cases) {
        EXPECT_EQ(CompNodeGeneratorProvider::conversionFilterType(c.outputTypes, c.inputTypes), c.filterType);
        CompNodeGeneratorProvider::ConnectionRequest request{c.outputTypes, c.inputTypes, nullptr, nullptr, service};
        // Switched off, no row may give a generator, not even one for which the table names a
        // filter.
        setConversionNodeInsertionEnabled(false);
        EXPECT_FALSE(CompNodeGeneratorProvider::generator(request)) << c.outputTypes << ">" << c.inputTypes;
        setConversionNodeInsertionEnabled(true);
        EXPECT_EQ(bool(CompNodeGeneratorProvider::generator(request)), c.filterType >= 0)
            << c.outputTypes << ">" << c.inputTypes;
        // Without the service there is no generator, although the switch is still on and the types
        // still match.
        request.service.reset();
        EXPECT_FALSE(CompNodeGeneratorProvider::generator(request));
    }
    setConversionNodeInsertionEnabled(saved);
}

TEST_F(GraphControllerListenerTest, ACastGeneratorAddsAndWiresTheConversionNode)
{
    TestGraphController* controller = wired.controller();
    ASSERT_TRUE(controller);
    // The generator does not create nodes itself; it calls this function with the filter type and
    // expects the controller of the new node back.
    CompNodeGeneratorProvider::setAtomicNodeAdder([this](GraphController& graph, int filterType) -> NodeController* {
        // Carries data both ways: the filter type goes in, and the uid of the new node comes out.
        struct Added {
            int filterType;
            unsigned int uid;
        };
        using Callback = bool (*)(Content::Graph&, Tev::Data::ModificationContext&, Added&);
        // Captures nothing, which is what lets the lambda turn into the plain function pointer the
        // modification takes.
        const Callback callback = [](Content::Graph& target, Tev::Data::ModificationContext& context, Added& added) {
            Content::CompNode* node = createAtomicNode(context, target, added.filterType);
            // Stays 0 when no node was made, and the callback then reports failure.
            added.uid = node ? node->uid.value() : 0;
            return node != nullptr;
        };
        Added added{filterType, 0};
        const auto command = executeControllerModification<Content::Graph>(
            callback, Tev::Data::SecuredPtr<Content::Graph>(wired.graph), added,
            QCoreApplication::translate("Tev::VGRDataControl::CompGraphController", "Add Atomic Node"), QString());
        // Fetches the uid the callback wrote. The lookup after it works because the graph
        // controller has already followed the insertion by the time the modification returns.
        Tev::Data::DataModifierAsync::readBackArgument<Content::Graph, Callback>(command, added);
        return graph.getNodeController(added.uid);
    });
    OutputConnectorController* colour = controller->node(10)->outputConnectors().first();
    // This input is fed by node 20 at the start, so wiring the conversion node also has to replace
    // a connection.
    InputConnectorController* grey = controller->node(30)->inputConnector("input1");
    QSharedPointer<SettingsComponent> service(new SettingsComponent);
    const bool saved = isConversionNodeInsertionEnabled();
    // Needed only while the generator is fetched. The old value is back before the assertion,
    // which could leave the test early, and generate() must work without the switch.
    setConversionNodeInsertionEnabled(true);
    const auto generator = CompNodeGeneratorProvider::generator({1, 2, colour, grey, service});
    setConversionNodeInsertionEnabled(saved);
    ASSERT_TRUE(generator);

    NodeController* conversion = generator->generate();
    // The adder captures this and would dangle once the test is over, so it is cleared before any
    // assertion can return.
    CompNodeGeneratorProvider::setAtomicNodeAdder({});

    ASSERT_TRUE(conversion);
    EXPECT_EQ(controller->nodeControllers().size(), 6);
    // The new node sits between the two: colour feeds its input and its output feeds grey.
    EXPECT_EQ(grey->source(), conversion->outputConnectors().first());
    EXPECT_EQ(conversion->inputConnectors().first()->source(), colour);
    const Content::CompNode* node = static_cast<TestNodeController*>(conversion)->node();
    EXPECT_EQ(node->compImplementation.compFilter()->filter.value(), "grayscaleconversion");
    // Three separate steps with no group around them, so undoing the whole conversion takes three
    // undos.
    EXPECT_EQ(GroupedHistory::namesOf(wired.history->steps),
              (QStringList{QStringLiteral("Add Atomic Node"), QStringLiteral("Connect Nodes"),
                           QStringLiteral("Connect Nodes")}));
}

TEST_F(GraphControllerListenerTest, ModificationsReadTheirArgumentBackAndFailOnADetachedTarget)
{
    using Callback = bool (*)(Content::Graph&, Tev::Data::ModificationContext&, unsigned int&);
    // The uid is a reference parameter, which makes it an output: the callback writes the uid of
    // the node it created.
    const Callback callback = [](Content::Graph& graph, Tev::Data::ModificationContext& context, unsigned int& uid) {
        uid = createAtomicNode(context, graph, 7)->uid.value();
        return true;
    };
    unsigned int uid = 0;
    auto command = wired.packages.modifier->executeModification<Content::Graph>(
        callback, Tev::Data::SecuredPtr<Content::Graph>(wired.graph), uid, QStringLiteral("Add Atomic Node"),
        QString());
    // The doubled parentheses are needed because the comma between the template arguments would
    // otherwise split the macro's argument.
    ASSERT_TRUE((Tev::Data::DataModifierAsync::readBackArgument<Content::Graph, Callback>(command, uid)));
    EXPECT_NE(uid, 0u);
    // The graph had five nodes, so the new one is at index 5.
    EXPECT_EQ(wired.graph->compNodes.elementAt(5)->uid.value(), uid);
    EXPECT_TRUE(commandSucceeded(command));
    // Back at zero: the modification has closed everything it opened.
    EXPECT_EQ(wired.packages.modifier->depth(), 0);

    // A graph outside the package: the callback does not run, the command
    // still comes back and reads back what the caller passed.
    Content::Graph detached;
    // The callback would write a uid here if it ran, so a value that is still 0 shows that it did
    // not.
    unsigned int untouched = 0;
    command = wired.packages.modifier->executeModification<Content::Graph>(
        callback, Tev::Data::SecuredPtr<Content::Graph>(&detached), untouched, QStringLiteral("Add Atomic Node"),
        QString());
    // Failure is told by commandSucceeded and not by a null command, so callers have to ask for
    // it.
    ASSERT_TRUE(command);
    EXPECT_FALSE(commandSucceeded(command));
    ASSERT_TRUE((Tev::Data::DataModifierAsync::readBackArgument<Content::Graph, Callback>(command, untouched)));
    EXPECT_EQ(untouched, 0u);
    EXPECT_EQ(detached.compNodes.count(), 0u);
    // A read-back with other types leaves the argument alone.
    int other = 5;
    EXPECT_FALSE((Tev::Data::DataModifierAsync::readBackArgument<Content::Graph, Callback>(command, other)));
    EXPECT_EQ(other, 5);
}

TEST_F(GraphControllerListenerTest, GenericCallbacksMoveAndSetWithUndo)
{
    for (const char* name : {"normal", "height"}) {
        // The scratch history keeps these two insertions out of the recorded steps, so only the
        // edits below are counted and undone.
        Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        createGraphOutput(context, *wired.graph, QString::fromLatin1(name), 0, -1);
    }
    // Reads the outputs anew at each call, so the same lambda serves before the move, after it and
    // after the undo.
    const auto identifiers = [this] {
        std::vector<std::string> result;
        for (std::size_t index = 0; index < wired.graph->graphOutputs.count(); ++index)
            result.push_back(wired.graph->graphOutputs.elementAt(index)->identifier.value());
        return result;
    };
    ASSERT_EQ(identifiers(), (std::vector<std::string>{"basecolor", "normal", "height"}));
    using MoveOutputs = bool (*)(Tev::Data::ContainerList<Content::GraphOutput>&, Tev::Data::ModificationContext&,
                                 const IndexPair&);
    executeControllerModification<Tev::Data::ContainerList<Content::GraphOutput>>(
        static_cast<MoveOutputs>(&moveItemCallback),
        Tev::Data::SecuredPtr<Tev::Data::ContainerList<Content::GraphOutput>>(&wired.graph->graphOutputs),
        IndexPair(2, 0), QString(), QString());
    EXPECT_EQ(identifiers(), (std::vector<std::string>{"height", "basecolor", "normal"}));
    ASSERT_EQ(GroupedHistory::namesOf(wired.history->steps), QStringList{QString()});

    const Tev::Data::SecuredPtr<Tev::Data::Attribute<std::string>> identifier(&wired.graph->m_identifier);
    // Both edits have the same label and the same target, yet they stay two steps. With the move
    // that makes three.
    for (const char* value : {"first", "second"}) {
        EXPECT_TRUE(commandSucceeded(executeSetStringAttribute(
            static_cast<StringSetter>(&assignAttributeCallback), identifier, value,
            QStringLiteral("Set Graph Identifier"), QString())));
    }
    EXPECT_EQ(wired.graph->m_identifier.value(), "second");
    EXPECT_EQ(wired.history->steps.size(), 3u);
    ASSERT_TRUE(wired.history->undo());
    ASSERT_TRUE(wired.history->undo());
    ASSERT_TRUE(wired.history->undo());
    // The third undo takes back the move, so the original identifier and the original order are
    // both restored.
    EXPECT_EQ(wired.graph->m_identifier.value(), "wired");
    EXPECT_EQ(identifiers(), (std::vector<std::string>{"basecolor", "normal", "height"}));
}

TEST_F(GraphControllerListenerTest, DockingStoresTheDistanceInOneStep)
{
    TestGraphController* controller = wired.controller();
    TestNodeController* node = controller->node(20);
    int distanceMessages = 0;
    // Turns the messages of the attribute into a signal, so that the test can count them.
    Tev::Data::ListenerBridge<5, 2> bridge;
    bridge.signal.connect([&distanceMessages](const Tev::Data::DataMessage&) { ++distanceMessages; });
    node->node()->layout.dockDistance.addListener(&bridge);

    // Two edits in one group, the docked state and the distance, so one undo takes both back.
    node->setDocked(true, QPointF(12, -3));
    ASSERT_EQ(wired.history->steps.size(), 1u);
    EXPECT_EQ(wired.history->steps[0].name, QStringLiteral("Dock Node"));
    EXPECT_EQ(wired.history->steps[0].children.size(), 2u);
    EXPECT_TRUE(node->isDocked());
    EXPECT_EQ(node->dockDistance(), QPointF(12, -3));

    // Undocking changes the state alone. The distance passed in is ignored and the stored (12, -3)
    // is kept, hence one child instead of two.
    node->setDocked(false, QPointF(40, 40));
    EXPECT_EQ(wired.history->steps.back().children.size(), 1u);
    EXPECT_FALSE(node->isDocked());
    EXPECT_EQ(node->dockDistance(), QPointF(12, -3));

    // The same distance again is still a step and still a message.
    node->setDocked(true, QPointF(12, -3));
    EXPECT_EQ(wired.history->steps.size(), 3u);
    // One message from each of the two dockings and none from the undocking. The undos come after
    // this check and are not counted.
    EXPECT_EQ(distanceMessages, 2);

    ASSERT_TRUE(wired.history->undo());
    ASSERT_TRUE(wired.history->undo());
    ASSERT_TRUE(wired.history->undo());
    EXPECT_FALSE(node->isDocked());
    // The distance from before the first docking.
    EXPECT_EQ(node->dockDistance(), QPointF(0, 0));
    // The bridge is a local and dies before the graph in the fixture, so the attribute must let go
    // of it first.
    node->node()->layout.dockDistance.removeListener(&bridge);
}

} // namespace
