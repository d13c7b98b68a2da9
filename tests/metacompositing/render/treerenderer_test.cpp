// The tree renderer over stacks of gate stages (each stage renders one new
// surface from the one below; a test may hold a stage's renders back): the
// stages each request renders, the order in which waiting requests are
// served, cancellation and destruction with requests waiting, the node
// queries, and the stack's undo commands reaching the renderer.
#include "RenderFixture.h"

#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/commands/StackCommands.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/control/TreeNodeControl.h"
#include "metacompositing/render/TreeRenderer.h"
#include "metacompositing/tree/Tree.h"

#include "renderablebase/presets/RenderablePreset.h"
#include "renderablebase/workflows/UserWorkflow.h"
#include "renderablebase/workflows/WorkflowControl.h"

#include "sorbex/assets/SorbexFilterAsset.h"

#include "image/core/SurfaceDescription.h"

#include "core/async/AsyncOperation.h"

#include "support/LogCapture.h"
#include "support/WarningCapture.h"

#include <QTest>
#include <QtConcurrent/QtConcurrentRun>
#include <QTimer>
#include <QUndoStack>

#include <map>
#include <set>

namespace MetaCompositingTest {
namespace {

using namespace Tev::MetaCompositing;
using Tev::MetaCompositing::Evaluation::TreeRenderer;
using Tev::RenderableBase::Results;

// Which tree nodes a renderer rendered, in order (signals from any thread).
class RenderLog {
public:
    // The renderer is the context object of the three connections, so they end with the renderer.
    // A log made late, such as after a first render, misses everything emitted before it; several
    // tests use that to look at one request alone.
    explicit RenderLog(TreeRenderer& renderer)
    {
        // With a direct connection the handler runs in the emitting thread at the moment of the
        // signal. A queued one would wait for an event loop, and a check right after the future
        // finished could then miss the last nodes.
        QObject::connect(&renderer, &TreeRenderer::renderedTreeNode, &renderer,
                         [this](TreeNodeId id, const Results&) { add(m_rendered, id); }, Qt::DirectConnection);
        QObject::connect(&renderer, &TreeRenderer::renderingTreeNode, &renderer,
                         [this](TreeNodeId id) { add(m_started, id); }, Qt::DirectConnection);
        // Counts how often the renderer took over a tree to render. Unlike the two lists, the
        // count is not reset by reading it, so a test compares it with the total since the log was
        // made.
        QObject::connect(&renderer, &TreeRenderer::treeToRenderChanged, &renderer, [this] { ++m_takeOvers; },
                         Qt::DirectConnection);
    }
    // Reading empties the list, so a check sees just the nodes rendered since the previous check.
    std::vector<TreeNodeId> takeRendered() { return take(m_rendered); }
    std::vector<TreeNodeId> takeStarted() { return take(m_started); }
    int takeOvers() const { return m_takeOvers.load(); }

private:
    // Runs in whichever thread emits the signal, hence the lock; the order of the list is the
    // order in which the emitters got it.
    void add(std::vector<TreeNodeId>& list, TreeNodeId id)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        list.push_back(id);
    }
    // Swaps the list with an empty one under the lock, so an id added at the same time lands
    // either in the returned list or in the next one and is not lost between a copy and a clear.
    std::vector<TreeNodeId> take(std::vector<TreeNodeId>& list)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<TreeNodeId> taken;
        taken.swap(list);
        return taken;
    }
    // Guards both lists. The take-over counter is atomic and needs no lock.
    std::mutex m_mutex;
    std::vector<TreeNodeId> m_rendered;
    std::vector<TreeNodeId> m_started;
    std::atomic<int> m_takeOvers{0};
};

