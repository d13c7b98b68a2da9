/*
 * Renders one stage of the layer stack by running its graph nodes one after another on the thread
 * pool. render builds the plan, uploads the input surfaces and starts a chain in which
 * evaluateStep gathers a graph node's inputs, renders it or takes its cached results, stores them
 * and then calls itself for the next step. Results, outputs and load locks live in a shared Tables
 * object, which the continuations keep alive even after the renderer is gone. Steps write to those
 * tables, so evaluations of one stage should follow each other, which renderAfterPrevious sees to.
 */
#include "metacompositing/render/TreeNodeRenderer.h"

#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/render/RenderChains.h"
#include "metacompositing/render/TreeRenderer.h"
#include "metacompositing/tree/Tree.h"

#include "renderablebase/SurfaceFactory.h"
#include "renderablebase/assets/RenderableAsset.h"
#include "renderablebase/descriptions/RenderableIODesc.h"
#include "renderablebase/presets/RenderablePreset.h"

#include "assets/AssetReference.h"
#include "assets/LoadLocker.h"

#include "core/Exception.h"
#include "core/async/AsyncOperation.h"
#include "core/async/FutureChain.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <exception>
#include <map>
#include <vector>

namespace Tev::MetaCompositing::Evaluation {

using Tev::RenderableBase::CrucSurfaceSPtr;
using Tev::RenderableBase::RenderParameters;
using Tev::RenderableBase::Results;

namespace {

const char* const kTag = "TreeNodeRenderer";

// Without an application object the answer is false, so waitForEvaluation then blocks instead of
// processing events.
bool onMainThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

// A canceled future tells a failed start apart from a stage with nothing to render, which gives a
// completed future with empty results.
QFuture<Results> canceledResults()
{
    Tev::Async::FutureControllerSPtr<Results> controller =
        Tev::Async::createFutureController<Results>(QStringLiteral("Tev::MetaCompositing::Evaluation::TreeNodeRenderer::render"));
    controller->cancelAndFinish();
    return controller->future();
}

} // namespace

// What the steps of one evaluation share. They hold it through a shared pointer, so the tree,
// whose graph and nodes they read by reference, stays alive until the last step is done with it.
struct TreeNodeRenderer::RenderContext {
    TreeSPtr tree;
    Results inputs;
    std::shared_ptr<Tev::Async::AsyncController> controller;
    bool oneOff = false;
};

// The results, outputs and load locks of the stage, and the steps that fill
// them.
class TreeNodeRenderer::Tables : public std::enable_shared_from_this<Tables> {
public:
    explicit Tables(TreeNodeId treeNodeId)
        : m_treeNodeId(treeNodeId)
    {
    }

    // The renderer has gone: no further step starts.
    void abandon() { m_abandoned = true; }

    QFuture<Results> evaluateStep(EvaluationPlan plan, const std::shared_ptr<RenderContext>& context);
    QHash<uint32_t, QVariant> gatherGraphNodeInputs(const GraphNode& graphNode, const EvaluationGraph& graph,
                                                    const Tree& tree, const Results& inputs) const;
    void storeGraphNodeResults(const QString& graphNodeId, const Results& results, const Tree& tree);
    // Steps marked up to date whose graph node has no cached results render,
    // and so do the graph nodes they feed.
    void renderStepsWithoutResults(const EvaluationGraph& graph, EvaluationPlan& plan) const;

    void clearOutputs()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_outputs.clear();
    }
    // Returns a copy made under the lock, so the caller can read it while steps go on writing to
    // the table.
    Results outputs() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_outputs;
    }
    QHash<QString, Results> graphNodeResults() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_graphNodeResults;
    }
    std::size_t loadLockCount() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_loadLockers.size();
    }

    // The checkpoint between steps.
    void checkpoint(const RenderContext& context) const
    {
        // Tested before the controller, so an abandoned evaluation ends here without waiting on
        // it.
        if (m_abandoned)
            throw Tev::Async::AsyncOperationCanceledException();
        if (context.controller)
            Tev::Async::waitForResult(*context.controller);
    }

private:
    const TreeNodeId m_treeNodeId;
    std::atomic<bool> m_abandoned{false};

    // Not recursive: gatherGraphNodeInputs and storeGraphNodeResults take it themselves and must
    // be called without it.
    mutable std::mutex m_mutex; // guards the tables
    Results m_outputs;
    // The latest results of each graph node, kept from one render to the next. clearOutputs leaves
    // them alone, which is what makes reuse possible.
    QHash<QString, Results> m_graphNodeResults;
    // Keyed by asset id, so rendering an asset again replaces its lock instead of adding another.
    // Entries stay until the tables are destroyed.
    std::map<QByteArray, Tev::Assets::LoadLocker> m_loadLockers;
};

