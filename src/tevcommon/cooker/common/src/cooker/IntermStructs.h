// The in-memory records that hold a package between reading it and writing
// its binary assembly: graphs, compositing nodes, graph inputs and outputs,
// parameter values, function graphs, FX-maps, resources, presets, gradients
// and curves. Everything lives for one cook on one thread: counts are plain,
// texts are borrowed from the package content or from the handle's name pool.
#pragma once

#include "data/tree/BaseObject.h"
#include "data/SecuredObject.h"
#include "vgrdata/library/ParametersSet.h"

#include <QString>

#include <boost/smart_ptr/intrusive_ptr.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace Tev::VGRData::Content {
class CompNode;
class Resource;
class Graph;
} // namespace Tev::VGRData::Content

namespace Tev::VGRData::Desc {
class Filter;
struct Function;
struct Parameter;
} // namespace Tev::VGRData::Desc

namespace Tev::VGRDataControl {
class InheritedParamsRecord;
}

namespace Tev::Cooker::Detail {

using InheritedParamsRecordSPtr = std::shared_ptr<Tev::VGRDataControl::InheritedParamsRecord>;

// A borrowed, NUL-terminated UTF-8 text; null when absent.
using Text = const char*;

// Value type codes of node outputs, graph inputs and outputs, variables and
// constant parameters; each a single bit.
enum ValueType : uint32_t {
    TypeColor = 1,
    TypeGrayscale = 2,
    TypeBoolean = 4,
    TypeInteger1 = 16,
    TypeInteger2 = 32,
    TypeInteger3 = 64,
    TypeInteger4 = 128,
    TypeFloat1 = 256,
    TypeFloat2 = 512,
    TypeFloat3 = 1024,
    TypeFloat4 = 2048,
    TypeString = 0x4000,
    TypeResourcePath = 0x8000,
};

// Parameter kinds that are not value type codes.
enum ParamKind : uint32_t {
    KindNone = 0,
    KindFunctionGraph = 1,
    KindResource = 2,
};

// The package description's input and output type number of a value type
// code; a code outside the table is returned unchanged.
uint32_t ioTypeOf(uint32_t valueType);
// The same table without the pass-through: none for codes outside it.
std::optional<uint32_t> inputTypeOfValueType(uint32_t valueType);
// Variable slots a variable of the type takes; 0 for images, texts and paths.
uint32_t componentCount(uint32_t valueType);

// Byte-wise text order; a null text sorts before every other.
inline bool textLess(Text a, Text b)
{
    if (a == nullptr || b == nullptr)
        return a == nullptr && b != nullptr;
    return std::strcmp(a, b) < 0;
}
inline bool textEqual(Text a, Text b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return std::strcmp(a, b) == 0;
}

// A sorted vector of pairs searched by binary search.
template <class Key, class Value, class Less>
class FlatMap {
public:
    using Entry = std::pair<Key, Value>;
    using Entries = std::vector<Entry>;

    typename Entries::const_iterator begin() const { return m_entries.begin(); }
    typename Entries::const_iterator end() const { return m_entries.end(); }
    typename Entries::iterator begin() { return m_entries.begin(); }
    typename Entries::iterator end() { return m_entries.end(); }
    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    const Entry& at(size_t index) const { return m_entries.at(index); }

    const Value* find(const Key& key) const
    {
        auto it = lowerBound(key);
        return it != m_entries.end() && !Less()(key, it->first) ? &it->second : nullptr;
    }
    Value* find(const Key& key) { return const_cast<Value*>(static_cast<const FlatMap*>(this)->find(key)); }

    // Inserts when the key is new; the entry with that key either way, and
    // whether it was inserted.
    std::pair<Value*, bool> insert(const Key& key, Value value)
    {
        auto it = lowerBound(key);
        if (it != m_entries.end() && !Less()(key, it->first))
            return {&m_entries[size_t(it - m_entries.begin())].second, false};
        auto placed = m_entries.insert(m_entries.begin() + (it - m_entries.cbegin()), Entry(key, std::move(value)));
        return {&placed->second, true};
    }
    Value& operator[](const Key& key) { return *insert(key, Value()).first; }
    bool erase(const Key& key)
    {
        auto it = lowerBound(key);
        if (it == m_entries.end() || Less()(key, it->first))
            return false;
        m_entries.erase(m_entries.begin() + (it - m_entries.cbegin()));
        return true;
    }

private:
    typename Entries::const_iterator lowerBound(const Key& key) const
    {
        return std::lower_bound(m_entries.begin(), m_entries.end(), key,
                                [](const Entry& entry, const Key& k) { return Less()(entry.first, k); });
    }

