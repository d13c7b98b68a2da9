// Input bridges carry a value that exists only outside an inlined graph (a
// typed input value of the instance node, or a bridge one level further out)
// into it: a new graph input of the inlined graph, an input-bridge node that
// reads it, and a connection on the instance node that feeds it. Scopes nest
// with the recursion over instance nodes; one cook, one thread.
#pragma once

#include "cooker/IntermStructs.h"

#include <list>
#include <map>
#include <set>
#include <string>

namespace Tev::Cooker::Detail {

class BridgeScopeStack;
class InputBridgeScope;

struct BridgeEntry {
    // The name the bridge was created for (its key in the scope's bridges).
    std::string usedName;
    CompNodeStruct* node = nullptr;
    // In the stack's pool; the full name begins with '#', the short one is
    // the same text without it.
    Text fullName = nullptr;
    Text shortName = nullptr;
};

struct BridgeEntryOrder {
    bool operator()(const BridgeEntry* a, const BridgeEntry* b) const { return textLess(a->fullName, b->fullName); }
};
using BridgeEntrySet = std::set<const BridgeEntry*, BridgeEntryOrder>;

// Names the context (a parameter, a function) whose names are being used
// while the innermost scope creates bridges; installed for its lifetime.
class BridgeUseLink {
public:
    BridgeUseLink(InputBridgeScope& scope, std::string contextName);
    ~BridgeUseLink();
    BridgeUseLink(const BridgeUseLink&) = delete;
    BridgeUseLink& operator=(const BridgeUseLink&) = delete;

    const std::string& contextName() const { return m_contextName; }

private:
    InputBridgeScope& m_scope;
    std::string m_contextName;
};

class InputBridgeScope {
public:
    enum Mode { Connect = 0, Collect = 1, Create = 2 };

    // Becomes the innermost scope of `stack` and passes down what the parent
    // scope needs. `instance` must hold its inlined sub-graph.
    InputBridgeScope(BridgeScopeStack& stack, CompNodeStruct& instance);
    ~InputBridgeScope();
    InputBridgeScope(const InputBridgeScope&) = delete;
    InputBridgeScope& operator=(const InputBridgeScope&) = delete;

    const BridgeEntry& createBridge(const std::string& usedName, uint32_t valueType);
    // The bridge node of an input the sub-graph declares itself.
    void addInputBridge(ParamInputStruct& input);
    void useName(const std::string& name);
    void connectNeeded(CompNodeStruct* target);

    CompNodeStruct& node() const { return m_node; }
    InputBridgeScope* parent() const { return m_parent; }
    Mode mode() const { return m_mode; }
    void setMode(Mode mode) { m_mode = mode; }
    const std::map<std::string, BridgeEntry>& bridges() const { return m_bridges; }
    const std::map<std::string, BridgeEntrySet>& uses() const { return m_uses; }
    const BridgeEntrySet& needed() const { return m_needed; }

private:
    friend class BridgeUseLink;

    void appendConnection(Text name, uint32_t sourceKey, uint32_t sourceOutput, CompNodeStruct* source);
    void createFromInstanceValue(const std::string& name, BridgeEntrySet& used);
    void createFromParent(const std::string& name, BridgeEntrySet& used);

    BridgeScopeStack& m_stack;
    CompNodeStruct& m_node;
    InputBridgeScope* m_parent;
    BridgeUseLink* m_useLink = nullptr;
    CompNodeStruct* m_target = nullptr;
    Mode m_mode = Connect;
    std::map<std::string, BridgeEntry> m_bridges;
    std::map<std::string, BridgeEntrySet> m_uses;
    BridgeEntrySet m_needed;
};

class BridgeScopeStack {
public:
    explicit BridgeScopeStack(const Tev::VGRData::Desc::ParametersSet* commonParams) : m_commonParams(commonParams) {}
    BridgeScopeStack(const BridgeScopeStack&) = delete;
    BridgeScopeStack& operator=(const BridgeScopeStack&) = delete;

    InputBridgeScope* innermost() const { return m_innermost; }
    // Both do nothing while no scope is open.
    void addInputBridge(ParamInputStruct& input);
    void useName(const std::string& name);
    // The innermost scope, switched to collecting or creating; null when none.
    InputBridgeScope* collecting();
    InputBridgeScope* creating();
    // Package functions are compiled without bridges.
    void suspend();
    void resume();

    // Keeps the text alive until the stack is destroyed.
    Text intern(std::string text);
    const Tev::VGRData::Desc::ParametersSet* commonParams() const { return m_commonParams; }

private:
    friend class InputBridgeScope;

    const Tev::VGRData::Desc::ParametersSet* m_commonParams;
    InputBridgeScope* m_innermost = nullptr;
    InputBridgeScope* m_suspended = nullptr;
    std::list<std::string> m_pool;
};

// The bridge name of a used name: "#__inpvalue__bridge__" and the name
// without its '#', or "#__inpnumeric__bridge__" and the whole name.
std::string bridgeName(const std::string& usedName);

} // namespace Tev::Cooker::Detail
