/*
 * Turns a stage's connection graph into an ordered list of render steps and decides which of them
 * may reuse cached results. buildEvaluationPlan inverts the connections into a producer table,
 * walks it depth first from each terminal node, then marks the steps. The marking relies on that
 * order: with producers ahead of their consumers, one forward pass is enough to spread a change.
 */
#include "metacompositing/plans/EvaluationPlan.h"

#include "metacompositing/MetaCompositingLogger.h"

#include <algorithm>

namespace Tev::MetaCompositing {

namespace {

ProducerTable producerTable(const EvaluationGraph& graph)
{
    ProducerTable producers;
    // A connection with an empty id at one end touches the stage's own inputs or outputs, not
    // another graph node, so it imposes no order.
    for (const GraphConnection& connection : graph.connections) {
        if (!connection.from.graphNodeId.isEmpty() && !connection.to.graphNodeId.isEmpty())
            producers[connection.to.graphNodeId].push_back(connection.from.graphNodeId);
    }
    return producers;
}

// An id that is missing from the graph counts as not dirty.
bool hasDirtyKey(const EvaluationGraph& graph, const QString& graphNodeId, const QSet<QString>& dirtyPresetKeys)
{
    const auto found = graph.nodes.constFind(graphNodeId);
    return found != graph.nodes.cend() && dirtyPresetKeys.contains(found->presetKey);
}

} // namespace

EvaluationPlan buildEvaluationPlan(const EvaluationGraph& graph, const QSet<QString>& dirtyPresetKeys)
{
    EvaluationPlan plan;
    const ProducerTable producers = producerTable(graph);
    QSet<QString> visited;
    for (const QString& sink : graph.terminalNodes())
        appendPostOrder(producers, sink, plan, visited);
    // A stage that shows nothing (a hidden image layer) has no step to mark:
    // its changed presets are no sign of a wrong evaluation.
    if (plan.steps.empty())
        return plan;
    if (dirtyPresetKeys.isEmpty()) {
        for (EvaluationStep& step : plan.steps)
            step.upToDate = 0;
        return plan;
    }
    markDirtySteps(graph, producers, dirtyPresetKeys, plan);
    return plan;
}

void appendPostOrder(const ProducerTable& producers, const QString& graphNodeId, EvaluationPlan& plan,
                     QSet<QString>& visited)
{
    const auto found = producers.constFind(graphNodeId);
    if (found != producers.cend()) {
        for (const QString& producer : found.value()) {
            if (visited.contains(producer))
                continue;
            // Marked before the recursion, so a producer shared by several consumers gets a single
            // step. With A and B feeding C, the walk from C gives A, B, C.
            visited.insert(producer);
            appendPostOrder(producers, producer, plan, visited);
        }
    }
    plan.steps.push_back({graphNodeId, 1});
}

void markDirtySteps(const EvaluationGraph& graph, const ProducerTable& producers,
                    const QSet<QString>& dirtyPresetKeys, EvaluationPlan& plan)
{
    std::size_t first = 0;
    while (first < plan.steps.size() && !hasDirtyKey(graph, plan.steps[first].graphNodeId, dirtyPresetKeys))
        ++first;
    // No step carries a dirty key, so the plan is left as it is, with its steps still marked 1.
    if (first == plan.steps.size()) {
        metaCompositingLogger().error("TreeNodeRenderer")
            << "Impossible to find dirty nodes in graph, evaluation results will be wrong.";
        return;
    }
    plan.steps[first].upToDate = 0;
    // Holds the steps to be rendered again so far. With steps A, B, C, where A and B feed C and
    // only A's key is dirty, A becomes 0, B stays 1 and C becomes 0 through A.
    QSet<QString> rendered{plan.steps[first].graphNodeId};
    for (std::size_t i = first + 1; i < plan.steps.size(); ++i) {
        EvaluationStep& step = plan.steps[i];
        bool dirty = hasDirtyKey(graph, step.graphNodeId, dirtyPresetKeys);
        if (!dirty) {
            const auto found = producers.constFind(step.graphNodeId);
            if (found != producers.cend()) {
                dirty = std::any_of(found->cbegin(), found->cend(),
                                    [&](const QString& producer) { return rendered.contains(producer); });
            }
        }
        if (dirty) {
            step.upToDate = 0;
            rendered.insert(step.graphNodeId);
        }
    }
}

} // namespace Tev::MetaCompositing