class TreeRendering : public RenderFixture {
protected:
    // A stack of `count` gate stages, the first at the bottom; ids 1 to count.
    void makeStack(int count)
    {
        // The nodes belong to this local prototype and go with it. A test that wants to edit a
        // stage must fetch it from the asset's own tree through node().
        Tree prototype;
        for (int i = 0; i < count; ++i) {
            // Only the bottom gate is made without an input; the others read the albedo of the
            // stage below. For a count of 3, gate-0 starts the chain and gate-1 and gate-2 each
            // depend on the one beneath, which is why a change travels upwards.
            GateAsset* gate = addGate(QByteArray("gate-") + QByteArray::number(i), QStringLiteral("albedo"), i > 0);
            // Index i belongs to the stage with id i + 1: gates[2] is stage 3.
            gates.push_back(gate);
            TreeNode* node = TreeControl::newRootNode(prototype);
            TreeNodeControl::setMaterial(*node, ref(gate));
        }
        stack = std::make_unique<TreeAsset>();
        stack->initTreeAsset(QStringLiteral("Gates"), prototype);
        // Taken from the finished asset's tree, after the stages are in it, and then passed with
        // each request until a test replaces it.
        workflow = workflowOf(*stack->tree());
    }
    // Reads the workflow and controller members at the time of the call, so a test changes either
    // by assigning the member before it asks for the next render. The call returns without
    // waiting; the future tells when the request has ended.
    QFuture<Results> render(uint32_t resolution = 5)
    {
        Tev::RenderableBase::RenderParameters parameters;
        parameters.log2Res = resolution;
        parameters.userWorkflow = workflow;
        return stack->render(parameters, controller);
    }
    std::vector<int> renderCounts() const
    {
        // Totals since the gates were made, bottom stage first. They are not reset between
        // requests, so expected values add up over a test.
        std::vector<int> counts;
        for (const GateAsset* gate : gates)
            counts.push_back(gate->renders());
        return counts;
    }
    // Looks the id up in the tree the asset has now. After commands that move or remove stages an
    // earlier pointer may be stale, so the tests ask again for each edit.
    TreeNode* node(int id) { return TreeControl::getNode(*stack->tree(), id); }
    // A photograph under "Image to Material".
    void makeOnePhotoStack()
    {
        // Gives node 1 the photograph and node 2 the filter above it. No workflow is set here,
        // unlike in makeStack(): renderMetallicRoughness() or the test itself has to set one
        // before rendering.
        Tree prototype;
        TreeNodeControl::setImages(*TreeControl::newRootNode(prototype), {photo});
        TreeNodeControl::setFilter(*TreeControl::newRootNode(prototype), imageToMaterial);
        stack = std::make_unique<TreeAsset>();
        stack->initTreeAsset(QStringLiteral("One photo"), prototype);
    }
    // The answer to the full metallic-roughness workflow with the policies.
    Results renderMetallicRoughness(const Tev::RenderableBase::UserWorkflow::Policies& policies)
    {
        // Replaces the member, so a later plain render() keeps using this workflow and these
        // policies until it is assigned again.
        workflow = std::make_shared<Tev::RenderableBase::UserWorkflow>(
            Tev::RenderableBase::WorkflowControl::metallicRoughnessWorkflow(), policies);
        const QFuture<Results> future = render(5);
        // Uses EXPECT because the ASSERT macros return without a value and so can't stand in a
        // function that returns Results. The limit is generous since these stages run the real
        // filter and not a gate.
        EXPECT_TRUE(waitFor(future, 300000));
        EXPECT_FALSE(future.isCanceled());
        // A canceled or unfinished future may hold no result, and asking it for one would block or
        // fail. An empty map lets the caller's own checks report the failure instead.
        return future.isFinished() && future.resultCount() ? future.result() : Results();
    }
    static std::set<std::string> usagesOf(const Results& answer)
    {
        // Collects names in a set, so two outputs with the same usage count once, and a test can
        // compare whole answers without regard to their uids.
        std::set<std::string> names;
        for (const auto& [uid, surface] : answer)
            names.insert(surface->getUsage().resolvedName().toStdString());
        return names;
    }

    // Filled by makeStack() alone. Tests that build their stack by hand keep their gates in local
    // variables and leave this empty.
    std::vector<GateAsset*> gates;
    // Also the parent of its renderer, so a renderer pointer taken from it must not be used after
    // the stack is replaced or reset.
    std::unique_ptr<TreeAsset> stack;
    Tev::RenderableBase::UserWorkflowSPtr workflow;
    // Shared by the requests of a test until it assigns another. A test that cancels through the
    // controller makes a new one before it expects a render to succeed.
    std::shared_ptr<Tev::Async::AsyncController> controller = std::make_shared<Tev::Async::AsyncController>();
};

// Goes through one renderer's life in order: first render, no change, a tweak, another resolution,
// a deleted stage. Each step builds on the results and render counts the previous one left, so the
// steps can't be reordered on their own.
TEST_F(TreeRendering, OnlyTheChangedStagesAndThoseAboveThemRenderAgain)
{
    makeStack(4);
    TreeRenderer* renderer = stack->renderer();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->parent(), stack.get());
    RenderLog log(*renderer);

    // The first request renders every stage bottom-up, then the top node.
    QFuture<Results> future = render();
    ASSERT_TRUE(waitFor(future));
    ASSERT_FALSE(future.isCanceled());
    const TreeNodeId top = renderer->topNodeId();
    // The renderer adds its own top node above the stages, and it takes the next free id: four
    // stages use 1 to 4, so it gets 5.
    EXPECT_EQ(top, 5);
    EXPECT_EQ(log.takeRendered(), (std::vector<TreeNodeId>{1, 2, 3, 4, top}));
    Results answer = future.result();
    ASSERT_EQ(answer.size(), 1u);
    // The top forwards the last stage's surface, made by its first render.
    EXPECT_EQ(answer.begin()->second, renderer->nodeResults(4).begin()->second);
    // Checks the wiring between stages: what stage 2 was fed is the very surface stage 1 made, not
    // an equal one.
    EXPECT_EQ(renderer->nodeInputs(2).begin()->second, renderer->nodeResults(1).begin()->second);
    for (TreeNodeId id : {1, 2, 3, 4, top})
        EXPECT_EQ(renderer->nodeRenderingState(id), Evaluation::Rendered) << id;

    // Unchanged: a new copy is taken over, nothing renders, the answer is
    // the top node's results.
    future = render();
    ASSERT_TRUE(waitFor(future));
    EXPECT_EQ(log.takeRendered(), std::vector<TreeNodeId>{});
    EXPECT_EQ(future.result(), answer);
    // One take-over for each of the two requests, though the second rendered nothing. The states
    // below belong to the newest tree, so stage 2 goes from Rendered to NoRenderNeeded while its
    // results stay.
    EXPECT_EQ(log.takeOvers(), 2);
    EXPECT_EQ(renderer->nodeRenderingState(2), Evaluation::NoRenderNeeded);

    // A tweak of stage 3: stages 3, 4 and the top.
    node(3)->presets.value(QStringLiteral("mat"))->tweaks.set(17, QVariant(2));
    future = render();
    ASSERT_TRUE(waitFor(future));
    EXPECT_EQ(log.takeRendered(), (std::vector<TreeNodeId>{3, 4, top}));
    // Stages 1 and 2 keep their single render; stages 3 and 4 go from 1 to 2. The top node has no
    // gate and so appears in the log but not in these counts.
    EXPECT_EQ(renderCounts(), (std::vector<int>{1, 1, 2, 2}));
    EXPECT_EQ(gates[2]->calls().back().value(17), QVariant(2));
    EXPECT_NE(future.result(), answer);

    // Another resolution: everything.
    future = render(6);
    ASSERT_TRUE(waitFor(future));
    // Surfaces of the old size can't be reused, so the whole chain runs and the counts become 2,
    // 2, 3, 3.
    EXPECT_EQ(log.takeRendered(), (std::vector<TreeNodeId>{1, 2, 3, 4, top}));
    EXPECT_EQ(gates[0]->resolutions().back(), 6u);

    // Deleting the root stage (through its command) renders the top node
    // alone, now over stage 3; the top takes the next free id.
    Tev::MetaCompositing::StackControl::Commands::deleteStage(stack.get(), 4, nullptr);
    future = render(6);
    ASSERT_TRUE(waitFor(future));
    EXPECT_EQ(renderer->topNodeId(), 4);
    EXPECT_EQ(log.takeRendered(), std::vector<TreeNodeId>{4});
    // The same counts as after the change of resolution: the remaining stages were reused, and the
    // gate of the deleted stage 4 did not run either.
    EXPECT_EQ(renderCounts(), (std::vector<int>{2, 2, 3, 3}));
    ASSERT_EQ(future.result().size(), 1u);
    EXPECT_EQ(future.result().begin()->second, renderer->nodeResults(3).begin()->second);
    // Made only now so that it holds nothing but the message for the unknown id. Asking for such
    // an id answers Invalid and logs once.
    Tev::Test::LogCapture capture(metaCompositingLogger());
    EXPECT_EQ(renderer->nodeRenderingState(99), Evaluation::Invalid);
    EXPECT_EQ(capture.messages(),
              std::vector<std::string>{"Tev::MetaCompositing::Evaluation::TreeRenderer::nodeRenderingState(): Tree node not found"});
}

