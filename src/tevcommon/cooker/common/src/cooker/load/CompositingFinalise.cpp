// The closing pass over a loaded graph: the sub-graphs of its instance nodes
// are copied into it under free keys, their connections rewired to what
// feeds the instance, every connection resolved to its source node, and the
// post filters put behind the image outputs of cooked graphs.
#include "cooker/HandleImpl.h"
#include "cooker/rebuild/cookerdetailasmgraph.h"

#include "cooker/load/FrontEndText.h"

#include "image/core/DebugListener.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/library/Filter.h"
#include "vgrdata/library/Function.h"

#include <atomic>
#include <ctime>

namespace Tev::Cooker::Detail {

using namespace FrontEnd;

namespace {

// Separates image values from numeric ones; a type that shares no bit with this mask is handled as
// a number or text.
constexpr uint32_t kImageTypes = TypeColor | TypeGrayscale;
constexpr int32_t kWarpFilterType = 8;
constexpr int32_t kValueProcessorFilterType = 25;
// Every identity function uses this same uid for its get node. That works because the node is the
// only one in its function graph.
constexpr uint32_t kIdentityFunctionNodeUid = 0xBEEFBEEF;
// Combined by exclusive or with an output's uid, this gives the post filter instance its key. The
// key is the same on each load, and different outputs get different keys.
constexpr uint32_t kPostFilterUidSalt = 0xD465FF56;

// Shared by fresh node uids and assembly uids; its start is part of the
// assembly uid rule.
std::atomic<uint32_t> g_uidCounter{0xF39AC68Fu};

// The Get function that reads a value of the type; 0 for none.
uint32_t getFunctionType(uint32_t valueType)
{
    // The numbers are the function types of the get nodes, from 5 for booleans to 14 for text.
    // Resource paths are read as strings. The caller must handle 0, which has no function.
    switch (valueType) {
    case TypeBoolean: return 5;
    case TypeInteger1: return 6;
    case TypeInteger2: return 7;
    case TypeInteger3: return 8;
    case TypeInteger4: return 9;
    case TypeFloat1: return 10;
    case TypeFloat2: return 11;
    case TypeFloat3: return 12;
    case TypeFloat4: return 13;
    case TypeString:
    case TypeResourcePath: return 14;
    default: return 0;
    }
}

CompNodeStruct* findNode(const NodeTable& table, uint32_t key)
{
    auto it = table.find(key);
    return it != table.end() ? it->second : nullptr;
}

// The name of the input the node's filter takes its size and format from.
QString primaryInputName(const CompNodeStruct& node)
{
    // An empty name means that there is no primary input. inlineInstance tests for that before it
    // compares names.
    if (node.filter == nullptr)
        return QString();
    const auto set = node.filter->mainParametersSet();
    return set && set->primaryInput() != nullptr ? set->primaryInput()->identifier : QString();
}

} // namespace

// Time plus counter is cut to 32 bits, and the counter moves on with each try, so calls within one
// second differ. With a table the search goes on until the key is free there; with null nothing is
// checked. The uid is not entered in the table, which is left to the caller.
uint32_t freshUid(const NodeTable* table)
{
    for (;;) {
        const auto uid = static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr)) + ++g_uidCounter);
        if (table == nullptr || table->count(uid) == 0)
            return uid;
    }
}

uint32_t nextAssemblyUid()
{
    // fetch_add returns the counter before the increment, while freshUid uses it after. Both
    // advance the same counter, so a call to one changes what the other gives next.
    const uint32_t counter = g_uidCounter.fetch_add(1);
    return (static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr))) + counter) ^ 3735928559u;
}

// The order matters: instances are inlined first, which points their outputs at the copied nodes,
// and only then can connections through an instance be resolved to a real node. The precompiled
// graph is loaded last, on the finished wiring.
void HandleImpl::finaliseCompositing(const GraphSPtr& graph)
{
    graph->imported = 1;

    // The count is taken before inlining, so appended copies are not visited. They need no visit,
    // because instance nodes are never copied.
    const size_t loadedCount = graph->nodes.size();
    for (size_t i = 0; i < loadedCount; ++i) {
        // Inlining appends to the vector: hold the node, not a reference into it.
        CompNodePtr node = graph->nodes[i];
        if (node->kind == CompNodeStruct::Instance && node->subGraph)
            inlineInstance(graph, *node, graph->nodesByKey);
    }

    for (const CompNodePtr& node : graph->nodes) {
        for (InputConnection& connection : node->inputs) {
            // Connections that inlining has already given a source are left alone.
            if (connection.name != nullptr && connection.source == nullptr)
                resolveConnection(connection, graph->nodesByKey);
        }
        // inlineInstance leaves an entry's source null when its key names an instance. The inner
        // node is therefore looked up among that instance's outputs.
        if (node->filterEntry && node->filterEntry->source == nullptr) {
            const CompNodeStruct* entryNode = findNode(graph->nodesByKey, node->filterEntry->sourceKey);
            if (entryNode == nullptr) {
                Tev::debugError("Cooker/Compositing: Unknown filter entry UID", kSourceFile, __LINE__);
            } else if (CompNodeStruct* const* inner = entryNode->instanceOutputs.find(node->filterEntry->sourceOutput)) {
                node->filterEntry->source = *inner;
            }
        }
    }

    // Only the last input of an output bridge is resolved, and it is looked up anew even if it
    // already had a source.
    for (const GraphOutputEntry& entry : graph->outputNodes) {
        if (entry.node->kind == CompNodeStruct::OutputBridge && !entry.node->inputs.empty())
            resolveConnection(entry.node->inputs.back(), graph->nodesByKey);
    }

    loadPrecompiledGraph(m_context, *graph);
}