// The tree renderer is asked for its one-off flag here, and a null pointer counts as not one-off.
TreeNodeRenderer::TreeNodeRenderer(TreeNodeId treeNodeId, const TreeRenderer* treeRenderer)
    : m_treeNodeId(treeNodeId)
    , m_rendersOneOff(treeRenderer && treeRenderer->rendersOneOff())
    , m_tables(std::make_shared<Tables>(treeNodeId))
{
}

TreeNodeRenderer::~TreeNodeRenderer()
{
    // Steps in flight share ownership of the tables, so these stay valid. The flag makes the next
    // checkpoint throw, which ends the chain.
    m_tables->abandon();
}

QFuture<Results> TreeNodeRenderer::render(uint32_t resolution,
                                          const Tev::RenderableBase::UserWorkflowSPtr& userWorkflow,
                                          const QSet<QString>& dirtyPresetKeys,
                                          const std::shared_ptr<Tev::Async::AsyncController>& controller,
                                          const TreeSPtr& tree, const Results& inputs)
{
    // storeGraphNodeResults fills the outputs with emplace, which keeps an existing entry, so the
    // surfaces of the previous render have to be gone first.
    m_tables->clearOutputs();
    if (!tree)
        return Tev::Async::completedFuture(Results());
    const EvaluationGraph& graph = tree->nodeStructureGraph(m_treeNodeId);
    EvaluationPlan plan = buildEvaluationPlan(graph, dirtyPresetKeys);
    if (plan.steps.empty())
        return Tev::Async::completedFuture(Results());
    // buildEvaluationPlan knows nothing of the cached results, so the steps it marked as reusable
    // are checked against the table here.
    m_tables->renderStepsWithoutResults(graph, plan);
    plan.currentStep = 0;
    plan.resolution = resolution;
    plan.userWorkflow = userWorkflow;

    std::vector<CrucSurfaceSPtr> surfaces;
    // Null inputs are skipped for the upload only; the context below receives the inputs as they
    // were given.
    for (const auto& entry : inputs)
        if (entry.second)
            surfaces.push_back(entry.second);
    QFuture<void> upload;
    try {
        upload = Tev::RenderableBase::SurfaceFactory::uploadSurfacesToGPU(surfaces);
    } catch (const std::exception& error) {
        metaCompositingLogger().error(kTag) << "Tev::MetaCompositing::Evaluation::TreeNodeRenderer::render"
                                            << "(): cannot upload the inputs of tree node " << m_treeNodeId << ": "
                                            << error.what();
        return canceledResults();
    }

    auto context = std::make_shared<RenderContext>(
        RenderContext{tree, inputs, controller, m_rendersOneOff});
    // The continuation captures the tables and not the renderer, so the renderer may be destroyed
    // while the chain runs.
    const std::shared_ptr<Tables> tables = m_tables;
    const QFuture<Results> chain = chainFutureInThreadPool<Results, void>(
        upload,
        [tables, plan, context] {
            tables->checkpoint(*context);
            return tables->evaluateStep(plan, context);
        },
        QStringLiteral("Tev::MetaCompositing::Evaluation::TreeNodeRenderer::render"));
    // Only the latest evaluation is remembered, so waitForEvaluation and isEvaluating speak of
    // that one.
    std::lock_guard<std::mutex> lock(m_evaluationMutex);
    m_currentEvaluation = std::make_unique<QFuture<Results>>(chain);
    return chain;
}

QFuture<Results> TreeNodeRenderer::renderAfterPrevious(uint32_t resolution,
                                                       const Tev::RenderableBase::UserWorkflowSPtr& userWorkflow,
                                                       const QSet<QString>& dirtyPresetKeys,
                                                       const std::shared_ptr<Tev::Async::AsyncController>& controller,
                                                       const TreeSPtr& tree, const Results& inputs)
{
    // Held across both the wait and the start. Otherwise two callers could see the previous
    // evaluation end and start theirs side by side on the same tables.
    std::lock_guard<std::mutex> start(m_startMutex);
    waitForEvaluation();
    return render(resolution, userWorkflow, dirtyPresetKeys, controller, tree, inputs);
}

QHash<uint32_t, QVariant> TreeNodeRenderer::gatherGraphNodeInputs(const GraphNode& graphNode,
                                                                  const EvaluationGraph& graph, const Tree& tree,
                                                                  const Results& inputs) const
{
    return m_tables->gatherGraphNodeInputs(graphNode, graph, tree, inputs);
}