// An export renders the stack at its size beside the view: the stages the
// asset keeps for the view stay as the view left them, and what the export
// rendered goes once its caller lets go of it.
TEST_F(TreeRendering, AOneOffRenderLeavesWhatTheStackKeepsForTheView)
{
    makeStack(3);
    TreeRenderer* renderer = stack->renderer();
    RenderLog log(*renderer);
    QFuture<Results> future = render(5);
    ASSERT_TRUE(waitFor(future));
    const TreeNodeId top = renderer->topNodeId();
    EXPECT_EQ(log.takeRendered(), (std::vector<TreeNodeId>{1, 2, 3, top}));
    const Results viewAnswer = future.result();
    // A snapshot of the results by node, the top node included, to compare with after the export.
    std::map<TreeNodeId, Results> kept;
    for (TreeNodeId id : {1, 2, 3, top})
        kept[id] = renderer->nodeResults(id);

    Tev::RenderableBase::RenderParameters parameters;
    parameters.log2Res = 8;
    parameters.userWorkflow = workflow;
    parameters.oneOff = true;
    QFuture<Results> oneOff = stack->render(parameters, controller);
    ASSERT_TRUE(waitFor(oneOff));
    ASSERT_FALSE(oneOff.isCanceled());
    // One render for the view and one for the export at each stage. The export can't reuse the
    // view's surfaces, as its resolution is 8 and theirs is 5.
    EXPECT_EQ(renderCounts(), (std::vector<int>{2, 2, 2}));
    for (const GateAsset* gate : gates) {
        EXPECT_EQ(gate->resolutions().back(), 8u);
        EXPECT_TRUE(gate->oneOffMarks().back()) << "the stages pass the mark on";
    }
    ASSERT_EQ(oneOff.result().size(), 1u);
    // A weak pointer, so that the test does not itself keep alive the surface whose release it
    // checks further down. Until then the future holds the answer, which is why lock() still gives
    // a surface in the next check.
    const std::weak_ptr<Tev::RenderableBase::CrucSurface> exported = oneOff.result().begin()->second;
    EXPECT_NE(exported.lock(), viewAnswer.begin()->second);
    // The log listens to the view's renderer. Its silence, while the gates did run, shows that the
    // export's stages were not rendered by that renderer.
    EXPECT_EQ(log.takeRendered(), std::vector<TreeNodeId>{});
    EXPECT_EQ(stack->renderer(), renderer);
    for (const auto& [id, results] : kept)
        EXPECT_EQ(renderer->nodeResults(id), results) << id;

    // Drops the test's last hold on the export's answer. The wait allows for references that other
    // threads let go of a little later.
    oneOff = QFuture<Results>();
    EXPECT_TRUE(waitUntil([&] { return exported.expired(); })) << "something still holds the export's answer";

    // The view's next render finds every stage up to date, and a tweak
    // renders only what it reaches, at the view's resolution.
    future = render(5);
    ASSERT_TRUE(waitFor(future));
    EXPECT_EQ(log.takeRendered(), std::vector<TreeNodeId>{});
    EXPECT_EQ(future.result(), viewAnswer);
    node(2)->presets.value(QStringLiteral("mat"))->tweaks.set(17, QVariant(2));
    future = render(5);
    ASSERT_TRUE(waitFor(future));
    EXPECT_EQ(log.takeRendered(), (std::vector<TreeNodeId>{2, 3, top}));
    // Adds to the export's round: stage 1 stays at 2, stages 2 and 3 go to 3. Had the export
    // overwritten the kept surfaces, stage 1 would have had to render again as well.
    EXPECT_EQ(renderCounts(), (std::vector<int>{2, 3, 3}));
    EXPECT_EQ(gates[1]->resolutions().back(), 5u);
    EXPECT_FALSE(gates[1]->oneOffMarks().back());
}

