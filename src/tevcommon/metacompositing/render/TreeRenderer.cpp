/*
 * Renders a tree of layer stages step by step and keeps the inputs and results of its nodes
 * between requests, so that a later request renders only what changed and what lies above it. One
 * request runs at a time; render starts it or queues it, and startRendering works out the changed
 * nodes, the effective workflow and a children-first order. From there renderNextNode and
 * finishNode call each other through futures until the order is used up or the request is no
 * longer current. m_requestMutex guards the requests, m_tablesMutex the node tables; where both
 * are held, the request mutex is taken first. Pool steps reach the renderer only through the
 * shared LifeGuard, which the destructor empties.
 */
#include "metacompositing/render/TreeRenderer.h"

#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/control/TreeNodeControl.h"
#include "metacompositing/render/RenderChains.h"
#include "metacompositing/render/TreeNodeRenderer.h"
#include "metacompositing/tree/Tree.h"

#include "renderablebase/WorkflowChannel.h"
#include "renderablebase/assets/RenderableAsset.h"
#include "renderablebase/descriptions/IODesc.h"
#include "renderablebase/descriptions/RenderableIODesc.h"
#include "renderablebase/presets/RenderablePreset.h"
#include "renderablebase/workflows/UserWorkflow.h"
#include "renderablebase/workflows/WorkflowData.h"

#include "assets/AssetDatabaseService.h"

#include "data/QObjectDeleteLater.h"

#include "core/BaseUtils.h"
#include "core/async/AsyncOperation.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>
#include <vector>