    Entries m_entries;
};

struct TextLess {
    bool operator()(Text a, Text b) const { return textLess(a, b); }
};

// A plain (not atomic) intrusive count; copies start from zero. The last
// release deletes the object through its virtual destructor.
template <class T>
class IntrusiveCount {
public:
    IntrusiveCount() = default;
    IntrusiveCount(const IntrusiveCount&) {}
    IntrusiveCount& operator=(const IntrusiveCount&) { return *this; }
    uint32_t useCount() const { return m_count; }

private:
    friend void intrusive_ptr_add_ref(const T* object)
    {
        ++static_cast<const IntrusiveCount*>(object)->m_count;
    }
    friend void intrusive_ptr_release(const T* object)
    {
        if (--static_cast<const IntrusiveCount*>(object)->m_count == 0)
            delete object;
    }
    mutable uint32_t m_count = 0;
};

class IntermStruct {
public:
    IntermStruct() = default;
    IntermStruct(const IntermStruct&) = default;
    IntermStruct& operator=(const IntermStruct&) = default;
    virtual ~IntermStruct();
};

struct BridgeEntry;
class CompNodeStruct;
class CurveStruct;
class FuncGraphStruct;
class FxMapStruct;
class GradientStruct;
class GraphOutputStruct;
class GraphStruct;
class ParamInputStruct;
class ParamStruct;
class PresetStruct;
class ResourceStruct;
struct PrecompiledAssembly;

using CompNodePtr = boost::intrusive_ptr<CompNodeStruct>;
using GraphOutputPtr = boost::intrusive_ptr<GraphOutputStruct>;
using ParamInputPtr = boost::intrusive_ptr<ParamInputStruct>;
using ParamPtr = boost::intrusive_ptr<ParamStruct>;
using GradientPtr = boost::intrusive_ptr<GradientStruct>;
using CurvePtr = boost::intrusive_ptr<CurveStruct>;
using GraphSPtr = std::shared_ptr<GraphStruct>;
using FuncGraphSPtr = std::shared_ptr<FuncGraphStruct>;
using FxMapSPtr = std::shared_ptr<FxMapStruct>;
using ResourceSPtr = std::shared_ptr<ResourceStruct>;
using PresetSPtr = std::shared_ptr<PresetStruct>;

// The value of a parameter; the alternative index is the tag.
using ParamValue = std::variant<int32_t, std::array<int32_t, 2>, std::array<int32_t, 3>, std::array<int32_t, 4>,
                                float, std::array<float, 2>, std::array<float, 3>, std::array<float, 4>, std::string,
                                ResourceSPtr, FuncGraphSPtr>;

class ParamStruct : public IntermStruct, public IntrusiveCount<ParamStruct> {
public:
    ParamStruct() = default;
    ParamStruct(const ParamStruct&) = delete;
    ParamStruct& operator=(const ParamStruct&) = delete;
    ~ParamStruct() override;

    IntermStruct* owner = nullptr;
    // All bits set when the content leaves relativeTo at its default.
    uint32_t relativeTo = 0xFFFFFFFF;
    const Tev::VGRData::Desc::Parameter* desc = nullptr;
    // A value type code, KindFunctionGraph, KindResource, or KindNone.
    uint32_t kind = KindNone;
    ParamValue value;
};

using ParamMap = FlatMap<Text, ParamPtr, TextLess>;

class ParametersBaseStruct;

struct VariableEntry {
    uint16_t slot = 0;
    uint32_t type = 0;
    ParamValue value;
    // Left to the function-graph compiler.
    uint64_t compilerWord = 0;
};

class ParametersBaseStruct : public IntermStruct {
public:
    ParametersBaseStruct() = default;
    ParametersBaseStruct(const ParametersBaseStruct&) = default;
    ParametersBaseStruct& operator=(const ParametersBaseStruct&) = default;
    ~ParametersBaseStruct() override;