TEST_F(TreeRendering, UnloadingTheStackStopsItsOneOffRender)
{
    makeStack(2);
    gates[0]->hold(true);
    Tev::RenderableBase::RenderParameters parameters;
    parameters.log2Res = 8;
    parameters.userWorkflow = workflow;
    parameters.oneOff = true;
    const QFuture<Results> oneOff = stack->render(parameters, controller);
    // Makes sure that the render is inside stage 1 before the unload; otherwise the unload might
    // come before any stage has started and the test would show nothing.
    ASSERT_TRUE(waitUntil([&] { return gates[0]->heldCount() == 1; }));
    // The held stage can end only through the event loop, which the unload
    // keeps going while it waits.
    QTimer::singleShot(50, [this] { gates[0]->releaseHeld(); });
    stack->unload();
    // No wait before this check: by the time unload() returns, the future must already have ended
    // as canceled.
    EXPECT_TRUE(oneOff.isFinished() && oneOff.isCanceled());
    // Leaves time for a second stage to start by mistake, as its absence can't be waited for.
    QTest::qWait(100);
    EXPECT_EQ(gates[1]->renders(), 0);
}

TEST_F(TreeRendering, AnEmptyStackAnswersAnEmptyMap)
{
    Tree empty;
    stack = std::make_unique<TreeAsset>();
    stack->initTreeAsset(QStringLiteral("Empty"), empty);
    // The workflow comes from the local empty tree, which lives to the end of the test.
    workflow = workflowOf(empty);
    const QFuture<Results> future = render();
    ASSERT_TRUE(waitFor(future));
    ASSERT_FALSE(future.isCanceled());
    EXPECT_TRUE(future.result().empty());
    TreeRenderer* renderer = stack->renderer();
    // With no stages the top node is the only node and takes the first id, 1. It has nothing to
    // forward, so it has neither inputs nor results and counts as up to date.
    EXPECT_EQ(renderer->topNodeId(), 1);
    EXPECT_EQ(renderer->nodeRenderingState(1), Evaluation::NoRenderNeeded);
    EXPECT_FALSE(renderer->hasNodeResults(1));
    EXPECT_FALSE(renderer->hasNodeInputs(1));
    // The future may finish shortly before the renderer has put its work away, so idleness is
    // waited for and not checked at once.
    EXPECT_TRUE(waitUntil([&] { return !renderer->isBusy(); }));
}

// A request may come from a pool thread (a thumbnail's render, say): the
// stack's working copy still gets its top stage as a child of its own,
// without Qt's refusal of a parent of another thread.
TEST_F(TreeRendering, ARequestFromAPoolThreadRendersTheStackWithoutAStrayStage)
{
    makeStack(2);
    const Tev::Test::WarningCapture warnings;
    // The captured messages are reached through a static function, so what came before is cleared
    // to keep it out of the check at the end.
    Tev::Test::WarningCapture::messages().clear();
    // Two futures, one in the other: the outer one ends when render() has returned in the pool
    // thread, the inner one when the stack has rendered. Each needs its own wait.
    const QFuture<QFuture<Results>> requested = QtConcurrent::run([this] { return render(); });
    ASSERT_TRUE(waitUntil([&] { return requested.isFinished(); }));
    const QFuture<Results> future = requested.result();
    ASSERT_TRUE(waitFor(future));
    EXPECT_FALSE(future.isCanceled());
    EXPECT_EQ(renderCounts(), (std::vector<int>{1, 1}));
    TreeRenderer* renderer = stack->renderer();
    EXPECT_EQ(renderer->topNodeId(), 3);
    EXPECT_TRUE(waitUntil([&] { return !renderer->isBusy(); }));
    // Looks for the distinctive part of Qt's warning and lets other warnings pass.
    for (const QString& message : Tev::Test::WarningCapture::messages())
        EXPECT_FALSE(message.contains(QLatin1String("Cannot create children"))) << message.toStdString();
}

