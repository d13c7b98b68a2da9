#include "cooker/rebuild/cookerdetailasmfuncgraph.h"

#include "cooker/rebuild/VariableTracker.h"
#include "vgrdata/library/Function.h"
#include "vgrdata/library/Functions.h"
#include "vgrdata/library/StaticVariables.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Tev::Cooker::Detail {

namespace {

constexpr uint16_t kNoOperand = 0xFFFF;
constexpr uint32_t kNodeUidBase = 0xBEEF0000;
constexpr uint32_t kSizeNodeUid = 0xDEADDEAD;
constexpr uint32_t kTimeId = 0x80000000;
constexpr uint32_t kNormalFormatId = 0x80000001;

// Function type ids of the description library.
enum FunctionType : uint32_t {
    Sequence = 0,
    IfElse = 1,
    If = 2,
    DoWhile = 3,
    Set = 4,
    ConstBool = 16,
    ConstInt1 = 17,
    ConstFloat1 = 21,
    ConstFloat2 = 22,
    Swizzle1 = 29,
    Sub = 49,
    Mul = 50,
    MulScalar = 51,
    SampleLum = 82,
    SampleCol = 83,
    Log2 = 84,
    // No description has it.
    NoFunction = 86,
};

float floatOf(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint32_t getFunctionOf(int typeIndex)
{
    switch (typeIndex) {
    case 1: return 5;
    case 8: return 6;
    case 9:
    case 10:
    case 11: return uint32_t(7 + typeIndex - 9);
    case 4:
    case 5:
    case 6:
    case 7: return uint32_t(10 + typeIndex - 4);
    default: return NoFunction;
    }
}

uint32_t constFunctionOf(int typeIndex)
{
    switch (typeIndex) {
    case 1: return ConstBool;
    case 2:
    case 8: return ConstInt1;
    case 4: return ConstFloat1;
    case 5: return 22;
    case 6: return 23;
    case 7: return 24;
    case 9: return 18;
    case 10: return 19;
    case 11: return 20;
    default: return NoFunction;
    }
}

uint32_t vectorFunctionOf(int typeIndex)
{
    switch (typeIndex) {
    case 5: return 26;
    case 6: return 27;
    case 7: return 28;
    case 9: return 33;
    case 10: return 34;
    case 11: return 35;
    default: return NoFunction;
    }
}

uint32_t conversionFunctionOf(int typeIndex)
{
    if (typeIndex >= 4 && typeIndex <= 7)
        return uint32_t(44 + typeIndex - 4);
    if (typeIndex >= 8 && typeIndex <= 11)
        return uint32_t(40 + typeIndex - 8);
    return NoFunction;
}

std::string slotName(const char* prefix, const Qmx::Asm::ProgramNode& instruction)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04X_%02X", unsigned(instruction.value[0] & 0xFFFF),
                  unsigned(instruction.type & 0xFF));
    return std::string(prefix) + text;
}

const FuncNodeStruct* constantFloat1(const FuncGraphStruct& graph, size_t index)
{
    const FuncNodeStruct& node = graph.nodes[index];
    if (node.function == nullptr || node.function->type != ConstFloat1 || !node.data)
        return nullptr;
    const float* value = std::get_if<float>(&node.data->value);
    return value != nullptr && *value == 1.0f ? &node : nullptr;
}

} // namespace

uint32_t valueTypeOfTypeIndex(int typeIndex)
{
    switch (typeIndex) {
    case 1: return TypeBoolean;
    case 2:
    case 8: return TypeInteger1;
    case 4: return TypeFloat1;
    case 5: return TypeFloat2;
    case 6: return TypeFloat3;
    case 7: return TypeFloat4;
    case 9: return TypeInteger2;
    case 10: return TypeInteger3;
    case 11: return TypeInteger4;
    default: return 0;
    }
}

AsmFuncGraphBuilder::AsmFuncGraphBuilder(AsmBuildShared& shared, const std::vector<Qmx::Asm::ProgramNode>& program,
                                         ParametersBaseStruct* owner, FuncGraphStruct& graph)
    : m_shared(shared), m_program(program), m_owner(owner), m_graph(graph)
{
}