    // Exact, case-sensitive; null when no description declares the name.
    virtual const Tev::VGRData::Desc::Parameter* findParameterDesc(Text name) const = 0;

    // Get-or-create of a function-graph variable across the scope chain that
    // starts at `scope`; `valueType` 0 only looks up.
    static VariableEntry* variable(ParametersBaseStruct& scope, const std::string& name, uint32_t valueType);

    ParamMap parameters;
    std::map<std::string, VariableEntry> variables;
    ParametersBaseStruct* parentScope = nullptr;
    uint16_t slotCount = 0;
    // Variables of enclosing scopes cannot be taken over from here.
    uint8_t isolated = 0;
};

struct UsageEntry {
    Text components = nullptr;
    Text name = nullptr;
    Text colorSpace = nullptr;
};

struct WidgetOption {
    Text name = nullptr;
    Text value = nullptr;
};

// A copy of a cook request that asked for one node output of a graph.
struct OutputRequest {
    std::vector<Tev::Data::SecuredPtr<Tev::Data::BaseObject>> path;
    Tev::Data::SecuredPtr<Tev::Data::BaseObject> object;
    uint32_t number = 0;
};

using InstancePath = std::vector<Tev::Data::SecuredPtr<Tev::Data::BaseObject>>;

class GraphOutputStruct : public IntermStruct, public IntrusiveCount<GraphOutputStruct> {
public:
    ~GraphOutputStruct() override;

    GraphStruct* owner = nullptr;
    uint32_t uid = 0;
    Text identifier = nullptr;
    // 0: decided by the back end from the output node.
    uint32_t requestedFormat = 0;
    uint32_t mipmaps = 1;
    uint32_t valueType = 0;
    uint32_t format = 0;
    uint32_t ioType = 0;
    uint32_t channels = 1;
    Text group = nullptr;
    Text visibleIf = nullptr;
    Text label = nullptr;
    Text userTag = nullptr;
    std::vector<UsageEntry> usages;
    uint64_t index = 0;
};

class ParamInputStruct : public IntermStruct, public IntrusiveCount<ParamInputStruct> {
public:
    ~ParamInputStruct() override;

    // Binary search by option name; `fallback` (which may be null) when absent.
    Text widgetOption(Text name, Text fallback) const;

    GraphStruct* owner = nullptr;
    uint32_t uid = 0;
    // Identifiers beginning with '$' are static inputs.
    Text identifier = nullptr;
    uint32_t ioType = 0;
    uint32_t valueType = 0;
    uint32_t format = 0;
    ParamPtr defaultValue;
    int32_t index = 0;
    Text group = nullptr;
    Text visibleIf = nullptr;
    Text label = nullptr;
    Text description = nullptr;
    Text userTag = nullptr;
    Text widget = nullptr;
    std::vector<UsageEntry> usages;
    // Sorted by name.
    std::vector<WidgetOption> widgetOptions;
    uint8_t showAsPin = 0;
};

// Every node of a graph by key.
using NodeTable = std::unordered_map<uint32_t, CompNodeStruct*>;

struct GraphOutputEntry {
    CompNodePtr node;
    // -1 when made; the publishing uid in the root graph.
    int32_t slot = -1;
    // Null for an output node made for an output request.
    GraphOutputPtr output;
};

class GraphStruct : public ParametersBaseStruct {
public:
    explicit GraphStruct(const Tev::VGRData::Desc::ParametersSet* commonParams);
    GraphStruct(const GraphStruct&) = delete;
    GraphStruct& operator=(const GraphStruct&) = delete;
    ~GraphStruct() override;

    const Tev::VGRData::Desc::Parameter* findParameterDesc(Text name) const override;
    // From the outermost graph inwards: the content node of each instance
    // through which this graph was inlined; empty when not inlined.
    InstancePath instancePath() const;
    // First input in uid order with that identifier.
    ParamInputStruct* findInputByIdentifier(Text identifier) const;
    ParamInputStruct* findInputByUid(uint32_t uid) const;
    CompNodeStruct* findNodeByKey(uint32_t key) const;
    // Adds the node to nodesByKey (not to nodes).
    void registerNodeKey(CompNodeStruct* node);