// True means that the key was found, not that a source was set: an instance without the requested
// output leaves the source as it was.
bool HandleImpl::resolveConnection(InputConnection& connection, const NodeTable& table)
{
    CompNodeStruct* node = findNode(table, connection.sourceKey);
    if (node == nullptr) {
        Tev::debugError("Cooker/Compositing: Unknown filter entry UID", kSourceFile, __LINE__);
        return false;
    }
    if (node->kind != CompNodeStruct::Instance) {
        connection.source = node;
        return true;
    }
    // Output 0 names no particular output, so the first entry of the instance is taken. Any other
    // number must match an entry.
    if (connection.sourceOutput == 0) {
        if (!node->instanceOutputs.empty())
            connection.source = node->instanceOutputs.begin()->second;
    } else if (CompNodeStruct* const* inner = node->instanceOutputs.find(connection.sourceOutput)) {
        connection.source = *inner;
    }
    return true;
}

// Builds a node that hands its input on unchanged, for images with a warp and for other values
// with a value processor. It has no inputs yet and is in no graph, so the caller must connect it
// and keep it alive.
CompNodePtr HandleImpl::createIdentityNode(GraphStruct* graph, uint32_t valueType)
{
    CompNodePtr node(new CompNodeStruct(m_context.commonParameters()));
    node->owner = graph;
    // No table is checked here. If the key is already taken, inlineInstance gives the copy another
    // one.
    node->key = freshUid(nullptr);
    node->kind = CompNodeStruct::Filter;
    node->valueType = valueType;

    ParamPtr parameter(new ParamStruct);
    parameter->owner = node.get();
    parameter->relativeTo = 0;
    if ((valueType & kImageTypes) != 0) {
        node->filter = m_context.filters().findByType(kWarpFilterType).get();
        parameter->desc = node->findParameterDesc("intensity");
        parameter->kind = TypeFloat1;
        // A warp of intensity zero displaces no pixel, so the image passes through as it is.
        parameter->value = 0.0f;
        node->parameters.insert("intensity", parameter);
        return node;
    }

    node->filter = m_context.filters().findByType(kValueProcessorFilterType).get();
    parameter->desc = node->findParameterDesc("function");
    parameter->kind = KindFunctionGraph;
    auto function = std::make_shared<FuncGraphStruct>(parameter.get());
    // The vector gets its final size before addresses are taken. The root and the owner of the
    // data point into it, so adding nodes later could leave them dangling.
    function->nodes.resize(1);
    FuncNodeStruct& get = function->nodes.front();
    get.owner = function.get();
    get.uid = kIdentityFunctionNodeUid;
    get.index = 0;
    get.type = valueType;
    const uint32_t getType = getFunctionType(valueType);
    get.function = getType != 0 ? m_context.functions().findByType(getType).get() : nullptr;
    get.data = ParamPtr(new ParamStruct);
    get.data->owner = &get;
    get.data->kind = TypeString;
    // The get reads the node's input value by this name. It must match the key inserted into
    // inputValues below and the connection name used in replaceByIdentityNode.
    get.data->value = std::string("#input");
    function->root = &get;
    parameter->value = function;
    node->parameters.insert("function", parameter);
    node->inputValues.insert("#input", {valueType, 0});
    return node;
}

CompNodePtr HandleImpl::replaceByIdentityNode(CompNodeStruct& bridge)
{
    // The bridge is not removed; the new node reads from it. The source is set directly, so key
    // and output can stay 0.
    CompNodePtr identity = createIdentityNode(bridge.owner, bridge.valueType);
    identity->inputs.push_back(
        {(bridge.valueType & kImageTypes) != 0 ? "input1" : "#input", 0, 0, &bridge});
    return identity;
}