TEST_F(TreeRendering, WaitingRequestsAreServedNewestFirstEachOnTheNewestTree)
{
    makeStack(2);
    // The hold stays on for the whole test, so each request stops at stage 1 until it is released.
    // That fixes which request is running while others arrive.
    gates[0]->hold(true);
    const QFuture<Results> first = render(5);
    ASSERT_TRUE(waitUntil([&] { return gates[0]->heldCount() == 1; }));
    TreeRenderer* renderer = stack->renderer();
    EXPECT_TRUE(renderer->isBusy());
    EXPECT_EQ(renderer->nodeRenderingState(1), Evaluation::Rendering);
    EXPECT_EQ(renderer->nodeRenderingState(2), Evaluation::WaitingToRender);
    const QFuture<Results> second = render(6);
    // Changed after the second request arrived: the second renders it.
    node(1)->presets.value(QStringLiteral("mat"))->tweaks.set(9, QVariant(1));
    const QFuture<Results> third = render(7);
    // The running request is not counted: the first is being rendered, the second and third wait.
    EXPECT_EQ(renderer->waitingRequestCount(), 2u);
    EXPECT_FALSE(second.isFinished());

    // Three releases, one per request: the resolutions 5, 6 and 7 all differ, so stage 1 has to
    // render for each of them and is held each time.
    for (int served = 1; served <= 3; ++served) {
        ASSERT_TRUE(waitUntil([&] { return gates[0]->heldCount() == 1; })) << served;
        gates[0]->releaseHeld();
    }
    ASSERT_TRUE(waitFor(first) && waitFor(second) && waitFor(third));
    EXPECT_FALSE(first.isCanceled() || second.isCanceled() || third.isCanceled());
    // The third request, at 7, is served before the second, at 6, which arrived earlier.
    EXPECT_EQ(gates[0]->resolutions(), (std::vector<uint32_t>{5, 7, 6}));
    // The last call belongs to the second request. It carries the tweak made after that request
    // arrived, since the newest tree is used.
    EXPECT_EQ(gates[0]->calls().back().value(9), QVariant(1));
    // The second request was served last, so its answer is what the renderer still keeps for the
    // top node.
    EXPECT_EQ(second.result(), renderer->nodeResults(renderer->topNodeId()));
    EXPECT_TRUE(waitUntil([&] { return !renderer->isBusy(); }));
}

TEST_F(TreeRendering, ACanceledFutureKeepsTheRunningStageAndStartsNoOther)
{
    makeStack(4);
    TreeRenderer* renderer = stack->renderer();
    RenderLog log(*renderer);
    // Holds stage 2 of four, so that at the cancel there is a finished stage below, a running one,
    // and two that have not started.
    gates[1]->hold(true);
    QFuture<Results> future = render();
    ASSERT_TRUE(waitUntil([&] { return gates[1]->heldCount() == 1; }));
    future.cancel();
    // At once, and the renderer is free for the next request.
    ASSERT_TRUE(waitFor(future, 5000));
    EXPECT_TRUE(future.isCanceled());
    ASSERT_TRUE(waitUntil([&] { return !renderer->isBusy(); }));
    gates[1]->releaseHeld();
    // The canceled request no longer wants it, but the stage's result is kept once it ends; the
    // next request relies on that.
    ASSERT_TRUE(waitUntil([&] { return renderer->nodeRenderingState(2) == Evaluation::Rendered; }));
    EXPECT_TRUE(renderer->hasNodeResults(2));
    QTest::qWait(200);
    EXPECT_EQ(gates[2]->renders(), 0);
    EXPECT_EQ(renderer->nodeRenderingState(3), Evaluation::WaitingToRender);
    const std::vector<TreeNodeId> started = log.takeStarted();
    // Stage 3 is missing from the list. NoNode is what the signal carries at the end, when no
    // further stage is started.
    EXPECT_EQ(started, (std::vector<TreeNodeId>{1, 2, NoNode}));

    // The next request finishes the stack from where it stopped.
    gates[1]->hold(false);
    future = render();
    ASSERT_TRUE(waitFor(future));
    ASSERT_FALSE(future.isCanceled());
    // One render each over both requests. Had the result of stage 2 been thrown away with the
    // cancel, its gate would have counted 2.
    EXPECT_EQ(renderCounts(), (std::vector<int>{1, 1, 1, 1}));
    ASSERT_EQ(future.result().size(), 1u);
    EXPECT_EQ(future.result().begin()->second, renderer->nodeResults(4).begin()->second);
}

TEST_F(TreeRendering, DestroyingTheRendererCancelsTheWaitingRequests)
{
    makeStack(2);
    gates[0]->hold(true);
    const QFuture<Results> first = render();
    ASSERT_TRUE(waitUntil([&] { return gates[0]->heldCount() == 1; }));
    const QFuture<Results> second = render();
    const QFuture<Results> third = render();
    // The running stage can end only through the event loop, which the
    // destruction keeps going.
    QTimer::singleShot(50, [this] { gates[0]->releaseHeld(); });
    // Deleting a QObject takes it out of its parent's children, so the stack does not delete it a
    // second time. The waiting requests must have ended by the time this returns; the one that was
    // running is only required to finish, so it is waited for below and its outcome left open.
    delete stack->renderer();
    EXPECT_TRUE(second.isFinished() && second.isCanceled());
    EXPECT_TRUE(third.isFinished() && third.isCanceled());
    ASSERT_TRUE(waitFor(first));
}

