// The writer of function-graph programs: single-assignment instruction
// streams whose registers are instruction positions, with constants written
// just before their users, the graph inputs and engine values they read, and
// the finished record that node records carry. One program, one thread.
#pragma once

#include "cooker/IntermStructs.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Tev::Cooker {
class Context;
}

namespace Tev::Cooker::Detail {

// Register value of an absent argument, and of a result not written yet.
constexpr uint16_t kNoRegister = 0xFFFF;
// Dependency identifiers of the two engine values a program may read.
constexpr uint32_t kTimeDependency = 0x80000000u;
constexpr uint32_t kNormalFormatDependency = 0x80000001u;
// The unconstrained request: every node output is accepted.
constexpr uint32_t kVoidType = 0x10000u;
// An input whose type follows the function's template.
constexpr uint32_t kTemplateType = 0x20000u;

using FunctionMap = std::map<QString, std::shared_ptr<FunctionStruct>>;

// The 4-bit result type code of an instruction for a value-type bit; 0 for
// strings, void and anything else.
uint8_t instructionTypeCode(uint32_t valueType);
// The value-type bit of the alternative a value holds (2 and 1 for the two
// shared-pointer alternatives).
uint32_t valueTypeOfAlternative(const ParamValue& value);

struct ImmediateData {
    uint16_t words[8] = {};
    uint32_t wordCount = 0;
    // In words: 1, or 2 for 32-bit values.
    uint32_t alignment = 1;

    void push(uint16_t word) { words[wordCount++] = word; }
    void push32(uint32_t value)
    {
        push(uint16_t(value & 0xFFFF));
        push(uint16_t(value >> 16));
    }
};

// What one node of a function graph came to in one evaluation table.
struct NodeResult {
    uint8_t valid = 0;
    uint8_t isConstant = 0;
    ParamValue value;
    uint32_t type = 0;
    uint16_t reg = kNoRegister;
};

struct BytecodeProgram {
    enum Flag : uint8_t { UsesRandom = 0x1, ReadsValueSlot = 0x2 };
    enum Feature : uint32_t { SequenceOrSample = 0x1, SampleSecondWord = 0x2, Log2 = 0x4 };

    std::string bytes;
    uint8_t flags = 0;
    std::vector<uint32_t> dependencies;
    uint32_t features = 0;
};

class BytecodeGenerator {
public:
    enum Flag : uint8_t {
        RandomUsed = 0x1,
        ValueSlotRead = 0x2,
        InheritedValueSet = 0x4,
        CookTimeEvaluation = 0x8,
        StringEvaluation = 0x10,
    };

    // `scopes` is the variable scope chain of the parameter's holder; `node`
    // is null for parameters that no compositing node owns.
    BytecodeGenerator(Context& context, const FunctionMap& functions, ParametersBaseStruct* scopes,
                      CompNodeStruct* node, bool evaluateAtCookTime);
    BytecodeGenerator(const BytecodeGenerator&) = delete;
    BytecodeGenerator& operator=(const BytecodeGenerator&) = delete;

    // Writes one instruction; present constant arguments are written first
    // and get the register of that copy.
    uint16_t emitInstruction(uint8_t opcode, uint32_t resultType, const std::vector<NodeResult*>& arguments,
                  const ImmediateData& immediate);
    // An opcode-0 instruction holding the constant's value.
    uint16_t emitConstant(const NodeResult& constant) { return writeConstant(constant); }
    // `opcode` over (argument, the last instruction written).
    uint16_t emitWithLast(uint8_t opcode, uint16_t argument, uint32_t resultType);
    uint16_t emitInput(uint32_t identifier, uint32_t resultType);
    uint16_t emitStoreSlot(uint16_t slot, uint32_t resultType);
    // The FLOAT2 ratio of a non-square node's sides, squared when asked.
    uint16_t emitSizeRatio(bool squared);
    void addDependency(uint32_t identifier) { m_dependencies.push_back(identifier); }

    void finish(BytecodeProgram& program) const;
    void resume(const BytecodeProgram& program);

    bool cookTime() const { return (flags & CookTimeEvaluation) != 0; }
    uint16_t count() const { return m_count; }
    uint16_t resumedResult() const { return m_resumedResult; }
    const std::string& stream() const { return m_stream; }
    const std::vector<uint32_t>& dependencies() const { return m_dependencies; }
    void setInheritedValue(const ParamValue& value)
    {
        inheritedValue = value;
        flags |= InheritedValueSet;
    }

    Context& context() const { return m_context; }
    const FunctionMap& functions() const { return m_functions; }
    ParametersBaseStruct* scopes() const { return m_scopes; }
    CompNodeStruct* node() const { return m_node; }

    ParamValue constantResult{int32_t(0)};
    uint32_t features = 0;
    ParamValue inheritedValue{int32_t(0)};
    uint8_t flags = 0;

private:
    void writeWord(uint16_t word);
    uint16_t writeInstruction(uint8_t opcode, uint32_t resultType, const std::vector<uint16_t>& registers,
                              const ImmediateData& immediate);
    uint16_t writeConstant(const NodeResult& constant);

    std::vector<uint32_t> m_dependencies;
    std::string m_stream;
    uint16_t m_count = 0;
    uint16_t m_resumedResult = kNoRegister;
    Context& m_context;
    const FunctionMap& m_functions;
    ParametersBaseStruct* m_scopes;
    CompNodeStruct* m_node;
};

} // namespace Tev::Cooker::Detail
