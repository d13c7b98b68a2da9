// What the node structurers make of one stage for evaluation: the stage's own
// IO description, its evaluation graph and the preset keys it used. The tree
// stores, copies and hands these out; the structurers fill them.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace Tev::RenderableBase {
class RenderableIODesc;
}

namespace Tev::MetaCompositing {

struct GraphEndpoint {
    QString node;
    int index = 0;
    QString output;

    bool operator==(const GraphEndpoint& other) const
    {
        return node == other.node && index == other.index && output == other.output;
    }
};

struct GraphConnection {
    QString node;
    int index = 0;
    QString input;
    int slot = 0;

    bool operator==(const GraphConnection& other) const
    {
        return node == other.node && index == other.index && input == other.input && slot == other.slot;
    }
};

struct EvaluationGraph {
    QHash<QString, GraphEndpoint> endpoints;
    QList<GraphConnection> connections;

    bool operator==(const EvaluationGraph& other) const
    {
        return endpoints == other.endpoints && connections == other.connections;
    }
};

struct TreeNodeStructure {
    // Owned by the structure's holder (the tree's structure cache); null when
    // the structurer could not describe the node.
    Tev::RenderableBase::RenderableIODesc* ioDesc = nullptr;
    EvaluationGraph graph;
    QStringList presetKeys;
};

} // namespace Tev::MetaCompositing
