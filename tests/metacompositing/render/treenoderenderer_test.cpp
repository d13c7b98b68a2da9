// The node renderer over a stage whose graph is A -> B -> boundary and C ->
// boundary (C runs A's asset; the order of the sinks B and C is the node
// table's): which graph nodes render for which dirty keys,
// what reaches each asset, the shared load lock, a cancel between steps and a
// destruction during a render.
#include "RenderFixture.h"

#include "metacompositing/control/TreeControl.h"
#include "metacompositing/render/TreeNodeRenderer.h"
#include "metacompositing/render/TreeRenderer.h"
#include "metacompositing/tree/Tree.h"

#include "renderablebase/presets/RenderablePreset.h"

#include "data/QObjectDeleteLater.h"
#include "data/objects/ScopedOptionInhibitor.h"

#include "core/async/AsyncOperation.h"

#include <QTimer>

namespace MetaCompositingTest {
namespace {

using namespace Tev::MetaCompositing;
using Tev::MetaCompositing::Evaluation::TreeNodeRenderer;
using Tev::RenderableBase::Results;

class NodeRenderer : public RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        if (HasFatalFailure())
            return;
        producer = addGate("gate-a", QStringLiteral("albedo"), false);
        consumer = addGate("gate-b", QStringLiteral("albedo"), true);
        tree = std::shared_ptr<Tree>(new Tree, Tev::QObjectDeleteLater());
        TreeNode* node = TreeControl::newRootNode(*tree);
        nodeId = node->id.value();
        for (const auto& [key, asset] : {std::pair<QString, GateAsset*>{"a", producer}, {"b", consumer}, {"c", producer}}) {
            auto* preset = new Tev::RenderableBase::RenderablePreset(node);
            preset->set(ref(asset), {});
            node->presets.insert(key, preset);
        }
    }

    // a.1000 -> b.0, b.1000 -> 2000, c.1000 -> 2001.
    void setChainStructure()
    {
        TreeNodeStructure structure;
        structure.ioDesc.reset(new Tev::RenderableBase::RenderableIODesc);
        {
            Tev::Data::ScopedOptionInhibitor writable(structure.ioDesc.get(), Tev::Data::ScopedOptionInhibitor::ReadOnly);
            const Tev::RenderableBase::Usage usage(QStringLiteral("albedo"), QStringLiteral("albedo"),
                                                   Tev::RenderableBase::Usage::Custom);
            structure.ioDesc->addOutput(usage, 2000);
            structure.ioDesc->addOutput(usage, 2001);
        }
        structure.graph.nodes.insert(QStringLiteral("a"), GraphNode{QStringLiteral("a"), producer, QStringLiteral("a")});
        structure.graph.nodes.insert(QStringLiteral("b"), GraphNode{QStringLiteral("b"), consumer, QStringLiteral("b")});
        structure.graph.nodes.insert(QStringLiteral("c"), GraphNode{QStringLiteral("c"), producer, QStringLiteral("c")});
        structure.graph.connections = {{{QStringLiteral("a"), 1000}, {QStringLiteral("b"), 0}},
                                       {{QStringLiteral("b"), 1000}, {QString(), 2000}},
                                       {{QStringLiteral("c"), 1000}, {QString(), 2001}}};
        tree->setNodeStructure(nodeId, std::move(structure));
    }

    QFuture<Results> render(TreeNodeRenderer& renderer, const QSet<QString>& dirty)
    {
        return renderer.render(5, nullptr, dirty, controller, tree, {});
    }

    GateAsset* producer = nullptr;
    GateAsset* consumer = nullptr;
    std::shared_ptr<Tree> tree;
    TreeNodeId nodeId = 0;
    std::shared_ptr<Tev::Async::AsyncController> controller = std::make_shared<Tev::Async::AsyncController>();
};

TEST_F(NodeRenderer, AStageWithoutGraphNodesFinishesAtOnceWithoutOutputs)
{
    TreeNodeRenderer renderer(nodeId, nullptr);
    const QFuture<Results> future = render(renderer, {});
    EXPECT_TRUE(future.isFinished());
    EXPECT_FALSE(future.isCanceled());
    EXPECT_TRUE(future.result().empty());
    EXPECT_TRUE(renderer.outputs().empty());
    EXPECT_FALSE(renderer.isEvaluating());
    EXPECT_EQ(producer->renders(), 0);
}

TEST_F(NodeRenderer, OnlyTheDirtyGraphNodesAndThoseDownstreamRenderAgain)
{
    setChainStructure();
    TreeNodeRenderer renderer(nodeId, nullptr);
    struct Case {
        QSet<QString> dirty;
        int producerRenders;
        int consumerRenders;
    };
    // First everything; then a and b; then c alone.
    const std::vector<Case> cases = {{{}, 2, 1}, {{QStringLiteral("a")}, 3, 2}, {{QStringLiteral("c")}, 4, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dirty.values().join(QStringLiteral(",")).toStdString());
        const QFuture<Results> future = render(renderer, c.dirty);
        ASSERT_TRUE(waitFor(future));
        ASSERT_FALSE(future.isCanceled());
        EXPECT_EQ(producer->renders(), c.producerRenders);
        EXPECT_EQ(consumer->renders(), c.consumerRenders);
        const Results outputs = future.result();
        ASSERT_EQ(outputs.size(), 2u);
        EXPECT_EQ(outputs, renderer.outputs());
        const auto cached = renderer.graphNodeResults();
        ASSERT_EQ(cached.size(), 3);
        EXPECT_EQ(outputs.at(2000), cached.value(QStringLiteral("b")).at(1000));
        EXPECT_EQ(outputs.at(2001), cached.value(QStringLiteral("c")).at(1000));
        // a and c share their asset's lock.
        EXPECT_EQ(renderer.loadLockCount(), 2u);
    }
    // b was fed a's latest surface.
    const auto calls = consumer->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls.back().value(0).value<Tev::RenderableBase::CrucSurfaceSPtr>(),
              renderer.graphNodeResults().value(QStringLiteral("a")).at(1000));
}

