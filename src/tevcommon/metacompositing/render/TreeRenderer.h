// Renders the layer stack of one tree asset on request. A request asks for the
// channels of the whole stack at one resolution for one user workflow; the
// answer is the results of a top node put above the stack's root. The
// renderer keeps, per stage, the surfaces the stage received and produced, so
// that a later request renders again only the stages that changed and the
// stages above them. One request is served at a time; requests that arrive
// meanwhile wait, and the newest waiting one is served next.
//
// Threads: the renderer lives on the main thread. render and setTree may be
// called from any thread under the asset's mutex; the end-of-request handlers
// run on the main thread, the stage steps on the dispatcher's pool. One mutex
// guards the scheduling state, one the per-stage tables, whose queries answer
// with copies. Every request carries a number that its steps compare with the
// current one, so that the steps of an ended request stop.
#pragma once

#include "metacompositing/tree/TreeNode.h"

#include "renderablebase/CrucSurface.h"
#include "renderablebase/RenderParameters.h"

#include "core/async/FutureChain.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace Tev::Async {
class AsyncController;
}

namespace Tev::MetaCompositing {
class Tree;
}

namespace Tev::RenderableBase {
class InputDesc;
}

namespace Tev::MetaCompositing::Evaluation {

class TreeNodeRenderer;

enum NodeRenderingState : int { NoRenderNeeded = 0, WaitingToRender = 1, Rendering = 2, Rendered = 3, Invalid = 4 };

struct NodeRenderingInfo {
    Tev::RenderableBase::Results inputs;
    Tev::RenderableBase::Results results;
    int state = Invalid;
};

struct ResolvedInput {
    uint32_t sourceNodeId = 0;
    uint32_t sourceOutputId = 0;
    uint32_t targetNodeId = 0;
    uint32_t targetInputId = 0;
};

class TreeRenderer : public QObject {
    Q_OBJECT
public:
    using Results = Tev::RenderableBase::Results;
    using ChangedKeys = std::unordered_map<TreeNodeId, QSet<QString>>;
    using TreeSPtr = std::shared_ptr<Tree>;

    // A one-off renderer serves renders nothing renders again from: its
    // stages pass the mark on to every asset they render.
    TreeRenderer(const Tree& tree, QObject* parent = nullptr, bool oneOff = false);
    // Cancels the waiting requests and waits for the running stage renders.
    ~TreeRenderer() override;

    // The newest copy of the tree, taken over by the next request served.
    void setTree(const Tree& tree);
    QFuture<Results> render(uint32_t resolution, const Tev::RenderableBase::UserWorkflowSPtr& workflow,
                            const std::shared_ptr<Tev::Async::AsyncController>& asyncController);

    // True while a request is served.
    bool isBusy() const;
    // The asynchronous controller of the request served, null when none.
    std::shared_ptr<Tev::Async::AsyncController> currentAsyncController() const;
    std::size_t waitingRequestCount() const;

    int nodeRenderingState(TreeNodeId treeNodeId) const;
    bool hasNodeInputs(TreeNodeId treeNodeId) const;
    bool hasNodeResults(TreeNodeId treeNodeId) const;
    Results nodeInputs(TreeNodeId treeNodeId) const;
    Results nodeResults(TreeNodeId treeNodeId) const;
    // The id of the top node of the working copy, -1 before the first request.
    TreeNodeId topNodeId() const;
    bool hasNodeRenderer(TreeNodeId treeNodeId) const;
    bool rendersOneOff() const { return m_oneOff; }

signals:
    void treeToRenderChanged();
    void structuresChanged();
    void renderingTreeNode(Tev::MetaCompositing::TreeNodeId treeNodeId);
    void renderedTreeNode(Tev::MetaCompositing::TreeNodeId treeNodeId, Tev::RenderableBase::Results results);

private:
    struct RenderRequest {
        uint32_t resolution = 0;
        Tev::RenderableBase::UserWorkflowSPtr workflow;
        Tev::Async::FutureControllerSPtr<Results> controller;
        std::shared_ptr<Tev::Async::AsyncController> asyncController;
    };
    // What the steps of one request carry: its number and the future its
    // caller holds (a canceled one stops the chain before its next stage).
    struct Chain {
        uint64_t serial = 0;
        QFuture<Results> answer;
        uint32_t resolution = 0;
        Tev::RenderableBase::UserWorkflowSPtr workflow;
        ChangedKeys changedKeys;
        std::shared_ptr<Tev::Async::AsyncController> asyncController;
        TreeSPtr tree;
    };
    // Keeps the pool steps away from a renderer being destroyed.
    struct LifeGuard {
        std::shared_mutex mutex;
        TreeRenderer* renderer = nullptr;
    };
    using ChainSPtr = std::shared_ptr<const Chain>;