void AsmFuncGraphBuilder::build(bool outputSize)
{
    const size_t count = m_program.size();
    // Operands may name any instruction, so every node exists before any is
    // filled; the room for one more keeps addresses stable when the size
    // node is appended.
    m_graph.nodes.clear();
    m_graph.nodes.reserve(count + 1);
    m_graph.nodes.resize(count);
    for (size_t i = 0; i < count; ++i)
        buildNode(i);
    m_graph.root = count > 0 ? &m_graph.nodes[count - 1] : nullptr;

    if (!outputSize || !m_inherited || !m_inheritedSize || count == 0)
        return;
    FuncNodeStruct& sub = m_graph.nodes.emplace_back();
    sub.owner = &m_graph;
    sub.uid = kSizeNodeUid;
    sub.index = int32_t(count);
    sub.type = TypeInteger2;
    setFunction(sub, Sub);
    connect(sub, m_shared.intern("a"), m_graph.nodes[count - 1]);
    connect(sub, m_shared.intern("b"), m_graph.nodes[*m_inheritedSize]);
    std::sort(sub.connections.begin(), sub.connections.end(),
              [](const FuncConnection& a, const FuncConnection& b) { return textLess(a.name, b.name); });
    m_graph.root = &sub;
}

void AsmFuncGraphBuilder::setFunction(FuncNodeStruct& node, uint32_t type)
{
    node.function = m_shared.functions != nullptr ? m_shared.functions->findByType(type).get() : nullptr;
}

void AsmFuncGraphBuilder::connect(FuncNodeStruct& node, Text name, FuncNodeStruct& source)
{
    node.connections.push_back({name, source.uid, &source});
}

void AsmFuncGraphBuilder::buildNode(size_t index)
{
    const Qmx::Asm::ProgramNode& instruction = m_program[index];
    FuncNodeStruct& node = m_graph.nodes[index];
    node.owner = &m_graph;
    node.uid = kNodeUidBase + uint32_t(index & 0xFFFF);
    node.index = int32_t(index);
    node.type = valueTypeOfTypeIndex(instruction.type);

    const int typeIndex = instruction.type;
    const uint32_t opcode = instruction.opcode;
    switch (opcode) {
    case 0:
        setFunction(node, constFunctionOf(typeIndex));
        setConstant(node, instruction);
        break;
    case 1: {
        setFunction(node, getFunctionOf(typeIndex));
        std::string name;
        for (const auto& entry : Tev::VGRData::Desc::StaticVariables::instance()->entries()) {
            if (uint32_t(entry.engineNumber) == instruction.value[0]) {
                name = entry.name.toStdString();
                break;
            }
        }
        setString(node, name);
        break;
    }
    case 2:
        setFunction(node, getFunctionOf(typeIndex));
        readNamedVariable(node, index, instruction.value[0]);
        break;
    case 3:
        setFunction(node, getFunctionOf(typeIndex));
        setString(node, globalVariableName(instruction));
        linkGlobal(node, instruction);
        break;
    case 4:
        setFunction(node, getFunctionOf(typeIndex));
        setString(node, localVariableName(instruction));
        break;
    case 6:
        if (typeIndex == 1) {
            setFunction(node, Set);
            setString(node, "__local_dummy_bool");
        } else {
            setFunction(node, swizzleFunction(node, typeIndex, {0, 1, 2, 3}));
        }
        m_shared.slotStores[uint16_t(instruction.value[0])] = m_owner;
        break;
    case 7:
        setFunction(node, Set);
        setString(node, localVariableName(instruction));
        break;
    case 9: setFunction(node, IfElse); break;
    case 10: setFunction(node, If); break;
    case 11: setFunction(node, DoWhile); break;
    case 12: setFunction(node, Sequence); break;
    case 13: setFunction(node, vectorFunctionOf(typeIndex)); break;
    case 16: {
        const uint32_t c = instruction.value[0] & 0xFFFF;
        setFunction(node, swizzleFunction(node, typeIndex,
                                          {int32_t(c & 3), int32_t((c >> 2) & 3), int32_t((c >> 4) & 3),
                                           int32_t(c >> 6)}));
        break;
    }
    case 17: setFunction(node, conversionFunctionOf(typeIndex)); break;
    case 18: setFunction(node, 48); break;
    case 19: setFunction(node, Sub); break;
    case 21: setFunction(node, 52); break;
    case 20: {
        const auto& operands = instruction.operands;
        bool scalar = false;
        if (operands.size() >= 2 && operands[0] != kNoOperand && operands[1] != kNoOperand
            && operands[0] < m_program.size() && operands[1] < m_program.size())
            scalar = m_program[operands[1]].type == 4 && m_program[operands[0]].type != 4;
        setFunction(node, scalar ? MulScalar : Mul);
        break;
    }
    case 22: setFunction(node, 54); break;
    case 23: setFunction(node, 53); break;
    case 51:
    case 52:
        setFunction(node, opcode == 51 ? SampleLum : SampleCol);
        setInt2(node, {int32_t(instruction.value[0]), int32_t(instruction.value[1])});
        break;
    case 53: setFunction(node, Log2); break;
    default:
        if (opcode >= 24 && opcode <= 50) {
            setFunction(node, 31 + opcode);
            break;
        }
        applySpecialRule(node, instruction, index);
        return;
    }
    connectOperands(node, instruction);
}