namespace Tev::MetaCompositing::Evaluation {

using Tev::RenderableBase::CrucSurfaceSPtr;
using Tev::RenderableBase::InputDesc;
using Tev::RenderableBase::OutputDesc;
using Tev::RenderableBase::RenderableIODesc;
using Tev::RenderableBase::Results;
using Tev::RenderableBase::Usage;
using Tev::RenderableBase::UserWorkflow;
using Tev::RenderableBase::UserWorkflowSPtr;
using Tev::RenderableBase::UsageEnums::AlwaysCompute;
using Tev::RenderableBase::UsageEnums::Auto;

namespace {

const char* const kTag = "TreeRenderer";
const QString kClass = QStringLiteral("Tev::MetaCompositing::Evaluation::TreeRenderer");

// Without an application object the answer is false, so callers take the paths that may block or
// yield.
bool onMainThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

QThreadPool* pool()
{
    return Tev::Async::Private::requireDispatcher().threadPool();
}

// Hands a tree the caller's thread made, with its structures' descriptions,
// to another thread. Once handed, only that thread may give it new stages.
void handTreeTo(Tree& tree, QThread* thread)
{
    // QObject::moveToThread can only push an object away from the thread it lives in, so the
    // hand-over must be made by the owning thread. A tree that is already there is left alone,
    // which lets startRendering call this on a working copy whatever thread the request came from.
    if (tree.thread() == thread)
        return;
    // moveToThread takes along only an object's own children, so the descriptions are moved one by
    // one. Missing a description would leave it bound to the thread of the request, which may be a
    // pool thread without an event loop.
    for (const auto& entry : tree.structures())
        if (entry.second.ioDesc)
            entry.second.ioDesc->moveToThread(thread);
    tree.moveToThread(thread);
}

// A tree copy that lives in `thread`: cloned where the caller runs, then
// handed to `thread` (the renderer's, or the caller's own for a request's
// working copy, which is handed over once it is made).
std::shared_ptr<Tree> cloneForThread(const Tree& source, QThread* thread)
{
    // The copy must have no parent, since Qt refuses to move an object that has one to another
    // thread. The shared pointer below is its owner instead.
    Tree* copy = source.cloneTree(nullptr);
    if (copy)
        handTreeTo(*copy, thread);
    // The last reference may be dropped by a chain step in the pool, not by the thread the copy
    // lives in, hence a deferred deletion instead of a plain delete.
    return std::shared_ptr<Tree>(copy, Tev::QObjectDeleteLater());
}

bool workflowContains(const UserWorkflow* workflow, const Usage& usage)
{
    // Without a workflow nothing counts as contained, so buildStructuresAndWorkflow switches on
    // the channels the stages read for themselves.
    if (!workflow)
        return false;
    const QString name = usage.resolvedName().toLower();
    // A channel the user switched on or off is the user's choice, even when
    // a layer reads it; Auto leaves it to the workflow's channels.
    const auto policy = workflow->policies().constFind(name);
    if (policy != workflow->policies().cend() && policy.value() != Auto)
        return true;
    return workflow->data() && workflow->data()->hasChannelForUsage(name);
}

// Whether every graph the node's input `inputUid` reaches uses it only for
// outputs of the input's own channel, as a blend takes a channel of the
// layers below to the same channel: such an input needs its channel only when
// that channel is computed anyway, and asks for nothing of its own. An input
// that feeds any other output (a height read for a normal), or whose graph
// does not say what it alters, needs its channel whatever the workflow.
bool onlyCarriesItsChannel(const EvaluationGraph& graph, uint32_t inputUid)
{
    // Stays false when the input is wired to nothing, so an unconnected input is not taken for a
    // mere carrier. One connection that fails a test below decides for the whole input, however
    // many others pass.
    bool reached = false;
    for (const GraphConnection& connection : graph.connections) {
        // An empty graph node id marks a connection that starts at the stage's own input, and its
        // ioId is then that input's uid. Example: with inputUid 7, a connection from ("", 7) is
        // examined, while ("", 8) or ("blend", 7) is skipped.
        if (!connection.from.graphNodeId.isEmpty() || connection.from.ioId != inputUid)
            continue;
        const auto found = graph.nodes.constFind(connection.to.graphNodeId);
        if (found == graph.nodes.cend() || !found->asset)
            return false;
        const RenderableIODesc* desc = found->asset->getIODesc();
        if (!desc)
            return false;
        const auto input = std::find_if(desc->inputs.begin(), desc->inputs.end(), [&](const InputDesc* candidate) {
            return candidate && candidate->uid.value() == connection.to.ioId;
        });
        if (input == desc->inputs.end() || (*input)->usages.empty() || (*input)->alteredOutputUids.empty())
            return false;
        // Only the first usage names the channel that is carried. If it is baseColor and the
        // altered outputs are baseColor alone, the connection passes; if the input also alters a
        // normal output, the whole input needs its channel.
        const QString channel = (*input)->usages[0].resolvedName();
        for (const unsigned int altered : (*input)->alteredOutputUids) {
            const auto output = std::find_if(desc->outputs.begin(), desc->outputs.end(),
                                             [&](const OutputDesc* candidate) {
                                                 return candidate && candidate->uid.value() == altered;
                                             });
            if (output == desc->outputs.end())
                return false;
            const bool same = std::any_of((*output)->usages.begin(), (*output)->usages.end(), [&](const Usage& usage) {
                return usage.resolvedName().compare(channel, Qt::CaseInsensitive) == 0;
            });
            if (!same)
                return false;
        }
        reached = true;
    }
    return reached;
}

// The channels a workflow computes, in lower case: the overrides set to be
// computed, and the channels of its description that no override names.
std::set<QString> computedUsages(const UserWorkflow& workflow)
{
    // Example: overrides of normal to AlwaysCompute and of height to another policy, with a
    // description listing baseColor and height, give {basecolor, normal}. Height is left out
    // because an override names it, even though the description has it.
    std::set<QString> names;
    for (auto it = workflow.policies().cbegin(); it != workflow.policies().cend(); ++it)
        if (it.value() == AlwaysCompute)
            names.insert(it.key().toLower());
    if (workflow.data()) {
        for (const Usage& usage : workflow.data()->channelUsages()) {
            const QString name = usage.resolvedName().toLower();
            if (!workflow.policies().contains(name))
                names.insert(name);
        }
    }
    return names;
}

// The names must already be in lower case, as computedUsages returns them: only the usage is
// lowered before the lookup.
template <class UsageList>
bool usesAny(const UsageList& usages, const std::set<QString>& names)
{
    return std::any_of(usages.begin(), usages.end(),
                       [&](const Usage& usage) { return names.count(usage.resolvedName().toLower()) > 0; });
}

} // namespace

TreeRenderer::TreeRenderer(const Tree& tree, QObject* parent, bool oneOff)
    : QObject(parent)
    , m_guard(std::make_shared<LifeGuard>())
    , m_oneOff(oneOff)
{
    // Both types are signal arguments. Qt can carry them over a queued connection to another
    // thread only once they are registered under these names.
    qRegisterMetaType<Tev::MetaCompositing::TreeNodeId>("Tev::MetaCompositing::TreeNodeId");
    qRegisterMetaType<Tev::RenderableBase::Results>("Tev::RenderableBase::Results");
    m_guard->renderer = this;
    // Two copies are made on purpose: the pending one makes the first request go through the whole
    // of updateTreeToRender, which creates m_workingTree and its top stage. Until then
    // m_workingTree is null, which is why startRendering checks it before use.
    m_treeToRender = cloneForThread(tree, thread());
    m_pendingTree = cloneForThread(tree, thread());
    m_currentRequest = emptyRequest(kClass + QStringLiteral("::TreeRenderer"));
}

TreeRenderer::~TreeRenderer()
{
    {
        // Steps running in the pool end first; the event loop goes on meanwhile
        // for the main-thread work they may wait for.
        std::unique_lock<std::shared_mutex> lock(m_guard->mutex, std::defer_lock);
        // Pool steps hold this mutex shared while they run, so the exclusive lock is reached only
        // between steps. A plain blocking lock on the main thread could deadlock with a step that
        // waits for main-thread work.
        while (!lock.try_lock()) {
            if (onMainThread())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            else
                QThread::yieldCurrentThread();
        }
        // From here on a late pool callback that takes the shared lock finds null and returns
        // without touching the object. This has to happen before the members below are torn down.
        m_guard->renderer = nullptr;
    }
    std::deque<RenderRequest> waiting;
    RenderRequest current;
    {
        // The queue is swapped out under the mutex and canceled after it is released, so that
        // whatever reacts to a canceled future does not run with the mutex held.
        std::lock_guard<std::recursive_mutex> lock(m_requestMutex);
        waiting.swap(m_queue);
        current = std::move(m_currentRequest);
        m_busy = false;
    }
    for (RenderRequest& request : waiting)
        request.controller->cancelAndFinish();
    waiting.clear();
    current = RenderRequest();
    std::unordered_map<TreeNodeId, std::shared_ptr<TreeNodeRenderer>> renderers;
    {
        // The node renderers are likewise taken out under the lock and destroyed outside it. A
        // pool step that still holds a shared pointer to one keeps it alive until that step ends.
        std::lock_guard<std::mutex> lock(m_tablesMutex);
        renderers.swap(m_nodeRenderers);
    }
    // Their running renders stop at their next step.
    renderers.clear();
    m_workingTree.reset();
    m_treeToRender.reset();
    m_pendingTree.reset();
}

TreeRenderer::RenderRequest TreeRenderer::emptyRequest(const QString& name) const
{
    // Stands in as the current request while none runs. It keeps the last requested workflow and
    // has no async controller, so currentAsyncController then returns null.
    RenderRequest request;
    request.workflow = m_requestedWorkflow;
    request.controller = Tev::Async::createFutureController<Results>(name);
    return request;
}

void TreeRenderer::setTree(const Tree& tree)
{
    // Nothing is rendered here; the copy waits for the next request to pick it up. Several calls
    // before a render keep only the last copy, and no change gets lost by that, since
    // computeDirtyNodes compares it with the tree last taken over and not with the copies in
    // between. The cloning is done before the lock so that a large tree does not hold up the
    // requests.
    std::shared_ptr<Tree> copy = cloneForThread(tree, thread());
    std::lock_guard<std::recursive_mutex> lock(m_requestMutex);
    m_pendingTree = std::move(copy);
}

QFuture<Results> TreeRenderer::render(uint32_t resolution, const UserWorkflowSPtr& workflow,
                                      const std::shared_ptr<Tev::Async::AsyncController>& asyncController)
{
    std::lock_guard<std::recursive_mutex> lock(m_requestMutex);
    RenderRequest request;
    request.resolution = resolution;
    request.workflow = workflow;
    request.controller = Tev::Async::createFutureController<Results>(kClass + QStringLiteral("::render: request"));
    request.asyncController = asyncController;
    // A queued request is answered through its own controller, which executeNextRenderRequest
    // later completes. The tree and workflow analysis is not done now but when its turn comes.
    if (m_busy) {
        m_queue.push_back(request);
        return request.controller->future();
    }
    // Must be set before startRendering: isCurrent asks for it, and the first renderNextNode would
    // otherwise return an empty result at once. The serial is raised before the start for the same
    // reason, as the chain copies it.
    m_busy = true;
    m_currentRequest = request;
    const uint64_t serial = ++m_serial;

    // The caller's future: it follows the chain, and ends at once when the
    // caller cancels it.
    Tev::Async::FutureControllerSPtr<Results> answer =
        Tev::Async::createFutureController<Results>(kClass + QStringLiteral("::render"));
    // The answer's future goes into the chain so that a cancellation by the caller is noticed by
    // isCurrent before the next node starts.
    const QFuture<Results> chain = startRendering(m_currentRequest, answer->future());
    Tev::Async::Private::watchFuture<Results>(
        chain, [answer, chain] { answer->complete(chain); }, [answer] { answer->cancelAndFinish(); });
    const QFuture<Results> future = answer->future();
    const std::shared_ptr<LifeGuard> guard = m_guard;
    // Runs a step on the renderer's thread while the renderer lives and this
    // request is still its current one.
    const auto onRenderer = [guard, serial](auto step) {
        // Held only while the call is posted, so that the renderer cannot be destroyed between the
        // null check and invokeMethod.
        std::shared_lock<std::shared_mutex> alive(guard->mutex);
        if (!guard->renderer)
            return;
        // The queued connection is needed even when this already runs on the renderer's thread:
        // the step then runs from the event loop and not inside whatever code finished the future.
        // Qt drops calls still queued for an object that is destroyed.
        QMetaObject::invokeMethod(
            guard->renderer,
            [guard, serial, step] {
                TreeRenderer* self = guard->renderer;
                if (!self)
                    return;
                std::lock_guard<std::recursive_mutex> lock(self->m_requestMutex);
                // finishNode clears m_busy as soon as the last node is done, before this call
                // arrives. If request 5 ends and render starts request 6 in between, the late step
                // of 5 finds serial 6 and leaves; without the test it would clear the busy flag of
                // 6 and start another request beside it.
                if (serial != self->m_serial)
                    return;
                step(self);
            },
            Qt::QueuedConnection);
    };
    Tev::Async::Private::watchFuture<Results>(
        future,
        [onRenderer] {
            onRenderer([](TreeRenderer* self) {
                self->m_busy = false;
                self->executeNextRenderRequest();
            });
        },
        [onRenderer, guard, answer] {
            // Canceling a QFuture only marks it; it must also be finished, or a caller waiting on
            // it would not be released.
            answer->cancelAndFinish();
            onRenderer([guard](TreeRenderer* self) {
                self->m_currentRequest = self->emptyRequest(kClass + QStringLiteral("::render: current render request"));
                const bool stopped = self->m_dirtyNodes.empty() || self->m_renderCursor < self->m_renderOrder.size();
                if (stopped) {
                    // Tells listeners that no node is being rendered any more. It is emitted from
                    // a pool thread, so a directly connected slot runs there, outside the
                    // m_requestMutex held at this point, and must cope with that thread.
                    QtConcurrent::run(pool(), [guard] {
                        std::shared_lock<std::shared_mutex> alive(guard->mutex);
                        if (guard->renderer)
                            emit guard->renderer->renderingTreeNode(NoNode);
                    });
                }
                self->m_busy = false;
                self->executeNextRenderRequest();
            });
        });
    return future;
}

void TreeRenderer::executeNextRenderRequest()
{
    std::lock_guard<std::recursive_mutex> lock(m_requestMutex);
    m_currentRequest = emptyRequest(kClass + QStringLiteral("::executeNextRenderRequest"));
    if (m_queue.empty())
        return;
    // The newest request goes first: if A runs while B and C are queued in that order, C is
    // rendered next and B after it. Older requests are not dropped but wait until the newer ones
    // are done.
    m_currentRequest = m_queue.back();
    m_queue.pop_back();
    m_busy = true;
    const uint64_t serial = ++m_serial;
    // The caller got this controller's future when the request was queued, so it serves as the
    // answer and no second one is made. If the caller canceled while waiting, the first step sees
    // that and renders nothing.
    const Tev::Async::FutureControllerSPtr<Results> waiting = m_currentRequest.controller;
    const QFuture<Results> chain = startRendering(m_currentRequest, waiting->future());
    const std::shared_ptr<LifeGuard> guard = m_guard;
    const auto finish = [guard, serial, waiting, chain](bool canceled) {
        std::shared_lock<std::shared_mutex> alive(guard->mutex);
        if (!guard->renderer)
            return;
        QMetaObject::invokeMethod(
            guard->renderer,
            [guard, serial, waiting, chain, canceled] {
                // The request is answered before the serial is compared, because a newer request
                // may already be current by now and the caller of this one must still get its
                // result. The serial only decides who may clear m_busy and go on with the queue.
                if (canceled)
                    waiting->cancelAndFinish();
                else if (!waiting->isFinished())
                    waiting->complete(chain);
                TreeRenderer* self = guard->renderer;
                if (!self)
                    return;
                std::lock_guard<std::recursive_mutex> lock(self->m_requestMutex);
                if (serial != self->m_serial)
                    return;
                self->m_busy = false;
                self->executeNextRenderRequest();
            },
            Qt::QueuedConnection);
    };
    Tev::Async::Private::watchFuture<Results>(
        chain, [finish] { finish(false); }, [finish] { finish(true); });
}

void TreeRenderer::markEveryNodeDirty(const Tree& tree)
{
    // Starts from an empty table, so changes collected before are replaced. Each node gets all of
    // its preset keys and is thereby rendered in full.
    m_dirtyNodes.clear();
    for (const TreeNode* node : tree.nodes)
        if (node)
            m_dirtyNodes[node->id.value()] = TreeControl::allPresetKeys(*node);
}

QFuture<Results> TreeRenderer::startRendering(const RenderRequest& request, const QFuture<Results>& answer)
{
    // Callers hold this mutex already; it is recursive, so locking it again on the same thread is
    // fine.
    std::lock_guard<std::recursive_mutex> lock(m_requestMutex);
    // Another resolution renders every node, also for a request that waited
    // (and so finds no new tree copy).
    const int resolution = int(request.resolution);
    // A request with resolution uint32_t(-1), that is 4294967295, becomes -1 here and means the
    // resolution used last. This test must come before updateTreeToRender, which overwrites
    // m_lastResolution. With a pending tree the marks made here are replaced by those of
    // computeDirtyNodes, which makes the same comparison.
    if (resolution != -1 && resolution != m_lastResolution && m_workingTree)
        markEveryNodeDirty(*m_workingTree);
    updateTreeToRender(resolution);
    // Nodes an ended request scheduled but did not render.
    for (TreeNodeId id : m_unfinishedNodes) {
        // Nodes removed since then are skipped. For the others the tree comparison alone would not
        // be enough: the tree may look unchanged since the last request although their cached
        // results were never brought up to date.
        const TreeNode* node = m_workingTree && TreeControl::containsNode(*m_workingTree, id)
                                   ? TreeControl::getNode(std::as_const(*m_workingTree), id)
                                   : nullptr;
        if (node && !m_dirtyNodes.count(id))
            m_dirtyNodes[id] = TreeControl::allPresetKeys(*node);
    }
    m_unfinishedNodes.clear();
    // A copy, so that changes the caller makes to the workflow later do not reach a running
    // render. Null is allowed and means the stack's own channels.
    m_requestedWorkflow = request.workflow ? request.workflow->copyShared() : nullptr;
    const UserWorkflowSPtr workflow = buildStructuresAndWorkflow();
    // Compares with the workflow of the previous request, so it must run before
    // m_effectiveWorkflow is replaced. The keys are united with those of the tree changes, as a
    // node may be touched by both. The first request has nothing to compare with.
    if (m_effectiveWorkflow && workflow) {
        for (auto& [id, keys] : findWorkflowDirtyNodes(*m_workingTree, *m_effectiveWorkflow, *workflow))
            m_dirtyNodes[id].unite(keys);
    }
    m_effectiveWorkflow = workflow;
    // The request's copy of the tree is made and given its top stage and
    // structures in the thread the request came from (a pool thread for a
    // thumbnail's render): a stage or preset made there for a tree of
    // another thread would be nobody's child. From here on it is only read.
    if (m_workingTree)
        handTreeTo(*m_workingTree, thread());

    // A removed top layer leaves no changed node behind, yet the answer differs, so m_rootRemoved
    // alone is enough to render.
    if (!m_dirtyNodes.empty() || m_rootRemoved) {
        m_renderOrder.clear();
        {
            std::lock_guard<std::mutex> tables(m_tablesMutex);
            m_resolvedInputs.erase(std::remove_if(m_resolvedInputs.begin(), m_resolvedInputs.end(),
                                                  [&](const ResolvedInput& entry) {
                                                      return m_dirtyNodes.count(TreeNodeId(entry.targetNodeId)) > 0;
                                                  }),
                                   m_resolvedInputs.end());
        }
        // Must run before the two resets that follow, as it reads both m_dirtyNodes and
        // m_rootRemoved. The changed keys then move into the chain, which leaves m_dirtyNodes
        // empty for the next request.
        const std::set<TreeNodeId> nodes = collectNodesToRender();
        m_rootRemoved = false;
        ChangedKeys changedKeys;
        changedKeys.swap(m_dirtyNodes);
        buildRenderOrder(m_workingTree->rootNodeId.value(), nodes);
        // No node was put in the order, so the cached results of the top node are the answer.
        if (m_renderOrder.empty()) {
            Tev::Async::FutureControllerSPtr<Results> result =
                Tev::Async::createFutureController<Results>(kClass + QStringLiteral("::startRendering"));
            result->reportResult(rootResults());
            result->reportFinished();
            return result->future();
        }
        m_renderCursor = 0;
        {
            std::lock_guard<std::mutex> tables(m_tablesMutex);
            m_resolvedInputs.erase(std::remove_if(m_resolvedInputs.begin(), m_resolvedInputs.end(),
                                                  [&](const ResolvedInput& entry) {
                                                      return nodes.count(TreeNodeId(entry.targetNodeId)) > 0;
                                                  }),
                                   m_resolvedInputs.end());
        }
        // The chain carries what its steps need for the whole request. A later request puts a new
        // tree in m_workingTree instead of altering this one, so steps still running keep reading
        // a consistent tree.
        auto chain = std::make_shared<Chain>();
        chain->serial = m_serial;
        chain->answer = answer;
        chain->resolution = request.resolution;
        chain->workflow = workflow;
        chain->changedKeys = std::move(changedKeys);
        chain->asyncController = request.asyncController;
        chain->tree = m_workingTree;
        return renderNextNode(chain);
    }

    Tev::Async::FutureControllerSPtr<Results> result =
        Tev::Async::createFutureController<Results>(kClass + QStringLiteral("::startRendering: result"));
    // Nothing changed: the cached results of the top node answer the request without rendering.
    if (m_workingTree && TreeControl::getNode(*m_workingTree, m_workingTree->rootNodeId.value())) {
        result->reportResult(rootResults());
        result->reportFinished();
    } else {
        // Without a top node there is nothing to answer with, so the waiting requests end canceled
        // together with this one.
        dropWaitingRequests();
        result->cancelAndFinish();
    }
    return result->future();
}

void TreeRenderer::updateTreeToRender(int resolution)
{
    if (!m_pendingTree) {
        if (resolution == -1)
            resolution = m_lastResolution;
        else
            m_lastResolution = resolution;
        // A copy of its own, so that the steps of an ended request still
        // read the structures they started with.
        if (m_workingTree)
            m_workingTree = cloneForThread(*m_workingTree, QThread::currentThread());
        return;
    }
    if (resolution == -1)
        resolution = m_lastResolution;
    // Must come before the pending tree is moved and m_lastResolution is set, since it compares
    // the old and the new state of both.
    computeDirtyNodes(resolution);
    const TreeNodeId previousRootId = m_treeToRender ? m_treeToRender->rootNodeId.value() : NoNode;
    // m_treeToRender stays as the caller gave it, while the top stage is added only to the working
    // copy made next. The next comparison therefore sees the caller's changes and not the added
    // stage.
    m_treeToRender = std::move(m_pendingTree);
    m_workingTree = cloneForThread(*m_treeToRender, QThread::currentThread());
    emit treeToRenderChanged();
    m_lastResolution = resolution;
    updateNodeRenderers(previousRootId);

    // The top stage collects the channels of the whole stack for the answer. It is not entered in
    // m_dirtyNodes; collectNodesToRender reaches it through the parents of changed nodes, or
    // through m_rootRemoved.
    TreeNode* top = TreeControl::newRootNode(*m_workingTree, NoNode);
    TreeNodeControl::setPassThroughMaterial(*top, m_workingTree->getIODesc());
    createNodeRenderer(top->id.value());

    std::lock_guard<std::mutex> tables(m_tablesMutex);
    // Only the state is reset; inputs and results stay for reuse. buildRenderOrder later sets the
    // scheduled nodes to WaitingToRender.
    for (const TreeNode* node : m_workingTree->nodes)
        if (node)
            m_nodeInfos[node->id.value()].state = NoRenderNeeded;
}

void TreeRenderer::computeDirtyNodes(int resolution)
{
    m_dirtyNodes.clear();
    // Cached results of another resolution are of no use, so the trees need not be compared then.
    if (resolution != m_lastResolution || !m_treeToRender) {
        markEveryNodeDirty(*m_pendingTree);
        return;
    }
    // Ids that the new tree no longer contains may be among the changes; updateNodeRenderers takes
    // them out again.
    const TreeControl::ChangedPresets changed = TreeControl::diffTrees(*m_treeToRender, *m_pendingTree);
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        m_dirtyNodes[it.key()] = it.value();
}

void TreeRenderer::updateNodeRenderers(TreeNodeId previousRootId)
{
    std::vector<TreeNodeId> gone;
    for (const auto& entry : m_dirtyNodes) {
        const TreeNodeId id = entry.first;
        if (TreeControl::containsNode(*m_workingTree, id)) {
            // createNodeRenderer locks m_tablesMutex itself, and that mutex is not recursive, so
            // it is called before the lock further down.
            createNodeRenderer(id);
            continue;
        }
        // Ids are collected and erased after the loop, since erasing from m_dirtyNodes here would
        // invalidate the iteration.
        gone.push_back(id);
        std::lock_guard<std::mutex> tables(m_tablesMutex);
        m_nodeRenderers.erase(id);
        m_nodeInfos.remove(id);
        if (id == previousRootId)
            m_rootRemoved = true;
    }
    for (TreeNodeId id : gone)
        m_dirtyNodes.erase(id);
}

void TreeRenderer::createNodeRenderer(TreeNodeId treeNodeId)
{
    std::lock_guard<std::mutex> tables(m_tablesMutex);
    // An existing renderer is kept, because it holds the cached results of its graph nodes from
    // earlier renders. Callers must not hold m_tablesMutex.
    if (!m_nodeRenderers.count(treeNodeId))
        m_nodeRenderers.emplace(treeNodeId, std::make_shared<TreeNodeRenderer>(treeNodeId, this));
}

UserWorkflowSPtr TreeRenderer::buildStructuresAndWorkflow()
{
    Tree& tree = *m_workingTree;
    // The graphs and descriptions read below come from these structures, so they are brought up to
    // date first.
    tree.updateStructures();
    emit structuresChanged();

    UserWorkflow::Policies policies;
    if (m_requestedWorkflow)
        policies = m_requestedWorkflow->policies();
    const TreeNodeId rootId = tree.rootNodeId.value();
    for (const TreeNode* node : tree.nodes) {
        // The top stage takes in the channels of the whole stack; counting its inputs as needed
        // would switch all of them on.
        if (!node || node->id.value() == rootId)
            continue;
        const EvaluationGraph& graph = tree.nodeStructureGraph(node->id.value());
        for (const InputDesc* input : tree.nodeStructureIODesc(node->id.value()).inputs) {
            // Example: the workflow computes only baseColor and a layer reads height to make a
            // normal. Height is then inserted as AlwaysCompute, so that the layers below render
            // it. Had the user set a policy other than Auto for height, workflowContains would be
            // true and that choice would stand.
            if (!input || onlyCarriesItsChannel(graph, input->uid.value()))
                continue;
            for (const Usage& usage : input->usages)
                if (!workflowContains(m_requestedWorkflow.get(), usage))
                    policies.insert(usage.resolvedName().toLower(), AlwaysCompute);
        }
    }
    // Without a workflow of the caller's, the stack's own channels.
    const Tev::RenderableBase::WorkflowData& data =
        m_requestedWorkflow && m_requestedWorkflow->data() ? *m_requestedWorkflow->data() : tree.workflow();
    auto workflow = std::make_shared<UserWorkflow>(data, policies);
    // Done last, because it needs the finished policies, including the channels the layers asked
    // for.
    if (TreeNode* root = TreeControl::getNode(tree, rootId))
        TreeNodeControl::setPassThroughMaterial(*root, *workflow);
    return workflow;
}

TreeRenderer::ChangedKeys TreeRenderer::findWorkflowDirtyNodes(Tree& tree, const UserWorkflow& oldWorkflow,
                                                               const UserWorkflow& newWorkflow) const
{
    ChangedKeys result;
    if (oldWorkflow == newWorkflow)
        return result;
    const std::set<QString> before = computedUsages(oldWorkflow);
    const std::set<QString> after = computedUsages(newWorkflow);
    std::set<QString> changed;
    // Works on the sorted sets: {basecolor, normal} before and {basecolor, height} after give
    // {height, normal}. A channel in both sets has valid cached results and causes no render.
    std::set_symmetric_difference(before.cbegin(), before.cend(), after.cbegin(), after.cend(),
                                  std::inserter(changed, changed.begin()));
    if (changed.empty())
        return result;
    auto* service = Tev::Assets::AssetDatabaseService::instance();
    for (const TreeNode* node : tree.nodes) {
        if (!node)
            continue;
        const RenderableIODesc& desc = tree.nodeStructureIODesc(node->id.value());
        // First a cheap test on the stage as a whole: if none of its outputs is a changed channel,
        // its presets are not looked at.
        const bool touched = std::any_of(desc.outputs.begin(), desc.outputs.end(), [&](const OutputDesc* output) {
            return output && usesAny(output->usages, changed);
        });
        if (!touched)
            continue;
        QSet<QString> keys;
        const auto& presets = node->presets.values();
        for (auto it = presets.cbegin(); it != presets.cend(); ++it) {
            const Tev::Assets::AssetReference* reference = it.value() ? it.value()->assetRef.value() : nullptr;
            // A preset without a reference, or whose asset is not available or not renderable,
            // contributes no key.
            auto* asset = reference && service
                              ? qobject_cast<Tev::RenderableBase::RenderableAsset*>(service->getAsset(reference))
                              : nullptr;
            const RenderableIODesc* assetDesc = asset ? asset->getIODesc() : nullptr;
            if (!assetDesc)
                continue;
            const bool uses =
                std::any_of(assetDesc->inputs.begin(), assetDesc->inputs.end(),
                            [&](const InputDesc* input) { return input && usesAny(input->usages, changed); }) ||
                std::any_of(assetDesc->outputs.begin(), assetDesc->outputs.end(),
                            [&](const OutputDesc* output) { return output && usesAny(output->usages, changed); });
            if (uses)
                keys.insert(it.key());
        }
        // A node without affected presets gets no entry at all. An entry with an empty set would
        // mark it as changed, and the node renderer reads an empty set as every graph node.
        if (!keys.isEmpty())
            result[node->id.value()] = keys;
    }
    return result;
}

std::set<TreeNodeId> TreeRenderer::collectNodesToRender() const
{
    std::set<TreeNodeId> nodes;
    for (const auto& entry : m_dirtyNodes) {
        TreeNodeId id = entry.first;
        // Climbs from a changed node to the top and stops at a node already collected, since its
        // ancestors are in the set too. Example: 3 and 5 lie below 8, and 8 below 9. Starting at 3
        // collects 3, 8 and 9; starting at 5 adds only 5.
        while (!nodes.count(id)) {
            const TreeNode* node = TreeControl::containsNode(*m_workingTree, id)
                                       ? TreeControl::getNode(std::as_const(*m_workingTree), id)
                                       : nullptr;
            if (!node)
                break;
            nodes.insert(id);
            id = node->parentId.value();
        }
    }
    if (m_rootRemoved)
        nodes.insert(m_workingTree->rootNodeId.value());
    return nodes;
}

// Children first, slot by slot, then the node: iterative, so that no stack
// depth bounds the stages a stack may chain.
void TreeRenderer::buildRenderOrder(TreeNodeId treeNodeId, const std::set<TreeNodeId>& nodes)
{
    struct Visit {
        const TreeNode* node;
        std::size_t nextSlot;
    };
    std::vector<Visit> visits;
    std::set<TreeNodeId> entered;
    const auto enter = [&](TreeNodeId id) {
        // Empty slots are skipped, and a node is entered once even if several slots name it, so a
        // malformed tree with a loop still ends.
        if (id == NoNode || entered.count(id))
            return;
        if (const TreeNode* node = TreeControl::getNode(std::as_const(*m_workingTree), id)) {
            entered.insert(id);
            visits.push_back({node, 0});
        }
    };
    enter(treeNodeId);
    while (!visits.empty()) {
        Visit& visit = visits.back();
        if (visit.nextSlot < visit.node->childrenIds.size()) {
            // The child id is read and the slot advanced before enter is called: its push_back may
            // reallocate the vector, after which the reference visit must not be used.
            const TreeNodeId child = visit.node->childrenIds[visit.nextSlot++];
            enter(child);
            continue;
        }
        const TreeNodeId id = visit.node->id.value();
        visits.pop_back();
        {
            std::lock_guard<std::mutex> tables(m_tablesMutex);
            // A node outside the set is left out only if it has a renderer and cached results.
            // Example: the top 9 has the children 3 and 5, and 3 changed, so the set is {3, 9}.
            // The order is 3, 9 when 5 has results, and 3, 5, 9 when it has none.
            if (!nodes.count(id) && m_nodeRenderers.count(id)) {
                const auto info = m_nodeInfos.constFind(id);
                if (info != m_nodeInfos.cend() && !info->results.empty())
                    continue;
            }
        }
        m_renderOrder.push_back(id);
        // Remains noted here until finishNode removes it, so a request that ends early leaves the
        // rest of its nodes to the next one.
        m_unfinishedNodes.insert(id);
        setState(id, WaitingToRender);
    }
}

bool TreeRenderer::isCurrent(const Chain& chain) const
{
    // To be called with m_requestMutex held. The serial fails once a newer request has started,
    // the busy flag once the request has ended, and the last test once its caller has canceled.
    return chain.serial == m_serial && m_busy && !chain.answer.isCanceled();
}

QFuture<Results> TreeRenderer::renderNextNode(const ChainSPtr& chain)
{
    TreeNodeId id = NoNode;
    {
        std::lock_guard<std::recursive_mutex> lock(m_requestMutex);
        // An ended request yields an empty result instead of an error. The cursor is advanced
        // under the same lock as the test, so a node is handed out once.
        if (!isCurrent(*chain) || m_renderCursor >= m_renderOrder.size())
            return Tev::Async::completedFuture(Results());
        id = m_renderOrder[m_renderCursor++];
    }
    setState(id, Rendering);
    emit renderingTreeNode(id);
    // Reads the results of the nodes below, which are ready because the order puts children first.
    gatherTreeNodeInputs(*chain->tree, id, chain->workflow.get());

    std::shared_ptr<TreeNodeRenderer> nodeRenderer;
    Results inputs;
    {
        std::lock_guard<std::mutex> tables(m_tablesMutex);
        std::shared_ptr<TreeNodeRenderer>& entry = m_nodeRenderers[id];
        // A node may reach its turn without one (added while another went).
        if (!entry)
            entry = std::make_shared<TreeNodeRenderer>(id, this);
        nodeRenderer = entry;
        inputs = m_nodeInfos[id].inputs;
    }
    // A node that is in the order only because something below it changed has no keys. It passes
    // an empty set, by which the node renderer renders every graph node, as its inputs are new.
    const auto found = chain->changedKeys.find(id);
    const QSet<QString> keys = found != chain->changedKeys.end() ? found->second : QSet<QString>();

    QFuture<Results> nodeFuture;
    if (onMainThread()) {
        // Never wait on the main thread for a render of an ended request.
        nodeFuture = flattenFuture<Results>(QtConcurrent::run(pool(),
                                                              [nodeRenderer, chain, keys, inputs] {
                                                                  return nodeRenderer->renderAfterPrevious(
                                                                      chain->resolution, chain->workflow, keys,
                                                                      chain->asyncController, chain->tree, inputs);
                                                              }),
                                            kClass + QStringLiteral("::renderNextNode"));
    } else {
        // Off the main thread the wait for the previous render of this node may block right here,
        // so no further pool task is used.
        nodeFuture = nodeRenderer->renderAfterPrevious(chain->resolution, chain->workflow, keys,
                                                       chain->asyncController, chain->tree, inputs);
    }

    const std::shared_ptr<LifeGuard> guard = m_guard;
    return chainFutureInThreadPool<Results, Results>(
        nodeFuture,
        [guard, chain, id](Results outputs) {
            // Held through finishNode, including the start of the next node. The destructor thus
            // waits for this one step and not for the rest of the chain.
            std::shared_lock<std::shared_mutex> alive(guard->mutex);
            if (!guard->renderer)
                return Tev::Async::completedFuture(Results());
            return guard->renderer->finishNode(chain, id, outputs);
        },
        kClass + QStringLiteral("::renderNextNode"));
}

QFuture<Results> TreeRenderer::finishNode(const ChainSPtr& chain, TreeNodeId treeNodeId, const Results& outputs)
{
    {
        // The results are stored even if the request has ended meanwhile.
        std::lock_guard<std::mutex> tables(m_tablesMutex);
        NodeRenderingInfo& info = m_nodeInfos[treeNodeId];
        info.state = Rendered;
        info.results = outputs;
    }
    // Emitted with neither mutex held. m_tablesMutex is not recursive, so a directly connected
    // slot could not call nodeResults otherwise.
    emit renderedTreeNode(treeNodeId, outputs);
    {
        std::lock_guard<std::recursive_mutex> lock(m_requestMutex);
        m_unfinishedNodes.erase(treeNodeId);
        if (!isCurrent(*chain))
            return Tev::Async::completedFuture(Results());
        if (m_renderCursor >= m_renderOrder.size()) {
            // Cleared at once and not only in the queued step, so that a render called in between
            // starts directly instead of being queued. The top node comes last in the order, so
            // its outputs are the answer.
            m_busy = false;
            return Tev::Async::completedFuture(outputs);
        }
    }
    return renderNextNode(chain);
}

void TreeRenderer::gatherTreeNodeInputs(const Tree& tree, TreeNodeId treeNodeId, const UserWorkflow* workflow)
{
    const RenderableIODesc& desc = tree.nodeStructureIODesc(treeNodeId);
    // The top node describes every channel of the stack; the answer holds
    // those the workflow computes, whether the user asked for them or a
    // layer reads them, and not those the user switched off.
    const bool answersTheWorkflow = workflow && treeNodeId == tree.rootNodeId.value();
    Results inputs;
    // Held to the end of the method; findNodeWithOutput and defaultChannelSurface rely on it and
    // do not lock themselves.
    std::lock_guard<std::mutex> tables(m_tablesMutex);
    // An input is resolved anew at every render of its node.
    m_resolvedInputs.erase(std::remove_if(m_resolvedInputs.begin(), m_resolvedInputs.end(),
                                          [&](const ResolvedInput& entry) {
                                              return TreeNodeId(entry.targetNodeId) == treeNodeId;
                                          }),
                           m_resolvedInputs.end());
    for (const InputDesc* input : desc.inputs) {
        if (!input || input->usages.empty())
            continue;
        // Example: if the workflow computes baseColor but not height, the height input of the top
        // node is passed over and the answer has no height, even when a layer below rendered one.
        if (answersTheWorkflow && workflow->computationPolicy(input->usages[0]) != AlwaysCompute)
            continue;
        const uint32_t inputId = input->uid.value();
        const auto [source, output] = findNodeWithOutput(tree, treeNodeId, *input);
        if (source == NoNode) {
            // A default is used only if it holds a surface. For other values, such as a plain
            // number, the input is left out of the map.
            const QVariant& value = input->defaultValue.value();
            CrucSurfaceSPtr surface = value.canConvert<CrucSurfaceSPtr>() ? value.value<CrucSurfaceSPtr>() : nullptr;
            // A channel of the workflow that no layer makes is answered with
            // its default, as every stage input is fed.
            if (!surface && answersTheWorkflow)
                surface = defaultChannelSurface(input->usages[0]);
            if (surface)
                inputs[inputId] = surface;
            continue;
        }
        m_resolvedInputs.push_back({uint32_t(source), output, uint32_t(treeNodeId), inputId});
        const Results& results = Tev::CrucBase::StdUtils::getValueOrDefaultAndAssert(m_nodeInfos, source).results;
        const auto surface = results.find(output);
        if (surface != results.end())
            inputs[inputId] = surface->second;
    }
    // Replaces the inputs as a whole, so that surfaces of connections that no longer exist do not
    // linger.
    m_nodeInfos[treeNodeId].inputs = std::move(inputs);
}

// Called with the tables locked.
CrucSurfaceSPtr TreeRenderer::defaultChannelSurface(const Usage& usage)
{
    const QString name = usage.resolvedName().toLower();
    CrucSurfaceSPtr& surface = m_defaultSurfaces[name];
    // Made once per channel and reused by later renders. A usage that builtInUsage does not know
    // leaves a null entry, is asked for again next time, and its input is left out by the caller.
    if (!surface) {
        if (const std::unique_ptr<Tev::RenderableBase::WorkflowChannel> channel = Tev::RenderableBase::builtInUsage(usage))
            surface = Tev::RenderableBase::IODesc::createDefaultSurface(channel->pixelFormat(), channel->defaultValue(),
                                                                        usage);
    }
    return surface;
}

// Called with the tables locked.
std::pair<TreeNodeId, uint32_t> TreeRenderer::findNodeWithOutput(const Tree& tree, TreeNodeId treeNodeId,
                                                                 const InputDesc& input) const
{
    const std::pair<TreeNodeId, uint32_t> none{NoNode, uint32_t(-1)};
    if (input.usages.empty())
        return none;
    // More than one usage is logged but does not stop the search, which goes on with the first.
    if (input.usages.size() > 1) {
        metaCompositingLogger().error(kTag) << "Tev::MetaCompositing::Evaluation::TreeRenderer::findNodeWithOutput"
                                            << "(): input desc " << input.label.value() << " should have one usage, but has "
                                            << input.usages.size();
    }
    const TreeNode* node = TreeControl::containsNode(tree, treeNodeId) ? TreeControl::getNode(tree, treeNodeId) : nullptr;
    if (!node) {
        metaCompositingLogger().error(kTag) << "Tev::MetaCompositing::Evaluation::TreeRenderer::findNodeWithOutput"
                                            << "(): cannot find tree node with id " << treeNodeId;
        return none;
    }
    const int branch = input.branchNumber.value();
    // Also ends the search for a stage without children, where any branch number is out of range.
    if (branch < 0 || std::size_t(branch) >= node->childrenIds.size())
        return none;
    const QString usage = input.usages[0].resolvedName();
    TreeNodeId current = node->childrenIds[std::size_t(branch)];
    // Walks down the branch until a node has rendered the channel. Example: the top 9 asks for
    // baseColor, its child 8 has only roughness in its results and 3 below it has baseColor, so
    // the answer is 3 with the uid of that output. The cached results decide, not the description:
    // a described output that was not rendered is passed over.
    while (current != NoNode) {
        const auto info = m_nodeInfos.constFind(current);
        if (info != m_nodeInfos.cend()) {
            const RenderableIODesc& desc = tree.nodeStructureIODesc(current);
            for (const auto& entry : info->results) {
                for (const OutputDesc* output : desc.outputs) {
                    if (!output || output->uid.value() != entry.first)
                        continue;
                    for (const Usage& candidate : output->usages)
                        if (candidate.resolvedName().compare(usage, Qt::CaseInsensitive) == 0)
                            return {current, entry.first};
                }
            }
        }
        const TreeNode* below = TreeControl::containsNode(tree, current) ? TreeControl::getNode(tree, current) : nullptr;
        if (!below)
            break;
        const auto children = below->childrenIds.values();
        const auto occupied = std::count_if(children.cbegin(), children.cend(), [](int id) { return id != NoNode; });
        // A visible node is passed through only if exactly one slot is occupied; with two children
        // it would not be clear which one stands for the channel. A hidden node is passed through
        // to its first occupied slot, whatever the others hold.
        if (below->visible.value() && occupied != 1)
            break;
        const auto next = std::find_if(children.cbegin(), children.cend(), [](int id) { return id != NoNode; });
        if (next == children.cend())
            break;
        current = *next;
    }
    return none;
}

Results TreeRenderer::rootResults() const
{
    if (!m_workingTree)
        return {};
    // startRendering calls this with m_requestMutex held, which sets the order of the two locks: a
    // method holding m_tablesMutex must not then ask for m_requestMutex.
    std::lock_guard<std::mutex> tables(m_tablesMutex);
    return Tev::CrucBase::StdUtils::getValueOrDefaultAndAssert(m_nodeInfos, m_workingTree->rootNodeId.value()).results;
}

void TreeRenderer::setState(TreeNodeId treeNodeId, int state)
{
    std::lock_guard<std::mutex> tables(m_tablesMutex);
    // Creates the entry if the node has none yet. Must not be called with m_tablesMutex held.
    m_nodeInfos[treeNodeId].state = state;
}

void TreeRenderer::dropWaitingRequests()
{
    // The caller holds m_requestMutex. The queue is emptied before the futures are canceled, so a
    // reaction on this thread that calls render again adds to a fresh queue and not to the one
    // being walked.
    std::deque<RenderRequest> dropped;
    dropped.swap(m_queue);
    for (RenderRequest& request : dropped)
        request.controller->cancelAndFinish();
}

bool TreeRenderer::isBusy() const
{
    std::lock_guard<std::recursive_mutex> lock(m_requestMutex);
    // Turns false when the last node is done, which may be shortly before the caller's future
    // finishes.
    return m_busy;
}

std::shared_ptr<Tev::Async::AsyncController> TreeRenderer::currentAsyncController() const
{
    std::lock_guard<std::recursive_mutex> lock(m_requestMutex);
    // After a request has ended this is still its controller until the queued step on the
    // renderer's thread puts an empty request in its place.
    return m_currentRequest.asyncController;
}

std::size_t TreeRenderer::waitingRequestCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_requestMutex);
    // Counts only the queued requests, not the one that is running.
    return m_queue.size();
}

