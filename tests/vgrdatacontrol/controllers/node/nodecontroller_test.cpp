// Node controllers and their connectors on their own: the connector lists
// with their signals, the lookups, the upstream walk and what a connector
// that leaves its node leaves behind.
#include "TestControllers.h"

#include <gtest/gtest.h>

namespace {

using namespace Tev::Test;

// A free node controller over a node that belongs to no graph.
class FreeNode {
public:
    // The slots are connected before any connector exists, so the event list is complete from the
    // first insertion. They capture this, so a FreeNode has to stay where it was built.
    explicit FreeNode(std::uint32_t uid)
    {
        Content::assignDetached(node.uid, uid);
        controller = std::make_unique<TestNodeController>(nullptr, node);
        controller->inputConnectorInserted.connect([this](std::uint64_t i) { note("inserted", i); });
        controller->inputConnectorAboutToBeRemoved.connect([this](std::uint64_t i) { note("aboutToBeRemoved", i); });
        controller->inputConnectorRemoved.connect([this](std::uint64_t i) { note("removed", i); });
        // Both positions are packed into one number: a move from 3 to 0 is noted as 30. This is
        // readable only for positions below 10.
        controller->inputConnectorMoved.connect(
            [this](std::uint64_t from, std::uint64_t to) { note("moved", from * 10 + to); });
    }

    InputConnectorController* addInput(const std::string& identifier)
    {
        auto* input = new InputConnectorController(controller.get(), identifier);
        // The largest index lies past the end of any list, which makes the insertion an append.
        controller->insertInputConnector(input, ~std::uint64_t(0));
        return input;
    }
    OutputConnectorController* addOutput(unsigned int uid)
    {
        auto* output = new OutputConnectorController(controller.get(), uid);
        controller->insertOutputConnector(output, ~std::uint64_t(0));
        return output;
    }