TEST_F(NodeRenderer, ATweakWinsOverAConnectionToTheSameInput)
{
    setChainStructure();
    TreeControl::getNode(*tree, nodeId)->presets.value(QStringLiteral("b"))->tweaks.set(0, QVariant(7));
    TreeNodeRenderer renderer(nodeId, nullptr);
    ASSERT_TRUE(waitFor(render(renderer, {})));
    const auto calls = consumer->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].value(0), QVariant(7));
}

TEST_F(NodeRenderer, AnUpToDateStepWithoutCachedResultsRenders)
{
    setChainStructure();
    TreeNodeRenderer renderer(nodeId, nullptr);
    // Never rendered before: a key of c alone must not leave b without results.
    const QFuture<Results> future = render(renderer, {QStringLiteral("c")});
    ASSERT_TRUE(waitFor(future));
    EXPECT_EQ(future.result().size(), 2u);
    EXPECT_EQ(consumer->renders(), 1);
}

TEST_F(NodeRenderer, ACancelBetweenStepsKeepsTheFreshResultsBeforeIt)
{
    setChainStructure();
    TreeNodeRenderer renderer(nodeId, nullptr);
    ASSERT_TRUE(waitFor(render(renderer, {})));
    const auto before = renderer.graphNodeResults();

    consumer->hold(true);
    const QFuture<Results> future = render(renderer, {});
    ASSERT_TRUE(waitUntil([&] { return consumer->heldCount() == 1; }));
    EXPECT_TRUE(renderer.isEvaluating());
    Tev::Async::cancel(*controller);
    consumer->releaseHeld();
    ASSERT_TRUE(waitFor(future));
    EXPECT_TRUE(future.isCanceled());
    const auto after = renderer.graphNodeResults();
    EXPECT_NE(after.value(QStringLiteral("a")), before.value(QStringLiteral("a")));
    EXPECT_EQ(after.value(QStringLiteral("b")), before.value(QStringLiteral("b")));
    EXPECT_EQ(consumer->renders(), 2);
}

TEST_F(NodeRenderer, DestroyingItDuringARenderReturnsAtOnceAndTheRenderStopsAfterItsStep)
{
    setChainStructure();
    // The locks an asset holds without any renderer, once it has loaded.
    {
        TreeNodeRenderer first(nodeId, nullptr);
        ASSERT_TRUE(waitFor(render(first, {})));
    }
    const int producerLocks = producer->loadLockCount();
    const int consumerLocks = consumer->loadLockCount();
    auto renderer = std::make_unique<TreeNodeRenderer>(nodeId, nullptr);
    consumer->hold(true);
    const QFuture<Results> future = render(*renderer, {});
    ASSERT_TRUE(waitUntil([&] { return consumer->heldCount() == 1; }));
    const int producerRenders = producer->renders();
    // Nothing releases the held step before the renderer has gone: a
    // destructor that waited for it would never return.
    renderer.reset();
    EXPECT_FALSE(future.isFinished());
    EXPECT_EQ(consumer->loadLockCount(), consumerLocks + 1);
    consumer->releaseHeld();
    ASSERT_TRUE(waitFor(future));
    EXPECT_TRUE(future.isCanceled());
    // c, the step after the held one, never started; the locks went with
    // the render.
    EXPECT_EQ(producer->renders(), producerRenders);
    ASSERT_TRUE(waitUntil(
        [&] { return producer->loadLockCount() == producerLocks && consumer->loadLockCount() == consumerLocks; }));
}

// A stage's render runs on in the pool after the stack's renderer that made
// it has gone (a document closed during its first render): what it took of
// that renderer it keeps.
TEST_F(NodeRenderer, ARenderAfterItsTreeRendererHasGoneKeepsWhatItTookOfIt)
{
    setChainStructure();
    auto treeRenderer = std::make_unique<Tev::MetaCompositing::Evaluation::TreeRenderer>(*tree, nullptr, true);
    TreeNodeRenderer renderer(nodeId, treeRenderer.get());
    treeRenderer.reset();
    const QFuture<Results> future = render(renderer, {});
    ASSERT_TRUE(waitFor(future));
    EXPECT_FALSE(future.isCanceled());
    const std::vector<bool> marks = producer->oneOffMarks();
    ASSERT_FALSE(marks.empty());
    for (bool oneOff : marks)
        EXPECT_TRUE(oneOff);
}

} // namespace
} // namespace MetaCompositingTest