TEST_F(TreeRendering, TheCommandsCancelTheRenderAndHandTheNewTreeOver)
{
    makeStack(3);
    TreeRenderer* renderer = stack->renderer();
    ASSERT_TRUE(waitFor(render()));
    // A stage removed or moved while its stack renders: the render stops.
    gates[1]->hold(true);
    // Without this change all stages would be up to date after the first render, stage 2 would not
    // run, and the wait for the held gate would fail.
    node(1)->presets.value(QStringLiteral("mat"))->tweaks.set(3, QVariant(3));
    std::shared_ptr<Tev::Async::AsyncController> running = std::make_shared<Tev::Async::AsyncController>();
    controller = running;
    const QFuture<Results> future = render();
    ASSERT_TRUE(waitUntil([&] { return gates[1]->heldCount() == 1; }));
    auto undoStack = QSharedPointer<QUndoStack>::create();
    Tev::MetaCompositing::StackControl::Commands::moveStageAfter(stack.get(), 3, 1, 0, undoStack);
    // Checked while stage 2 is still held: the command itself cancels the controller of the
    // running request, before the stage has ended.
    EXPECT_TRUE(running->isCanceled());
    gates[1]->releaseHeld();
    ASSERT_TRUE(waitFor(future));
    EXPECT_TRUE(future.isCanceled());
    gates[1]->hold(false);

    // An inserted stage reaches the renderer as its next tree, without a
    // render of the asset's own.
    controller = std::make_shared<Tev::Async::AsyncController>();
    GateAsset* extra = addGate("gate-extra", QStringLiteral("albedo"), true);
    Tev::MetaCompositing::StackControl::Commands::insertAssetAfter(stack.get(), ref(extra), NoNode, 0, undoStack);
    RenderLog log(*renderer);
    Tev::RenderableBase::RenderParameters parameters;
    parameters.log2Res = 5;
    // Asks the renderer directly and not the asset, so the new tree can only have come from the
    // insert command. The log was made after the insert, and its one take-over is the one this
    // request causes.
    const QFuture<Results> next = renderer->render(5, workflow, controller);
    ASSERT_TRUE(waitFor(next));
    ASSERT_FALSE(next.isCanceled());
    EXPECT_EQ(log.takeOvers(), 1);
    EXPECT_EQ(extra->renders(), 1);
}

TEST_F(TreeRendering, AnInputLooksDownThroughSingleChildLayersOnly)
{
    // 1 albedo; 2 roughness over 1; 3 takes albedo over 2; later 4 beside 1.
    GateAsset* albedo = addGate("gate-albedo", QStringLiteral("albedo"), false);
    // Has no input and makes no albedo, so as layer 2 it is something the search for albedo has to
    // pass through.
    GateAsset* roughness = addGate("gate-roughness", QStringLiteral("roughness"), false);
    GateAsset* reader = addGate("gate-reader", QStringLiteral("albedo"), true);
    Tree prototype;
    TreeNodeControl::setMaterial(*TreeControl::newRootNode(prototype), ref(albedo));
    TreeNodeControl::setMaterial(*TreeControl::newRootNode(prototype), ref(roughness));
    TreeNodeControl::setMaterial(*TreeControl::newRootNode(prototype), ref(reader));
    stack = std::make_unique<TreeAsset>();
    stack->initTreeAsset(QStringLiteral("Lookup"), prototype);
    workflow = workflowOf(*stack->tree());
    ASSERT_TRUE(waitFor(render()));
    TreeRenderer* renderer = stack->renderer();
    // Layer 2 offers no albedo but has a single child, so the search goes on and feeds layer 3
    // from layer 1.
    ASSERT_EQ(renderer->nodeInputs(3).size(), 1u);
    EXPECT_EQ(renderer->nodeInputs(3).begin()->second, renderer->nodeResults(1).begin()->second);

    // A second child under layer 2 ends the search there: no default, no input.
    TreeNode* beside = TreeControl::newNodeAfter(*stack->tree(), 2, 1);
    TreeNodeControl::setMaterial(*beside, ref(roughness));
    ASSERT_TRUE(waitFor(render()));
    EXPECT_FALSE(renderer->hasNodeInputs(3));
    // The first render with an input and a second without: losing its input makes a layer render
    // again.
    EXPECT_EQ(reader->renders(), 2);
}

TEST_F(TreeRendering, AnInputOfTwoUsagesIsReportedAndFedByItsFirst)
{
    GateAsset* albedo = addGate("gate-albedo", QStringLiteral("albedo"), false);
    GateAsset* reader = addGate("gate-reader", QStringLiteral("albedo"), true);
    // Adds a usage to the reader's one input, which then asks for albedo and gloss at once.
    reader->addInputUsage(QStringLiteral("gloss"));
    Tree prototype;
    TreeNodeControl::setMaterial(*TreeControl::newRootNode(prototype), ref(albedo));
    TreeNodeControl::setMaterial(*TreeControl::newRootNode(prototype), ref(reader));
    stack = std::make_unique<TreeAsset>();
    stack->initTreeAsset(QStringLiteral("Usages"), prototype);
    workflow = workflowOf(*stack->tree());
    Tev::Test::LogCapture capture(metaCompositingLogger());
    const QFuture<Results> future = render();
    ASSERT_TRUE(waitFor(future));
    const std::vector<std::string> messages = capture.messages();
    // Exactly one report for the whole render, although the input is still served: the first
    // usage, albedo, finds layer 1.
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         "Tev::MetaCompositing::Evaluation::TreeRenderer::findNodeWithOutput(): input desc albedo "
                         "should have one usage, but has 2"),
              1);
    for (const auto& line : capture.lines())
        EXPECT_EQ(line.tag, "TreeRenderer") << line.message;
    TreeRenderer* renderer = stack->renderer();
    ASSERT_EQ(renderer->nodeInputs(2).size(), 1u);
    EXPECT_EQ(renderer->nodeInputs(2).begin()->second, renderer->nodeResults(1).begin()->second);
}