    struct InlinedIn {
        GraphStruct* parent = nullptr;
        CompNodeStruct* instance = nullptr;
    };

    const Tev::VGRData::Desc::ParametersSet* commonParams;
    QString url;
    std::vector<CompNodePtr> nodes;
    std::vector<GraphOutputEntry> outputNodes;
    std::vector<CompNodePtr> inputNodes;
    std::vector<GraphOutputPtr> outputs;
    FlatMap<uint32_t, ParamInputPtr, std::less<uint32_t>> inputs;
    Text primaryInput = nullptr;
    // Transparent black stand-ins for missing colour and grayscale images.
    CompNodePtr uniformColorNode;
    CompNodePtr uniformGrayNode;
    // Null until the back end computes the graph's inherited values.
    InheritedParamsRecordSPtr inheritedValues;
    NodeTable nodesByKey;
    Tev::VGRData::Desc::ParametersSet mainParams;
    uint8_t exportOutputs = 0;
    uint8_t imported = 0;
    Tev::Data::SecuredPtr<Tev::VGRData::Content::Graph> source;
    std::optional<InlinedIn> inlinedIn;
    Text label = nullptr;
    Text keywords = nullptr;
    Text description = nullptr;
    Text category = nullptr;
    Text author = nullptr;
    Text authorUrl = nullptr;
    Text userTags = nullptr;
    uint8_t hideInLibrary = 0;
    std::array<float, 3> physicalSize{0.0f, 0.0f, 0.0f};
    std::vector<PresetSPtr> presets;
    // The graphs made for the instance nodes of this graph (and for the post
    // filters placed behind its outputs); they live as long as it does.
    std::vector<GraphSPtr> subGraphs;
    // Nodes whose filter or implementation was not recognised: in nodesByKey
    // only, so that connections naming them still find them.
    std::vector<CompNodePtr> failedNodes;
    std::string iconFileName;
    std::string iconData;
    std::vector<OutputRequest> outputRequests;
    // Names made while the graph is built that its nodes refer to by pointer.
    std::list<std::string> strings;
    // The compiled form the graph was rebuilt from; its nodes point into it.
    std::shared_ptr<PrecompiledAssembly> precompiledAssembly;
};

struct InputConnection {
    // Empty on the output node made for an output request.
    Text name = nullptr;
    uint32_t sourceKey = 0;
    uint32_t sourceOutput = 0;
    // Null until the back end resolves it, except for connections the cooker makes.
    CompNodeStruct* source = nullptr;
};

struct InputValueEntry {
    uint32_t valueType = 0;
    // The identifier of the graph input that feeds the value; null while the
    // value comes through a connection of the node.
    Text boundInput = nullptr;
};

class CompNodeStruct : public ParametersBaseStruct, public IntrusiveCount<CompNodeStruct> {
public:
    enum Kind : int32_t {
        Filter = 0,
        OutputBridge = 1,
        InputBridge = 2,
        Unknown = 5,
        ReplacedByInput = 6,
        Instance = 7,
        RequestOutput = 8,
    };
    // Reached from an output of the cooked graph.
    static constexpr uint8_t kFlagReachable = 0x01;
    // Cannot feed anything: instances, filters of unknown output type, value
    // input bridges that the cooked graph binds to its inputs instead.
    static constexpr uint8_t kFlagInvalid = 0x02;
    // Copies that inlining made of a sub-graph's nodes.
    static constexpr uint8_t kFlagUsed = 0x04;
    // Visited by the walk that computes inherited values.
    static constexpr uint8_t kFlagExpanded = 0x08;
    // A program of the node draws random numbers.
    static constexpr uint8_t kFlagUsesRandom = 0x40;
    // Marks the output nodes of a graph loaded for an output request.
    static constexpr uint8_t kFlagRequestOutput = 0x20;