// The sub-graph must be finalised first, since a connection without a source can't be rewired here
// and is only reported. Nodes are copied in one pass and connections rewired in a second, because
// a connection may lead to a node that comes later in the list.
bool HandleImpl::inlineInstance(const GraphSPtr& graph, CompNodeStruct& instance, NodeTable& table)
{
    GraphStruct& subGraph = *instance.subGraph;

    // An output wired straight to an input needs a node of its own to copy.
    for (auto& entry : instance.instanceOutputs) {
        if (entry.second != nullptr && entry.second->kind == CompNodeStruct::InputBridge) {
            // Bridges are not copied and would leave the output without a clone. The identity node
            // joins the sub-graph's list, so it is copied below like any other node and becomes
            // the new output.
            CompNodePtr identity = replaceByIdentityNode(*entry.second);
            entry.second = identity.get();
            subGraph.nodes.push_back(identity);
        }
    }

    std::vector<std::pair<CompNodeStruct*, CompNodeStruct*>> copies;
    for (const CompNodePtr& node : subGraph.nodes) {
        // Bridges give way to whatever feeds the instance. The contents of nested instances
        // already lie in this list as copies, made when the sub-graph was finalised.
        if (node->kind == CompNodeStruct::InputBridge || node->kind == CompNodeStruct::Instance)
            continue;
        CompNodePtr copy(new CompNodeStruct(*node));
        copy->clone = nullptr;
        copy->flags |= CompNodeStruct::kFlagUsed;
        // If the graph already has a node with key 5, a sub-graph node with key 5 gets a fresh
        // one. Connections inside the sub-graph survive this because they are followed by pointer,
        // not by key.
        if (table.count(copy->key) != 0)
            copy->key = freshUid(&table);
        table[copy->key] = copy.get();
        // The original remembers its copy, which is how the connections and outputs below find
        // their new targets.
        node->clone = copy.get();
        graph->nodes.push_back(copy);
        copies.emplace_back(node.get(), copy.get());
    }

    for (const auto& pair : copies) {
        CompNodeStruct& copy = *pair.second;
        const QString primary = primaryInputName(copy);
        for (auto it = copy.inputs.begin(); it != copy.inputs.end();) {
            InputConnection& connection = *it;
            CompNodeStruct* source = connection.source;
            if (source == nullptr) {
                Tev::debugError("Cooker/Compositing: Try to inline unsolved connection", kSourceFile, __LINE__);
                ++it;
                continue;
            }
            // A source inside the sub-graph is simply exchanged for its copy. Only this
            // sub-graph's own bridges lead outside and need the steps that follow.
            if (source->kind != CompNodeStruct::InputBridge || source->owner != &subGraph) {
                connection.source = source->clone;
                ++it;
                continue;
            }

            // The entry for the primary input keeps the bridge as its source. It is stored before
            // the connection may be erased below, so it remains even when the instance has nothing
            // connected there.
            if (!primary.isEmpty() && connection.name != nullptr && primary == QString::fromUtf8(connection.name)) {
                if (!copy.filterEntry)
                    copy.filterEntry = InputConnection{};
                copy.filterEntry->source = source;
            }
            const ParamInputStruct* input = subGraph.findInputByUid(source->uid);
            if (input == nullptr) {
                Tev::debugError("Cooking/Compositing: Input bridge not found", kSourceFile, __LINE__);
                it = copy.inputs.erase(it);
                continue;
            }
            const InputConnection* outer = instance.findInput(input->identifier);
            // Nothing feeds this input of the instance, so the copy loses the connection. erase
            // returns the next element, hence no increment here.
            if (outer == nullptr) {
                it = copy.inputs.erase(it);
                continue;
            }
            connection.sourceKey = outer->sourceKey;
            connection.sourceOutput = outer->sourceOutput;
            connection.source = nullptr;
            // A source that is itself an instance stays null, as it may not have been inlined yet.
            // The caller resolves it once the inlining is done.
            if (CompNodeStruct* found = findNode(table, connection.sourceKey)) {
                if (found->kind != CompNodeStruct::Instance)
                    connection.source = found;
            } else {
                Tev::debugError("Cooker/Compositing: Unknown filter entry UID", kSourceFile, __LINE__);
            }
            // When the outer connection feeds the sub-graph's primary input, the instance itself
            // takes it as its filter entry.
            if (subGraph.primaryInput != nullptr && textEqual(outer->name, subGraph.primaryInput))
                instance.filterEntry = InputConnection{outer->name, connection.sourceKey, connection.sourceOutput,
                                                       connection.source};
            ++it;
        }
    }

    // From here on the instance's outputs name the copies, which is what resolveConnection hands
    // to nodes reading from the instance.
    for (auto& entry : instance.instanceOutputs) {
        CompNodeStruct* inner = entry.second;
        entry.second = inner != nullptr ? inner->clone : nullptr;
        if (entry.second == nullptr)
            Tev::debugError("Cooker/Compositing: Flatten failed", kSourceFile, __LINE__);
    }
    return true;
}