TEST_F(TreeRendering, AWorkflowThatDropsAChannelRendersTheLayersThatMakeIt)
{
    GateAsset* bottom = addGate("gate-bottom", QStringLiteral("albedo"), false);
    // The bottom layer now makes a second channel, which nothing above it reads, so dropping gloss
    // concerns the bottom layer's own output.
    bottom->describe(QStringLiteral("gloss"), false, 0, 1001);
    GateAsset* above = addGate("gate-above", QStringLiteral("albedo"), true);
    Tree prototype;
    TreeNodeControl::setMaterial(*TreeControl::newRootNode(prototype), ref(bottom));
    TreeNodeControl::setMaterial(*TreeControl::newRootNode(prototype), ref(above));
    stack = std::make_unique<TreeAsset>();
    stack->initTreeAsset(QStringLiteral("Workflows"), prototype);
    workflow = workflowOf(*stack->tree());
    ASSERT_TRUE(waitFor(render()));
    TreeRenderer* renderer = stack->renderer();
    RenderLog log(*renderer);

    Tev::RenderableBase::UserWorkflow::Policies policies;
    policies.insert(QStringLiteral("gloss"), Tev::RenderableBase::UsageEnums::AlwaysIgnore);
    workflow = std::make_shared<Tev::RenderableBase::UserWorkflow>(stack->tree()->workflow(), policies);
    ASSERT_TRUE(waitFor(render()));
    // The layer above is rendered as well though it has no gloss, because it is fed by the layer
    // that changed.
    EXPECT_EQ(log.takeRendered(), (std::vector<TreeNodeId>{1, 2, renderer->topNodeId()}));
    // The same workflow again: nothing.
    workflow = std::make_shared<Tev::RenderableBase::UserWorkflow>(stack->tree()->workflow(), policies);
    ASSERT_TRUE(waitFor(render()));
    EXPECT_EQ(log.takeRendered(), std::vector<TreeNodeId>{});
}

TEST_F(TreeRendering, AChannelSwitchedOffLeavesTheAnswerThoughALayerReadsIt)
{
    // "Image to Material" reads the photograph's own channel "scan1".
    makeOnePhotoStack();
    using Tev::RenderableBase::UsageEnums::AlwaysCompute;
    using Tev::RenderableBase::UsageEnums::AlwaysIgnore;
    using Tev::RenderableBase::UsageEnums::Auto;
    struct Case {
        const char* what;
        QList<QPair<QString, Tev::RenderableBase::UsageEnums::ComputationPolicy>> policies;
        bool answered;
    };
    // The cases share one stack and its renderer, so each also tests the change from the one
    // before: switching the channel on at the end has to bring back what the previous case left
    // out.
    const std::vector<Case> cases{{"not asked for: rendered for the layer that reads it", {}, true},
                                  {"left to the workflow", {{"scan1", Auto}}, true},
                                  {"switched off", {{"scan1", AlwaysIgnore}}, false},
                                  {"switched on", {{"scan1", AlwaysCompute}}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tev::RenderableBase::UserWorkflow::Policies policies;
        for (const auto& policy : c.policies)
            policies.insert(policy.first, policy.second);
        const std::set<std::string> answer = usagesOf(renderMetallicRoughness(policies));
        // Only AlwaysIgnore removes the channel from the answer. The layer that reads it must
        // still be fed, which the loop below shows by the filter's own channels.
        EXPECT_EQ(answer.count("scan1"), c.answered ? 1u : 0u);
        // The filter still reads the photograph: its channels are there.
        for (const char* channel : {"baseColor", "normal", "roughness", "metallic", "height", "ambientOcclusion"})
            EXPECT_EQ(answer.count(channel), 1u) << channel;
    }
}

TEST_F(TreeRendering, LayersMakeOnlyTheChannelsOfTheWorkflowTheyRenderFor)
{
    // The built-in filter and blends carry the channels of both workflows;
    // the blend takes each channel of the layers below only to blend that
    // channel, which asks nothing of the layers below for itself.
    makeOnePhotoStack();
    ASSERT_EQ(Tev::MetaCompositing::StackControl::Commands::insertAssetAfter(stack.get(), ref(baseMaterial), NoNode, 0, nullptr).size(), 1u);
    stack->updateRendererTree();
    const std::set<std::string> metallic = usagesOf(renderMetallicRoughness({}));
    TreeRenderer* renderer = stack->renderer();
    // Looks at what each layer kept and not only at the answer: a channel made for nothing in a
    // lower layer and dropped on the way up would not show in the answer.
    for (const TreeNode* node : stack->tree()->nodes) {
        SCOPED_TRACE(node->id.value());
        const std::set<std::string> made = usagesOf(renderer->nodeResults(node->id.value()));
        for (const char* channel : {"diffuse", "specular", "glossiness"})
            EXPECT_EQ(made.count(channel), 0u) << channel;
    }
    for (const char* channel : {"baseColor", "metallic", "roughness"})
        EXPECT_EQ(metallic.count(channel), 1u) << channel;

    // The same stack under the other workflow. The renderer holds results for the first one, so
    // this also shows that they are not answered in place of the new channels.
    workflow = std::make_shared<Tev::RenderableBase::UserWorkflow>(
        Tev::RenderableBase::WorkflowControl::specularGlossinessWorkflow(),
        Tev::RenderableBase::UserWorkflow::Policies());
    const QFuture<Results> future = render(5);
    ASSERT_TRUE(waitFor(future, 300000));
    ASSERT_FALSE(future.isCanceled());
    const std::set<std::string> specular = usagesOf(future.result());
    for (const char* channel : {"diffuse", "specular", "glossiness", "normal", "height", "ambientOcclusion"})
        EXPECT_EQ(specular.count(channel), 1u) << channel;
    for (const char* channel : {"baseColor", "metallic", "roughness"})
        EXPECT_EQ(specular.count(channel), 0u) << channel;
}

TEST_F(TreeRendering, WorkflowChannelsNoLayerMakesAnswerTheirDefaults)
{
    // The stack offers opacity and specular level (the photograph could be
    // used as either) but no layer makes them.
    makeOnePhotoStack();
    std::set<QString> offered;
    for (const Tev::RenderableBase::OutputDesc* output : stack->getIODesc()->outputs)
        offered.insert(output->usages[0].resolvedName());
    // Without these two the checks below would prove nothing, as the channels would not be
    // expected in an answer at all.
    ASSERT_EQ(offered.count("opacity"), 1u);
    ASSERT_EQ(offered.count("specularLevel"), 1u);

    // The second pass asks for the same again. With nothing to render, the answer must still carry
    // the defaults and not just what the layers made.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const Results answer = renderMetallicRoughness({});
        // Nine channels: six from the filter, scan1 from the photograph, and opacity and
        // specularLevel, which no layer makes.
        EXPECT_EQ(usagesOf(answer),
                  (std::set<std::string>{"baseColor", "normal", "roughness", "metallic", "height", "ambientOcclusion",
                                     "opacity", "specularLevel", "scan1"}));
        for (const auto& [uid, surface] : answer) {
            // Keyed as the stack describes its outputs.
            const Tev::RenderableBase::OutputDesc* output = stack->getIODesc()->outputByUid(uid);
            ASSERT_NE(output, nullptr);
            EXPECT_EQ(output->usages[0].resolvedName(), surface->getUsage().resolvedName());
            const QString name = surface->getUsage().resolvedName();
            if (name != "opacity" && name != "specularLevel")
                continue;
            const Tev::Surfaces::Surface* pixels = cpuPixels(surface);
            ASSERT_NE(pixels, nullptr);
            ASSERT_EQ(pixels->pixelFormat(), uint32_t(Tev::Surfaces::PF_LUM8));
            // In 8 bits full opacity is 255, and the middle value 0.5 gives 127.5, hence 128. The
            // tolerance of 1 takes either rounding.
            const uint8_t expected = name == "opacity" ? 255 : 128;
            for (uint32_t y = 0; y < pixels->height(); ++y)
                for (uint32_t x = 0; x < pixels->width(); ++x)
                    ASSERT_NEAR(pixels->row(y)[x], expected, 1) << name.toStdString();
        }
    }
    // A default is filled in only for a channel the workflow wants: once opacity is switched off
    // it is left out and not answered as 255.
    Tev::RenderableBase::UserWorkflow::Policies off;
    off.insert(QStringLiteral("opacity"), Tev::RenderableBase::UsageEnums::AlwaysIgnore);
    EXPECT_EQ(usagesOf(renderMetallicRoughness(off)).count("opacity"), 0u);
}