void AsmFuncGraphBuilder::setConstant(FuncNodeStruct& node, const Qmx::Asm::ProgramNode& instruction)
{
    const auto& v = instruction.value;
    switch (instruction.type) {
    case 1: setBool(node, v[0] != 0); break;
    case 2:
    case 8: setInteger(node, int32_t(v[0])); break;
    case 4: setFloat(node, floatOf(v[0])); break;
    case 5: setFloat2(node, {floatOf(v[0]), floatOf(v[1])}); break;
    case 6: setFloat3(node, {floatOf(v[0]), floatOf(v[1]), floatOf(v[2])}); break;
    case 7: setFloat4(node, {floatOf(v[0]), floatOf(v[1]), floatOf(v[2]), floatOf(v[3])}); break;
    case 9: setInt2(node, {int32_t(v[0]), int32_t(v[1])}); break;
    case 10: setInt3(node, {int32_t(v[0]), int32_t(v[1]), int32_t(v[2])}); break;
    case 11: setInt4(node, {int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3])}); break;
    default: break;
    }
}

void AsmFuncGraphBuilder::readNamedVariable(FuncNodeStruct& node, size_t index, uint32_t id)
{
    std::string name;
    if (id == kTimeId) {
        name = "$time";
    } else if (id == kNormalFormatId) {
        name = "$normalformat";
    } else if (m_shared.graph != nullptr) {
        if (const ParamInputStruct* input = m_shared.graph->findInputByUid(id); input && input->identifier)
            name = input->identifier;
    }

    if (name == "$outputsize") {
        name = "$inheritedsizelog2";
        m_inheritedSize = index;
        m_inherited = true;
    } else if (name == "$randomseed") {
        setFunction(node, ConstInt1);
        setInteger(node, 0);
        m_inherited = true;
        return;
    } else if (name == "$pixelsize") {
        setFunction(node, ConstFloat2);
        setFloat2(node, {1.0f, 1.0f});
        m_inherited = true;
        return;
    }
    setString(node, name);
    if (m_shared.tracker != nullptr)
        m_shared.tracker->registerVariable(name);
}

void AsmFuncGraphBuilder::linkGlobal(FuncNodeStruct& node, const Qmx::Asm::ProgramNode& instruction)
{
    auto found = m_shared.slotStores.find(uint16_t(instruction.value[0]));
    if (found == m_shared.slotStores.end())
        return;
    auto* owner = dynamic_cast<CompNodeStruct*>(m_owner);
    auto* store = dynamic_cast<CompNodeStruct*>(found->second);
    if (owner == nullptr || store == nullptr)
        return;
    const Text name = m_shared.intern(globalVariableName(instruction));
    owner->inputs.push_back({name, store->key, 0, store});
    owner->inputValues[name] = {node.type, 0};
}

void AsmFuncGraphBuilder::applySpecialRule(FuncNodeStruct& node, const Qmx::Asm::ProgramNode& instruction,
                                           size_t index)
{
    setFunction(node, Swizzle1);
    node.type = TypeFloat1;
    setInteger(node, 0);
    const auto& operands = instruction.operands;
    if (operands.size() < 3)
        return;
    uint16_t source = operands[2];
    if (source < index && constantFloat1(m_graph, source) != nullptr)
        source = operands.size() > 3 ? operands[3] : kNoOperand;
    if (source != kNoOperand && source < m_graph.nodes.size())
        connect(node, m_shared.intern("vector"), m_graph.nodes[source]);
}

