// What a node structurer makes of one stage for evaluation: the stage's own
// IO description, a small graph of renderable assets that computes it and the
// keys of the stage's presets that feed that graph. The tree keeps one per
// node id and rebuilds them before each evaluation.
#pragma once

#include "data/QObjectDeleteLater.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace Tev::RenderableBase {
class RenderableAsset;
class RenderableIODesc;
class WorkflowData;
} // namespace Tev::RenderableBase

namespace Tev::MetaCompositing {

// One end of a connection: an input or output uid of a graph node, or of the
// structure itself when the graph node id is empty.
struct GraphNodeIO {
    QString graphNodeId;
    uint32_t ioId = 0;

    // "[graphNodeId: main].[ioId: 1000]"
    QString toString() const;

    bool operator==(const GraphNodeIO& other) const
    {
        return graphNodeId == other.graphNodeId && ioId == other.ioId;
    }
};

struct GraphConnection {
    GraphNodeIO from;
    GraphNodeIO to;

    bool operator==(const GraphConnection& other) const { return from == other.from && to == other.to; }
};

struct GraphNode {
    QString graphNodeId;
    // Owned by the asset database service, which outlives every structure.
    Tev::RenderableBase::RenderableAsset* asset = nullptr;
    // The key of the tree node's preset whose values the asset renders with.
    QString presetKey;

    bool operator==(const GraphNode& other) const
    {
        return graphNodeId == other.graphNodeId && asset == other.asset && presetKey == other.presetKey;
    }
};

struct EvaluationGraph {
    QHash<QString, GraphNode> nodes;
    std::vector<GraphConnection> connections;

    // The graph nodes whose outputs feed no other graph node (connections to
    // the boundary do not count), in the order of `nodes`.
    std::vector<QString> terminalNodes() const;

    bool operator==(const EvaluationGraph& other) const
    {
        return nodes == other.nodes && connections == other.connections;
    }
};

// Movable, not copyable: the structure owns its IO description, which is
// deleted at once in its own thread and released later from any other.
struct TreeNodeStructure {
    using IODescPtr = std::unique_ptr<Tev::RenderableBase::RenderableIODesc, Tev::QObjectDeleteLater>;

    TreeNodeStructure();
    TreeNodeStructure(TreeNodeStructure&& other) noexcept;
    TreeNodeStructure& operator=(TreeNodeStructure&& other) noexcept;
    TreeNodeStructure(const TreeNodeStructure&) = delete;
    TreeNodeStructure& operator=(const TreeNodeStructure&) = delete;
    ~TreeNodeStructure();

    // Appends the asset's inputs and the outputs the workflow computes (a
    // custom usage, or a channel of the workflow named like one of the
    // output's usages, ignoring case) to `ioDesc`, which must exist.
    void fillIODesc(Tev::RenderableBase::RenderableAsset& asset, const Tev::RenderableBase::WorkflowData& workflow);

    IODescPtr ioDesc;
    EvaluationGraph graph;
    std::vector<QString> presetKeys;
};

// The graph of one node "main" running the asset with the preset's values,
// wired to the boundary input for input and output for output, uids unchanged.
EvaluationGraph buildSingleNodeGraph(Tev::RenderableBase::RenderableAsset& asset, const QString& presetKey);

} // namespace Tev::MetaCompositing