TEST_F(TreeRendering, RapidEditsWithCancelsEndEveryFuture)
{
    makeStack(4);
    auto undoStack = QSharedPointer<QUndoStack>::create();
    std::vector<QFuture<Results>> futures;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        // A new controller each round, as some rounds cancel the running render; with a shared
        // one, a cancel could reach the requests of later rounds.
        controller = std::make_shared<Tev::Async::AsyncController>();
        // The edited stage repeats every 4 rounds and the action below every 5, so 20 rounds pair
        // each stage with each action once, and 40 do so twice.
        const int stage = 1 + round % 4;
        // The commands change the tree from round to round, so the lookup is checked before use.
        if (TreeNode* edited = node(stage))
            edited->presets.value(QStringLiteral("mat"))->tweaks.set(5, QVariant(round));
        // Asks for resolution 6 in rounds 0, 3, 6 and so on and for 5 otherwise, so that many
        // requests can't reuse the surfaces of the one before.
        QFuture<Results> future = render(5 + uint32_t(round % 3 == 0));
        futures.push_back(future);
        switch (round % 5) {
        case 0:
            future.cancel();
            break;
        case 1:
            stack->cancelRendering();
            break;
        case 2:
            Tev::MetaCompositing::StackControl::Commands::moveStageAfter(stack.get(), 2, NoNode, 0, undoStack);
            break;
        case 3:
            // Follows the move made in the round before and takes it back, so the next move starts
            // from the earlier order again.
            undoStack->undo();
            break;
        default:
            QCoreApplication::processEvents();
            break;
        }
    }
    // Canceled or not, each future has to end; which of them were canceled depends on timing and
    // is left open.
    for (const QFuture<Results>& future : futures)
        ASSERT_TRUE(waitFor(future));
    // Afterwards the stack renders whole.
    controller = std::make_shared<Tev::Async::AsyncController>();
    // A calm request after the turmoil: it must give a complete answer, and the renderer must come
    // to rest with no request left waiting.
    const QFuture<Results> last = render(5);
    ASSERT_TRUE(waitFor(last));
    ASSERT_FALSE(last.isCanceled());
    TreeRenderer* renderer = stack->renderer();
    EXPECT_EQ(last.result(), renderer->nodeResults(renderer->topNodeId()));
    EXPECT_EQ(last.result().size(), 1u);
    EXPECT_TRUE(waitUntil([&] { return !renderer->isBusy() && renderer->waitingRequestCount() == 0; }));
}

} // namespace
} // namespace MetaCompositingTest