    // The order of the members matters: the controller is destroyed first, while the node it
    // refers to and the event list its slots write to still exist.
    std::vector<std::string> events;
    Content::CompNode node;
    std::unique_ptr<TestNodeController> controller;

private:
    void note(const char* what, std::uint64_t value) { events.push_back(what + std::string(" ") + std::to_string(value)); }
};

std::vector<std::string> inputNames(const NodeController& node)
{
    std::vector<std::string> names;
    for (const InputConnectorController* input : node.inputConnectors())
        names.push_back(input->identifier());
    return names;
}

// Positions past the end are clamped on insertion, and moves that change nothing stay silent.
TEST(NodeControllerTest, ConnectorListsReportInsertionsRemovalsAndMoves)
{
    FreeNode free(1);
    free.addInput("a");
    free.addInput("b");
    // Position 5 in a list of two is cut down to 2, as the event "inserted 2" shows.
    free.controller->insertInputConnector(new InputConnectorController(free.controller.get(), "c"), 5);
    free.controller->insertInputConnector(new InputConnectorController(free.controller.get(), "first"), 0);
    EXPECT_EQ(inputNames(*free.controller), (std::vector<std::string>{"first", "a", "b", "c"}));

    // "b" is already at 2, so no event follows. The next move, to 9, is out of range and leaves
    // the list alone as well.
    free.controller->moveInputConnector(free.controller->inputConnector("b"), 2);
    free.controller->moveInputConnector(free.controller->inputConnector("b"), 9);
    // "c" goes from 3 to 0, noted as "moved 30". The list is then c, first, a, b, which is why "a"
    // is removed at position 2.
    free.controller->moveInputConnector(free.controller->inputConnector("c"), 0);
    free.controller->removeInputConnector(free.controller->inputConnector("a"));
    // Null is ignored and raises no signal.
    free.controller->removeInputConnector(nullptr);
    EXPECT_EQ(inputNames(*free.controller), (std::vector<std::string>{"c", "first", "b"}));
    EXPECT_EQ(free.events, (std::vector<std::string>{"inserted 0", "inserted 1", "inserted 2", "inserted 0",
                                                     "moved 30", "aboutToBeRemoved 2", "removed 2"}));

    free.events.clear();
    // Clears from the front, so each connector is reported at position 0, with its pair of signals
    // complete before the next one begins.
    free.controller->clearInputConnectors();
    EXPECT_EQ(free.events, (std::vector<std::string>{"aboutToBeRemoved 0", "removed 0", "aboutToBeRemoved 0",
                                                     "removed 0", "aboutToBeRemoved 0", "removed 0"}));
}

TEST(NodeControllerTest, LookupsByIdentifierAndOutputUid)
{
    FreeNode single(1);
    OutputConnectorController* only = single.addOutput(77);
    // Uid 0 finds the sole output of a node although that output has uid 77.
    EXPECT_EQ(single.controller->outputConnector(0u), only);
    EXPECT_EQ(single.controller->outputConnectorIndex(0u), 0);
    // With a single output even an unknown uid gives the fixed identifier.
    EXPECT_EQ(single.controller->outputIdentifier(12345), "unique_filter_output");

    FreeNode two(2);
    OutputConnectorController* first = two.addOutput(5);
    // With two outputs the shortcut no longer applies: 0 is now an ordinary uid and must find this
    // connector and not the first one.
    OutputConnectorController* zero = two.addOutput(0);
    first->setIdentifier("left");
    EXPECT_EQ(two.controller->outputConnector(0u), zero);
    EXPECT_EQ(two.controller->outputConnector(5u), first);
    EXPECT_EQ(two.controller->outputConnector(6u), nullptr);
    EXPECT_EQ(two.controller->outputConnectorIndex(6u), -1);
    EXPECT_EQ(two.controller->outputConnector(std::string("left")), first);
    two.addInput("in");
    EXPECT_EQ(two.controller->inputConnectorIndex("in"), 0);
    // The whole identifier has to match; the beginning of "in" is not enough.
    EXPECT_EQ(two.controller->inputConnectorIndex("i"), -1);
}

TEST(NodeControllerTest, ConnectorTextsTypesAndTargets)
{
    FreeNode free(1);
    InputConnectorController* input = free.addInput("in");
    int labels = 0;
    input->labelChanged.connect([&labels](const QString&) { ++labels; });
    // A null label on a fresh connector changes nothing, and neither does setting "In" twice, so
    // one signal remains out of three calls.
    input->setLabel(QString());
    input->setLabel(QStringLiteral("In"));
    input->setLabel(QStringLiteral("In"));
    EXPECT_EQ(labels, 1);
    EXPECT_FALSE(input->property(QStringLiteral("isPrimaryInput")).isValid());

    // Unfixed follows the node; a fixed type ignores it.
    EXPECT_EQ(input->type(), ConnectorType());
    input->setType(ConnectorType{ConnectorType::Fixed, ConnectorType::Float1, {}});
    EXPECT_EQ(input->types(), int(ConnectorType::Float1));

    FreeNode other(2);
    OutputConnectorController* output = other.addOutput(9);
    int removed = 0;
    input->targetRemoved.connect([&removed] { ++removed; });
    // Duplicates are kept: two additions give two entries, and one removal takes out just one of
    // them.
    input->addTarget(output);
    input->addTarget(output);
    input->removeTarget(nullptr);
    EXPECT_EQ(input->targets().size(), 2);
    input->removeTarget(output);
    EXPECT_EQ(input->targets().size(), 1);
    // The call with null raises the signal too, so together with the one real removal the count is
    // 2.
    EXPECT_EQ(removed, 2);
    // The link was made on the input's side only, so the output does not know about it. The last
    // entry is taken out by hand before the other node dies.
    input->removeTarget(output);

    // Only an output can feed an input: no edit is tried.
    EXPECT_FALSE(input->connect(other.addInput("x")));
    EXPECT_FALSE(output->connect(nullptr));
}

// Links are stored on both ends as plain pointers, so a connector that goes away has to be taken
// out of its partners' lists.
TEST(NodeControllerTest, AConnectorLeavingItsNodeLeavesItsPartnersTargets)
{
    FreeNode source(1);
    FreeNode destination(2);
    OutputConnectorController* output = source.addOutput(11);
    InputConnectorController* input = destination.addInput("in");
    InputConnectorController* other = destination.addInput("other");
    output->addTarget(input);
    input->addTarget(output);
    output->addTarget(other);
    other->addTarget(output);

    destination.controller->removeInputConnector(input);
    ASSERT_EQ(output->targets().size(), 1);
    EXPECT_EQ(output->targets().first(), other);

    // A node that dies takes its connectors out of its partners' targets.
    destination.controller.reset();
    EXPECT_TRUE(output->targets().isEmpty());
}

// Node a feeds b and also c directly, and b feeds c. Node a can thus be reached from c by two
// paths but may be listed only once.
TEST(NodeControllerTest, UpstreamNodesAreCollectedDepthFirstOnce)
{
    FreeNode a(1), b(2), c(3);
    OutputConnectorController* aOut = a.addOutput(0);
    OutputConnectorController* bOut = b.addOutput(0);
    InputConnectorController* bIn = b.addInput("in");
    InputConnectorController* cFirst = c.addInput("first");
    InputConnectorController* cSecond = c.addInput("second");
    // Enters the link on both ends, since addTarget() changes one side only.
    const auto wire = [](OutputConnectorController* out, InputConnectorController* in) {
        out->addTarget(in);
        in->addTarget(out);
    };
    wire(aOut, bIn);
    wire(bOut, cFirst);
    wire(aOut, cSecond);

    QList<NodeController*> direct;
    c.controller->collectUpstreamNodes(direct, false);
    EXPECT_EQ(direct, (QList<NodeController*>{b.controller.get(), a.controller.get()}));
    QList<NodeController*> all;
    // The walk takes "first" to b and goes on from there to a. When "second" leads to a again, it
    // is already in the list.
    c.controller->collectUpstreamNodes(all, true);
    EXPECT_EQ(all, (QList<NodeController*>{b.controller.get(), a.controller.get()}));
    // Node a lies upstream of c, so feeding c back into a would close a loop.
    EXPECT_FALSE(c.controller->canConnectOutput(a.controller.get(), "in", 0));
    // Node a may take over "first", which b feeds at present. "second" is refused because a
    // already feeds it.
    EXPECT_TRUE(a.controller->canConnectOutput(c.controller.get(), "first", 0));
    EXPECT_FALSE(a.controller->canConnectOutput(c.controller.get(), "second", 0));
}

} // namespace
