// Helpers of the assembly-graph import tests: programs written word by word
// in the compiled program format, target graphs with their interface, and a
// rebuild of a hand-written assembly into such a graph.
#pragma once

#include "AssemblyBuilder.h"

#include "cooker/Context.h"
#include "cooker/rebuild/VariableTracker.h"
#include "cooker/rebuild/cookerdetailasmgraph.h"
#include "vgrdata/library/Function.h"
#include "vgrdatacontrol/reading/AssemblyBytes.h"
#include "vgrdatacontrol/reading/CookedAssembly.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Tev::Cooker::Test {

using namespace Tev::Cooker::Detail;
using LinkerTest::AssemblyBuilder;
using LinkerTest::Item;
using F2 = std::array<float, 2>;
using F4 = std::array<float, 4>;
using I2 = std::array<int32_t, 2>;

// A program record built instruction by instruction; each call returns the
// instruction's register.
class ProgramText {
public:
    // The header packs the opcode into bits 0 to 5, the type from bit 6 and the number of words
    // that follow, padding included, from bit 10. A constFloat at the start of a program gives 0 |
    // 4 << 6 | 2 << 10 = 0x900.
    uint16_t add(uint8_t opcode, uint8_t type, std::vector<uint16_t> arguments, std::vector<uint16_t> immediate = {},
                 unsigned alignment = 1)
    {
        // Positions are counted in the finished program: the 2 stands for the count word that
        // bytes() puts in front and for this instruction's own header.
        const unsigned first = unsigned(m_words.size()) + 2 + unsigned(arguments.size());
        // A first constFloat has first = 2 and needs no padding; a second one has first = 3 + 2 =
        // 5 and gets one zero word. The outer modulo turns a full step into none.
        const unsigned padding = immediate.empty() ? 0 : (alignment - first % alignment) % alignment;
        m_words.push_back(uint16_t(opcode | type << 6 | (arguments.size() + padding + immediate.size()) << 10));
        m_words.insert(m_words.end(), arguments.begin(), arguments.end());
        m_words.insert(m_words.end(), padding, 0);
        m_words.insert(m_words.end(), immediate.begin(), immediate.end());
        return m_count++;
    }
    uint16_t constFloat(float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return add(0, 4, {}, {uint16_t(bits), uint16_t(bits >> 16)}, 2);
    }
    uint16_t constFloat2(float x, float y)
    {
        uint32_t a, b;
        std::memcpy(&a, &x, 4);
        std::memcpy(&b, &y, 4);
        return add(0, 5, {}, {uint16_t(a), uint16_t(a >> 16), uint16_t(b), uint16_t(b >> 16)}, 2);
    }
    // The upper half is shifted as unsigned, so a negative value keeps its bit pattern: -1 becomes
    // 0xFFFF, 0xFFFF.
    uint16_t constInt(int32_t value) { return add(0, 8, {}, {uint16_t(value), uint16_t(uint32_t(value) >> 16)}, 2); }
    uint16_t input(uint32_t identifier, uint8_t type)
    {
        return add(2, type, {}, {uint16_t(identifier), uint16_t(identifier >> 16)}, 2);
    }

    // The instruction count comes first, then the words, low byte first. A lone constFloat(0.5f)
    // gives 01 00, 00 09, 00 00, 00 3F.
    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> out{uint8_t(m_count), uint8_t(m_count >> 8)};
        for (uint16_t word : m_words) {
            out.push_back(uint8_t(word));
            out.push_back(uint8_t(word >> 8));
        }
        return out;
    }
    // Serialises the program as it stands; instructions added afterwards do not reach an item
    // already taken.
    Item item() const { return LinkerTest::program(bytes()); }

private:
    std::vector<uint16_t> m_words;
    uint16_t m_count = 0;
};

inline uint32_t floatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// A record header: kind byte, size exponents and further bits.
inline uint32_t header(uint32_t kind, uint32_t log2Width = 8, uint32_t log2Height = 8, uint32_t extra = 0)
{
    // The exponents take four bits each, so 15 is the largest that does not spill into the next
    // field. header(12, 9, 11, 1u << 20) is 0x18B90C.
    return kind | log2Width << 8 | log2Height << 12 | 0x80000u | extra;
}

struct TargetOutput {
    uint32_t uid = 0;
    // The format the output asks for: 1 is served with colour, 2 with grayscale, and 0 takes the
    // node as it is.
    uint32_t channels = 0;
    uint32_t node = 0;
};

struct TargetInput {
    uint32_t uid = 0;
    const char* identifier = nullptr;
    uint32_t ioType = 0;
};

