// The evaluation structure's records and shared operations: the structurer
// registry and its errors, the single-node graph, the structure's IO
// description, terminal nodes and the release of descriptions across threads.
#include "MetaCompositingTestSupport.h"

#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/structure/TreeNodeStructurer.h"
#include "metacompositing/tree/Tree.h"

#include "renderablebase/workflows/WorkflowData.h"

#include "data/objects/ScopedOptionInhibitor.h"

#include "core/Exception.h"

#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QPointer>

#include <thread>

namespace {

using namespace Tev::MetaCompositing;
using MetaCompositingTest::StackFixture;
using Tev::Data::ScopedOptionInhibitor;
using Tev::RenderableBase::RenderableIODesc;
using Tev::RenderableBase::Usage;

class CountingStructurer : public TreeNodeStructurer {
public:
    explicit CountingStructurer(int* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~CountingStructurer() override
    {
        if (m_destroyed)
            ++*m_destroyed;
    }
    // The test that registers this type expects it to be refused, so an empty structure is enough
    // to satisfy the interface.
    TreeNodeStructure createStructure(Tree&, TreeNodeId, const Tev::RenderableBase::WorkflowData&) const override
    {
        return {};
    }

private:
    int* m_destroyed;
};

// Gives the usage the same text for both of its strings, so tests can tell usages apart by one
// name and a kind.
Usage usage(const char* name, uint8_t kind)
{
    return Usage(QString::fromLatin1(name), QString::fromLatin1(name), kind);
}

class StructureTest : public StackFixture {};

TEST_F(StructureTest, TheRegistryRefusesADuplicateAndAnUnknownName)
{
    // The next test calls this as well, so within one process it must accept a repeated call,
    // although registering a single name twice is an error.
    registerNodeStructurers();
    // The address is kept to show later that the refused registration did not replace the
    // structurer.
    const TreeNodeStructurer* blend = &getStructurer(QStringLiteral("blend"));
    for (const char* name : {"image", "filter", "material"})
        EXPECT_NO_THROW(getStructurer(QString::fromLatin1(name))) << name;

    Tev::Test::LogCapture log(metaCompositingLogger());
    int destroyed = 0;
    try {
        // Ownership moves into the call, so the refused object has to be destroyed while the
        // exception unwinds; the counter then stands at 1.
        registrerStructurer(QStringLiteral("blend"), std::make_unique<CountingStructurer>(&destroyed));
        FAIL() << "a second blend structurer was taken";
    } catch (const Tev::Exception::Exception<0, Tev::Exception::MetaCompositing::MetaCompositingException>& error) {
        // The number in the exception's type tells the errors apart: 0 for a duplicate name, 1 for
        // an unknown one. An exception with the other number would not be caught here and would
        // fail the test.
        EXPECT_STREQ(error.what(), "registrerStructurer(): Structurer already registered with name blend");
    }
    EXPECT_EQ(destroyed, 1) << "the refused structurer is destroyed";
    EXPECT_EQ(&getStructurer(QStringLiteral("blend")), blend) << "the first one stays";
    // The error is logged once as well as thrown, with severity 2 and the prefix "Exception
    // thrown: " before the same text.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].severity, 2);
    EXPECT_EQ(log.lines()[0].tag, "TreeNodeStructurer");
    EXPECT_EQ(log.lines()[0].message,
              "Exception thrown: registrerStructurer(): Structurer already registered with name blend");

    try {
        getStructurer(QStringLiteral("Blend"));
        FAIL() << "names are case-sensitive";
    } catch (const Tev::Exception::Exception<1, Tev::Exception::MetaCompositing::MetaCompositingException>& error) {
        EXPECT_STREQ(error.what(), "getStructurer(): Structurer with name Blend not previouly registered.");
    }
}

TEST_F(StructureTest, AnUnregisteredNodeTypeStopsTheRebuild)
{
    registerNodeStructurers();
    Tree tree;
    auto* node = new TreeNode(&tree);
    {
        // The id and type are written directly, with the read-only option lifted, to get a type
        // that has no registered structurer.
        ScopedOptionInhibitor writable(node, ScopedOptionInhibitor::ReadOnly);
        node->id = 1;
        node->type = QStringLiteral("sculpt");
    }
    tree.nodes.append(node);
    tree.rootNodeId = 1;
    // The failed lookup must leave updateStructures() as an exception. Catching the base type
    // accepts whichever numbered error is thrown.
    EXPECT_THROW(tree.updateStructures(), Tev::Exception::MetaCompositing::MetaCompositingException);
}

TEST_F(StructureTest, ASingleNodeGraphWiresTheAssetToTheBoundary)
{
    auto* asset = addStage(QByteArrayLiteral("stage://two-in"));
    {
        RenderableIODesc* desc = asset->getIODesc();
        ScopedOptionInhibitor writable(desc, ScopedOptionInhibitor::ReadOnly);
        desc->addInput(usage("baseColor", Usage::BaseColor), 0);
        desc->addInput(usage("height", Usage::Height), 1);
        desc->addOutput(usage("baseColor", Usage::BaseColor), 1000);
        // Run after the last addition, so that the index covers the complete description.
        desc->updateParameterIndex();
    }
    const EvaluationGraph graph = buildSingleNodeGraph(*asset, QStringLiteral("mat"));
    ASSERT_EQ(graph.nodes.size(), 1);
    EXPECT_EQ(graph.nodes.value(QStringLiteral("main")),
              (GraphNode{QStringLiteral("main"), asset, QStringLiteral("mat")}));
    // Connections run from source to target, and an empty node id means the boundary of the graph.
    // The uid stays the same on both ends. The vectors are compared in order: inputs first, then
    // outputs, as the asset lists them.
    const std::vector<GraphConnection> expected = {
        {{QString(), 0}, {QStringLiteral("main"), 0}},
        {{QString(), 1}, {QStringLiteral("main"), 1}},
        {{QStringLiteral("main"), 1000}, {QString(), 1000}},
    };
    EXPECT_EQ(graph.connections, expected);
    // "main" counts as terminal although its output is connected, because that connection leads to
    // the boundary.
    EXPECT_EQ(graph.terminalNodes(), std::vector<QString>{QStringLiteral("main")});
    EXPECT_EQ((GraphNodeIO{QStringLiteral("main"), 1000}).toString(),
              QStringLiteral("[graphNodeId: main].[ioId: 1000]"));
}

TEST_F(StructureTest, TheStructureTakesEveryInputAndTheOutputsTheWorkflowComputes)
{
    auto* asset = addStage(QByteArrayLiteral("stage://outputs"));
    {
        RenderableIODesc* desc = asset->getIODesc();
        ScopedOptionInhibitor writable(desc, ScopedOptionInhibitor::ReadOnly);
        desc->addInput(usage("scan1", Usage::Custom), 0);
        desc->addInput(usage("metallic", Usage::Metallic), 1);
        desc->addOutput(usage("Roughness", Usage::Roughness), 1000); // case differs from the channel
        desc->addOutput(usage("metallic", Usage::Metallic), 1001);   // no channel
        desc->addOutput(usage("myMask", Usage::Custom), 1002);       // custom: always
        desc->updateParameterIndex();
    }
    Tev::RenderableBase::WorkflowData workflow;
    {
        ScopedOptionInhibitor writable(&workflow, ScopedOptionInhibitor::ReadOnly);
        // Roughness is the one channel computed. Output 1000 matches it despite its capital
        // letter, 1001 has no channel and drops out, and 1002 stays because it is custom, which
        // leaves 1000 and 1002.
        workflow.workflowChannels.append(
            Tev::RenderableBase::WorkflowChannel(usage("roughness", Usage::Roughness), QVector4D(), 1));
    }
    TreeNodeStructure structure;
    // fillIODesc() is given a description to fill; a new structure holds none, so it is set first.
    structure.ioDesc.reset(new RenderableIODesc);
    structure.fillIODesc(*asset, workflow);
    // Inputs are not filtered by the workflow: the metallic input stays even though there is no
    // metallic channel.
    ASSERT_EQ(structure.ioDesc->inputs.size(), 2u);
    EXPECT_EQ(structure.ioDesc->inputs[0]->uid.value(), 0u);
    EXPECT_EQ(structure.ioDesc->inputs[1]->uid.value(), 1u);
    EXPECT_NE(structure.ioDesc->inputs[0], asset->getIODesc()->inputs[0]) << "descriptions are copies";
    // The copies are children of the new description, so they are released with it and not with
    // the asset.
    EXPECT_EQ(structure.ioDesc->inputs[0]->parent(), structure.ioDesc.get());
    std::vector<unsigned int> outputs;
    for (const auto* output : structure.ioDesc->outputs)
        outputs.push_back(output->uid.value());
    EXPECT_EQ(outputs, (std::vector<unsigned int>{1000, 1002}));
    EXPECT_NE(structure.ioDesc->outputByUid(1002), nullptr) << "the lookup is rebuilt";
    EXPECT_TRUE(structure.ioDesc->parameters.empty());
}

TEST_F(StructureTest, TerminalNodesIgnoreBoundaryConnections)
{
    // The asset can be null, since finding terminal nodes needs just the ids and the connections.
    const auto node = [](const char* id) { return GraphNode{QString::fromLatin1(id), nullptr, QString()}; };
    EvaluationGraph chained;
    chained.nodes.insert(QStringLiteral("a"), node("a"));
    chained.nodes.insert(QStringLiteral("b"), node("b"));
    // Node "a" feeds another node, so "b" is left as the end of the chain.
    chained.connections.push_back({{QStringLiteral("a"), 3}, {QStringLiteral("b"), 3}});
    EXPECT_EQ(chained.terminalNodes(), std::vector<QString>{QStringLiteral("b")});

    EvaluationGraph parallel;
    parallel.nodes.insert(QStringLiteral("a"), node("a"));
    parallel.nodes.insert(QStringLiteral("b"), node("b"));
    parallel.connections.push_back({{QString(), 0}, {QStringLiteral("a"), 0}});
    // Both nodes send their output straight to the boundary and neither feeds the other, so both
    // are terminal.
    parallel.connections.push_back({{QStringLiteral("a"), 1000}, {QString(), 1000}});
    parallel.connections.push_back({{QStringLiteral("b"), 1000}, {QString(), 1001}});
    std::vector<QString> terminals = parallel.terminalNodes();
    // Sorted because the order of terminal nodes is not part of what is checked.
    std::sort(terminals.begin(), terminals.end());
    EXPECT_EQ(terminals, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(EvaluationGraph().terminalNodes().empty());
}

TEST_F(StructureTest, AStructureDestroyedOnAnotherThreadReleasesItsDescriptionLater)
{
    auto structure = std::make_unique<TreeNodeStructure>();
    structure->ioDesc.reset(new RenderableIODesc);
    // A QPointer turns null when its object is deleted, which lets the test watch the description
    // without owning it.
    QPointer<RenderableIODesc> desc = structure->ioDesc.get();
    // The description belongs to the thread that created it, this one, while the structure dies on
    // the other. Joining makes sure the destruction is over before the check.
    std::thread([&] { structure.reset(); }).join();
    EXPECT_FALSE(desc.isNull()) << "not deleted from a foreign thread";
    // No event loop runs in the test, so the deferred deletion has to be delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(desc.isNull());

    TreeNodeStructure here;
    here.ioDesc.reset(new RenderableIODesc);
    desc = here.ioDesc.get();
    // Here the owner and the description share a thread, so the old description is deleted within
    // reset() and no event is needed.
    here.ioDesc.reset(new RenderableIODesc);
    EXPECT_TRUE(desc.isNull()) << "a replaced description of this thread goes at once";
}

} // namespace
