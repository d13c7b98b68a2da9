// Rebuilds the intermediate compositing graph of a graph that carries a
// compiled form from its cooked assembly: one node per node record, with its
// filter description, parameters, input connections and attached data
// (gradient, curve, FX-map, bitmap, function graphs), then one output node per
// graph output, with a format-conversion node where the output asks for one.
// The rebuilt graph is then resolved and written like any loaded graph.
//
// The assembly bytes are untrusted: every read goes through a cursor that is
// bounded by the data area and reads zeros past its end, so a damaged record
// yields an incomplete node and never a read outside the assembly.
#pragma once

#include "cooker/IntermStructs.h"
#include "vgrdatacontrol/reading/CookedAssembly.h"

#include <QByteArray>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Tev::VGRData::Desc {
class Filters;
class Functions;
class ParametersSet;
} // namespace Tev::VGRData::Desc

namespace Tev::Cooker {
class Context;
}

namespace Tev::Cooker::Detail {

class VariableTracker;

// The pixel blocks of a bitmap node as they lie in the assembly; shared
// between the node and the back end, which encodes them again.
struct RawDataBitmap {
    const uint8_t* block = nullptr;
    uint64_t length = 0;
    const uint8_t* secondBlock = nullptr;
    uint64_t secondLength = 0;
    uint32_t format = 0;
};

// What a rebuilt node keeps of the assembly beyond the intermediate fields:
// its raw bitmap and, for text nodes, the font slot word. Held by the node's
// cachedData.
struct AsmNodeData {
    std::shared_ptr<RawDataBitmap> bitmap;
    uint32_t fontSlot = 0;
};
// The assembly data of a rebuilt node; null for nodes of package content.
const AsmNodeData* asmNodeData(const CompNodeStruct& node);
AsmNodeData& ensureAsmNodeData(CompNodeStruct& node);

struct AsmNodeEntry {
    uint32_t header = 0;
    CompNodeStruct* node = nullptr;
};

// The graph of the assembly being read: its output-uid list, the node block in
// use and the data area that every data offset is relative to.
struct AsmGraphView {
    const Qmx::Asm::GraphDefinition* graph = nullptr;
    const Qmx::Asm::GraphVariant* block = nullptr;
    const Qmx::Asm::UnpackedData* data = nullptr;
};

// A forward reader over the data area. Short items are packed; a word is read
// where the cursor stands. Reads beyond the data area give 0 and mark the
// cursor as overrun.
class AsmCursor {
public:
    AsmCursor(const Qmx::Asm::UnpackedData& data, uint64_t position) : m_data(&data), m_position(position) {}

    uint32_t u32();
    uint16_t u16();
    uint8_t u8();
    float f32();
    void skip(uint64_t bytes) { m_position += bytes; }
    uint64_t position() const { return m_position; }
    bool overrun() const { return m_overrun; }

private:
    bool take(uint64_t bytes, const uint8_t*& at);

    const Qmx::Asm::UnpackedData* m_data;
    uint64_t m_position;
    bool m_overrun = false;
};

// Typed parameter setters: find or insert the parameter by name, then set
// relativeTo 0, the description of that name, the value type and the value.
ParamStruct& setBoolParameter(ParametersBaseStruct& owner, Text name, bool value);
ParamStruct& setIntParameter(ParametersBaseStruct& owner, Text name, int32_t value);
ParamStruct& setInt2Parameter(ParametersBaseStruct& owner, Text name, const std::array<int32_t, 2>& value);
ParamStruct& setFloat2Parameter(ParametersBaseStruct& owner, Text name, const std::array<float, 2>& value);
ParamStruct& setFloat4Parameter(ParametersBaseStruct& owner, Text name, const std::array<float, 4>& value);
ParamStruct& setStringParameter(ParametersBaseStruct& owner, Text name, const std::string& value);

// State that the graph builder shares with the function-graph builders of
// its parameters.
struct AsmBuildShared {
    const Qmx::Asm::UnpackedData* data = nullptr;
    const Tev::VGRData::Desc::Functions* functions = nullptr;
    // Global value slot -> the node whose function graph stores into it.
    std::map<uint16_t, ParametersBaseStruct*> slotStores;
    GraphStruct* graph = nullptr;
    VariableTracker* tracker = nullptr;
    // Interned copies of the texts of descriptions, by text.
    std::map<std::string, Text> texts;

