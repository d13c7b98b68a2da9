/*
 * Implements the lookups, copies and teardown of the in-memory records a cook builds: parameter
 * descriptions, function-graph variables, graph inputs, node connections and instance paths.
 * Description lookups go through one virtual method that each kind of scope answers from its own
 * sets. Variables are resolved along the chain of parent scopes, and instance paths along the
 * chain of inlined graphs. Links between records are mostly raw pointers, so the graph that owns
 * the nodes has to outlive whatever points at them. The binary searches rely on vectors that were
 * sorted beforehand.
 */
#include "cooker/IntermStructs.h"

#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/library/Filter.h"

#include <stdexcept>

namespace Tev::Cooker::Detail {

namespace {

// Accepts a null set or name, so callers can pass on an absent description without checking it
// first.
const Tev::VGRData::Desc::Parameter* findIn(const Tev::VGRData::Desc::ParametersSet* set, Text name)
{
    if (set == nullptr || name == nullptr)
        return nullptr;
    return set->find(QString::fromUtf8(name));
}

} // namespace

// Matches exact codes only: a combination such as 3 (colour and grayscale) gives none. The result
// is optional because 0 is a real number here, that of TypeFloat1. The mapping can't be reversed,
// since booleans and single integers both become 4.
std::optional<uint32_t> inputTypeOfValueType(uint32_t valueType)
{
    switch (valueType) {
    case TypeColor: return 255;
    case TypeGrayscale: return 5;
    case TypeBoolean:
    case TypeInteger1: return 4;
    case TypeInteger2: return 8;
    case TypeInteger3: return 9;
    case TypeInteger4: return 10;
    case TypeFloat1: return 0;
    case TypeFloat2: return 1;
    case TypeFloat3: return 2;
    case TypeFloat4: return 3;
    case TypeString: return 6;
    case TypeResourcePath: return 7;
    default: return std::nullopt;
    }
}

// A passed-through code can coincide with a table number: 3 returns 3, which is also what
// TypeFloat4 gives. Use inputTypeOfValueType where the two must be told apart.
uint32_t ioTypeOf(uint32_t valueType)
{
    return inputTypeOfValueType(valueType).value_or(valueType);
}

uint32_t componentCount(uint32_t valueType)
{
    switch (valueType) {
    case TypeBoolean:
    case TypeInteger1:
    case TypeFloat1: return 1;
    case TypeInteger2:
    case TypeFloat2: return 2;
    case TypeInteger3:
    case TypeFloat3: return 3;
    case TypeInteger4:
    case TypeFloat4: return 4;
    default: return 0;
    }
}

IntermStruct::~IntermStruct() = default;
ParamStruct::~ParamStruct() = default;
ParametersBaseStruct::~ParametersBaseStruct() = default;
GraphOutputStruct::~GraphOutputStruct() = default;
ParamInputStruct::~ParamInputStruct() = default;
FuncNodeStruct::~FuncNodeStruct() = default;

// The binary search is valid only while connections stays sorted by textLess. The result does not
// tell an unconnected input from one whose source is unresolved.
FuncNodeStruct* FuncNodeStruct::findInput(Text name) const
{
    auto it = std::lower_bound(connections.begin(), connections.end(), name,
                               [](const FuncConnection& connection, Text key) { return textLess(connection.name, key); });
    return it != connections.end() && textEqual(it->name, name) ? it->source : nullptr;
}
FuncGraphStruct::~FuncGraphStruct() = default;
FunctionStruct::~FunctionStruct() = default;
FxMapDatasStruct::~FxMapDatasStruct() = default;
FxMapNodesStruct::~FxMapNodesStruct() = default;
FxMapStruct::~FxMapStruct() = default;
ResourceStruct::~ResourceStruct() = default;
PresetInputStruct::~PresetInputStruct() = default;
PresetStruct::~PresetStruct() = default;
GradientStruct::~GradientStruct() = default;
CurveStruct::~CurveStruct() = default;

// An existing entry is returned with the type it already has; valueType is not compared with it. A
// new one goes into the starting scope, above the highest slotCount of the whole chain, so it
// overlaps no enclosing variable. With slotCount 2 here and 5 in the parent, a TypeFloat3 gets
// slot 5 and this scope's slotCount becomes 8, while the parent keeps 5.
VariableEntry* ParametersBaseStruct::variable(ParametersBaseStruct& scope, const std::string& name,
                                              uint32_t valueType)
{
    uint32_t highest = 0;
    bool writable = true;
    for (ParametersBaseStruct* current = &scope; current != nullptr; current = current->parentScope) {
        highest = std::max<uint32_t>(highest, current->slotCount);
        auto found = current->variables.find(name);
        if (found != current->variables.end())
            return valueType == 0 || writable ? &found->second : nullptr;
        // Tested after the scope's own variables, so those stay obtainable. Once the walk passes
        // an isolated scope, a match further out yields null for a typed request, while a plain
        // lookup still returns it.
        if (current->isolated != 0)
            writable = false;
    }
    if (valueType == 0)
        return nullptr;
    VariableEntry entry;
    entry.slot = static_cast<uint16_t>(highest);
    entry.type = valueType;
    scope.slotCount = static_cast<uint16_t>(highest + componentCount(valueType));
    return &scope.variables.emplace(name, entry).first->second;
}

// The fallback covers a missing option only: one that is present with a null value returns null.
Text ParamInputStruct::widgetOption(Text name, Text fallback) const
{
    auto it = std::lower_bound(widgetOptions.begin(), widgetOptions.end(), name,
                               [](const WidgetOption& option, Text key) { return textLess(option.name, key); });
    if (it != widgetOptions.end() && textEqual(it->name, name))
        return it->value;
    return fallback;
}

GraphStruct::GraphStruct(const Tev::VGRData::Desc::ParametersSet* commonParams)
    : commonParams(commonParams), mainParams(Tev::VGRData::Desc::ParametersSet::Main, QString(), QString(), QString())
{
    // At one entry per bucket, eight buckets take the first eight nodes without a rehash.
    nodesByKey.max_load_factor(1.0f);
    nodesByKey.rehash(8);
}

// Defined here because releasing the node pointers needs the complete CompNodeStruct, which the
// header only forward-declares ahead of this class.
GraphStruct::~GraphStruct() = default;

// Consults the common set only; mainParams plays no part.
const Tev::VGRData::Desc::Parameter* GraphStruct::findParameterDesc(Text name) const
{
    return findIn(commonParams, name);
}

// Recurses to the parent first, so the outermost instance leads. For C inlined in B, itself
// inlined in A, the path is the instance node in A, then the one in B.
InstancePath GraphStruct::instancePath() const
{
    if (!inlinedIn)
        return {};
    InstancePath path = inlinedIn->parent != nullptr ? inlinedIn->parent->instancePath() : InstancePath();
    // Stays empty when the instance has no content node, but is still appended, so the path keeps
    // one entry per inlining level.
    Tev::Data::SecuredPtr<Tev::Data::BaseObject> instance;
    if (inlinedIn->instance != nullptr && inlinedIn->instance->source)
        instance = inlinedIn->instance->source->get();
    path.push_back(instance);
    return path;
}

// Scans linearly because inputs is ordered by uid, not by identifier.
ParamInputStruct* GraphStruct::findInputByIdentifier(Text identifier) const
{
    for (const auto& entry : inputs) {
        if (textEqual(entry.second->identifier, identifier))
            return entry.second.get();
    }
    return nullptr;
}

ParamInputStruct* GraphStruct::findInputByUid(uint32_t uid) const
{
    const ParamInputPtr* input = inputs.find(uid);
    return input != nullptr ? input->get() : nullptr;
}

CompNodeStruct* GraphStruct::findNodeByKey(uint32_t key) const
{
    auto it = nodesByKey.find(key);
    return it != nodesByKey.end() ? it->second : nullptr;
}

// A node already registered under the same key is displaced. The table does not own its nodes, so
// another container has to keep them alive.
void GraphStruct::registerNodeKey(CompNodeStruct* node)
{
    nodesByKey[node->key] = node;
}

CompNodeStruct::CompNodeStruct(const Tev::VGRData::Desc::ParametersSet* commonParams) : commonParams(commonParams) {}

// A shallow copy: both nodes refer to the same ParamStruct objects, whose owner remains the
// original node. The key is copied too, so registering the copy in the same graph replaces the
// original there. Fields are listed by hand, and one left out takes its default, as replacement,
// sizeSource, costLog2 and inheritedValues do.
CompNodeStruct::CompNodeStruct(const CompNodeStruct& other)
    : ParametersBaseStruct(other),
      IntrusiveCount<CompNodeStruct>(other),
      commonParams(other.commonParams),
      owner(other.owner),
      inputs(other.inputs),
      inputValues(other.inputValues),
      key(other.key),
      kind(other.kind),
      flags(other.flags & 0x7F),
      uid(other.uid),
      asmIndex(other.asmIndex),
      clone(other.clone),
      asmOffset(other.asmOffset),
      valueType(other.valueType),
      filter(other.filter),
      gradient(other.gradient),
      curve(other.curve),
      fxMap(other.fxMap),
      instancePathText(other.instancePathText),
      outputUidMap(other.outputUidMap),
      cachedData(other.cachedData),
      subGraph(other.subGraph),
      instanceOutputs(other.instanceOutputs),
      filterEntry(other.filterEntry),
      usedInputs(other.usedInputs),
      affectedOutputs(other.affectedOutputs),
      values(other.values),
      source(other.source),
      requests(other.requests),
      blob(other.blob),
      blobLength(other.blobLength),
      valueSlot(other.valueSlot)
{
}

CompNodeStruct::~CompNodeStruct() = default;

// An existing record is changed in place, so nodes that share it through copying see the new value
// as well.
void CompNodeStruct::setParameter(Text name, const std::array<float, 4>& value)
{
    ParamPtr* found = parameters.find(name);
    if (found == nullptr || !*found) {
        ParamPtr created(new ParamStruct);
        created->owner = this;
        // The entry is looked up again because inserting may move the map's storage; this also
        // fills an entry that held a null pointer.
        found = &parameters[name];
        *found = created;
    }
    ParamStruct& parameter = **found;
    parameter.relativeTo = 0;
    parameter.desc = findParameterDesc(name);
    // kind and the alternative held by value have to change together.
    parameter.kind = TypeFloat4;
    parameter.value = value;
}

// The filter's own description wins over a common one of the same name.
const Tev::VGRData::Desc::Parameter* CompNodeStruct::findParameterDesc(Text name) const
{
    if (filter != nullptr) {
        if (const auto* found = findIn(filter->mainParametersSet().get(), name))
            return found;
    }
    return findIn(commonParams, name);
}

// The pointer refers into inputs and is invalidated when that vector grows or is reordered.
const InputConnection* CompNodeStruct::findInput(Text name) const
{
    for (const InputConnection& input : inputs) {
        if (textEqual(input.name, name))
            return &input;
    }
    return nullptr;
}

// Null means either no such connection or one whose source has not been resolved yet.
CompNodeStruct* CompNodeStruct::findInputSource(Text name) const
{
    const InputConnection* input = findInput(name);
    return input != nullptr ? input->source : nullptr;
}

// The first matching pair wins if a uid occurs twice.
uint32_t CompNodeStruct::mappedOutputUid(uint32_t ownOutputUid) const
{
    for (const auto& pair : outputUidMap) {
        if (pair.first == ownOutputUid)
            return pair.second;
    }
    return 0;
}

// Gives the path of the owning graph; the node itself is not part of it.
InstancePath CompNodeStruct::instancePath() const
{
    return owner != nullptr ? owner->instancePath() : InstancePath();
}

void CompNodeStruct::addFxMap(FxMapSPtr map)
{
    // Checked before anything changes, so a refused call leaves the node as it was.
    if (!fxMap.empty())
        throw std::length_error("A node holds at most one FX-map");
    fxMap.push_back(std::move(map));
}

// Unlike nodes, there is no fallback to a common set; a null desc simply finds nothing.
const Tev::VGRData::Desc::Parameter* FxMapDatasStruct::findParameterDesc(Text name) const
{
    return findIn(desc, name);
}

} // namespace Tev::Cooker::Detail
