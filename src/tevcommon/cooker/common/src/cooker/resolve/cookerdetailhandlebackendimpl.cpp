// The resolution stage of a cook, from the merged static graph to the final
// node order, with the typed parameter reads and the inherited parameters
// that its steps decide with.
#include "cooker/resolve/cookerdetailhandlebackendimpl.h"

#include "cooker/functions/FuncGraphEvaluator.h"
#include "cooker/resolve/cookerdetailoptimizetopologicalsort.h"
#include "core/files/MurmurHash3.h"
#include "data/tree/Vec.h"
#include "image/core/DebugListener.h"
#include "vgrdata/library/Filter.h"
#include "vgrdata/library/Filters.h"

#include <QCoreApplication>
#include <QHash>
#include <QStringList>

#include <algorithm>
#include <any>
#include <cmath>
#include <cstring>
#include <string_view>

namespace Tev::Cooker::Detail {

namespace {

constexpr char kSourceFile[] = "cookerdetailhandlebackendimpl";

constexpr int32_t kBlendFilter = 1;
constexpr int32_t kTransformationFilter = 2;
constexpr int32_t kFxMapsFilter = 5;
constexpr int32_t kUniformFilter = 7;
constexpr int32_t kWarpFilter = 8;
constexpr int32_t kDirectionalWarpFilter = 13;
constexpr int32_t kBlurFilter = 11;
constexpr int32_t kDirMotionBlurFilter = 12;
constexpr int32_t kDynGradientFilter = 21;
constexpr int32_t kPixelProcessorFilter = 22;
constexpr int32_t kValueProcessorFilter = 25;

constexpr uint32_t kImageTypes = TypeColor | TypeGrayscale;
constexpr uint32_t kValueTypes = 0xFF4;
// These two opcodes join an inherited value with a holder's own one in applyRelativeValue, so they
// have to do in bytecode what combined() does on constants.
constexpr uint8_t kOpAdd = 18;
constexpr uint8_t kOpMul = 20;
constexpr uint32_t kAdditiveRule = 0x20000;
// The masked bits of a description's flags choose how an own value meets the inherited one: zero
// copies the inherited value and ignores the own one, kAdditiveRule adds, and another non-zero
// pattern multiplies.
constexpr uint32_t kRelativeRuleMask = 0x60000;
constexpr uint32_t kCookTimeOwnValue = 0x4;
constexpr int32_t kDefaultItemSelector = 3072;

QString tr(const char* text)
{
    return QCoreApplication::translate("QObject", text);
}

// Returns -1 for a node without a filter, which matches none of the filter constants above, so
// callers can compare without a null test.
int32_t filterType(const CompNodeStruct& node)
{
    return node.filter != nullptr ? node.filter->typeNumber() : -1;
}

// An empty name stands for no filter, no main parameter set or no primary input. Callers test for
// that before they compare it with a connection name.
QString primaryInputName(const CompNodeStruct& node)
{
    if (node.filter == nullptr)
        return QString();
    const auto set = node.filter->mainParametersSet();
    return set && set->primaryInput() != nullptr ? set->primaryInput()->identifier : QString();
}

// Follows bypassed nodes to the one that finally stands in for them: if A is replaced by B and B
// by C, A gives C. A node without a replacement gives itself and null stays null. The chain must
// not loop, or this does not return.
CompNodeStruct* lastReplacement(CompNodeStruct* node)
{
    while (node != nullptr && node->replacement != nullptr)
        node = node->replacement;
    return node;
}

// The inheritance mode of a holder's parameter: 0 absolute, 1 from the
// graph, 2 from the input; an unset mode counts as 2, a missing parameter 3.
uint32_t inheritanceMode(const ParametersBaseStruct& holder, const char* name)
{
    const ParamPtr* parameter = holder.parameters.find(name);
    if (parameter == nullptr || !*parameter)
        return 3;
    // The all-ones value marks a mode that was not set. Other numbers pass through unchanged, and
    // the inherit methods leave a parameter without a value when its mode is above 3.
    return (*parameter)->relativeTo == 0xFFFFFFFFu ? 2 : (*parameter)->relativeTo;
}

// ---- Description defaults and constants of each reading ----

template <class T, int N>
std::array<T, N> vecDefault(const std::any& value)
{
    // An empty default reads as zeros, but a filled one must hold exactly Vec<T, N>, because
    // any_cast throws on another type.
    if (!value.has_value())
        return {};
    return std::any_cast<Tev::Data::Vec<T, N>>(value).components;
}

float floatDefault(const std::any& value)
{
    if (!value.has_value())
        return 0.0f;
    // A float default may be stored as a one-component vector or as a plain float, so the vector
    // form is probed through a pointer cast, which gives null instead of throwing.
    if (const auto* vector = std::any_cast<Tev::Data::Vec<float, 1>>(&value))
        return (*vector)[0];
    return std::any_cast<float>(value);
}

int32_t intDefault(const Tev::VGRData::Desc::Parameter& desc)
{
    // An enumerated parameter gets its default from the description's own lookup, and its
    // defaultValue is not looked at here.
    if ((desc.flags & Tev::VGRData::Desc::Parameter::Enumerated) != 0)
        return int32_t(desc.integerDefault(kDefaultItemSelector));
    const std::any& value = desc.defaultValue;
    if (!value.has_value())
        return 0;
    if (const auto* plain = std::any_cast<int32_t>(&value))
        return *plain;
    if (const auto* unsignedValue = std::any_cast<uint32_t>(&value))
        return int32_t(*unsignedValue);
    return std::any_cast<Tev::Data::Vec<int, 1>>(value)[0];
}

// The mean of the first three channels; the fourth is ignored. For example {0.2, 0.4, 0.6, 1.0}
// gives 0.4.
float greyOf(const std::array<float, 4>& colour)
{
    return ((colour[0] + colour[1]) + colour[2]) / 3.0f;
}

// Turns the loosely typed default of a description into the type of one reading. A null
// description gives the zero value. Bool falls back to 0 on a type it does not know, while the
// other readings throw from any_cast on a filled value of the wrong type.
template <ValueInstance I>
typename InstanceTraits<I>::Type defaultOf(const Tev::VGRData::Desc::Parameter* desc)
{
    using T = typename InstanceTraits<I>::Type;
    if (desc == nullptr)
        return T{};
    const std::any& value = desc->defaultValue;
    if constexpr (I == ValueInstance::Bool) {
        if (const auto* flag = std::any_cast<bool>(&value))
            return *flag ? 1 : 0;
        if (const auto* vector = std::any_cast<Tev::Data::Vec<int, 1>>(&value))
            return (*vector)[0] != 0 ? 1 : 0;
        return 0;
    } else if constexpr (I == ValueInstance::Int) {
        return intDefault(*desc);
    } else if constexpr (I == ValueInstance::Int2 || I == ValueInstance::Int3 || I == ValueInstance::Int4) {
        return vecDefault<int, int(std::tuple_size<T>::value)>(value);
    } else if constexpr (I == ValueInstance::Float) {
        return floatDefault(value);
    } else if constexpr (I == ValueInstance::Float2 || I == ValueInstance::Float3 || I == ValueInstance::Float4 ||
                         I == ValueInstance::Colour) {
        return vecDefault<float, int(std::tuple_size<T>::value)>(value);
    } else if constexpr (I == ValueInstance::Grey) {
        return greyOf(vecDefault<float, 4>(value));
    } else {
        if (!value.has_value())
            return std::string();
        if (const auto* text = std::any_cast<QString>(&value))
            return text->toStdString();
        return std::any_cast<std::string>(value);
    }
}

// Reads a constant as a holder stores it. A Grey parameter is stored with four channels and has to
// be averaged here, unlike the result of a compiled function, which compiledConstant takes as it
// is.
template <ValueInstance I>
typename InstanceTraits<I>::Type storedConstant(const ParamValue& value)
{
    using T = typename InstanceTraits<I>::Type;
    if constexpr (I == ValueInstance::Bool)
        return std::get<int32_t>(value) != 0 ? 1 : 0;
    else if constexpr (I == ValueInstance::Grey)
        return greyOf(std::get<std::array<float, 4>>(value));
    else
        return std::get<T>(value);
}

// Reads the constant that a function graph folded to. The value already has the type of the
// reading, so Grey needs no averaging, and Bool only needs its integer reduced to 0 or 1.
template <ValueInstance I>
typename InstanceTraits<I>::Type compiledConstant(const ParamValue& value)
{
    using T = typename InstanceTraits<I>::Type;
    if constexpr (I == ValueInstance::Bool)
        return std::get<int32_t>(value) != 0 ? 1 : 0;
    else
        return std::get<T>(value);
}

template <ValueInstance I>
ParamValue toParamValue(const typename InstanceTraits<I>::Type& value)
{
    if constexpr (I == ValueInstance::Bool)
        return int32_t(value);
    else
        return value;
}

// Maps the storage types of inherited parameters back to a reading. The primary template has no
// body, so using resolveTyped with another type fails at compile time; a new inherited type needs
// a specialisation here and a case in both compute methods.
template <class T>
struct InstanceOf;
template <>
struct InstanceOf<int32_t> {
    static constexpr ValueInstance value = ValueInstance::Int;
};
template <>
struct InstanceOf<std::array<int32_t, 2>> {
    static constexpr ValueInstance value = ValueInstance::Int2;
};
template <>
struct InstanceOf<std::array<float, 2>> {
    static constexpr ValueInstance value = ValueInstance::Float2;
};

// Joins an inherited value with an own one, component by component for arrays. Additive {8, 8}
// with {1, -1} gives {9, 7}; multiplied, {1.0, 1.0} with {0.5, 2.0} gives {0.5, 2.0}.
template <class T>
T combined(const T& source, const T& own, bool additive)
{
    if constexpr (std::is_same_v<T, int32_t>) {
        return additive ? source + own : own * source;
    } else {
        T result{};
        for (size_t i = 0; i < result.size(); ++i)
            result[i] = additive ? source[i] + own[i] : own[i] * source[i];
        return result;
    }
}

// Describes a common parameter that can be offered as a graph input. The word is looked up in the
// exposed names, the salt is XORed with the graph hash to form the uid, and the identifier is the
// name inheritGraphValue later searches for.
struct SpecialInput {
    const char* word;
    const char* identifier;
    uint32_t salt;
    uint32_t ioType;
    uint32_t valueType;
    int32_t builtinKind;
};

// The identifier has to stay "$" plus the word, because inheritGraphValue builds it that way. A
// row with a new value type also needs a branch in specialDefault, which otherwise gives it the
// integer 0.
constexpr SpecialInput kSpecialInputs[] = {
    {"outputsize", "$outputsize", 0x3AD7B9C1u, 8, TypeInteger2, -10},
    {"pixelsize", "$pixelsize", 0x8DF27FF9u, 1, TypeFloat2, -9},
    {"randomseed", "$randomseed", 0x6DA5AF93u, 4, TypeInteger1, -8},
};

// Sizes are handled as powers of two, as orderNodes shows by adding them up as exponents, so {8,
// 8} means 256 by 256.
ParamValue specialDefault(const SpecialInput& special)
{
    if (special.valueType == TypeInteger2)
        return std::array<int32_t, 2>{8, 8};
    if (special.valueType == TypeFloat2)
        return std::array<float, 2>{1.0f, 1.0f};
    return int32_t(0);
}

// The byte table of the reflected CRC-32 with polynomial 0xEDB88320. The function-local static is
// filled on first use, and C++ guarantees that this happens once even when threads race for it.
const std::array<uint32_t, 256>& crcTable()
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> entries{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[i] = c;
        }
        return entries;
    }();
    return table;
}