// Runs the current step and chains the rest onto its results. The plan is taken by value, since
// its currentStep is advanced for the copy that the continuation carries. With three steps,
// currentStep goes 0, 1, 2, and the call at 2 returns the stage's collected outputs.
QFuture<Results> TreeNodeRenderer::Tables::evaluateStep(EvaluationPlan plan,
                                                        const std::shared_ptr<RenderContext>& context)
{
    const Tree& tree = *context->tree;
    const EvaluationGraph& graph = tree.nodeStructureGraph(m_treeNodeId);
    const EvaluationStep step = plan.steps.at(plan.currentStep);
    const auto found = graph.nodes.constFind(step.graphNodeId);
    // An id that is missing from the graph gives a graph node without an asset, which ends in the
    // error branch below.
    const GraphNode graphNode = found != graph.nodes.cend() ? found.value() : GraphNode{step.graphNodeId, nullptr, {}};

    RenderParameters parameters;
    parameters.log2Res = plan.resolution;
    parameters.userWorkflow = plan.userWorkflow;
    parameters.engineType = Tev::RenderableBase::ENGINE_GPU;
    parameters.priority = 0;
    parameters.tweaks = gatherGraphNodeInputs(graphNode, graph, tree, context->inputs);
    parameters.oneOff = context->oneOff;

    checkpoint(*context);

    QFuture<Results> stepFuture;
    bool reused = false;
    // Reused results go through the same continuation as fresh ones, because storing them again is
    // what refills the outputs that render cleared. If the table has no entry, the step is
    // rendered despite its mark.
    if (step.upToDate == 1) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto cached = m_graphNodeResults.constFind(step.graphNodeId);
        if (cached != m_graphNodeResults.cend()) {
            stepFuture = Tev::Async::completedFuture(cached.value());
            reused = true;
        }
    }
    if (!reused) {
        if (!graphNode.asset) {
            metaCompositingLogger().error(kTag)
                << "Tev::MetaCompositing::Evaluation::TreeNodeRenderer::evaluateStep"
                << "(): the graph node " << step.graphNodeId << " of tree node " << m_treeNodeId << " has no asset";
            // The evaluation goes on with empty results for this graph node instead of being
            // canceled as a whole.
            stepFuture = Tev::Async::completedFuture(Results());
        } else {
            // Taken before the asset renders and then moved into the table, so the lock outlives
            // this call. The mutex covers just the move and is free again when render starts.
            Tev::Assets::LoadLocker locker = graphNode.asset->lockLoaded();
            const Tev::Assets::AssetReference* reference = graphNode.asset->ownReference();
            const QByteArray assetId = reference ? reference->id() : QByteArray();
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_loadLockers[assetId] = std::move(locker);
            }
            stepFuture = graphNode.asset->render(parameters, context->controller);
        }
    }

    const std::shared_ptr<Tables> self = shared_from_this();
    const QString graphNodeId = step.graphNodeId;
    if (plan.currentStep + 1 >= plan.steps.size()) {
        return Tev::Async::Private::chainInThreadPool<Results, Results>(
            stepFuture, [self, context, graphNodeId](Results results) {
                self->checkpoint(*context);
                self->storeGraphNodeResults(graphNodeId, results, *context->tree);
                return self->outputs();
            });
    }
    // Advanced before the lambda below copies the plan, so the next call sees the next step.
    ++plan.currentStep;
    return chainFutureInThreadPool<Results, Results>(
        stepFuture,
        [self, context, graphNodeId, plan](Results results) {
            self->checkpoint(*context);
            self->storeGraphNodeResults(graphNodeId, results, *context->tree);
            return self->evaluateStep(plan, context);
        },
        QStringLiteral("Tev::MetaCompositing::Evaluation::TreeNodeRenderer::evaluateStep"));
}