    // A copy of `text` that lives as long as the graph.
    Text intern(const std::string& text);
};

class AsmGraphBuilder {
public:
    AsmGraphBuilder(const Qmx::Asm::UnpackedData& data, const Tev::VGRData::Desc::Filters& filters,
                    const Tev::VGRData::Desc::Functions& functions, VariableTracker* tracker,
                    const Tev::VGRData::Desc::ParametersSet* commonParams, GraphStruct& target);
    AsmGraphBuilder(const AsmGraphBuilder&) = delete;
    AsmGraphBuilder& operator=(const AsmGraphBuilder&) = delete;
    ~AsmGraphBuilder();

    bool buildGraph(const AsmGraphView& view, uint32_t blockIndex);
    CompNodeStruct* buildNode(const AsmGraphView& view, uint32_t index);

    void readCommonParameters(const AsmGraphView& view, AsmNodeEntry& entry, AsmCursor& cursor, uint32_t flags);
    // Null for mode 0; `owner` defaults to the entry's node.
    ParamStruct* readParameter(const AsmGraphView& view, AsmNodeEntry& entry, Text name, AsmCursor& cursor,
                               uint32_t mode, ParametersBaseStruct* owner = nullptr);
    static ParamValue readConstant(AsmCursor& cursor, uint32_t type);

    // Bytes of a chain of tagged records, final tag included; bounded by the
    // data area.
    static uint64_t rawBlockSize(const Qmx::Asm::UnpackedData& data, uint32_t offset);
    static void readGradientKeys(bool colour, GradientStruct& gradient, AsmCursor& keys, uint32_t count,
                                 uint32_t keyMode);
    static void readCurveKeys(bool colour, CurveStruct& curve, AsmCursor& data);

    void collectFxMapNodes(const AsmGraphView& view, uint32_t offset, std::map<uint32_t, uint32_t>& numbers);
    void buildFxMapNode(const AsmGraphView& view, AsmNodeEntry& entry, FxMapStruct& fxMap, uint32_t number,
                        uint32_t offset, const std::map<uint32_t, uint32_t>& numbers);

private:
    void readKind(const AsmGraphView& view, AsmNodeEntry& entry, AsmCursor& cursor);
    // The node of entry `index` at the moment of reading; null when not built.
    CompNodeStruct* nodeAt(uint32_t index) const;
    void connect(CompNodeStruct& node, Text name, CompNodeStruct* source);
    void connectRef(AsmNodeEntry& entry, Text name, AsmCursor& cursor);
    void keepBlock(CompNodeStruct& node, uint32_t offset, uint64_t length);
    const Tev::VGRData::Desc::Filter* filterOf(int32_t type) const;
    // Inputs "<base>", "<base>:1" ... "<base>:<n>" for n >= 1.
    Text numberedInput(const char* base, uint32_t index);
    void readFxMap(const AsmGraphView& view, AsmNodeEntry& entry, uint32_t root);
    void readBitmap(AsmNodeEntry& entry, AsmCursor& cursor);
    void readText(const AsmGraphView& view, AsmNodeEntry& entry, AsmCursor& cursor);
    void addOutput(const AsmGraphView& view, GraphOutputEntry& output);

    AsmBuildShared m_shared;
    const Tev::VGRData::Desc::Filters& m_filters;
    const Tev::VGRData::Desc::ParametersSet* m_commonParams;
    GraphStruct& m_graph;
    std::vector<AsmNodeEntry> m_nodes;
};

// Rebuilds `target` from the first graph of the assembly whose output uids
// include every output uid of the target (an empty target takes the first
// graph). False when no graph qualifies; the caller reports it.
bool buildGraphFromAssembly(const Qmx::Asm::Assembly& assembly, GraphStruct& target, uint32_t blockIndex,
                            const Tev::Cooker::Context& context, VariableTracker* tracker);

// The compiled form of a graph, read once; the rebuilt nodes point into its
// bytes, so the graph keeps it.
struct PrecompiledAssembly {
    explicit PrecompiledAssembly(QByteArray data);
    PrecompiledAssembly(const PrecompiledAssembly&) = delete;
    PrecompiledAssembly& operator=(const PrecompiledAssembly&) = delete;

    QByteArray bytes;
    Qmx::Asm::ErrorList errors;
    Qmx::Asm::Assembly assembly;
};

// Rebuilds the graph from the compiled form that its content graph carries,
// which replaces the graph's previous one. Reports unreadable bytes and an
// assembly without a graph that offers every output of the graph; false then
// and when there is no compiled form.
bool loadPrecompiledGraph(Tev::Cooker::Context& context, GraphStruct& graph);

} // namespace Tev::Cooker::Detail
