#include "cooker/rebuild/VariableTracker.h"

#include <algorithm>

namespace Tev::Cooker::Detail {

void VariableTracker::setCurrentNode(CompNodeStruct* node)
{
    m_current = node;
    if (node == nullptr)
        return;
    for (uint32_t uid : m_graphInputs)
        addInput(*node, uid);
}

void VariableTracker::registerInput(const ParamInputStruct& input)
{
    if (m_current != nullptr) {
        addInput(*m_current, input.uid);
        return;
    }
    if (std::find(m_graphInputs.begin(), m_graphInputs.end(), input.uid) == m_graphInputs.end())
        m_graphInputs.push_back(input.uid);
}

void VariableTracker::registerVariable(const std::string& name)
{
    if (m_graph == nullptr)
        return;
    if (m_current != nullptr)
        m_variables[m_current].insert(name);
    if (const ParamInputStruct* input = m_graph->findInputByIdentifier(name.c_str()))
        registerInput(*input);
}

const std::set<std::string>& VariableTracker::variablesOf(const CompNodeStruct* node) const
{
    static const std::set<std::string> none;
    auto found = m_variables.find(node);
    return found != m_variables.end() ? found->second : none;
}

void VariableTracker::addInput(CompNodeStruct& node, uint32_t uid)
{
    if (std::find(node.usedInputs.begin(), node.usedInputs.end(), uid) == node.usedInputs.end())
        node.usedInputs.push_back(uid);
}

} // namespace Tev::Cooker::Detail