// A target graph with its interface, rebuilt from an assembly.
class Rebuild {
public:
    // The builder is taken by value because the outputs are appended to it; a caller can reuse its
    // own builder for a second Rebuild.
    Rebuild(AssemblyBuilder builder, const std::vector<TargetOutput>& outputs, const std::vector<TargetInput>& inputs = {})
        : graph(std::make_unique<GraphStruct>(context.commonParameters())), tracker(graph.get())
    {
        // The same uids go into the assembly here and into the target graph below, since run()
        // succeeds only when the assembly offers each output of the graph.
        for (const TargetOutput& wanted : outputs)
            builder.outputs.push_back({wanted.uid, 0x10, wanted.node});
        bytes = builder.build();
        assembly = std::make_unique<Qmx::Asm::Assembly>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                        bytes.size());
        for (const TargetOutput& wanted : outputs) {
            GraphOutputPtr output(new GraphOutputStruct);
            output->owner = graph.get();
            output->uid = wanted.uid;
            output->channels = wanted.channels;
            graph->outputs.push_back(output);
        }
        for (const TargetInput& wanted : inputs) {
            ParamInputPtr input(new ParamInputStruct);
            input->owner = graph.get();
            input->uid = wanted.uid;
            input->identifier = wanted.identifier;
            input->ioType = wanted.ioType;
            graph->inputs.insert(wanted.uid, input);
        }
    }

    // Fills the graph and the tracker; node() finds nothing before this has run.
    bool run() { return buildGraphFromAssembly(*assembly, *graph, 0, context, &tracker); }

    // The node rebuilt from assembly node `index`.
    CompNodeStruct& node(uint32_t index) const
    {
        // Rebuilt nodes carry their assembly index in the key: index 3 is found under 0xFEED0003.
        CompNodeStruct* found = graph->findNodeByKey(index ^ 0xFEED0000);
        EXPECT_NE(found, nullptr) << "node " << index;
        return *found;
    }

    // Members are initialised in the order of declaration: the graph is created from the context
    // and the tracker from the graph, so these three must keep their order.
    Context context;
    // Declared before the assembly, which is given a pointer into this buffer, so that the buffer
    // is destroyed after it.
    std::string bytes;
    std::unique_ptr<Qmx::Asm::Assembly> assembly;
    std::unique_ptr<GraphStruct> graph;
    VariableTracker tracker;
};

// Builds and rebuilds one graph whose single output (uid 1, no format
// requirement) comes from the last node.
inline std::unique_ptr<Rebuild> rebuildNodes(const std::vector<std::vector<Item>>& nodes,
                                             const std::vector<TargetInput>& inputs = {},
                                             const std::vector<std::vector<Item>>& blocks = {})
{
    // The node list must not be empty, because the output's node index is computed as nodes.size()
    // - 1.
    AssemblyBuilder builder;
    builder.nodes = nodes;
    builder.blocks = blocks;
    auto rebuilt = std::make_unique<Rebuild>(std::move(builder),
                                             std::vector<TargetOutput>{{1, 0, uint32_t(nodes.size() - 1)}}, inputs);
    // Checked before the rebuild, so that a badly written record shows up as a reading error and
    // not as a wrong graph.
    EXPECT_TRUE(rebuilt->assembly->errors().empty());
    EXPECT_TRUE(rebuilt->run());
    return rebuilt;
}

inline const ParamStruct* param(const ParametersBaseStruct& owner, const char* name)
{
    const ParamPtr* found = owner.parameters.find(name);
    return found != nullptr ? found->get() : nullptr;
}

template <class T>
T value(const ParametersBaseStruct& owner, const char* name)
{
    // T must be the exact alternative held; booleans are read as int32_t. A failed lookup is
    // reported and yields T(), so the test can go on.
    const ParamStruct* found = param(owner, name);
    EXPECT_NE(found, nullptr) << name;
    if (found == nullptr)
        return T();
    const T* held = std::get_if<T>(&found->value);
    EXPECT_NE(held, nullptr) << name << " holds alternative " << found->value.index();
    return held != nullptr ? *held : T();
}

inline std::vector<std::string> connectionNames(const CompNodeStruct& node)
{
    std::vector<std::string> names;
    for (const InputConnection& input : node.inputs)
        names.push_back(input.name != nullptr ? input.name : "<null>");
    return names;
}

inline const FuncGraphStruct& functionOf(const ParametersBaseStruct& owner, const char* name)
{
    // The result is a reference, so the fallback graph needs static lifetime.
    static const FuncGraphStruct none(nullptr);
    const ParamStruct* found = param(owner, name);
    EXPECT_NE(found, nullptr) << name;
    if (found == nullptr)
        return none;
    EXPECT_EQ(found->kind, uint32_t(KindFunctionGraph)) << name;
    const FuncGraphSPtr* graph = std::get_if<FuncGraphSPtr>(&found->value);
    return graph != nullptr && *graph ? **graph : none;
}

inline std::string functionName(const FuncNodeStruct& node)
{
    return node.function != nullptr ? node.function->identifier.toStdString() : std::string("<none>");
}

inline std::string stringData(const FuncNodeStruct& node)
{
    // The two placeholders keep absent or differently typed data apart from an empty string, which
    // is a legitimate name for an unknown variable.
    if (!node.data)
        return "<no data>";
    const std::string* text = std::get_if<std::string>(&node.data->value);
    return text != nullptr ? *text : std::string("<not a string>");
}

} // namespace Tev::Cooker::Test