int TreeRenderer::nodeRenderingState(TreeNodeId treeNodeId) const
{
    std::lock_guard<std::mutex> tables(m_tablesMutex);
    // Looks the node up without creating an entry. An unknown id gives Invalid, which differs from
    // NoRenderNeeded for a known node that is up to date.
    const auto found = m_nodeInfos.constFind(treeNodeId);
    if (found != m_nodeInfos.cend())
        return found->state;
    metaCompositingLogger().info("") << "Tev::MetaCompositing::Evaluation::TreeRenderer::nodeRenderingState"
                                     << "(): Tree node not found";
    return Invalid;
}

bool TreeRenderer::hasNodeInputs(TreeNodeId treeNodeId) const
{
    std::lock_guard<std::mutex> tables(m_tablesMutex);
    const auto found = m_nodeInfos.constFind(treeNodeId);
    // False both for an unknown node and for a known one whose inputs are empty.
    return found != m_nodeInfos.cend() && !found->inputs.empty();
}

bool TreeRenderer::hasNodeResults(TreeNodeId treeNodeId) const
{
    std::lock_guard<std::mutex> tables(m_tablesMutex);
    const auto found = m_nodeInfos.constFind(treeNodeId);
    return found != m_nodeInfos.cend() && !found->results.empty();
}

