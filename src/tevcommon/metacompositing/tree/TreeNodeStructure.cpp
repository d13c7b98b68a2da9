/*
 * Builds and queries what a stage needs for evaluation. buildSingleNodeGraph wires one asset to
 * the boundary, fillIODesc copies the matching part of the asset's IO description into the
 * structure, and terminalNodes finds the nodes where a graph ends. An empty graph node id stands
 * for the boundary throughout.
 */
#include "metacompositing/tree/TreeNodeStructure.h"

#include "renderablebase/assets/RenderableAsset.h"
#include "renderablebase/descriptions/RenderableIODesc.h"
#include "renderablebase/workflows/WorkflowData.h"

#include "data/objects/ScopedOptionInhibitor.h"

#include <QSet>

namespace Tev::MetaCompositing {

using Tev::RenderableBase::InputDesc;
using Tev::RenderableBase::OutputDesc;
using Tev::RenderableBase::RenderableAsset;
using Tev::RenderableBase::RenderableIODesc;
using Tev::RenderableBase::Usage;

QString GraphNodeIO::toString() const
{
    return QStringLiteral("[graphNodeId: ") + graphNodeId + QStringLiteral("].[ioId: ") + QString::number(ioId)
           + QStringLiteral("]");
}

// Collects the nodes that feed another node, then returns the rest. With a to b and b to the
// boundary, only a is a producer, so the result is b. A node without connections is terminal too.
std::vector<QString> EvaluationGraph::terminalNodes() const
{
    QSet<QString> producers;
    for (const GraphConnection& connection : connections) {
        if (!connection.from.graphNodeId.isEmpty() && !connection.to.graphNodeId.isEmpty())
            producers.insert(connection.from.graphNodeId);
    }
    std::vector<QString> terminals;
    for (auto it = nodes.cbegin(); it != nodes.cend(); ++it) {
        if (!producers.contains(it.key()))
            terminals.push_back(it.key());
    }
    return terminals;
}

// The special members are defined here because the header only forward-declares the IO description
// that the structure owns.
TreeNodeStructure::TreeNodeStructure() = default;
TreeNodeStructure::TreeNodeStructure(TreeNodeStructure&& other) noexcept = default;
TreeNodeStructure& TreeNodeStructure::operator=(TreeNodeStructure&& other) noexcept = default;
TreeNodeStructure::~TreeNodeStructure() = default;

// Appends without clearing, so a second call on the same structure adds the entries again. Does
// nothing when either description is missing.
void TreeNodeStructure::fillIODesc(RenderableAsset& asset, const Tev::RenderableBase::WorkflowData& workflow)
{
    RenderableIODesc* source = asset.getIODesc();
    if (!source || !ioDesc)
        return;
    // Lifts the read-only option of the target for the rest of this function, so that the appends
    // below can change it.
    Tev::Data::ScopedOptionInhibitor writable(ioDesc.get(), Tev::Data::ScopedOptionInhibitor::ReadOnly);
    for (const InputDesc* input : source->inputs) {
        if (input)
            ioDesc->inputs.append(qobject_cast<InputDesc*>(input->clone(ioDesc.get())));
    }
    for (const OutputDesc* output : source->outputs) {
        if (!output)
            continue;
        bool taken = false;
        for (const Usage& usage : output->usages) {
            // One matching usage is enough. An output without usages never gets here and is left
            // out.
            if (usage.baseUsage() == Usage::Custom || workflow.hasChannelForUsage(usage.resolvedName())) {
                taken = true;
                break;
            }
        }
        if (taken)
            ioDesc->outputs.append(qobject_cast<OutputDesc*>(output->clone(ioDesc.get())));
    }
    // Must follow the appends, so that the index takes in the new entries.
    ioDesc->updateParameterIndex();
}

EvaluationGraph buildSingleNodeGraph(RenderableAsset& asset, const QString& presetKey)
{
    static const QString main = QStringLiteral("main");
    EvaluationGraph graph;
    // The node only borrows the asset, so the asset must outlive the graph.
    graph.nodes.insert(main, GraphNode{main, &asset, presetKey});
    const RenderableIODesc* desc = asset.getIODesc();
    if (!desc)
        return graph;
    // An input with uid 1000 gives a connection from boundary 1000 to main 1000; outputs run the
    // other way, from main to the boundary.
    for (const InputDesc* input : desc->inputs) {
        if (input)
            graph.connections.push_back(
                {GraphNodeIO{QString(), input->uid.value()}, GraphNodeIO{main, input->uid.value()}});
    }
    for (const OutputDesc* output : desc->outputs) {
        if (output)
            graph.connections.push_back(
                {GraphNodeIO{main, output->uid.value()}, GraphNodeIO{QString(), output->uid.value()}});
    }
    return graph;
}

} // namespace Tev::MetaCompositing
