/*
 * Turns the node records of one assembly graph into compositing nodes and then attaches a node for
 * each output of the target graph. buildGraph sizes the node table, registers bridge inputs with
 * the tracker, builds nodes in index order and adds outputs last, because connections are looked
 * up among nodes that already exist. Record words are consumed through an AsmCursor in stored
 * order, so a reader that takes too few or too many shifts the ones after it. Function-valued
 * parameters go to AsmFuncGraphBuilder, which works on the same m_shared. Blobs point into the
 * assembly bytes, which must outlive their use.
 */
#include "cooker/rebuild/cookerdetailasmgraph.h"

#include "cooker/Context.h"
#include "cooker/rebuild/VariableTracker.h"
#include "cooker/rebuild/cookerdetailasmfuncgraph.h"
#include "image/core/DebugListener.h"
#include "vgrdata/library/Filter.h"
#include "vgrdata/library/Filters.h"
#include "vgrdata/library/Functions.h"
#include "vgrdata/library/Parameter.h"
#include "vgrdatacontrol/reading/AssemblyBytes.h"
#include "vgrdatacontrol/reading/ProgramDecoder.h"

#include <QString>

#include <algorithm>
#include <cstring>

namespace Tev::Cooker::Detail {

namespace {

// Node keys are the record index XORed with this mask: index 5 gives 0xFEED0005.
constexpr uint32_t kNodeUidMask = 0xFEED0000;
// Output and conversion keys both derive from the output uid; the two different masks keep the
// pair for one output from sharing a key.
constexpr uint32_t kOutputUidMask = 0xDEADDEAD;
constexpr uint32_t kConversionUidMask = 0x4E7E4E7E;
const char kBridgePrefix[] = "#__inpvalue__bridge__";

// Flags of readCommonParameters.
constexpr uint32_t kTiling = 1;
constexpr uint32_t kPixelSize = 2;

// Filter type ids of the description library.
enum FilterType : int32_t {
    GradientFilter = 0,
    TransformationFilter = 2,
    GrayscaleConversionFilter = 3,
};

bool bit(uint32_t word, unsigned index)
{
    return ((word >> index) & 1u) != 0;
}

// The default mask takes two bits; callers pass 15 for a four-bit field. For example,
// field(0x00300000, 20) gives 3.
uint32_t field(uint32_t word, unsigned shift, uint32_t mask = 3)
{
    return (word >> shift) & mask;
}

// The bytes at `offset` when `length` of them lie inside the data area.
const uint8_t* blockAt(const Qmx::Asm::UnpackedData& data, uint32_t offset, uint64_t length)
{
    if (data.data == nullptr || !Qmx::Asm::fits(offset, length, data.size))
        return nullptr;
    return data.data + offset;
}

// Returns the stored parameter, creating it when the name is new or its slot is still null, so the
// reference can be used without a null check.
ParamStruct& findOrInsert(ParametersBaseStruct& owner, Text name)
{
    ParamPtr& slot = *owner.parameters.insert(name, ParamPtr()).first;
    if (!slot) {
        slot = new ParamStruct;
        slot->owner = &owner;
    }
    return *slot;
}

// Reuses an existing parameter object and overwrites its fields. relativeTo is reset to 0 here, so
// a caller that wants a relative parameter must set it on the returned reference afterwards.
template <class T>
ParamStruct& setParameter(ParametersBaseStruct& owner, Text name, uint32_t kind, T value)
{
    ParamStruct& parameter = findOrInsert(owner, name);
    parameter.relativeTo = 0;
    parameter.desc = owner.findParameterDesc(name);
    parameter.kind = kind;
    parameter.value = std::move(value);
    return parameter;
}

} // namespace

// ---- Cursor ----

bool AsmCursor::take(uint64_t bytes, const uint8_t*& at)
{
    // The position advances even when the read fails. With 10 bytes of data, a u32 at 8 fails and
    // leaves the cursor at 12, so a following u8 fails too instead of picking up byte 8 as if it
    // were the next item.
    const uint64_t position = m_position;
    m_position += bytes;
    if (m_data->data == nullptr || !Qmx::Asm::fits(position, bytes, m_data->size)) {
        m_overrun = true;
        return false;
    }
    at = m_data->data + position;
    return true;
}

uint32_t AsmCursor::u32()
{
    const uint8_t* at = nullptr;
    return take(4, at) ? Qmx::Asm::readU32(at) : 0;
}

uint16_t AsmCursor::u16()
{
    const uint8_t* at = nullptr;
    return take(2, at) ? Qmx::Asm::readU16(at) : 0;
}

uint8_t AsmCursor::u8()
{
    const uint8_t* at = nullptr;
    return take(1, at) ? *at : 0;
}

float AsmCursor::f32()
{
    // Copies the bit pattern rather than converting the number; an overrun yields zero bits and
    // therefore 0.0f.
    const uint32_t bits = u32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// ---- Typed setters ----

ParamStruct& setBoolParameter(ParametersBaseStruct& owner, Text name, bool value)
{
    // A boolean is held as an int32_t of 1 or 0; only the kind tells it from an integer.
    return setParameter(owner, name, TypeBoolean, int32_t(value ? 1 : 0));
}

ParamStruct& setIntParameter(ParametersBaseStruct& owner, Text name, int32_t value)
{
    return setParameter(owner, name, TypeInteger1, value);
}

ParamStruct& setInt2Parameter(ParametersBaseStruct& owner, Text name, const std::array<int32_t, 2>& value)
{
    return setParameter(owner, name, TypeInteger2, value);
}

ParamStruct& setFloat2Parameter(ParametersBaseStruct& owner, Text name, const std::array<float, 2>& value)
{
    return setParameter(owner, name, TypeFloat2, value);
}

ParamStruct& setFloat4Parameter(ParametersBaseStruct& owner, Text name, const std::array<float, 4>& value)
{
    return setParameter(owner, name, TypeFloat4, value);
}

ParamStruct& setStringParameter(ParametersBaseStruct& owner, Text name, const std::string& value)
{
    return setParameter(owner, name, TypeString, value);
}

Text AsmBuildShared::intern(const std::string& text)
{
    auto found = texts.find(text);
    if (found != texts.end())
        return found->second;
    // The pointer must come from the stored copy, not from the argument, which may be a temporary.
    // It stays valid only while that element of graph->strings is neither moved nor modified.
    graph->strings.push_back(text);
    const Text interned = graph->strings.back().c_str();
    texts.emplace(text, interned);
    return interned;
}

const AsmNodeData* asmNodeData(const CompNodeStruct& node)
{
    return static_cast<const AsmNodeData*>(node.cachedData.get());
}

AsmNodeData& ensureAsmNodeData(CompNodeStruct& node)
{
    // The cast below is unchecked, so cachedData of a node passed here must be empty or hold an
    // AsmNodeData.
    if (!node.cachedData)
        node.cachedData = std::make_shared<AsmNodeData>();
    return *static_cast<AsmNodeData*>(node.cachedData.get());
}

// ---- Graph ----

AsmGraphBuilder::AsmGraphBuilder(const Qmx::Asm::UnpackedData& data, const Tev::VGRData::Desc::Filters& filters,
                                 const Tev::VGRData::Desc::Functions& functions, VariableTracker* tracker,
                                 const Tev::VGRData::Desc::ParametersSet* commonParams, GraphStruct& target)
    : m_filters(filters), m_commonParams(commonParams), m_graph(target)
{
    // Only addresses are kept, so the data, the function library and the target must outlive the
    // builder.
    m_shared.data = &data;
    m_shared.functions = &functions;
    m_shared.graph = &target;
    m_shared.tracker = tracker;
}

AsmGraphBuilder::~AsmGraphBuilder() = default;

const Tev::VGRData::Desc::Filter* AsmGraphBuilder::filterOf(int32_t type) const
{
    return m_filters.findByType(type).get();
}

CompNodeStruct* AsmGraphBuilder::nodeAt(uint32_t index) const
{
    // Nodes are built in ascending order, so while node 3 is being read a reference to index 5
    // gives null, as does an index past the table.
    return index < m_nodes.size() ? m_nodes[index].node : nullptr;
}

void AsmGraphBuilder::connect(CompNodeStruct& node, Text name, CompNodeStruct* source)
{
    // A missing source still adds an input, with key 0 and a null pointer, so the node keeps the
    // named input.
    node.inputs.push_back({name, source != nullptr ? source->key : 0, 0, source});
}

void AsmGraphBuilder::connectRef(AsmNodeEntry& entry, Text name, AsmCursor& cursor)
{
    // The reference word is consumed even if it names no built node, which keeps the cursor
    // aligned for the next item.
    connect(*entry.node, name, nodeAt(cursor.u32()));
}

void AsmGraphBuilder::keepBlock(CompNodeStruct& node, uint32_t offset, uint64_t length)
{
    // Nothing is copied. A block that does not fit entirely is dropped, not shortened: the blob
    // becomes null and its length 0.
    const uint8_t* block = blockAt(*m_shared.data, offset, length);
    node.blob = reinterpret_cast<const char*>(block);
    node.blobLength = block != nullptr ? length : 0;
}

Text AsmGraphBuilder::numberedInput(const char* base, uint32_t index)
{
    // Index 0 has no suffix: base "input" gives "input" for 0 and "input:2" for 2.
    if (index == 0)
        return m_shared.intern(base);
    return m_shared.intern(std::string(base) + ":" + std::to_string(index));
}

bool AsmGraphBuilder::buildGraph(const AsmGraphView& view, uint32_t /*blockIndex*/)
{
    // The view carries the node block in use; the index only selects it.
    m_nodes.assign(view.block->nodes.size(), AsmNodeEntry());

    // Registration comes before the nodes because function graphs are built with this tracker
    // while nodes are read. Only identifiers starting with the bridge prefix count; sizeof minus 1
    // leaves the terminator out of the comparison.
    if (m_shared.tracker != nullptr) {
        for (const auto& entry : m_graph.inputs) {
            const ParamInputStruct& input = *entry.second;
            if (input.identifier != nullptr
                && std::strncmp(input.identifier, kBridgePrefix, sizeof kBridgePrefix - 1) == 0
                && input.ioType != 5 && input.ioType != 255)
                m_shared.tracker->registerInput(input);
        }
    }

    // buildNode holds a reference into m_nodes, so the table must keep the size given above during
    // this loop.
    for (uint32_t i = 0; i < m_nodes.size(); ++i)
        m_nodes[i].node = buildNode(view, i);

    for (const GraphOutputPtr& output : m_graph.outputs) {
        GraphOutputEntry entry;
        entry.output = output;
        addOutput(view, entry);
    }
    return true;
}

void AsmGraphBuilder::addOutput(const AsmGraphView& view, GraphOutputEntry& entry)
{
    const uint32_t uid = entry.output->uid;
    const auto& uids = view.graph->inputIdentifiers;
    CompNodeStruct* source = nullptr;
    // The two lists run in parallel: if the uid is at position 1 and inputBindings[1].value is 7,
    // node 7 feeds the output. A uid that is not listed, or has no binding, leaves the source
    // null, and the output node is still created.
    auto found = std::find(uids.begin(), uids.end(), uid);
    if (found != uids.end()) {
        const size_t position = size_t(found - uids.begin());
        if (position < view.block->inputBindings.size())
            source = nodeAt(view.block->inputBindings[position].value);
    }

    CompNodePtr output(new CompNodeStruct(m_commonParams));
    output->owner = &m_graph;
    output->kind = CompNodeStruct::OutputBridge;
    output->key = uid ^ kOutputUidMask;
    output->uid = uid;
    output->valueType = 0;
    // Must be set before the push, since the graph stores a copy of the entry.
    entry.node = output;
    m_graph.outputNodes.push_back(entry);
    m_graph.registerNodeKey(output.get());
    connect(*output, "", source);

    // The low two bits are the requested value type, in the same coding as valueType; 0 asks for
    // none, so the source stays connected directly.
    const uint32_t format = entry.output->channels & 3;
    if (format == 0 || source == nullptr)
        return;

    // An input bridge gets a conversion node even when its type already matches; other sources get
    // one only on a mismatch. For example, a source of type 1 with format 2 goes through the
    // grayscale conversion filter.
    const bool fromInput = source->kind == CompNodeStruct::InputBridge;
    if (fromInput || source->valueType != format) {
        CompNodePtr conversion(new CompNodeStruct(m_commonParams));
        conversion->owner = &m_graph;
        conversion->kind = CompNodeStruct::Filter;
        conversion->key = uid ^ kConversionUidMask;
        conversion->uid = conversion->key;
        conversion->valueType = format;
        const int32_t type = fromInput ? TransformationFilter
                                       : (format == 2 ? GrayscaleConversionFilter : GradientFilter);
        conversion->filter = filterOf(type);
        m_graph.nodes.push_back(conversion);
        m_graph.registerNodeKey(conversion.get());
        // The gradient filter needs keys to map through: black at 0 to white at 1, with alpha 1 at
        // both ends.
        if (!fromInput && format != 2) {
            GradientPtr gradient(new GradientStruct);
            gradient->owner = conversion.get();
            gradient->hasMidpoints = 1;
            gradient->keys.push_back({0.0f, {0.0f, 0.0f, 0.0f, 1.0f}, -1.0f});
            gradient->keys.push_back({1.0f, {1.0f, 1.0f, 1.0f, 1.0f}, -1.0f});
            conversion->gradient = gradient;
        }
        connect(*conversion, "input1", source);
        // Splices the conversion in between: the input that connect added to the output above now
        // names the conversion, and the conversion reads the source. Pointer and key must change
        // together.
        output->inputs.front().source = conversion.get();
        output->inputs.front().sourceKey = conversion->key;
    }

    // These defaults go on the source, not on the conversion, and only where reading the record
    // left none. relativeTo is set after the call because the setter clears it.
    if (source->parameters.find("pixelsize") == nullptr)
        setFloat2Parameter(*source, "pixelsize", {1.0f, 1.0f}).relativeTo = 1;
    if (source->parameters.find("tiling") == nullptr)
        setIntParameter(*source, "tiling", 0).relativeTo = 1;
}

CompNodeStruct* AsmGraphBuilder::buildNode(const AsmGraphView& view, uint32_t index)
{
    CompNodePtr node(new CompNodeStruct(m_commonParams));
    node->owner = &m_graph;
    node->kind = CompNodeStruct::Filter;
    node->key = index ^ kNodeUidMask;
    node->uid = node->key;

    // A missing record places the cursor at the end of the data, so the header and all later words
    // read as 0 and a node still takes this index.
    const uint8_t* record = index < view.block->nodes.size() ? view.block->nodes[index] : nullptr;
    const uint64_t position = record != nullptr && view.data->data != nullptr
                                  ? uint64_t(record - view.data->data)
                                  : view.data->size;
    AsmCursor cursor(*view.data, position);
    AsmNodeEntry& entry = m_nodes.at(index);
    // The header and node pointer must be in the entry before readKind runs, since the parameter
    // readers take both from it.
    entry.header = cursor.u32();
    entry.node = node.get();
    node->valueType = bit(entry.header, 0) ? TypeColor : TypeGrayscale;

    {
        // The scope ties what the tracker sees during reading to this node, and ends before the
        // node is registered.
        const CurrentNodeScope current(m_shared.tracker, node.get());
        readKind(view, entry, cursor);
    }

    m_graph.nodes.push_back(node);
    // The kind is tested only now because it starts as Filter and is settled by readKind; an input
    // bridge is listed in both nodes and inputNodes.
    if (node->kind == CompNodeStruct::InputBridge)
        m_graph.inputNodes.push_back(node);
    m_graph.registerNodeKey(node.get());
    return node.get();
}

// The header says which items follow in the record, and they are stored in this order: random
// seed, output size, an 8-byte item that is skipped, pixel size. Reordering the reads would give
// each parameter another's words.
void AsmGraphBuilder::readCommonParameters(const AsmGraphView& view, AsmNodeEntry& entry, AsmCursor& cursor,
                                           uint32_t flags)
{
    CompNodeStruct& node = *entry.node;
    const uint32_t header = entry.header;
    setIntParameter(node, "pixelratio", 0);
    setIntParameter(node, "format", int32_t(field(header, 20)));
    if ((flags & kTiling) != 0)
        setIntParameter(node, "tiling", int32_t(field(header, 24)));
    readParameter(view, entry, "randomseed", cursor, field(header, 22));
    // With bit 16 set the size is a function; otherwise it sits in two four-bit header fields, so
    // a header of 0x0000BA00 gives {10, 11} and consumes no words.
    if (bit(header, 16))
        readParameter(view, entry, "outputsize", cursor, 2);
    else
        setInt2Parameter(node, "outputsize", {int32_t(field(header, 8, 15)), int32_t(field(header, 12, 15))});
    if (bit(header, 17))
        cursor.skip(8);
    if ((flags & kPixelSize) != 0) {
        // Mode 0 writes an explicit default here, whereas readParameter would add no parameter at
        // all.
        const uint32_t mode = field(header, 26);
        if (mode == 0)
            setFloat2Parameter(node, "pixelsize", {1.0f, 1.0f});
        else
            readParameter(view, entry, "pixelsize", cursor, mode);
    }
}

// Mode 1 reads a constant, 2 the offset of a program, 3 a packed colour. A new ParamStruct
// replaces one already stored under the name, and its description comes from the holder, which
// need not be the entry's node.
ParamStruct* AsmGraphBuilder::readParameter(const AsmGraphView& view, AsmNodeEntry& entry, Text name,
                                            AsmCursor& cursor, uint32_t mode, ParametersBaseStruct* owner)
{
    const uint32_t m = mode & 3;
    if (m == 0)
        return nullptr;
    ParametersBaseStruct& holder = owner != nullptr ? *owner : *entry.node;
    ParamPtr parameter(new ParamStruct);
    parameter->owner = &holder;
    parameter->relativeTo = 0;
    parameter->desc = holder.findParameterDesc(name);
    *holder.parameters.insert(name, ParamPtr()).first = parameter;

    switch (m) {
    case 1: {
        // Without a description the type is 0, so readConstant returns an empty value and the
        // cursor does not move.
        const uint32_t type = parameter->desc != nullptr ? parameter->desc->type & 0xFF4 : 0;
        // A parameter accepting both a single float and four is stored by the node's own type: 16
        // bytes for colour, 4 for grayscale. Grey 0.5 becomes {0.5, 0.5, 0.5, 1}, so later code
        // sees one kind.
        if (type == (TypeFloat1 | TypeFloat4)) {
            parameter->kind = TypeFloat4;
            if (bit(entry.header, 0)) {
                parameter->value = readConstant(cursor, TypeFloat4);
            } else {
                const float grey = cursor.f32();
                parameter->value = std::array<float, 4>{grey, grey, grey, 1.0f};
            }
        } else {
            parameter->kind = type;
            parameter->value = readConstant(cursor, type);
        }
        break;
    }
    case 2: {
        // Only this word belongs to the record; the program lies elsewhere in the data area. The
        // decoder must outlive the builder, which refers to its nodes.
        const uint32_t offset = cursor.u32();
        Qmx::Asm::ProgramDecoder decoder;
        decoder.decode(*view.data, offset);
        auto graph = std::make_shared<FuncGraphStruct>(parameter.get());
        AsmFuncGraphBuilder builder(m_shared, decoder.nodes(), &holder, *graph);
        builder.build(std::strcmp(name, "outputsize") == 0);
        parameter->kind = KindFunctionGraph;
        parameter->value = graph;
        if (builder.inherited())
            parameter->relativeTo = 1;
        break;
    }
    default: {
        // The first component is the top byte: 0xFF800000 gives 1, about 0.502, 0 and 0.
        const uint32_t v = cursor.u32();
        parameter->kind = TypeFloat4;
        parameter->value = std::array<float, 4>{float(v >> 24) / 255.0f, float((v >> 16) & 255) / 255.0f,
                                                float((v >> 8) & 255) / 255.0f, float(v & 255) / 255.0f};
        break;
    }
    }
    return parameter.get();
}

ParamValue AsmGraphBuilder::readConstant(AsmCursor& cursor, uint32_t type)
{
    auto ints = [&cursor](auto& values) {
        for (auto& value : values)
            value = int32_t(cursor.u32());
    };
    auto floats = [&cursor](auto& values) {
        for (auto& value : values)
            value = cursor.f32();
    };
    switch (type) {
    case TypeInteger1: return int32_t(cursor.u32());
    case TypeInteger2: {
        std::array<int32_t, 2> v{};
        ints(v);
        return v;
    }
    case TypeInteger3: {
        std::array<int32_t, 3> v{};
        ints(v);
        return v;
    }
    case TypeInteger4: {
        std::array<int32_t, 4> v{};
        ints(v);
        return v;
    }
    case TypeFloat1: return cursor.f32();
    case TypeFloat2: {
        std::array<float, 2> v{};
        floats(v);
        return v;
    }
    case TypeFloat3: {
        std::array<float, 3> v{};
        floats(v);
        return v;
    }
    case TypeFloat4: {
        std::array<float, 4> v{};
        floats(v);
        return v;
    }
    // An unlisted type consumes no words.
    default: return ParamValue();
    }
}

uint64_t AsmGraphBuilder::rawBlockSize(const Qmx::Asm::UnpackedData& data, uint32_t offset)
{
    uint64_t position = offset;
    uint64_t size = 0;
    for (;;) {
        // The position is 64 bits wide so that a large payload cannot wrap it; the clamp only
        // makes the cast valid, and the next test rejects the position.
        const uint8_t* at = blockAt(data, uint32_t(std::min<uint64_t>(position, 0xFFFFFFFF)), 4);
        if (position > 0xFFFFFFFF || at == nullptr)
            return size;
        const uint32_t tag = Qmx::Asm::readU32(at);
        size += 4;
        uint64_t payload = 0;
        // The low three bits give the record kind, the rest its length. Tag 0x11 is kind 1 with 2
        // words, so 8 bytes follow; with a final zero tag the chain measures 4 + 8 + 4 = 16. Each
        // step advances at least 4 bytes, so the loop ends.
        switch (tag & 7) {
        case 0: return size;
        case 1:
        case 2: payload = uint64_t(tag >> 3) * 4; break;
        case 4: payload = tag & ~7u; break;
        case 5: payload = 12; break;
        default: payload = 0; break;
        }
        size += payload;
        position += 4 + payload;
    }
}

// Modes 0 and 1 hold packed integers, 2 and 3 floats; 1 and 3 add a midpoint. A colour key thus
// takes 6, 8, 20 or 24 bytes, a grey one 4, 6, 8 or 12.
void AsmGraphBuilder::readGradientKeys(bool colour, GradientStruct& gradient, AsmCursor& keys, uint32_t count,
                                       uint32_t keyMode)
{
    auto midpoint16 = [](uint16_t raw) {
        const int16_t m = int16_t(raw);
        // -32768 is reserved and maps to -1; the other values spread over 0 to 1: -32767 gives 0,
        // 0 gives 0.5 and 32767 gives 1.
        return m == -32768 ? -1.0f : float(int32_t(m) + 32767) / 65534.0f;
    };
    for (uint32_t i = 0; i < count && !keys.overrun(); ++i) {
        GradientKey key;
        if (keyMode < 2)
            key.position = float(keys.u16()) / 65535.0f;
        else
            key.position = keys.f32();
        if (colour) {
            if (keyMode < 2) {
                for (float& c : key.colour)
                    c = float(keys.u8()) / 255.0f;
            } else {
                for (float& c : key.colour)
                    c = keys.f32();
            }
        } else {
            const float grey = keyMode < 2 ? float(keys.u16()) / 65535.0f : keys.f32();
            key.colour = {grey, grey, grey, 1.0f};
        }
        if (keyMode == 1)
            key.midpoint = midpoint16(keys.u16());
        else if (keyMode == 3)
            key.midpoint = keys.f32();
        // A key cut off by the end of the data is dropped, not stored with zeros; the loop
        // condition keeps a huge count from running on.
        if (keys.overrun())
            break;
        gradient.keys.push_back(key);
    }
}

void AsmGraphBuilder::readCurveKeys(bool colour, CurveStruct& curve, AsmCursor& data)
{
    const size_t lists = colour ? CurveStruct::ChannelCount : 1;
    for (size_t list = 0; list < lists; ++list) {
        // Each list has its own count. After an overrun this reads 0, so the remaining lists stay
        // empty.
        const uint32_t count = data.u32();
        for (uint32_t k = 0; k < count && !data.overrun(); ++k) {
            CurveKey key;
            // Braces guarantee that the reads run left to right.
            key.position = {data.f32(), data.f32()};
            key.left = {data.f32(), data.f32()};
            key.right = {data.f32(), data.f32()};
            if (data.overrun())
                break;
            curve.curves[list].push_back(key);
        }
    }
}

} // namespace Tev::Cooker::Detail