    explicit CompNodeStruct(const Tev::VGRData::Desc::ParametersSet* commonParams);
    // Copies every field but the count, sharing parameters and attached data.
    CompNodeStruct(const CompNodeStruct& other);
    CompNodeStruct& operator=(const CompNodeStruct&) = delete;
    ~CompNodeStruct() override;

    const Tev::VGRData::Desc::Parameter* findParameterDesc(Text name) const override;
    const InputConnection* findInput(Text name) const;
    CompNodeStruct* findInputSource(Text name) const;
    // 0 when no pair maps `ownOutputUid`.
    uint32_t mappedOutputUid(uint32_t ownOutputUid) const;
    InstancePath instancePath() const;
    // Refused (std::length_error) when the node has one already.
    void addFxMap(FxMapSPtr fxMap);
    // Adds the bridge to the input values and, when it was not there yet, a
    // connection from the bridge node.
    void addBridgeInput(const BridgeEntry& bridge);
    // Makes the named parameter an absolute colour constant, creating it in
    // name order when missing. `name` must outlive the node.
    void setParameter(Text name, const std::array<float, 4>& value);

    const Tev::VGRData::Desc::ParametersSet* commonParams;
    GraphStruct* owner = nullptr;
    std::vector<InputConnection> inputs;
    FlatMap<Text, InputValueEntry, TextLess> inputValues;
    uint32_t key = 0;
    int32_t kind = Filter;
    // Bit 0x80 is neither cleared at construction nor copied.
    uint8_t flags = 0;
    uint32_t uid = 0;
    int32_t asmIndex = 0;
    CompNodeStruct* clone = nullptr;
    uint64_t asmOffset = 0;
    uint32_t valueType = 0;
    const Tev::VGRData::Desc::Filter* filter = nullptr;
    GradientPtr gradient;
    CurvePtr curve;
    std::vector<FxMapSPtr> fxMap;
    QString instancePathText;
    std::vector<std::pair<uint32_t, uint32_t>> outputUidMap;
    std::shared_ptr<void> cachedData;
    GraphSPtr subGraph;
    FlatMap<uint32_t, CompNodeStruct*, std::less<uint32_t>> instanceOutputs;
    // The connection that feeds the node's primary input from outside an
    // inlined graph; what inheritance relative to the input follows.
    std::optional<InputConnection> filterEntry;
    std::vector<uint32_t> usedInputs;
    std::set<uint32_t> affectedOutputs;
    std::shared_ptr<std::map<std::string, ParamValue>> values;
    std::optional<Tev::Data::SecuredPtr<Tev::VGRData::Content::CompNode>> source;
    std::vector<OutputRequest> requests;
    const char* blob = nullptr;
    uint64_t blobLength = 0;
    // The value slot through which programs read the node's value; -1 for none.
    int32_t valueSlot = -1;
    // The node that stands for this one once the back end bypassed it.
    CompNodeStruct* replacement = nullptr;
    // Where a size relative to the input is taken from before anything else;
    // set for the resize nodes the back end inserts.
    CompNodeStruct* sizeSource = nullptr;
    // log2 of the bytes of the node's output image.
    uint32_t costLog2 = 0;
    // Null until the back end computes the node's inherited values.
    InheritedParamsRecordSPtr inheritedValues;
};

// ---- Function graphs, FX-maps, resources, presets, gradients and curves ----

class FuncNodeStruct;

struct FuncConnection {
    // Borrowed from the package content.
    Text name = nullptr;
    uint32_t sourceUid = 0;
    // Resolved once every node of the graph exists; null when no node has
    // that uid.
    FuncNodeStruct* source = nullptr;
};

class FuncNodeStruct : public IntermStruct {
public:
    ~FuncNodeStruct() override;

    // The node connected to the named input; null when the input is not
    // connected or its source is missing.
    FuncNodeStruct* findInput(Text name) const;

    // Sorted by name in byte order, so an input is found by binary search.
    std::vector<FuncConnection> connections;
    FuncGraphStruct* owner = nullptr;
    uint32_t uid = 0;
    int32_t index = 0;
    const Tev::VGRData::Desc::Function* function = nullptr;
    // For an instance node, the called function's type.
    uint32_t type = 0;
    ParamPtr data;
};

class FuncGraphStruct : public IntermStruct {
public:
    explicit FuncGraphStruct(IntermStruct* owner) : owner(owner) {}
    ~FuncGraphStruct() override;