void AsmFuncGraphBuilder::connectOperands(FuncNodeStruct& node, const Qmx::Asm::ProgramNode& instruction)
{
    if (node.function == nullptr)
        return;
    const auto& inputs = node.function->inputs;
    const auto& operands = instruction.operands;
    for (size_t i = 0; i < inputs.size() && i < operands.size(); ++i) {
        const uint16_t operand = operands[i];
        if (operand == kNoOperand || operand >= m_graph.nodes.size())
            continue;
        connect(node, m_shared.intern(inputs[i].identifier.toStdString()), m_graph.nodes[operand]);
    }
    std::sort(node.connections.begin(), node.connections.end(),
              [](const FuncConnection& a, const FuncConnection& b) { return textLess(a.name, b.name); });
}

std::string AsmFuncGraphBuilder::localVariableName(const Qmx::Asm::ProgramNode& instruction)
{
    return slotName("__local__", instruction);
}

std::string AsmFuncGraphBuilder::globalVariableName(const Qmx::Asm::ProgramNode& instruction)
{
    return slotName("__global__", instruction);
}

uint32_t AsmFuncGraphBuilder::swizzleFunction(FuncNodeStruct& node, int typeIndex,
                                              const std::array<int32_t, 4>& s)
{
    switch (typeIndex) {
    case 4: setInteger(node, s[0]); return 29;
    case 5: setInt2(node, {s[0], s[1]}); return 30;
    case 6: setInt3(node, {s[0], s[1], s[2]}); return 31;
    case 7: setInt4(node, s); return 32;
    case 8: setInteger(node, s[0]); return 36;
    case 9: setInt2(node, {s[0], s[1]}); return 37;
    case 10: setInt3(node, {s[0], s[1], s[2]}); return 38;
    case 11: setInt4(node, s); return 39;
    default: return Swizzle1;
    }
}

namespace {

void setValue(FuncNodeStruct& node, uint32_t kind, ParamValue value)
{
    ParamPtr parameter(new ParamStruct);
    parameter->owner = &node;
    parameter->relativeTo = 0;
    parameter->kind = kind;
    parameter->value = std::move(value);
    node.data = parameter;
}

} // namespace

void AsmFuncGraphBuilder::setInteger(FuncNodeStruct& node, int32_t value)
{
    setValue(node, TypeInteger1, value);
}
void AsmFuncGraphBuilder::setFloat(FuncNodeStruct& node, float value)
{
    setValue(node, TypeFloat1, value);
}
void AsmFuncGraphBuilder::setInt2(FuncNodeStruct& node, const std::array<int32_t, 2>& value)
{
    setValue(node, TypeInteger2, value);
}
void AsmFuncGraphBuilder::setInt3(FuncNodeStruct& node, const std::array<int32_t, 3>& value)
{
    setValue(node, TypeInteger3, value);
}
void AsmFuncGraphBuilder::setInt4(FuncNodeStruct& node, const std::array<int32_t, 4>& value)
{
    setValue(node, TypeInteger4, value);
}
void AsmFuncGraphBuilder::setFloat2(FuncNodeStruct& node, const std::array<float, 2>& value)
{
    setValue(node, TypeFloat2, value);
}
void AsmFuncGraphBuilder::setFloat3(FuncNodeStruct& node, const std::array<float, 3>& value)
{
    setValue(node, TypeFloat3, value);
}
void AsmFuncGraphBuilder::setFloat4(FuncNodeStruct& node, const std::array<float, 4>& value)
{
    setValue(node, TypeFloat4, value);
}
void AsmFuncGraphBuilder::setString(FuncNodeStruct& node, const std::string& value)
{
    setValue(node, TypeString, value);
}
void AsmFuncGraphBuilder::setBool(FuncNodeStruct& node, bool value)
{
    setValue(node, TypeBoolean, int32_t(value ? 1 : 0));
}

} // namespace Tev::Cooker::Detail
