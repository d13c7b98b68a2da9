// Rebuilds an intermediate function graph from a compiled program of a cooked
// assembly: one typed function node per instruction, with its description,
// its constant or variable name and its connections to the instructions it
// reads. Variables that the compiler turned into numbered slots get names of
// their own, built-in inherited values are mapped back, and an absolute
// output-size function becomes one relative to the inherited size.
#pragma once

#include "cooker/rebuild/cookerdetailasmgraph.h"
#include "vgrdatacontrol/reading/ProgramDecoder.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Tev::Cooker::Detail {

class AsmFuncGraphBuilder {
public:
    // `owner` is the compositing node or FX-map parameter holder that owns
    // the parameter whose function graph `graph` is.
    AsmFuncGraphBuilder(AsmBuildShared& shared, const std::vector<Qmx::Asm::ProgramNode>& program,
                        ParametersBaseStruct* owner, FuncGraphStruct& graph);

    void build(bool outputSize);
    // The function reads an inherited value: the parameter becomes relative.
    bool inherited() const { return m_inherited; }

    void buildNode(size_t index);
    static std::string localVariableName(const Qmx::Asm::ProgramNode& instruction);
    static std::string globalVariableName(const Qmx::Asm::ProgramNode& instruction);
    uint32_t swizzleFunction(FuncNodeStruct& node, int typeIndex, const std::array<int32_t, 4>& selectors);

    // Value setters: each replaces the node's value parameter.
    static void setInteger(FuncNodeStruct& node, int32_t value);
    static void setFloat(FuncNodeStruct& node, float value);
    static void setInt2(FuncNodeStruct& node, const std::array<int32_t, 2>& value);
    static void setInt3(FuncNodeStruct& node, const std::array<int32_t, 3>& value);
    static void setInt4(FuncNodeStruct& node, const std::array<int32_t, 4>& value);
    static void setFloat2(FuncNodeStruct& node, const std::array<float, 2>& value);
    static void setFloat3(FuncNodeStruct& node, const std::array<float, 3>& value);
    static void setFloat4(FuncNodeStruct& node, const std::array<float, 4>& value);
    static void setString(FuncNodeStruct& node, const std::string& value);
    static void setBool(FuncNodeStruct& node, bool value);

private:
    void setFunction(FuncNodeStruct& node, uint32_t type);
    void connectOperands(FuncNodeStruct& node, const Qmx::Asm::ProgramNode& instruction);
    void connect(FuncNodeStruct& node, Text name, FuncNodeStruct& source);
    void setConstant(FuncNodeStruct& node, const Qmx::Asm::ProgramNode& instruction);
    void readNamedVariable(FuncNodeStruct& node, size_t index, uint32_t id);
    void linkGlobal(FuncNodeStruct& node, const Qmx::Asm::ProgramNode& instruction);
    void applySpecialRule(FuncNodeStruct& node, const Qmx::Asm::ProgramNode& instruction, size_t index);

    AsmBuildShared& m_shared;
    const std::vector<Qmx::Asm::ProgramNode>& m_program;
    ParametersBaseStruct* m_owner;
    FuncGraphStruct& m_graph;
    bool m_inherited = false;
    std::optional<size_t> m_inheritedSize;
};

// The value type code of a program's type index; 0 for none.
uint32_t valueTypeOfTypeIndex(int typeIndex);

} // namespace Tev::Cooker::Detail