// The preset's values go in first and win over connections: if the preset sets input 5 and a
// connection also leads to 5, the connection is ignored. An input that gets a value from neither
// has no entry.
QHash<uint32_t, QVariant> TreeNodeRenderer::Tables::gatherGraphNodeInputs(const GraphNode& graphNode,
                                                                          const EvaluationGraph& graph,
                                                                          const Tree& tree,
                                                                          const Results& inputs) const
{
    QHash<uint32_t, QVariant> values;
    const TreeNode* node = TreeControl::getNode(tree, m_treeNodeId);
    if (!node) {
        metaCompositingLogger().error(kTag) << "Tev::MetaCompositing::Evaluation::TreeNodeRenderer::gatherGraphNodeInputs"
                                            << "(): cannot find tree node with id " << m_treeNodeId;
        return values;
    }
    const Tev::RenderableBase::RenderablePreset* preset = node->presets.value(graphNode.presetKey);
    // A graph node whose preset is not found gets no values at all, connected surfaces included.
    if (!preset)
        return values;
    const auto& tweaks = preset->tweaks.values();
    for (auto it = tweaks.cbegin(); it != tweaks.cend(); ++it)
        values.insert(it.key(), it.value());

    std::lock_guard<std::mutex> lock(m_mutex);
    for (const GraphConnection& connection : graph.connections) {
        if (connection.to.graphNodeId != graphNode.graphNodeId || values.contains(connection.to.ioId))
            continue;
        CrucSurfaceSPtr surface;
        // An empty producer id stands for the stage's own input, looked up by uid in what the
        // caller passed. Otherwise the surface comes from the producer's stored results, which are
        // there because its step ran earlier.
        if (connection.from.graphNodeId.isEmpty()) {
            const auto input = inputs.find(connection.from.ioId);
            if (input != inputs.end())
                surface = input->second;
        } else {
            const auto producer = m_graphNodeResults.constFind(connection.from.graphNodeId);
            if (producer != m_graphNodeResults.cend()) {
                const auto output = producer->find(connection.from.ioId);
                if (output != producer->end())
                    surface = output->second;
            }
        }
        // A missing surface adds nothing, so a later connection to the same input can still supply
        // one.
        if (surface)
            values.insert(connection.to.ioId, QVariant::fromValue(surface));
    }
    return values;
}

// Caches a step's results and publishes those that leave the stage. A connection with an empty
// consumer id leads to a stage output: if output 2 of graph node X is connected to stage output 7,
// the surface under 2 in X's results is stored in the outputs under 7.
void TreeNodeRenderer::Tables::storeGraphNodeResults(const QString& graphNodeId, const Results& results, const Tree& tree)
{
    const EvaluationGraph& graph = tree.nodeStructureGraph(m_treeNodeId);
    const Tev::RenderableBase::RenderableIODesc& desc = tree.nodeStructureIODesc(m_treeNodeId);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_graphNodeResults.insert(graphNodeId, results);
    for (const Tev::RenderableBase::OutputDesc* output : desc.outputs) {
        if (!output)
            continue;
        const uint32_t uid = output->uid.value();
        for (const GraphConnection& connection : graph.connections) {
            if (!connection.to.graphNodeId.isEmpty() || connection.to.ioId != uid ||
                connection.from.graphNodeId != graphNodeId)
                continue;
            const auto surface = results.find(connection.from.ioId);
            if (surface != results.end())
                m_outputs.emplace(uid, surface->second);
            // The first matching connection settles this output, whether or not it had a surface.
            break;
        }
    }
}

// Needs the plan's order, with producers ahead of consumers, to work in one pass. If A has no
// cached results and feeds C, A is set to 0 and C follows even though C has an entry, since that
// entry was not made from A's new results.
void TreeNodeRenderer::Tables::renderStepsWithoutResults(const EvaluationGraph& graph, EvaluationPlan& plan) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QSet<QString> rendered;
    for (EvaluationStep& step : plan.steps) {
        bool render = step.upToDate == 0 || !m_graphNodeResults.contains(step.graphNodeId);
        for (const GraphConnection& connection : graph.connections) {
            if (render)
                break;
            render = connection.to.graphNodeId == step.graphNodeId && rendered.contains(connection.from.graphNodeId);
        }
        if (render) {
            step.upToDate = 0;
            rendered.insert(step.graphNodeId);
        }
    }
}

void TreeNodeRenderer::waitForEvaluation()
{
    QFuture<Results> current;
    {
        std::lock_guard<std::mutex> lock(m_evaluationMutex);
        if (!m_currentEvaluation)
            return;
        // The future is copied under the lock and waited for outside it, so isEvaluating does not
        // block for the length of the evaluation.
        current = *m_currentEvaluation;
    }
    // The main thread keeps processing events in slices of about 10 ms, because blocking it would
    // hold up work queued to it. Other threads simply block.
    if (onMainThread()) {
        while (!current.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } else {
        current.waitForFinished();
    }
}

bool TreeNodeRenderer::isEvaluating() const
{
    std::lock_guard<std::mutex> lock(m_evaluationMutex);
    // Before the first evaluation there is no future, and the answer is false.
    return m_currentEvaluation && !m_currentEvaluation->isFinished();
}

Results TreeNodeRenderer::outputs() const
{
    // During an evaluation this may be a partial set, since steps add their outputs as they
    // finish.
    return m_tables->outputs();
}

QHash<QString, Results> TreeNodeRenderer::graphNodeResults() const
{
    return m_tables->graphNodeResults();
}

std::size_t TreeNodeRenderer::loadLockCount() const
{
    return m_tables->loadLockCount();
}

} // namespace Tev::MetaCompositing::Evaluation
