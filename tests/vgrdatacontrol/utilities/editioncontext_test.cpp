// Edition contexts on a listed package: serials, the in-context flag by the
// preference and the editing layer, and which resolution paths and targets
// a graph or node context takes in.
#include "PackagesHarness.h"

#include "data/modifications/HistoryScratch.h"
#include "data/modifications/ModificationContext.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/Graph.h"
#include "vgrdatacontrol/utilities/EditionContext.h"

using namespace Tev::VGRDataControl;
using namespace Tev::VGRData::Content;

namespace {

// Restores both preferences to their defaults.
class PreferencesReset {
public:
    // The preferences are shared by the whole process, so they are reset in a destructor, which
    // also runs when an ASSERT leaves a test early.
    ~PreferencesReset()
    {
        setInContextEditionEnabled(false);
        setConversionNodeInsertionEnabled(false);
    }
};

// Each test runs twice, as the parameter goes to the harness and decides whether the editing layer
// is registered.
class EditionContextTest : public ::testing::TestWithParam<bool> {
protected:
    EditionContextTest() : harness(GetParam())
    {
        // Both files have to be in place before the load, which is expected to bring in two
        // packages.
        harness.copyFixture(QStringLiteral("deps_c.vgr"));
        const QString path = harness.copyFixture(QStringLiteral("deps_b.vgr"));
        EXPECT_EQ(harness.loadWithDependencies(path).size(), 2);
        bricks = harness.manager->packageByFilePath(path).get();
        graph = dynamic_cast<Graph*>(bricks->content.at(0));
        node = graph ? graph->compNodes.elementAt(0) : nullptr;
        Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        std::vector<std::unique_ptr<Tev::Data::BaseObject>> objects;
        objects.push_back(Graph::create(QStringLiteral("other"), QString()));
        other = static_cast<Graph*>(objects.front().get());
        // The new graph goes in at the end. The erase in GraphAndNodeContexts counts on it being
        // last.
        bricks->content.insert(context, bricks->content.count(), objects);
    }

    // Declared first and so destroyed last, after the harness is gone.
    PreferencesReset reset;
    Tev::Test::PackagesHarness harness;
    Package* bricks = nullptr;
    Graph* graph = nullptr;
    Graph* other = nullptr;
    CompNode* node = nullptr;
};

TEST_P(EditionContextTest, SerialsAndTheInContextFlag)
{
    // Holds for each test only because PreferencesReset undid the changes of the one before.
    EXPECT_FALSE(isInContextEditionEnabled());
    EXPECT_FALSE(isConversionNodeInsertionEnabled());
    setInContextEditionEnabled(true);
    setConversionNodeInsertionEnabled(true);
    EXPECT_TRUE(isInContextEditionEnabled());
    EXPECT_TRUE(isConversionNodeInsertionEnabled());

    const EditionContext first = newEditionContext();
    const EditionContext second = editionContextOf(graph);
    // Both functions draw from one series of serials, so no other context may be made between
    // these two.
    EXPECT_EQ(second.serial, first.serial + 1);
    EXPECT_EQ(second.object.get(), graph);
    EXPECT_EQ(first.inContextEdition, GetParam()) << "only with the editing layer registered";

    setInContextEditionEnabled(false);
    // Rebinding keeps the serial and changes the object. The flag is off once the preference is,
    // even in the run where the first context had it.
    const EditionContext rebound = rebindEditionContext(second, node);
    EXPECT_EQ(rebound.serial, second.serial);
    EXPECT_EQ(rebound.object.get(), node);
    EXPECT_FALSE(rebound.inContextEdition);
}

TEST_P(EditionContextTest, GraphAndNodeContexts)
{
    ASSERT_TRUE(node);
    const EditionContext onGraph = editionContextOf(graph);
    EXPECT_TRUE(onGraph.accepts(graph, {}));
    EXPECT_TRUE(onGraph.accepts(node, {}));
    // The context's graph has to be among the path's entries: {graph, other} passes, while {other}
    // and a single empty box do not. An empty path passes as well.
    EXPECT_TRUE(onGraph.accepts(node, {graph, other}));
    EXPECT_FALSE(onGraph.accepts(node, {other}));
    EXPECT_FALSE(onGraph.accepts(node, {ContentBox()}));
    // With an empty path the object decides: node lies in the graph, other does not.
    EXPECT_TRUE(onGraph.matches({node, {}}));
    EXPECT_FALSE(onGraph.matches({other, {}}));

    const EditionContext onNode = editionContextOf(node);
    // For a node the path has to hold the graph the node lies in, here as its last entry.
    EXPECT_TRUE(onNode.accepts(node, {other, graph}));
    EXPECT_FALSE(onNode.accepts(node, {other}));
    // A node context can match through the path: other is the object here, but node is in its
    // path. The reverse case, node itself reached through {graph}, does not match.
    EXPECT_TRUE(onNode.matches({other, {other, node}}));
    EXPECT_FALSE(onNode.matches({node, {graph}}));

    // A context on the package does not take in a node reached through its graph, while a context
    // made without an object matches even the unrelated graph.
    EXPECT_FALSE(editionContextOf(bricks).accepts(node, {graph}));
    EXPECT_TRUE(newEditionContext().matches({other, {}}));

    // A context whose object is gone takes in everything.
    Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
    bricks->content.erase(context, bricks->content.count() - 1, 1);
    const EditionContext onGone = editionContextOf(other);
    EXPECT_TRUE(onGone.accepts(node, {graph}));
    EXPECT_TRUE(onGone.matches({node, {graph}}));
}

INSTANTIATE_TEST_SUITE_P(EditingLayer, EditionContextTest, ::testing::Bool());

} // namespace