QString withoutDependency(const QString& url)
{
    const int mark = url.indexOf(QLatin1Char('?'));
    if (mark < 0)
        return url;
    QStringList kept;
    for (const QString& item : url.mid(mark + 1).split(QLatin1Char('&'))) {
        // The whole key before the equals sign is compared, so a key that merely begins with
        // "dependency" is kept.
        if (item.section(QLatin1Char('='), 0, 0) != QLatin1String("dependency"))
            kept.append(item);
    }
    const QString base = url.left(mark);
    return kept.isEmpty() ? base : base + QLatin1Char('?') + kept.join(QLatin1Char('&'));
}

// The dollar sign counts as part of a name so that references to identifiers such as "$outputsize"
// are captured whole.
bool isNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

} // namespace

// Gives the CRC-32 of the normalised url. Two spellings that differ only in a dependency item or
// in ":///" against "://" get the same hash. buildStaticGraph XORs it into uids, so a change to
// this normalisation changes the uids of the cooked inputs and outputs.
uint32_t graphHash(const QString& url)
{
    QString normalised = withoutDependency(url);
    normalised.replace(QLatin1String(":///"), QLatin1String("://"));
    const QByteArray bytes = normalised.toUtf8();
    const auto& table = crcTable();
    uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes)
        crc = table[(crc ^ uint8_t(byte)) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Finds names written as input.name or input["name"] in a condition. The results are pointers into
// the text with a length, not terminated strings, so the text must outlive them. For input.mode ==
// 1 && input["size"] it appends "mode" and "size", both with length 4. Duplicates are kept, and
// null or empty text adds nothing.
void collectInputReferences(std::vector<std::pair<const char*, uint32_t>>& references, const char* text)
{
    const char* p = text;
    while (p != nullptr && *p != '\0') {
        const char* word = std::strstr(p, "input");
        if (word == nullptr)
            return;
        p = word + 5;
        while (*p == '\t' || *p == '\n' || *p == ' ')
            ++p;
        if (*p == '\0')
            return;
        if (*p == '.') {
            ++p;
            while (*p == '\t' || *p == '\n' || *p == ' ')
                ++p;
        } else if (p[0] == '[' && p[1] == '"') {
            p += 2;
        } else {
            // The word was followed by neither form of access. The position is already past it, so
            // the search goes on and cannot find the same word again.
            continue;
        }
        const char* start = p;
        while (isNameCharacter(*p))
            ++p;
        references.emplace_back(start, uint32_t(p - start));
    }
}

ResolutionStage::ResolutionStage(HandleImpl& handle) : m_handle(handle) {}

Text ResolutionStage::internedName(const QString& name)
{
    // Connections hold only a pointer to their name, and the converted string here dies at the end
    // of the statement. Interning gives a text that the connection can go on pointing to.
    return m_handle.bridgeScopes().intern(name.toStdString());
}

// ---- Static graph ----

std::unique_ptr<GraphStruct> ResolutionStage::buildStaticGraph()
{
    // Merges the loaded graphs that export their outputs into one graph. Nodes, outputs and inputs
    // are shared with the source graphs, not cloned, so the changes made here show in both. Uids
    // are made distinct per graph by XORing them with the graph's url hash; as XOR undoes itself,
    // a second run over the same graphs would strip that hash again.
    Context& context = m_handle.context();
    auto graph = std::make_unique<GraphStruct>(context.commonParameters());
    graph->url = QStringLiteral("static");

    size_t nodeCount = 0;
    size_t outputCount = 0;
    for (const GraphSPtr& source : m_handle.loadedGraphs()) {
        if (source->exportOutputs) {
            nodeCount += source->nodes.size();
            outputCount += source->outputs.size();
        }
    }
    graph->nodes.reserve(nodeCount);
    graph->outputs.reserve(outputCount);

    for (const GraphSPtr& source : m_handle.loadedGraphs()) {
        if (!source->exportOutputs)
            continue;
        GraphStruct& cooked = *source;
        const uint32_t hash = graphHash(cooked.url);

        bool unbindValues = false;
        for (const CompNodePtr& node : cooked.nodes) {
            node->replacement = nullptr;
            // An input bridge that carries a value instead of an image has no place among the
            // image nodes. It is flagged and left out of the merged graph, and its uid stays
            // unsalted, which the unbinding loop below counts on when it forms hash ^ bridge->uid.
            if (node->kind == CompNodeStruct::InputBridge && (node->valueType & kImageTypes) == 0) {
                node->flags |= CompNodeStruct::kFlagInvalid;
                unbindValues = true;
                continue;
            }
            graph->nodes.push_back(node);
            if (node->kind == CompNodeStruct::InputBridge)
                node->uid ^= hash;
        }

        for (const GraphOutputEntry& entry : cooked.outputNodes) {
            GraphOutputEntry bound = entry;
            // The slot carries the salted uid of the output node, the same form that the
            // GraphOutput entries get below.
            bound.slot = int32_t(hash ^ entry.node->uid);
            graph->outputNodes.push_back(bound);
            if (entry.node->inputs.empty())
                continue;
            InputConnection& first = entry.node->inputs.front();
            // A value output gets a value processor of its own to publish.
            if (first.source != nullptr && (first.source->valueType & kValueTypes) != 0) {
                CompNodePtr identity = m_handle.replaceByIdentityNode(*first.source);
                first.source = identity.get();
                first.sourceKey = identity->key;
                // Connections refer to their source by plain pointer, so the new node is entered
                // in both node lists, which hold counted pointers. The connection is switched to
                // it first, along with its key, so that both name the same node.
                graph->nodes.push_back(identity);
                cooked.nodes.push_back(identity);
            }
        }

        for (const GraphOutputPtr& output : cooked.outputs) {
            output->uid ^= hash;
            graph->outputs.push_back(output);
        }

        // Preset values are indexed by the old uid before anything is renamed, then follow their
        // input to the new one. With hash 0x100, input 5 and the preset values for 5 all end up as
        // 0x105. An input that no preset mentions simply gets an empty list.
        std::map<uint32_t, std::vector<PresetInputStruct*>> presetValues;
        for (const PresetSPtr& preset : cooked.presets) {
            for (const auto& value : preset->inputs)
                presetValues[value->uid].push_back(value.get());
        }
        for (const auto& entry : cooked.inputs) {
            const uint32_t salted = hash ^ entry.first;
            graph->inputs.insert(salted, entry.second);
            for (PresetInputStruct* value : presetValues[entry.first])
                value->uid = salted;
            entry.second->uid = salted;
        }

        // This must come before the special inputs are added. It salts the keys of cooked.inputs
        // itself, and the special inputs are stored under keys that are already salted, so a later
        // call would XOR the hash out of them.
        collectConditionInputs(cooked, hash);

        // Only parameters named in exposedNames become inputs. With "outputsize" exposed, the
        // graph gets an input "$outputsize" with default {8, 8} under the uid hash ^ 0x3AD7B9C1.
        for (const SpecialInput& special : kSpecialInputs) {
            if (context.exposedNames.count(special.word) == 0)
                continue;
            ParamInputPtr input(new ParamInputStruct);
            input->owner = &cooked;
            input->uid = hash ^ special.salt;
            input->identifier = special.identifier;
            input->ioType = special.ioType;
            input->valueType = special.valueType;
            input->index = special.builtinKind;
            ParamPtr value(new ParamStruct);
            value->kind = special.valueType;
            value->value = specialDefault(special);
            input->defaultValue = value;
            const ParamInputPtr stored = *graph->inputs.insert(input->uid, input).first;
            // The source graph gets the same input object as the merged one, because
            // inheritGraphValue searches the source graph, not the merged graph, for the "$"
            // identifier.
            cooked.inputs[input->uid] = stored;
        }

        if (!unbindValues)
            continue;
        for (const CompNodePtr& node : cooked.nodes) {
            for (auto it = node->inputs.begin(); it != node->inputs.end();) {
                const CompNodeStruct* bridge = it->source;
                if (bridge == nullptr || bridge->kind != CompNodeStruct::InputBridge ||
                    (bridge->flags & CompNodeStruct::kFlagInvalid) == 0) {
                    ++it;
                    continue;
                }
                // Connections to the flagged bridges turn into bindings by identifier. An existing
                // value entry is bound, an instance gets a new entry, and for other nodes without
                // an entry only the connection goes away.
                if (const ParamInputPtr* input = graph->inputs.find(hash ^ bridge->uid)) {
                    if (InputValueEntry* binding = node->inputValues.find(it->name))
                        binding->boundInput = (*input)->identifier;
                    else if (node->kind == CompNodeStruct::Instance)
                        node->inputValues.insert(it->name, {bridge->valueType, (*input)->identifier});
                }
                // The connection is removed whether or not an input was found, since its source is
                // not part of the merged graph. erase returns the next position, so the iterator
                // must not be advanced as well.
                it = node->inputs.erase(it);
            }
        }
    }

    // The error is recorded but the graph is still returned, so the caller gets a valid,
    // outputless graph.
    if (graph->outputNodes.empty())
        context.errors().addError(Errors::Entry(Errors::Error, Errors::Content, tr("Cannot find outputs to cook"), nullptr));
    return graph;
}

// Marks as used those inputs that the visibility conditions of outputs and inputs mention, even if
// no node reads them. The keys of graph.inputs must still be unsalted here, as the hash is applied
// on the way into the list.
void ResolutionStage::collectConditionInputs(GraphStruct& graph, uint32_t hash)
{
    std::vector<std::pair<const char*, uint32_t>> references;
    for (const GraphOutputPtr& output : graph.outputs) {
        if (output->visibleIf != nullptr)
            collectInputReferences(references, output->visibleIf);
    }
    for (const auto& entry : graph.inputs) {
        if (entry.second->visibleIf != nullptr)
            collectInputReferences(references, entry.second->visibleIf);
    }
    std::vector<std::string_view> names;
    names.reserve(references.size());
    for (const auto& reference : references)
        names.emplace_back(reference.first, reference.second);
    // binary_search needs sorted names. The views point into the condition texts, so nothing is
    // copied, and repeated names do no harm to the search.
    std::sort(names.begin(), names.end());
    for (const auto& entry : graph.inputs) {
        if (entry.second->identifier != nullptr &&
            std::binary_search(names.begin(), names.end(), std::string_view(entry.second->identifier)))
            m_handle.usedInputUids().push_back(hash ^ entry.first);
    }
}

// ---- Resolution pass ----

void ResolutionStage::runPasses()
{
    // The order matters. Output types come first because they swap in fallback nodes and real
    // output producers, from which pruning starts. Collapsing and resizing read inherited values,
    // so they follow resolveAllNodes. Collapsing clears the reachable marks before it returns
    // true, which the second pruning needs. Ordering comes last, as it numbers the final set of
    // nodes.
    resolveOutputTypes();
    pruneUnreachable();
    assignValueSlots();
    resolveAllNodes();
    if (collapseNoOpNodes())
        pruneUnreachable();
    insertResizeNodes();
    orderNodes();
}

// Returns the graph's fallback image source for greyscale (mode 2) or colour, made on first
// request and cached in the graph, so many open inputs share one node. New nodes are handed back
// through created, because callers are still iterating over the root's node list.
CompNodeStruct* ResolutionStage::uniformNode(GraphStruct& graph, int mode, std::vector<CompNodePtr>& created)
{
    CompNodePtr& cached = mode == 2 ? graph.uniformGrayNode : graph.uniformColorNode;
    if (cached)
        return cached.get();
    CompNodePtr node(new CompNodeStruct(m_handle.context().commonParameters()));
    // The explicit seed 0 keeps the key independent of Qt's per-process hash seed, and the mode
    // keeps the two fallbacks of one graph apart.
    node->key = uint32_t(mode) ^ uint32_t(qHash(graph.url, 0));
    node->kind = CompNodeStruct::Filter;
    node->valueType = uint32_t(mode);
    node->filter = m_handle.context().filters().findByType(kUniformFilter).get();
    node->owner = &graph;
    cached = node;
    created.push_back(node);
    node->setParameter("outputcolor", {0.0f, 0.0f, 0.0f, 0.0f});
    return node.get();
}

void ResolutionStage::resolveOutputTypes()
{
    // Makes sure that image inputs have a usable source and that outputs point at the nodes
    // producing them. Unusable nodes are flagged first, then inputs with a missing, invalid or
    // wrongly typed source are connected to a uniform node, and finally the outputs are
    // redirected.
    GraphStruct& graph = root();
    for (const CompNodePtr& node : graph.nodes) {
        if (node->kind == CompNodeStruct::Instance) {
            node->flags |= CompNodeStruct::kFlagInvalid;
        } else if (node->kind == CompNodeStruct::Filter && node->valueType == 0) {
            node->flags |= CompNodeStruct::kFlagInvalid;
            m_handle.errors().addError(
                Errors::Entry(Errors::Error, Errors::Content, tr("Output type is undetermined"), nullptr));
        }
    }

    std::vector<CompNodePtr> created;
    for (const CompNodePtr& node : graph.nodes) {
        if (node->kind == CompNodeStruct::Instance || node->filter == nullptr)
            continue;
        const auto set = node->filter->mainParametersSet();
        if (!set)
            continue;
        const QString primary = primaryInputName(*node);
        for (const auto& desc : set->parameters()) {
            const uint32_t accepts = desc->type & kImageTypes;
            if (accepts == 0)
                continue;
            const QByteArray name = desc->identifier.toUtf8();
            auto connection = std::find_if(node->inputs.begin(), node->inputs.end(), [&](const InputConnection& c) {
                return textEqual(c.name, name.constData());
            });
            const bool exists = connection != node->inputs.end();
            CompNodeStruct* source = exists ? connection->source : nullptr;
            const bool fed = source != nullptr && (source->flags & CompNodeStruct::kFlagInvalid) == 0;
            // Inputs with these type or flag bits may stay open. That holds only for a null
            // source: a connection to a flagged node goes on and gets a fallback.
            if (source == nullptr && ((desc->type & 0x900u) != 0 || (desc->flags & 0x11000u) != 0))
                continue;
            // An input that takes only greyscale wants greyscale. One that takes both follows the
            // node's own type, so a greyscale node gets a greyscale fallback and a colour node a
            // colour one.
            const uint32_t wanted = (accepts == TypeGrayscale || (accepts == kImageTypes && node->valueType == TypeGrayscale))
                                        ? TypeGrayscale
                                        : TypeColor;
            // An input that accepts both types puts up with a source of the other type unless one
            // of the two low flag bits is set. An input with a single type does not.
            const bool mismatched = fed && source->valueType != wanted &&
                                    (accepts != kImageTypes || (desc->flags & 0x3u) != 0);
            if (fed && !mismatched)
                continue;
            // Before the primary connection is overwritten, its old source is kept as the filter
            // entry. inheritNodeValue looks there first, so size and format still come from the
            // original source and not from the uniform node.
            if (exists && desc->identifier == primary) {
                if (!node->filterEntry)
                    node->filterEntry = InputConnection{};
                node->filterEntry->source = connection->source;
            }
            if (!exists) {
                node->inputs.push_back({internedName(desc->identifier), 0, 0, nullptr});
                // push_back may move the connections, so the iterator is taken again.
                connection = node->inputs.end() - 1;
            }
            CompNodeStruct* fallback = uniformNode(*node->owner, int(wanted), created);
            connection->source = fallback;
            connection->sourceKey = fallback->key;
            connection->sourceOutput = 0;
        }
    }

    for (GraphOutputEntry& entry : graph.outputNodes) {
        CompNodeStruct* bound = entry.node.get();
        CompNodeStruct* candidate = bound;
        // A bridge produces nothing itself, so the output moves on to the node that feeds it. If
        // that is missing or flagged, the output gets the colour fallback of the graph it belongs
        // to.
        if (bound->kind == CompNodeStruct::OutputBridge || bound->kind == CompNodeStruct::RequestOutput)
            candidate = bound->inputs.empty() ? nullptr : bound->inputs.front().source;
        if (candidate == nullptr || (candidate->flags & CompNodeStruct::kFlagInvalid) != 0)
            candidate = uniformNode(*bound->owner, TypeColor, created);
        entry.node = candidate;
    }
    // Appended only now, because growing the list inside the loop over graph.nodes would
    // invalidate its iterators.
    graph.nodes.insert(graph.nodes.end(), created.begin(), created.end());
}

// Walks from the outputs back through the connections and replaces the node list with what it
// reached. The marks must be clear on entry: an already marked node is taken as visited and would
// drop out of the list together with whatever only it leads to.
void ResolutionStage::pruneUnreachable()
{
    GraphStruct& graph = root();
    std::vector<CompNodeStruct*> stack;
    for (const GraphOutputEntry& entry : graph.outputNodes) {
        if (entry.node && (entry.node->flags & CompNodeStruct::kFlagReachable) == 0) {
            entry.node->flags |= CompNodeStruct::kFlagReachable;
            stack.push_back(entry.node.get());
        }
    }
    std::vector<CompNodePtr> reached;
    while (!stack.empty()) {
        CompNodeStruct* node = stack.back();
        stack.pop_back();
        reached.emplace_back(node);
        for (const InputConnection& connection : node->inputs) {
            CompNodeStruct* source = connection.source;
            if (source != nullptr && (source->flags & CompNodeStruct::kFlagReachable) == 0) {
                source->flags |= CompNodeStruct::kFlagReachable;
                stack.push_back(source);
            }
        }
    }
    // An image input whose bridge was not reached is removed from the graph's inputs too. Bridge
    // uids were salted in buildStaticGraph, so they match the keys directly. Value inputs stay, as
    // their bridges were not put into this list.
    for (const CompNodePtr& node : graph.nodes) {
        if (node->kind == CompNodeStruct::InputBridge && (node->flags & CompNodeStruct::kFlagReachable) == 0)
            graph.inputs.erase(node->uid);
    }
    // The old list is released only here, after the reached nodes have got counted pointers of
    // their own.
    graph.nodes = std::move(reached);
}

// Hands out positions for the results of value processors that feed nodes with value inputs. Slots
// count components: if the first source has two components and the second four, they get slots 0
// and 2 and the next one starts at 6. A slot of -1 means unassigned, so a source with several
// readers is placed once.
void ResolutionStage::assignValueSlots()
{
    int32_t next = 0;
    for (const CompNodePtr& node : root().nodes) {
        if (node->inputValues.empty())
            continue;
        for (const InputConnection& connection : node->inputs) {
            CompNodeStruct* source = connection.source;
            if (source == nullptr || filterType(*source) != kValueProcessorFilter || source->valueSlot != -1)
                continue;
            source->valueSlot = next;
            next += int32_t(componentCount(source->valueType));
        }
    }
}

// Gives the node connected to the primary input, or null if there is no such input or it is open.
CompNodeStruct* ResolutionStage::primarySource(const CompNodeStruct& node) const
{
    const QString primary = primaryInputName(node);
    if (primary.isEmpty())
        return nullptr;
    const QByteArray name = primary.toUtf8();
    const InputConnection* connection = node.findInput(name.constData());
    return connection != nullptr ? connection->source : nullptr;
}

void ResolutionStage::resolveAllNodes()
{
    // A stack entry is met twice: first it pushes what the node depends on, then, once those are
    // done, the node itself is computed. This explicit stack replaces deep recursion, because
    // computeInheritedValues finds the records of its sources already filled. If A feeds the
    // output node B, A is computed first, then B.
    struct Entry {
        CompNodeStruct* node;
        bool expanded;
    };
    std::vector<Entry> stack;
    for (const GraphOutputEntry& entry : root().outputNodes) {
        if (entry.node)
            stack.push_back({entry.node.get(), false});
    }
    std::vector<CompNodeStruct*> dependencies;
    while (!stack.empty()) {
        Entry& top = stack.back();
        CompNodeStruct* node = top.node;
        if (top.expanded) {
            stack.pop_back();
            computeInheritedValues(*node);
            continue;
        }
        // A node reachable by several paths is expanded once. This also stops the walk if the
        // connections lead back to a node already under way.
        if ((node->flags & CompNodeStruct::kFlagExpanded) != 0) {
            stack.pop_back();
            continue;
        }
        // Set before anything is pushed, since push_back may move the stack and leave this
        // reference dangling. From here on only the copied node pointer is used.
        top.expanded = true;
        node->flags |= CompNodeStruct::kFlagExpanded;
        dependencies.clear();
        // These are the places inheritNodeValue may read from: the instance behind an inlined
        // graph, the size source, the filter entry and the primary input. A new source of
        // inheritance there belongs in this list as well.
        if (node->owner != nullptr && node->owner->inlinedIn)
            dependencies.push_back(node->owner->inlinedIn->instance);
        dependencies.push_back(node->sizeSource);
        dependencies.push_back(node->filterEntry ? node->filterEntry->source : nullptr);
        dependencies.push_back(primarySource(*node));
        for (const InputConnection& connection : node->inputs)
            dependencies.push_back(connection.source);
        for (CompNodeStruct* dependency : dependencies) {
            if (dependency == nullptr)
                continue;
            if ((dependency->flags & CompNodeStruct::kFlagReachable) == 0 && node->inheritedValues)
                continue;
            stack.push_back({dependency, false});
        }
    }
}

// ---- Simplification and resize nodes ----

bool ResolutionStage::collapseNoOpNodes()
{
    // Finds filters that hand one input through unchanged. If size and format also agree, the node
    // is bypassed by its source; otherwise it becomes a plain transformation. Parameters are read
    // with KeepDynamic and must come out Constant, so a value that can change after the cook does
    // not lead to a bypass.
    GraphStruct& graph = root();
    const int flags = PlainValue | KeepDynamic;
    bool bypassed = false;
    bool result = false;
    for (const CompNodePtr& nodePtr : graph.nodes) {
        CompNodeStruct& node = *nodePtr;
        if (node.kind != CompNodeStruct::Filter)
            continue;
        const std::array<int32_t, 2> size = inheritedInt2(node, "outputsize");
        const int32_t format = inheritedInt(node, "format");
        const int32_t type = filterType(node);
        const char* copied = nullptr;
        if (type == kBlendFilter) {
            if (node.findInputSource("opacity") != nullptr)
                continue;
            float opacity = 0.0f;
            if (resolveParameter<ValueInstance::Float>(node, flags, "opacitymult", opacity, nullptr) != Constant)
                continue;
            // With no opacity the blend shows just its destination, whatever the blending mode is.
            if (opacity <= 0.0f) {
                copied = "destination";
            } else {
                int32_t mode = 0;
                if (resolveParameter<ValueInstance::Int>(node, flags, "blendingmode", mode, nullptr) != Constant)
                    continue;
                // The source replaces the destination only at full opacity, without a mask, and in
                // mode 7, or in mode 0 on a greyscale node. The negated comparison also turns away
                // a NaN opacity.
                if (!(opacity >= 1.0f) || (mode != 7 && mode != 0) || (mode == 0 && node.valueType != TypeGrayscale) ||
                    node.parameters.find("maskvectorresourcepath") != nullptr ||
                    node.parameters.find("maskrectangle") != nullptr)
                    continue;
                copied = "source";
            }
        } else if (type >= kWarpFilter && type <= kDirectionalWarpFilter) {
            float intensity = 1.0f;
            if (resolveParameter<ValueInstance::Float>(node, flags, "intensity", intensity, nullptr) != Constant ||
                intensity != 0.0f)
                continue;
            copied = "input1";
        } else {
            continue;
        }

        // The source may itself have been bypassed earlier in this loop, so the comparison is made
        // with the node that will really remain.
        CompNodeStruct* source = lastReplacement(node.findInputSource(copied));
        if (source == nullptr)
            continue;
        result = bypassed || node.inputs.size() > 1;
        // For a source of size {9, 9} and a node of {8, 8}, dropping the node would change the
        // result's size, so it lives on as a transformation. With equal size and format nothing is
        // left for it to do.
        if (inheritedInt2(*source, "outputsize") == size && inheritedInt(*source, "format") == format) {
            node.replacement = source;
            bypassed = true;
        } else {
            // The copy still changes size or format.
            node.filter = m_handle.context().filters().findByType(kTransformationFilter).get();
            node.inputs.assign(1, InputConnection{"input1", source->key, 0, source});
        }
    }

    if (!bypassed) {
        if (result) {
            for (const CompNodePtr& node : graph.nodes)
                node->flags &= uint8_t(~CompNodeStruct::kFlagReachable);
        }
        // Nothing was bypassed, so no connection needs redirecting.
        return result;
    }
    for (const CompNodePtr& node : graph.nodes) {
        if (node->kind != CompNodeStruct::Filter)
            continue;
        const QString primary = primaryInputName(*node);
        for (InputConnection& connection : node->inputs) {
            CompNodeStruct* source = connection.source;
            if (source == nullptr || source->replacement == nullptr)
                continue;
            // The bypassed node is remembered as the filter entry if the primary input had none,
            // because the inheritance of this node was worked out through it. insertResizeNodes
            // passes the entry on to a resize node.
            if (!primary.isEmpty() && connection.name != nullptr && primary == QString::fromUtf8(connection.name) &&
                (!node->filterEntry || node->filterEntry->source == nullptr)) {
                if (!node->filterEntry)
                    node->filterEntry = InputConnection{};
                node->filterEntry->source = source;
            }
            connection.source = lastReplacement(source);
            connection.sourceKey = connection.source->key;
        }
    }
    for (GraphOutputEntry& entry : graph.outputNodes) {
        if (entry.node && entry.node->replacement != nullptr)
            entry.node = lastReplacement(entry.node.get());
    }
    // Bypassed nodes leave the list only after connections and outputs have been moved, since that
    // step reads their replacement pointers.
    std::vector<CompNodePtr> kept;
    kept.reserve(graph.nodes.size());
    for (const CompNodePtr& node : graph.nodes) {
        if (node->replacement == nullptr)
            kept.push_back(node);
    }
    graph.nodes = std::move(kept);
    for (const CompNodePtr& node : graph.nodes)
        node->flags &= uint8_t(~CompNodeStruct::kFlagReachable);
    return result;
}

void ResolutionStage::insertResizeNodes()
{
    // Puts a transformation between a node and an image source whose size it cannot take directly.
    // Pixel and value processors and transformations are passed over. It relies on the inherited
    // records of both ends, so it has to follow resolveAllNodes.
    GraphStruct& graph = root();
    std::vector<CompNodePtr> created;
    const auto* transformation = m_handle.context().filters().findByType(kTransformationFilter).get();
    for (const CompNodePtr& nodePtr : graph.nodes) {
        CompNodeStruct& node = *nodePtr;
        const int32_t type = filterType(node);
        if (node.kind != CompNodeStruct::Filter || type == kTransformationFilter || type == kPixelProcessorFilter ||
            type == kValueProcessorFilter)
            continue;
        const QString primary = primaryInputName(node);
        uint32_t inserted = 0;
        for (size_t c = 0; c < node.inputs.size(); ++c) {
            InputConnection& connection = node.inputs[c];
            if (type == kFxMapsFilter && !textEqual(connection.name, "background"))
                continue;
            if (type == kDynGradientFilter && textEqual(connection.name, "input2"))
                continue;
            CompNodeStruct* source = connection.source;
            if (source == nullptr || (source->valueType & kImageTypes) == 0)
                continue;
            const auto own = inheritedInt2(node, "outputsize");
            const auto theirs = inheritedInt2(*source, "outputsize");
            const int32_t dx = own[0] - theirs[0];
            const int32_t dy = own[1] - theirs[1];
            const int32_t tiling = inheritedInt(*source, "tiling");
            // Sizes are exponents, so a difference of 1 is a factor of two and is tolerated in
            // general. {10, 10} reading {8, 8} differs by 2 and needs a resize. A difference of 1
            // needs one for the two blurs, or when the node is larger along an axis whose tiling
            // bit is set in the source. A dynamic size on only one side needs one too.
            const bool needed =
                std::abs(dx) > 1 || std::abs(dy) > 1 ||
                inheritedIsDynamic(node, "outputsize") != inheritedIsDynamic(*source, "outputsize") ||
                ((dx != 0 || dy != 0) && (type == kBlurFilter || type == kDirMotionBlurFilter)) ||
                (dx >= 1 && (tiling & 1) != 0) || (dy >= 1 && (tiling & 2) != 0);
            if (!needed)
                continue;

            CompNodePtr resize(new CompNodeStruct(m_handle.context().commonParameters()));
            // The key mixes the source's key with a running number, seeded by the node's key. The
            // number keeps two resizes apart when one node reads the same source through two
            // inputs.
            const uint32_t words[2] = {source->key, inserted++};
            uint32_t hashed = 0;
            Tev::CrucBase::FileUtils::MurmurHash3_x86_32(words, int(sizeof(words)), node.key, &hashed);
            resize->key = hashed;
            resize->owner = node.owner;
            resize->kind = CompNodeStruct::Filter;
            resize->filter = transformation;
            resize->valueType = source->valueType;
            resize->inputs.push_back({"input1", source->key, 0, source});
            // The value bindings of the node go along, both the connections marked with '#' and
            // the input values, because the resize takes over the node's parameters and inherited
            // record.
            for (const InputConnection& value : node.inputs) {
                if (value.name != nullptr && value.name[0] == '#')
                    resize->inputs.push_back(value);
            }
            resize->inputValues = node.inputValues;
            // The resize normally shares the node's record. If the source has the higher format,
            // say 1 against 0, the resize keeps 1 so that precision is not lost before the filter
            // runs. The record is copied for this, as writing to the shared one would change the
            // node itself.
            if (inheritedInt(node, "format") < inheritedInt(*source, "format")) {
                resize->inheritedValues = std::make_shared<InheritedParamsRecord>(*node.inheritedValues);
                (*resize->inheritedValues)["format"].value = inheritedInt(*source, "format");
            } else {
                resize->inheritedValues = node.inheritedValues;
            }
            connection.source = resize.get();
            connection.sourceKey = resize->key;

            // On the primary input the resize states the size in place of the node. With a source
            // of {8, 8} and a relative size of {2, 2}, the resize is {10, 10} and the node can
            // take that over as it is. Keeping the relative parameter on the node would count the
            // offset twice, so it is erased unless a filter entry supplies the inherited size.
            if (!primary.isEmpty() && connection.name != nullptr && primary == QString::fromUtf8(connection.name)) {
                if (node.filterEntry)
                    resize->filterEntry = InputConnection{nullptr, 0, 0, node.filterEntry->source};
                if (const ParamPtr* size = node.parameters.find("outputsize")) {
                    const ParamPtr shared = *size;
                    resize->parameters.insert("outputsize", shared);
                    const bool entryless = !node.filterEntry || node.filterEntry->source == nullptr;
                    if (entryless && (shared->relativeTo == 2 || shared->relativeTo == 0xFFFFFFFFu))
                        node.parameters.erase("outputsize");
                }
            } else {
                // A secondary input has no say in the node's size, so the resize is told to take
                // its size from the node. inheritNodeValue asks sizeSource before other sources.
                resize->sizeSource = &node;
            }
            created.push_back(resize);
        }
    }
    graph.nodes.insert(graph.nodes.end(), created.begin(), created.end());
}

void ResolutionStage::orderNodes()
{
    // Builds a dependency graph over the nodes, weighs each by its output size and lets the sorter
    // choose an order in which sources precede their readers. A source must itself be in
    // graph.nodes, because asmIndex serves as its vertex number here and one from elsewhere would
    // be stale.
    GraphStruct& graph = root();
    const size_t n = graph.nodes.size();
    for (size_t i = 0; i < n; ++i)
        graph.nodes[i]->asmIndex = int32_t(i);
    NodeDependencyGraph dependencies(n);
    std::vector<uint64_t> costs(n, 0);
    for (size_t i = 0; i < n; ++i) {
        CompNodeStruct& node = *graph.nodes[i];
        const auto size = inheritedInt2(node, "outputsize");
        const uint32_t w = uint32_t(std::max(size[0], 0));
        const uint32_t h = uint32_t(std::max(size[1], 0));
        int32_t format = inheritedInt(node, "format");
        // Formats outside 0 to 2 count as 3. The term format - format / 2 then maps 0, 1, 2, 3 to
        // 0, 1, 1, 2, added to the exponent.
        if (format >= 3 || format < 0)
            format = 3;
        // A colour node of size {10, 10} with format 1 gives 2 + 10 + 10 + 1 = 23, hence a cost of
        // 2 to the power of 23. The same node in greyscale gives 21, a quarter of it.
        node.costLog2 = (node.valueType != TypeGrayscale ? 2u : 0u) + w + h + uint32_t(format - format / 2);
        // The remainder keeps the shift below 64, as shifting a 64-bit value by its width or more
        // is undefined.
        costs[i] = uint64_t(1) << (node.costLog2 % 64);
        // Open connections go first, because the loop below reads through the source pointer
        // without a test.
        node.inputs.erase(std::remove_if(node.inputs.begin(), node.inputs.end(),
                                         [](const InputConnection& c) { return c.source == nullptr; }),
                          node.inputs.end());
        for (const InputConnection& connection : node.inputs)
            dependencies.addEdge(uint64_t(connection.source->asmIndex), i);
    }
    // A result that no other node reads costs nothing in the ordering. This needs a loop of its
    // own, since a node's readers are complete only when all edges are in.
    for (size_t i = 0; i < n; ++i) {
        if (dependencies.vertex(i).out.empty())
            costs[i] = 0;
    }
    std::vector<uint64_t> order;
    optimizeTopologicalSort(order, dependencies, costs, true);
    std::vector<CompNodePtr> ordered;
    ordered.reserve(n);
    for (uint64_t vertex : order)
        ordered.push_back(graph.nodes[size_t(vertex)]);
    graph.nodes = std::move(ordered);
    // The indices used so far were vertex numbers; from now on asmIndex is the position in the
    // final order.
    for (size_t i = 0; i < graph.nodes.size(); ++i)
        graph.nodes[i]->asmIndex = int32_t(i);
}

// ---- Typed parameter values ----

template <ValueInstance I>
ValueKind ResolutionStage::resolveParameter(ParametersBaseStruct& holder, int flags, Text name,
                                            typename InstanceTraits<I>::Type& variable,
                                            std::optional<BytecodeProgram>* program)
{
    using Traits = InstanceTraits<I>;
    using T = typename Traits::Type;
    // Reads one parameter as a given type. Constant writes the value to variable. Dynamic leaves
    // variable alone and puts the code into program, if one was passed. None occurs only with
    // SkipDefault and means that the holder adds nothing. With SkipDefault, variable is also an
    // input: it carries the inherited value on entry and keeps it on None.
    std::optional<T> constant;
    const ParamPtr* found = holder.parameters.find(name);
    if (found != nullptr && *found) {
        const ParamStruct& parameter = **found;
        if (parameter.kind != KindFunctionGraph) {
            constant = storedConstant<I>(parameter.value);
        } else {
            const FuncGraphSPtr graph = std::get<FuncGraphSPtr>(parameter.value);
            auto* node = dynamic_cast<CompNodeStruct*>(&holder);
            BytecodeGenerator generator(m_handle.context(), m_handle.functionsByUrl(), &holder, node,
                                        (flags & KeepDynamic) == 0);
            // The function may refer to the value it would inherit, so variable has to hold that
            // value before the call.
            if ((flags & SkipDefault) != 0)
                generator.setInheritedValue(toParamValue<I>(variable));
            // An existing program is continued, not replaced, so its registers stay usable.
            // applyRelativeValue depends on this to combine the inherited result with the new one.
            if (program != nullptr && *program)
                generator.resume(**program);
            // 1 means the function folded to a constant and 2 that bytecode was produced. A null
            // graph or another result leaves no constant, and the parameter is then treated as if
            // it were missing.
            const int compiled = graph ? compileFunctionGraph(generator, *graph, Traits::accepted, Traits::wanted) : 0;
            if (compiled == 1) {
                constant = compiledConstant<I>(generator.constantResult);
            } else if (compiled == 2) {
                if ((flags & StoreToSlot) != 0 && node != nullptr)
                    generator.emitStoreSlot(uint16_t(node->valueSlot), Traits::wanted);
                if (program != nullptr) {
                    if (!*program)
                        program->emplace();
                    generator.finish(**program);
                    m_handle.assemblyFlags |= (*program)->features;
                }
                return Dynamic;
            }
        }
    }

    // Without SkipDefault a missing parameter counts as a constant with the description's default,
    // so such a caller gets a value in every case but Dynamic.
    if (!constant) {
        if ((flags & SkipDefault) != 0)
            return None;
        variable = defaultOf<I>(holder.findParameterDesc(name));
        return Constant;
    }
    if ((flags & SkipDefault) != 0) {
        bool equal = false;
        if constexpr (I == ValueInstance::Int2) {
            // The neutral size is {0, 0}, no change from the inherited one, whatever default the
            // description states. Other parameters are neutral when they equal that default.
            if (std::strcmp(name, "outputsize") == 0)
                equal = *constant == T{0, 0};
            else
                equal = *constant == defaultOf<I>(holder.findParameterDesc(name));
        } else {
            equal = *constant == defaultOf<I>(holder.findParameterDesc(name));
        }
        if (equal)
            return None;
    }
    variable = *constant;
    return Constant;
}

// Gives the plain value of a parameter, or its default if it is missing. If the function stays
// dynamic, the result is the zero value it started with, as the return kind is not passed on.
template <ValueInstance I>
typename InstanceTraits<I>::Type ResolutionStage::parameterValue(CompNodeStruct& node, Text name)
{
    typename InstanceTraits<I>::Type value{};
    resolveParameter<I>(node, PlainValue, name, value, nullptr);
    return value;
}

// The template bodies live in this source file, so each reading used from another one has to be
// instantiated explicitly.
#define TEV_INSTANTIATE(I)                                                                                             \
    template ValueKind ResolutionStage::resolveParameter<ValueInstance::I>(                                            \
        ParametersBaseStruct&, int, Text, InstanceTraits<ValueInstance::I>::Type&, std::optional<BytecodeProgram>*);   \
    template InstanceTraits<ValueInstance::I>::Type ResolutionStage::parameterValue<ValueInstance::I>(CompNodeStruct&, \
                                                                                                     Text);
// defaultOf and toParamValue have internal linkage. This wrapper and the next give other sources
// access to them through the instantiations below.
template <ValueInstance I>
typename InstanceTraits<I>::Type parameterDefault(const Tev::VGRData::Desc::Parameter* desc)
{
    return defaultOf<I>(desc);
}

template <ValueInstance I>
ParamValue paramValueOf(const typename InstanceTraits<I>::Type& value)
{
    return toParamValue<I>(value);
}

#define TEV_INSTANTIATE_HELPERS(I)                                                                                     \
    template InstanceTraits<ValueInstance::I>::Type parameterDefault<ValueInstance::I>(                                \
        const Tev::VGRData::Desc::Parameter*);                                                                         \
    template ParamValue paramValueOf<ValueInstance::I>(const InstanceTraits<ValueInstance::I>::Type&);
TEV_INSTANTIATE_HELPERS(Bool)
TEV_INSTANTIATE_HELPERS(Int)
TEV_INSTANTIATE_HELPERS(Int2)
TEV_INSTANTIATE_HELPERS(Int3)
TEV_INSTANTIATE_HELPERS(Int4)
TEV_INSTANTIATE_HELPERS(Float)
TEV_INSTANTIATE_HELPERS(Float2)
TEV_INSTANTIATE_HELPERS(Float3)
TEV_INSTANTIATE_HELPERS(Float4)
TEV_INSTANTIATE_HELPERS(Colour)
TEV_INSTANTIATE_HELPERS(Grey)
TEV_INSTANTIATE_HELPERS(String)
#undef TEV_INSTANTIATE_HELPERS

TEV_INSTANTIATE(Bool)
TEV_INSTANTIATE(Int)
TEV_INSTANTIATE(Int2)
TEV_INSTANTIATE(Int3)
TEV_INSTANTIATE(Int4)
TEV_INSTANTIATE(Float)
TEV_INSTANTIATE(Float2)
TEV_INSTANTIATE(Float3)
TEV_INSTANTIATE(Float4)
TEV_INSTANTIATE(Colour)
TEV_INSTANTIATE(Grey)
TEV_INSTANTIATE(String)
#undef TEV_INSTANTIATE

template <class T>
ValueKind ResolutionStage::resolveTyped(ParametersBaseStruct& holder, int flags, Text name, T& variable,
                                        std::optional<BytecodeProgram>* program)
{
    return resolveParameter<InstanceOf<T>::value>(holder, flags, name, variable, program);
}

// ---- Inherited parameters ----

void ResolutionStage::computeInheritedValues(CompNodeStruct& node)
{
    // The record doubles as the mark that the node is done. It is created before it is filled, so
    // a chain of inheritance that leads back here ends at once instead of recursing forever.
    if (node.inheritedValues)
        return;
    node.inheritedValues = std::make_shared<InheritedParamsRecord>();
    for (const auto& desc : m_handle.context().commonParameters()->parameters()) {
        switch (desc->type) {
        case TypeInteger1: inheritNodeValue<int32_t>(node, *desc); break;
        case TypeInteger2: inheritNodeValue<std::array<int32_t, 2>>(node, *desc); break;
        case TypeFloat2: inheritNodeValue<std::array<float, 2>>(node, *desc); break;
        // A common parameter of another type is reported and gets no entry in the record.
        default: Tev::debugError("Type not yet handled", kSourceFile, 1926); break;
        }
    }
}

// The counterpart for graphs, run on demand when a node inherits from its owner. The result stays
// on the graph, so its other nodes reuse it, and an inlined graph in turn asks its instance.
void ResolutionStage::computeGraphInheritedValues(GraphStruct& graph)
{
    if (graph.inheritedValues)
        return;
    graph.inheritedValues = std::make_shared<InheritedParamsRecord>();
    for (const auto& desc : m_handle.context().commonParameters()->parameters()) {
        switch (desc->type) {
        case TypeInteger1: inheritGraphValue<int32_t>(graph, *desc); break;
        case TypeInteger2: inheritGraphValue<std::array<int32_t, 2>>(graph, *desc); break;
        case TypeFloat2: inheritGraphValue<std::array<float, 2>>(graph, *desc); break;
        default: Tev::debugError("Type not yet handled", kSourceFile, 1926); break;
        }
    }
}

namespace {

// Creates a missing record. As an existing record counts as computed, reading a node before
// computeInheritedValues would leave it empty for good.
InheritedParamsRecord& recordOf(CompNodeStruct& node)
{
    if (!node.inheritedValues)
        node.inheritedValues = std::make_shared<InheritedParamsRecord>();
    return *node.inheritedValues;
}

InheritedParamsRecord& recordOf(ParametersBaseStruct& holder)
{
    if (auto* node = dynamic_cast<CompNodeStruct*>(&holder))
        return recordOf(*node);
    // A holder that is not a node is taken to be a graph without a check, so no third kind of
    // holder may be passed in.
    auto& graph = static_cast<GraphStruct&>(holder);
    if (!graph.inheritedValues)
        graph.inheritedValues = std::make_shared<InheritedParamsRecord>();
    return *graph.inheritedValues;
}

template <class T>
T descriptionDefault(const Tev::VGRData::Desc::Parameter& desc)
{
    if constexpr (std::is_same_v<T, int32_t>)
        return intDefault(desc);
    else
        return defaultOf<InstanceOf<T>::value>(&desc);
}

// Own values stay dynamic unless the description has the cook-time bit; then the generator is run
// without KeepDynamic.
int cookFlags(const Tev::VGRData::Desc::Parameter& desc)
{
    return (desc.flags & kCookTimeOwnValue) == 0 ? KeepDynamic : 0;
}

} // namespace

// Usable only after the node's values are computed. The type has to match the one the common
// parameter is declared with, or std::get throws.
int32_t ResolutionStage::inheritedInt(CompNodeStruct& node, const char* name)
{
    return std::get<int32_t>(recordOf(node)[name].value);
}

std::array<int32_t, 2> ResolutionStage::inheritedInt2(CompNodeStruct& node, const char* name)
{
    return std::get<std::array<int32_t, 2>>(recordOf(node)[name].value);
}

// An entry with a program is worked out at run time; its plain value is then only the figure known
// while cooking.
bool ResolutionStage::inheritedIsDynamic(CompNodeStruct& node, const char* name)
{
    return recordOf(node)[name].program.has_value();
}

template <class T>
void ResolutionStage::absoluteValue(ParametersBaseStruct& holder, const Tev::VGRData::Desc::Parameter& desc,
                                    InheritedValue& entry)
{
    // Takes the value from the holder alone. The description default goes in first for two
    // reasons: std::get below needs an alternative of type T to refer to, and on None this default
    // remains as the result.
    const std::string name = desc.identifier.toStdString();
    entry.value = descriptionDefault<T>(desc);
    // The size is read without the default test: a node always states it.
    const int flags = PlainValue | (name != "outputsize" ? SkipDefault : 0) | cookFlags(desc);
    const ValueKind kind = resolveTyped<T>(holder, flags, name.c_str(), std::get<T>(entry.value), &entry.program);
    // Since the size is read without SkipDefault, it cannot come out as None and so does not count
    // as a default here.
    entry.isDefault = kind == None;
}

template <class T>
void ResolutionStage::inheritNodeValue(CompNodeStruct& node, const Tev::VGRData::Desc::Parameter& desc)
{
    // Chooses where the value is inherited from and leaves the joining to applyRelativeValue.
    // Modes 2 and 3 take the input and fall back to the owning graph if there is none.
    const std::string name = desc.identifier.toStdString();
    const uint32_t mode = inheritanceMode(node, name.c_str());
    auto fromGraph = [&] {
        // A node outside a graph has nothing to inherit from, so it is treated as absolute.
        if (node.owner == nullptr) {
            absoluteValue<T>(node, desc, recordOf(node)[name]);
            return;
        }
        computeGraphInheritedValues(*node.owner);
        const InheritedValue source = (*node.owner->inheritedValues)[name];
        applyRelativeValue<T>(node, desc, source);
    };
    switch (mode) {
    case 0: absoluteValue<T>(node, desc, recordOf(node)[name]); return;
    case 1: fromGraph(); return;
    case 2:
    case 3: {
        // The seed comes from the graph even when its mode points to the input.
        if (name == "randomseed") {
            fromGraph();
            return;
        }
        CompNodeStruct* source = nullptr;
        // For the size, a resize node's sizeSource wins. Next comes the filter entry, which holds
        // the original source when the connection was changed, then the primary input.
        if (name == "outputsize" && node.sizeSource != nullptr)
            source = node.sizeSource;
        else if (node.filterEntry)
            source = node.filterEntry->source;
        if (source == nullptr)
            source = primarySource(node);
        if (source == nullptr) {
            fromGraph();
            return;
        }
        // Normally done already by resolveAllNodes, in which case this returns at once. It covers
        // graphs and nodes reached outside that order.
        computeInheritedValues(*source);
        const InheritedValue inherited = recordOf(*source)[name];
        applyRelativeValue<T>(node, desc, inherited);
        return;
    }
    default: return;
    }
}

template <class T>
void ResolutionStage::inheritGraphValue(GraphStruct& graph, const Tev::VGRData::Desc::Parameter& desc)
{
    // A graph has no input of its own, so modes 1 to 3 mean the same: an inlined graph inherits
    // from its instance, and a top-level one from the context or the description.
    const std::string name = desc.identifier.toStdString();
    const uint32_t mode = inheritanceMode(graph, name.c_str());
    if (mode == 0) {
        absoluteValue<T>(graph, desc, recordOf(graph)[name]);
        return;
    }
    if (mode > 3)
        return;
    if (graph.inlinedIn && graph.inlinedIn->instance != nullptr) {
        CompNodeStruct& instance = *graph.inlinedIn->instance;
        computeInheritedValues(instance);
        const InheritedValue inherited = recordOf(instance)[name];
        applyRelativeValue<T>(graph, desc, inherited);
        return;
    }
    Context& context = m_handle.context();
    InheritedValue source;
    source.value = descriptionDefault<T>(desc);
    if constexpr (std::is_same_v<T, std::array<int32_t, 2>>) {
        if (name == "outputsize")
            source.value = context.defaultOutputSize;
    }
    // An exposed parameter is not fixed while cooking. Its source becomes a small program that
    // reads the "$" input added by buildStaticGraph, whose uid is noted as used and as a
    // dependency. The plain value is kept beside it for decisions made during the cook.
    if (graph.exportOutputs && context.exposedNames.count(name) != 0) {
        uint32_t uid = 0;
        const std::string identifier = "$" + name;
        if (const ParamInputStruct* input = graph.findInputByIdentifier(identifier.c_str())) {
            uid = input->uid;
            m_handle.usedInputUids().push_back(uid);
        }
        BytecodeGenerator generator(context, m_handle.functionsByUrl(), &graph, nullptr, false);
        generator.emitInput(uid, desc.type);
        source.program.emplace();
        generator.finish(*source.program);
        source.program->dependencies.push_back(uid);
        source.isDefault = false;
    } else {
        // The context's size counts as a real value, so a relative size is added to it. For other
        // parameters a default source means that the holder's own value stands alone.
        source.isDefault = name != "outputsize";
    }
    applyRelativeValue<T>(graph, desc, source);
}

template <class T>
void ResolutionStage::applyRelativeValue(ParametersBaseStruct& holder, const Tev::VGRData::Desc::Parameter& desc,
                                         const InheritedValue& source)
{
    // Joins the inherited value with the holder's own. The entry starts as a copy of the source,
    // the own value is read over it, and the two are then combined as constants, as code, or both.
    // source keeps the inherited value for that, since own refers into the entry and gets
    // overwritten.
    const std::string name = desc.identifier.toStdString();
    InheritedValue& entry = recordOf(holder)[name];
    const uint32_t rule = desc.flags & kRelativeRuleMask;
    if (rule == 0) {
        entry = source;
        return;
    }
    entry.value = source.value;
    if (source.program)
        entry.program = *source.program;
    T& own = std::get<T>(entry.value);
    ValueKind kind = resolveTyped<T>(holder, SkipDefault | PlainValue | cookFlags(desc), name.c_str(), own,
                                     &entry.program);
    if (source.isDefault && kind == None) {
        entry.isDefault = true;
        return;
    }
    entry.isDefault = false;
    // Nothing to join: either the inherited value already in the entry stands, or the source was a
    // mere default and the own value replaces it.
    if (kind == None || source.isDefault)
        return;

    Context& context = m_handle.context();
    if (kind == Dynamic || source.program) {
        NodeResult operand;
        operand.valid = 1;
        // Both sides are code, one continuing the other in entry.program. The probe resumes only
        // the inherited part to learn which register holds its result; the own result is the last
        // instruction.
        if (kind == Dynamic && source.program) {
            BytecodeGenerator probe(context, m_handle.functionsByUrl(), &holder, nullptr, false);
            probe.resume(*source.program);
            operand.reg = probe.resumedResult();
        } else {
            operand.isConstant = 1;
            operand.type = desc.type;
            // Only one side is code, so the other enters as a constant. If size is exposed and the
            // node adds {1, 1}, the program reads the input and then adds {1, 1}; if the node's
            // own function is dynamic, the inherited value is the constant.
            operand.value = kind == Dynamic ? ParamValue(std::get<T>(source.value)) : ParamValue(own);
        }
        BytecodeGenerator generator(context, m_handle.functionsByUrl(), &holder, nullptr, false);
        // The joining instruction is appended after the existing ones, so count() - 1 has to be
        // read before it is emitted.
        generator.resume(*entry.program);
        NodeResult last;
        last.valid = 1;
        last.reg = uint16_t(generator.count() - 1);
        generator.emitInstruction(rule == kAdditiveRule ? kOpAdd : kOpMul, desc.type, {&operand, &last},
                                  ImmediateData());
        generator.finish(*entry.program);
    }
    // Resize and ordering decisions need a plain size even when the function is dynamic. It is
    // evaluated again without KeepDynamic and without a program, so the finished code is left
    // alone. own still holds the inherited size at this point, as the function may refer to it.
    if (name == "outputsize" && kind == Dynamic)
        kind = resolveTyped<T>(holder, SkipDefault | PlainValue, name.c_str(), own, nullptr);
    // This also runs when the source is a program, so the plain value stays in step with the code:
    // inherited {8, 8} with an added {1, 1} is recorded as {9, 9}.
    if (kind == Constant)
        own = combined<T>(std::get<T>(source.value), own, rule == kAdditiveRule);
}

// ---- Back end ----

std::unique_ptr<GraphStruct> ResolvingBackEnd::buildRootGraph(HandleImpl& handle)
{
    // Each build starts with a fresh stage, which is kept for the passes that follow.
    m_stage = std::make_unique<ResolutionStage>(handle);
    return m_stage->buildStaticGraph();
}

void ResolvingBackEnd::runResolutionPasses(HandleImpl& handle)
{
    // The passes work on the handle's root graph, so a stage can be made here if none was left
    // from building.
    if (!m_stage)
        m_stage = std::make_unique<ResolutionStage>(handle);
    m_stage->runPasses();
}

} // namespace Tev::Cooker::Detail