Results TreeRenderer::nodeInputs(TreeNodeId treeNodeId) const
{
    std::lock_guard<std::mutex> tables(m_tablesMutex);
    return Tev::CrucBase::StdUtils::getValueOrDefaultAndAssert(m_nodeInfos, treeNodeId).inputs;
}

Results TreeRenderer::nodeResults(TreeNodeId treeNodeId) const
{
    std::lock_guard<std::mutex> tables(m_tablesMutex);
    // Returns a copy of the results last finished. While the node waits or renders, these are
    // still the ones from before.
    return Tev::CrucBase::StdUtils::getValueOrDefaultAndAssert(m_nodeInfos, treeNodeId).results;
}

TreeNodeId TreeRenderer::topNodeId() const
{
    std::lock_guard<std::recursive_mutex> lock(m_requestMutex);
    // The id of the top stage added to the working copy, not of the root in the tree the caller
    // passed. It is NoNode until the first request has made that copy.
    return m_workingTree ? m_workingTree->rootNodeId.value() : NoNode;
}

bool TreeRenderer::hasNodeRenderer(TreeNodeId treeNodeId) const
{
    std::lock_guard<std::mutex> tables(m_tablesMutex);
    return m_nodeRenderers.count(treeNodeId) > 0;
}

} // namespace Tev::MetaCompositing::Evaluation