    IntermStruct* owner = nullptr;
    // Reserved before the first node is added: node addresses never change.
    std::vector<FuncNodeStruct> nodes;
    FuncNodeStruct* root = nullptr;
};

// A package function called by instance nodes; imported once per handle.
class FunctionStruct : public IntermStruct {
public:
    ~FunctionStruct() override;

    QString url;
    uint32_t type = 0;
    // Empty when the function has no usable body.
    FuncGraphSPtr graph;
};

class FxMapDatasStruct : public ParametersBaseStruct {
public:
    ~FxMapDatasStruct() override;
    // Looks the name up in desc only.
    const Tev::VGRData::Desc::Parameter* findParameterDesc(Text name) const override;

    CompNodeStruct* owner = nullptr;
    int32_t uid = -1;
    const Tev::VGRData::Desc::ParametersSet* desc = nullptr;
    uint32_t users = 0;
};

class FxMapNodesStruct;

struct FxMapConnection {
    Text name = nullptr;
    int32_t sourceUid = 0;
    FxMapNodesStruct* source = nullptr;
};

class FxMapNodesStruct : public IntermStruct {
public:
    ~FxMapNodesStruct() override;

    std::vector<FxMapConnection> inputs;
    CompNodeStruct* owner = nullptr;
    int32_t uid = -1;
    const Tev::VGRData::Desc::ParametersSet* desc = nullptr;
    uint32_t backEndWord = 0;
    FxMapDatasStruct* data = nullptr;
};

class FxMapStruct : public IntermStruct {
public:
    FxMapStruct(CompNodeStruct* node, Text name) : node(node), name(name) {}
    ~FxMapStruct() override;

    CompNodeStruct* node = nullptr;
    Text name = nullptr;
    std::vector<FxMapDatasStruct> datas;
    std::vector<FxMapNodesStruct> fxNodes;
    FxMapNodesStruct* root = nullptr;
};

class ResourceStruct : public IntermStruct {
public:
    ~ResourceStruct() override;

    QString url;
    std::string type;
    // The file the resource's bytes come from, once checked against the
    // folders a cook may read.
    QString filePath;
    // The package's resource, whose listener the bytes are read through;
    // empty once the resource is gone.
    Tev::Data::SecuredPtr<Tev::VGRData::Content::Resource> content;
    uint32_t cookedFormat = 0;
    float cookedQuality = 0.0f;
    std::string colorSpace;
    uint8_t premultipliedAlpha = 1;
};

class PresetInputStruct : public IntermStruct {
public:
    ~PresetInputStruct() override;

    uint32_t uid = 0;
    Text identifier = nullptr;
    uint32_t ioType = 0;
    uint32_t kind = 0;
    ParamValue value;
};

class PresetStruct : public IntermStruct {
public:
    ~PresetStruct() override;

    Text label = nullptr;
    Text userTags = nullptr;
    std::vector<std::shared_ptr<PresetInputStruct>> inputs;
};

struct GradientKey {
    float position = 0.0f;
    std::array<float, 4> colour{0.0f, 0.0f, 0.0f, 0.0f};
    float midpoint = 0.0f;
};

class GradientStruct : public IntermStruct, public IntrusiveCount<GradientStruct> {
public:
    ~GradientStruct() override;

    CompNodeStruct* owner = nullptr;
    // Sorted by position.
    std::vector<GradientKey> keys;
    uint8_t hasMidpoints = 0;
};

struct CurveKey {
    std::array<float, 2> position{0.0f, 0.0f};
    std::array<float, 2> left{0.0f, 0.0f};
    std::array<float, 2> right{0.0f, 0.0f};
};

class CurveStruct : public IntermStruct, public IntrusiveCount<CurveStruct> {
public:
    enum Channel { Luminance = 0, Red, Green, Blue, Alpha, ChannelCount };
    ~CurveStruct() override;

    CompNodeStruct* owner = nullptr;
    std::array<std::vector<CurveKey>, ChannelCount> curves;
};

} // namespace Tev::Cooker::Detail