    RenderRequest emptyRequest(const QString& name) const;
    void executeNextRenderRequest();
    QFuture<Results> startRendering(const RenderRequest& request, const QFuture<Results>& answer);
    void watchServedRequest(const QFuture<Results>& future, bool servedAtOnce);

    void markEveryNodeDirty(const Tree& tree);
    void updateTreeToRender(int resolution);
    void computeDirtyNodes(int resolution);
    void updateNodeRenderers(TreeNodeId previousRootId);
    void createNodeRenderer(TreeNodeId treeNodeId);
    Tev::RenderableBase::UserWorkflowSPtr buildStructuresAndWorkflow();
    ChangedKeys findWorkflowDirtyNodes(Tree& tree, const Tev::RenderableBase::UserWorkflow& oldWorkflow,
                                       const Tev::RenderableBase::UserWorkflow& newWorkflow) const;
    std::set<TreeNodeId> collectNodesToRender() const;
    void buildRenderOrder(TreeNodeId treeNodeId, const std::set<TreeNodeId>& nodes);
    QFuture<Results> renderNextNode(const ChainSPtr& chain);
    QFuture<Results> finishNode(const ChainSPtr& chain, TreeNodeId treeNodeId, const Results& outputs);
    bool isCurrent(const Chain& chain) const;
    // The top node takes only the channels the effective workflow computes.
    void gatherTreeNodeInputs(const Tree& tree, TreeNodeId treeNodeId,
                              const Tev::RenderableBase::UserWorkflow* workflow);
    // The built-in default of a channel, made once per renderer; null for a
    // channel without one.
    Tev::RenderableBase::CrucSurfaceSPtr defaultChannelSurface(const Tev::RenderableBase::Usage& usage);
    std::pair<TreeNodeId, uint32_t> findNodeWithOutput(const Tree& tree, TreeNodeId treeNodeId,
                                                       const Tev::RenderableBase::InputDesc& input) const;
    Results rootResults() const;
    void setState(TreeNodeId treeNodeId, int state);
    void dropWaitingRequests();

    std::shared_ptr<LifeGuard> m_guard;
    const bool m_oneOff;

    // Scheduling state and the tree copies.
    mutable std::recursive_mutex m_requestMutex;
    int m_lastResolution = -1;
    Tev::RenderableBase::UserWorkflowSPtr m_requestedWorkflow;
    Tev::RenderableBase::UserWorkflowSPtr m_effectiveWorkflow;
    TreeSPtr m_workingTree;
    TreeSPtr m_treeToRender;
    TreeSPtr m_pendingTree;
    ChangedKeys m_dirtyNodes;
    bool m_rootRemoved = false;
    std::vector<TreeNodeId> m_renderOrder;
    // Scheduled by a request and not rendered yet: an ended request leaves
    // them to the next one.
    std::set<TreeNodeId> m_unfinishedNodes;
    std::size_t m_renderCursor = 0;
    bool m_busy = false;
    uint64_t m_serial = 0;
    std::deque<RenderRequest> m_queue;
    RenderRequest m_currentRequest;

    // Per-stage tables.
    mutable std::mutex m_tablesMutex;
    std::unordered_map<TreeNodeId, std::shared_ptr<TreeNodeRenderer>> m_nodeRenderers;
    QHash<TreeNodeId, NodeRenderingInfo> m_nodeInfos;
    std::vector<ResolvedInput> m_resolvedInputs;
    QHash<QString, Tev::RenderableBase::CrucSurfaceSPtr> m_defaultSurfaces;
};

} // namespace Tev::MetaCompositing::Evaluation

Q_DECLARE_METATYPE(Tev::MetaCompositing::Evaluation::NodeRenderingInfo)
