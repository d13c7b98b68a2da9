// Records which graph inputs and named variables each node of a rebuilt graph
// reads, so that the cook can tell which outputs an input alters. Inputs
// registered while no node is current belong to every node made current
// afterwards.
#pragma once

#include "cooker/IntermStructs.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace Tev::Cooker::Detail {

class VariableTracker {
public:
    explicit VariableTracker(GraphStruct* graph = nullptr) : m_graph(graph) {}

    // Makes `node` current (null clears it) and gives it the inputs
    // registered with no node current.
    void setCurrentNode(CompNodeStruct* node);
    CompNodeStruct* currentNode() const { return m_current; }
    void registerInput(const ParamInputStruct& input);
    // Also records the graph input of that identifier, when there is one.
    // Nothing happens without a graph.
    void registerVariable(const std::string& name);

    // Names read by `node`, in name order; empty for an unknown node.
    const std::set<std::string>& variablesOf(const CompNodeStruct* node) const;
    const std::vector<uint32_t>& graphInputs() const { return m_graphInputs; }

private:
    void addInput(CompNodeStruct& node, uint32_t uid);

    GraphStruct* m_graph;
    CompNodeStruct* m_current = nullptr;
    std::vector<uint32_t> m_graphInputs;
    std::map<const CompNodeStruct*, std::set<std::string>> m_variables;
};

// Makes a node current for a scope and clears it again at its end.
class CurrentNodeScope {
public:
    CurrentNodeScope(VariableTracker* tracker, CompNodeStruct* node) : m_tracker(tracker)
    {
        if (m_tracker != nullptr)
            m_tracker->setCurrentNode(node);
    }
    ~CurrentNodeScope()
    {
        if (m_tracker != nullptr)
            m_tracker->setCurrentNode(nullptr);
    }
    CurrentNodeScope(const CurrentNodeScope&) = delete;
    CurrentNodeScope& operator=(const CurrentNodeScope&) = delete;

private:
    VariableTracker* m_tracker;
};

} // namespace Tev::Cooker::Detail
