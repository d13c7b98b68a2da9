// Renders one stage of a layer stack for the tree renderer: the graph nodes of
// the stage's evaluation structure one after the other in the order of its
// evaluation plan, each asset rendered with the values of its preset and the
// surfaces wired to it; graph nodes whose presets did not change (and whose
// producers are not rendered again) hand back their cached results. The
// results of every graph node and a load lock on every rendered asset are
// kept from one render to the next.
//
// Threads: render is called on the tree renderer's thread or on a pool
// thread; its steps run on the dispatcher's pool, strictly one after the
// other. A render never starts while the previous one runs (renderAfter-
// Previous waits for it); the tables are guarded by one mutex so that the
// queries may be made from any thread. The tables live as long as the
// running render's steps need them: destroying the renderer never waits for
// its render, which ends canceled at its next step.
#pragma once

#include "metacompositing/plans/EvaluationPlan.h"
#include "metacompositing/tree/TreeNode.h"

#include "renderablebase/CrucSurface.h"
#include "renderablebase/RenderParameters.h"

#include <QFuture>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <mutex>

namespace Tev::Async {
class AsyncController;
}

namespace Tev::MetaCompositing {
class Tree;
}

namespace Tev::MetaCompositing::Evaluation {

class TreeRenderer;

class TreeNodeRenderer {
public:
    using TreeSPtr = std::shared_ptr<Tree>;

    // Takes what it needs of `treeRenderer` (it may go before a render that
    // runs in the pool has ended) and keeps no pointer to it.
    TreeNodeRenderer(TreeNodeId treeNodeId, const TreeRenderer* treeRenderer);
    // Returns at once: a running render starts no further step and lets its
    // load locks go when the step it is in ends. (It must not wait: on the
    // main thread the step may wait for an event the caller's own event
    // handling holds back.)
    ~TreeNodeRenderer();
    TreeNodeRenderer(const TreeNodeRenderer&) = delete;
    TreeNodeRenderer& operator=(const TreeNodeRenderer&) = delete;

    // Renders the stage of `tree` (kept alive until the render ends) fed by
    // `inputs`. An empty dirty set renders every graph node. Finishes with
    // the stage's outputs, or canceled when a checkpoint, an asset or the
    // upload of the inputs stopped it.
    QFuture<Tev::RenderableBase::Results> render(uint32_t resolution,
                                                 const Tev::RenderableBase::UserWorkflowSPtr& userWorkflow,
                                                 const QSet<QString>& dirtyPresetKeys,
                                                 const std::shared_ptr<Tev::Async::AsyncController>& controller,
                                                 const TreeSPtr& tree, const Tev::RenderableBase::Results& inputs);
    // The same, once the previous render has ended; blocks the calling
    // thread (never the main thread) meanwhile.
    QFuture<Tev::RenderableBase::Results>
    renderAfterPrevious(uint32_t resolution, const Tev::RenderableBase::UserWorkflowSPtr& userWorkflow,
                        const QSet<QString>& dirtyPresetKeys,
                        const std::shared_ptr<Tev::Async::AsyncController>& controller, const TreeSPtr& tree,
                        const Tev::RenderableBase::Results& inputs);

    // The parameter values of one graph node: its preset's tweaks, then the
    // surfaces its connections bring (a value already there wins).
    QHash<uint32_t, QVariant> gatherGraphNodeInputs(const GraphNode& graphNode, const EvaluationGraph& graph,
                                                    const Tree& tree,
                                                    const Tev::RenderableBase::Results& inputs) const;

    // Processes events on the main thread, blocks elsewhere.
    void waitForEvaluation();
    bool isEvaluating() const;

    TreeNodeId treeNodeId() const { return m_treeNodeId; }
    Tev::RenderableBase::Results outputs() const;
    QHash<QString, Tev::RenderableBase::Results> graphNodeResults() const;
    std::size_t loadLockCount() const;

private:
    struct RenderContext;
    class Tables;

    const TreeNodeId m_treeNodeId;
    const bool m_rendersOneOff;
    // Shared with the steps of the running render.
    const std::shared_ptr<Tables> m_tables;

    mutable std::mutex m_evaluationMutex; // guards the current evaluation
    std::unique_ptr<QFuture<Tev::RenderableBase::Results>> m_currentEvaluation;

    std::mutex m_startMutex; // one render starts after the other has ended
};

} // namespace Tev::MetaCompositing::Evaluation