// Puts a separate post filter instance between each exported image output and the node feeding it.
// The graph must be finalised already, because the feeding node's type may be needed.
void HandleImpl::placePostFilters(const GraphSPtr& graph)
{
    if ((!m_colorPostFilter && !m_grayscalePostFilter) || !graph->exportOutputs)
        return;
    for (GraphOutputEntry& entry : graph->outputNodes) {
        CompNodeStruct& output = *entry.node;
        if (!entry.output || output.inputs.empty())
            continue;
        // The output's type is the type of what feeds it, known once its
        // connection is resolved.
        const CompNodeStruct* feeding = output.inputs.front().source;
        // The output's own type wins; 0 means it is not set. With no type and no feeding node the
        // result is 0, and the output is passed over like a numeric one.
        const uint32_t type = output.valueType != 0 ? output.valueType : feeding != nullptr ? feeding->valueType : 0;
        if ((type & kImageTypes) == 0)
            continue;
        const GraphSPtr& postFilter = type == TypeColor ? m_colorPostFilter : m_grayscalePostFilter;
        if (!postFilter || postFilter->inputNodes.empty() || !postFilter->source)
            continue;

        CompNodePtr instance(new CompNodeStruct(m_context.commonParameters()));
        instance->owner = graph.get();
        instance->key = output.uid ^ kPostFilterUidSalt;
        instance->kind = CompNodeStruct::Instance;
        // Each output loads its own sub-graph from the shared source, since a sub-graph records
        // the one instance it is inlined in.
        instance->subGraph = std::make_shared<GraphStruct>(m_context.commonParameters());
        GraphSPtr subGraph = instance->subGraph;
        subGraph->source = postFilter->source;
        subGraph->inlinedIn = GraphStruct::InlinedIn{graph.get(), instance.get()};
        loadGraphContent(subGraph, postFilter->source.get(), *postFilter->source.get());
        // Inlining needs the sub-graph's connections resolved and its own instances flattened, so
        // this must come before inlineInstance.
        finaliseCompositing(subGraph);

        // Up to this point the graph is unchanged. Leaving here keeps the output wired as before
        // and drops the new instance.
        if (subGraph->inputNodes.empty() || subGraph->outputNodes.empty())
            continue;
        const ParamInputStruct* input = subGraph->findInputByUid(subGraph->inputNodes.front()->uid);
        if (input == nullptr)
            continue;
        // The instance takes over what fed the output, so the copy must be made before the
        // output's input is overwritten. The first connection is renamed because inlineInstance
        // searches by the identifier of the sub-graph's input.
        instance->inputs = output.inputs;
        instance->inputs.front().name = input->identifier;
        const CompNodeStruct& innerOutput = *subGraph->outputNodes.front().node;
        // The node feeding the inner output is taken, not the output node itself, as that is the
        // node producing the image.
        CompNodeStruct* produced = !innerOutput.inputs.empty() ? innerOutput.inputs.front().source : nullptr;
        instance->instanceOutputs.insert(output.uid, produced);
        // The output now reads from the instance. Its uid serves as the output number and matches
        // the entry inserted just before. The source stays null until the copies exist.
        output.inputs.front() = InputConnection{output.inputs.front().name, instance->key, output.uid, nullptr};

        graph->subGraphs.push_back(subGraph);
        graph->nodesByKey[instance->key] = instance.get();
        graph->nodes.push_back(instance);

        // The graph is finalised already: inline the new instance and resolve
        // what now runs through it.
        const size_t firstCopy = graph->nodes.size();
        // Copies are appended after firstCopy, so the loop below touches only them. Their
        // connections can still lack a source if the former feeding node is an instance.
        inlineInstance(graph, *instance, graph->nodesByKey);
        for (size_t i = firstCopy; i < graph->nodes.size(); ++i) {
            for (InputConnection& connection : graph->nodes[i]->inputs) {
                if (connection.name != nullptr && connection.source == nullptr)
                    resolveConnection(connection, graph->nodesByKey);
            }
        }
        // This has to follow the inlining, which replaces the instance's output by its copy.
        // Earlier, the output would be tied to a node of the sub-graph.
        resolveConnection(output.inputs.front(), graph->nodesByKey);
    }
}

} // namespace Tev::Cooker::Detail
