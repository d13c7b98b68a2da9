#include "cooker/load/InputBridges.h"

#include <stdexcept>

namespace Tev::Cooker::Detail {

namespace {

const char kValueBridgePrefix[] = "#__inpvalue__bridge__";
const char kNumericBridgePrefix[] = "#__inpnumeric__bridge__";
const char kPassedDown[] = "__up^";
constexpr uint32_t kFirstBridgeUid = 1000000;
constexpr uint32_t kBridgeUidStep = 100003;

uint32_t freeBridgeUid(const GraphStruct& graph, uint32_t start)
{
    uint32_t uid = start;
    while (graph.findNodeByKey(uid) != nullptr || graph.findInputByUid(uid) != nullptr)
        uid += kBridgeUidStep;
    return uid;
}

CompNodeStruct* makeBridgeNode(GraphStruct& graph, const ParamInputStruct& input,
                               const Tev::VGRData::Desc::ParametersSet* commonParams)
{
    CompNodePtr node(new CompNodeStruct(commonParams));
    node->owner = &graph;
    node->key = input.uid;
    node->uid = input.uid;
    node->kind = CompNodeStruct::InputBridge;
    node->valueType = input.valueType;
    graph.registerNodeKey(node.get());
    graph.inputNodes.push_back(node);
    return node.get();
}

} // namespace

void CompNodeStruct::addBridgeInput(const BridgeEntry& bridge)
{
    if (inputValues.insert(bridge.fullName, {bridge.node->valueType, 0}).second)
        inputs.push_back({bridge.fullName, bridge.node->key, 0, bridge.node});
}

std::string bridgeName(const std::string& usedName)
{
    if (!usedName.empty() && usedName[0] == '#')
        return kValueBridgePrefix + usedName.substr(1);
    return kNumericBridgePrefix + usedName;
}

BridgeUseLink::BridgeUseLink(InputBridgeScope& scope, std::string contextName)
    : m_scope(scope), m_contextName(std::move(contextName))
{
    m_scope.m_useLink = this;
}

BridgeUseLink::~BridgeUseLink()
{
    m_scope.m_useLink = nullptr;
}

InputBridgeScope::InputBridgeScope(BridgeScopeStack& stack, CompNodeStruct& instance)
    : m_stack(stack), m_node(instance), m_parent(stack.m_innermost)
{
    if (!m_node.subGraph)
        throw std::logic_error("Input bridge scope on a node without sub-graph");
    m_stack.m_innermost = this;
    if (m_parent == nullptr)
        return;
    for (const BridgeEntry* outer : m_parent->m_needed) {
        const BridgeEntry& entry = createBridge(outer->usedName + kPassedDown, outer->node->valueType);
        m_needed.insert(&entry);
        appendConnection(entry.shortName, outer->node->key, 0, outer->node);
    }
}

InputBridgeScope::~InputBridgeScope()
{
    m_stack.m_innermost = m_parent;
}

void InputBridgeScope::appendConnection(Text name, uint32_t sourceKey, uint32_t sourceOutput, CompNodeStruct* source)
{
    m_node.inputs.push_back({name, sourceKey, sourceOutput, source});
}

const BridgeEntry& InputBridgeScope::createBridge(const std::string& usedName, uint32_t valueType)
{
    GraphStruct& graph = *m_node.subGraph;
    const Text fullName = m_stack.intern(bridgeName(usedName));
    const auto count = static_cast<uint32_t>(graph.inputs.size());

    ParamInputPtr input(new ParamInputStruct);
    input->owner = &graph;
    input->index = static_cast<int32_t>(count);
    input->identifier = fullName + 1;
    input->valueType = valueType;
    input->ioType = ioTypeOf(valueType);
    input->showAsPin = 1;
    input->uid = freeBridgeUid(graph, kFirstBridgeUid + count);
    graph.inputs.insert(input->uid, input);

    BridgeEntry entry;
    entry.usedName = usedName;
    entry.node = makeBridgeNode(graph, *input, m_stack.commonParams());
    entry.fullName = fullName;
    entry.shortName = fullName + 1;
    return m_bridges[usedName] = entry;
}

void InputBridgeScope::addInputBridge(ParamInputStruct& input)
{
    const std::string name = input.identifier != nullptr ? input.identifier : "";
    BridgeEntry entry;
    entry.usedName = name;
    entry.node = makeBridgeNode(*m_node.subGraph, input, m_stack.commonParams());
    entry.fullName = input.identifier;
    entry.shortName = input.identifier;
    const BridgeEntry& stored = m_bridges[name] = entry;
    m_uses[name].insert(&stored);
}

void InputBridgeScope::createFromInstanceValue(const std::string& name, BridgeEntrySet& used)
{
    auto existing = m_bridges.find(name);
    if (existing != m_bridges.end()) {
        used.insert(&existing->second);
        return;
    }
    const InputValueEntry* value = m_node.inputValues.find(name.c_str());
    const InputConnection* connection = m_node.findInput(name.c_str());
    if (value == nullptr || connection == nullptr)
        return;
    // Copied first: appending may move the node's connections.
    const InputConnection outside = *connection;
    const BridgeEntry& entry = createBridge(name, value->valueType);
    appendConnection(entry.shortName, outside.sourceKey, outside.sourceOutput, outside.source);
    used.insert(&entry);
}

void InputBridgeScope::createFromParent(const std::string& name, BridgeEntrySet& used)
{
    auto outerUses = m_parent->m_uses.find(name);
    if (outerUses == m_parent->m_uses.end())
        return;
    for (const BridgeEntry* outer : outerUses->second) {
        const std::string shortName = outer->shortName;
        auto existing = m_bridges.find(shortName);
        if (existing != m_bridges.end()) {
            used.insert(&existing->second);
            continue;
        }
        const BridgeEntry& entry = createBridge(shortName, outer->node->valueType);
        appendConnection(entry.shortName, outer->node->key, 0, outer->node);
        used.insert(&entry);
    }
}

void InputBridgeScope::useName(const std::string& name)
{
    if (name.empty())
        return;
    switch (m_mode) {
    case Collect: {
        auto found = m_uses.find(name);
        if (found != m_uses.end())
            m_needed.insert(found->second.begin(), found->second.end());
        break;
    }
    case Create: {
        if (m_useLink == nullptr)
            break;
        BridgeEntrySet used;
        if (name[0] == '#')
            createFromInstanceValue(name, used);
        else if (m_parent != nullptr)
            createFromParent(name, used);
        if (!used.empty())
            m_uses[m_useLink->contextName()].insert(used.begin(), used.end());
        break;
    }
    case Connect: {
        if (m_target == nullptr)
            break;
        auto found = m_uses.find(name);
        if (found == m_uses.end())
            break;
        for (const BridgeEntry* entry : found->second)
            m_target->addBridgeInput(*entry);
        break;
    }
    }
}

void InputBridgeScope::connectNeeded(CompNodeStruct* target)
{
    m_target = target;
    if (target == nullptr)
        return;
    for (const BridgeEntry* entry : m_needed)
        target->addBridgeInput(*entry);
}

void BridgeScopeStack::addInputBridge(ParamInputStruct& input)
{
    if (m_innermost != nullptr)
        m_innermost->addInputBridge(input);
}

void BridgeScopeStack::useName(const std::string& name)
{
    if (m_innermost != nullptr)
        m_innermost->useName(name);
}

InputBridgeScope* BridgeScopeStack::collecting()
{
    if (m_innermost != nullptr)
        m_innermost->setMode(InputBridgeScope::Collect);
    return m_innermost;
}

InputBridgeScope* BridgeScopeStack::creating()
{
    if (m_innermost != nullptr)
        m_innermost->setMode(InputBridgeScope::Create);
    return m_innermost;
}

void BridgeScopeStack::suspend()
{
    m_suspended = m_innermost;
    m_innermost = nullptr;
}

void BridgeScopeStack::resume()
{
    m_innermost = m_suspended;
    m_suspended = nullptr;
}

Text BridgeScopeStack::intern(std::string text)
{
    m_pool.push_back(std::move(text));
    return m_pool.back().c_str();
}

} // namespace Tev::Cooker::Detail
