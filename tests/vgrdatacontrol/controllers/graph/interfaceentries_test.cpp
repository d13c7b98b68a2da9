// Input and output nodes taken to another graph with copies of their
// interface entries, and node URLs ordered with the interface nodes last.
#include "CompGraphPackage.h"

#include "vgrdatacontrol/packages/BoxUrlCodec.h"
#include "vgrdatacontrol/utilities/ContentCreation.h"
#include "vgrdatacontrol/controllers/graph/InterfaceEntries.h"
#include "vgrdatacontrol/packages/PackageContentUtils.h"
#include "vgrdatacontrol/packages/PackageUidsDictionary.h"

#include <gtest/gtest.h>

namespace {

using namespace Tev::Test;

// Each test starts with the loaded graph and an empty graph "target" beside it in the same
// package. The target is added in a modification of its own, so undoing a test's edit empties the
// target again but leaves it in the package.
class InterfaceEntriesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(comp.graph);
        ASSERT_TRUE(comp.modify([this](Tev::Data::ModificationContext& context) {
            target = addContentItem(context, *comp.package, Content::Graph::create(QStringLiteral("target"), QString()), -1);
            return target != nullptr;
        }));
    }

    // A node of the target whose implementation is then replaced.
    Content::CompNode* placeholder(Tev::Data::ModificationContext& context)
    {
        // The copy functions write into an existing node's compImplementation, so the node has to
        // exist first. What it holds on creation does not matter here, since the copied bridge
        // takes its place.
        return createAtomicNode(context, *target, 7);
    }

    CompGraphPackage comp;
    Content::Graph* target = nullptr;
};

TEST_F(InterfaceEntriesTest, InputAndOutputEntriesAreCopiedUnderFreshUidsAndNames)
{
    auto* inputBridge = dynamic_cast<Content::CompInputBridge*>(comp.content(10)->compImplementation.held());
    auto* outputBridge = dynamic_cast<Content::CompOutputBridge*>(comp.content(30)->compImplementation.held());
    ASSERT_TRUE(inputBridge && outputBridge);
    const std::string before = comp.written();
    Content::CompNode* first = nullptr;
    Content::CompNode* second = nullptr;
    Content::CompNode* output = nullptr;
    // Three nodes and three copies go into one modification, which is why the single undo further
    // down can take everything back. A copy that fails ends the && chain and makes the change
    // return false.
    ASSERT_TRUE(comp.modify([&](Tev::Data::ModificationContext& context) {
        first = placeholder(context);
        second = placeholder(context);
        output = placeholder(context);
        return copyInputEntry(*target, *inputBridge, first->compImplementation, context) &&
               copyInputEntry(*target, *inputBridge, second->compImplementation, context) &&
               copyOutputEntry(*target, *outputBridge, output->compImplementation, context);
    }));
    // The same entry was copied twice. The first copy finds "mask" free and keeps it, the second
    // has to take another name, and both need uids of their own.
    ASSERT_EQ(target->paraminputs.count(), 2u);
    const Content::ParamInput* copied = target->paraminputs.elementAt(0);
    EXPECT_EQ(copied->identifier.value(), "mask");
    EXPECT_EQ(copied->attributes.label.value(), "Mask");
    EXPECT_EQ(copied->type.value(), 2u);
    EXPECT_NE(target->paraminputs.elementAt(1)->identifier.value(), "mask");
    EXPECT_NE(copied->uid.value(), target->paraminputs.elementAt(1)->uid.value());
    auto* firstBridge = dynamic_cast<Content::CompInputBridge*>(first->compImplementation.held());
    ASSERT_TRUE(firstBridge);
    // The bridge has to name the copy's uid in the target, as the source entry's uid belongs to
    // the other graph.
    EXPECT_EQ(firstBridge->entry.value(), copied->uid.value());

    ASSERT_EQ(target->graphOutputs.count(), 1u);
    EXPECT_EQ(target->graphOutputs.elementAt(0)->identifier.value(), "basecolor");
    ASSERT_EQ(target->root.rootOutputs.count(), 1u);
    // Three places must agree on one uid: the graph output, the root output that refers to it and
    // the bridge held by the node.
    EXPECT_EQ(target->root.rootOutputs.elementAt(0)->output.value(), target->graphOutputs.elementAt(0)->uid.value());
    auto* copiedOutput = dynamic_cast<Content::CompOutputBridge*>(output->compImplementation.held());
    ASSERT_TRUE(copiedOutput);
    EXPECT_EQ(copiedOutput->output.value(), target->graphOutputs.elementAt(0)->uid.value());

    // The source graph is untouched, and undo takes it all back.
    EXPECT_EQ(comp.graph->paraminputs.count(), 2u);
    ASSERT_TRUE(comp.history->undo());
    EXPECT_EQ(target->paraminputs.count(), 0u);
    EXPECT_EQ(target->compNodes.count(), 0u);

    // A bridge naming no entry changes nothing.
    Content::CompInputBridge orphan;
    // This context has a scratch history of its own, so the refused copy takes no part in
    // comp.history.
    Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
    Content::CompImplementation implementation;
    EXPECT_FALSE(copyInputEntry(*target, orphan, implementation, context));
    EXPECT_EQ(implementation.held(), nullptr);
}

TEST_F(InterfaceEntriesTest, NodeUrlsPutInputAndOutputNodesLastInInterfaceOrder)
{
    dataComponents();
    CompGraphController* graph = comp.controller();
    ASSERT_TRUE(graph->addOutputNode(QStringLiteral("first"), 1));
    ASSERT_TRUE(graph->addInputNode(QStringLiteral("early"), 1));
    // The added output "first" stands at index 1 behind "basecolor", and this move puts it at 0.
    // Interface order then differs from node order, so sorting by node position would fail the
    // test.
    graph->moveGraphOutput(1, 0);
    const BoxUrlCodec codec(comp.packages.manager);
    const auto url = [&](Content::CompNode* node) { return codec.nodeUrl(BoxUrlCodec::ObjectBox(node)); };
    // The output node was added before the input node, so it is the last but one in the list.
    Content::CompNode* addedOutput = comp.graph->compNodes.elementAt(comp.graph->compNodes.count() - 2);
    Content::CompNode* addedInput = comp.graph->compNodes.elementAt(comp.graph->compNodes.count() - 1);
    const QUrl nowhere = QUrl::fromLocalFile(QStringLiteral("/nowhere/graph/1"));
    const QList<QUrl> urls{url(comp.content(30)), url(addedInput), url(comp.content(20)), nowhere,
                           url(comp.content(10)), url(addedOutput), url(comp.content(50))};
    // Two empty URLs would compare equal and could hide a wrong order, so each node must yield a
    // real one.
    for (const QUrl& each : urls)
        ASSERT_FALSE(each.isEmpty());
    // Nodes 20 and 50 and the unresolvable URL keep their given order in front. Inputs follow as
    // 10 and "early", then outputs as "first" and 30, although the given list began with 30.
    const QList<QUrl> expected{url(comp.content(20)), nowhere, url(comp.content(50)), url(comp.content(10)),
                               url(addedInput), url(addedOutput), url(comp.content(30))};
    EXPECT_EQ(orderNodeUrls(urls), expected);
}

} // namespace
