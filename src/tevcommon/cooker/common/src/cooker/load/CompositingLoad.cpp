// The graph side of the load stage: one graph structure per requested graph,
// its content read in a fixed order, one node structure per content node, a
// sub-graph of its own for every instance node, and the choice of post filters.
#include "cooker/HandleImpl.h"

#include "cooker/load/FrontEndText.h"

#include "image/core/DebugListener.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/ParamInput.h"
#include "vgrdata/content/Preset.h"
#include "vgrdata/library/Filter.h"
#include "vgrdatacontrol/resources/IconController.h"
#include "vgrdatacontrol/packages/PkgUrl.h"

#include <algorithm>

namespace Tev::Cooker::Detail {

using namespace Tev::VGRData::Content;
using namespace FrontEnd;

namespace {

// Tested as a mask: a type that shares a bit with it is an image, anything else is a value.
constexpr uint32_t kImageTypes = TypeColor | TypeGrayscale;

// Only the first declared output counts. A node that declares none gets type 0, which has no image
// bit set and so is treated as a value type.
uint32_t firstOutputType(const CompNode& content)
{
    return content.compOutputs.count() > 0 ? content.compOutputs.elementAt(0)->comptype.value() : 0;
}

void addInputValues(CompNodeStruct& node, const CompNode& content)
{
    for (size_t v = 0; v < content.inputValues.count(); ++v) {
        const CompInputValue* value = content.inputValues.elementAt(v);
        node.inputValues.insert(textOf(value->identifier), {value->type.value(), 0});
    }
}

// Binary search, so byUid must be sorted by ascending uid. Where several outputs share a uid, the
// first of them in the vector is returned; an unknown uid gives null.
const GraphOutputStruct* findOutput(const std::vector<GraphOutputStruct*>& byUid, uint32_t uid)
{
    auto it = std::lower_bound(byUid.begin(), byUid.end(), uid,
                               [](const GraphOutputStruct* output, uint32_t key) { return output->uid < key; });
    // lower_bound stops at the first uid that is not smaller, which need not be equal: looking for
    // 5 among 3 and 7 stops at 7, and the comparison turns that into null.
    return it != byUid.end() && (*it)->uid == uid ? *it : nullptr;
}

// Room for `count` nodes at load factor 1, in a power of two of at least 8 buckets.
void sizeNodeTable(NodeTable& table, size_t count)
{
    size_t buckets = 8;
    // A count of 20 goes 8, 16, 32, while a count of 8 or less keeps the starting 8.
    while (buckets < count)
        buckets *= 2;
    table.max_load_factor(1.0f);
    table.rehash(buckets);
}

} // namespace

// Returns true both for a graph read now and for one found by its url, and false for a null source
// or when the content cannot be read. The steps after the lookup depend on which case it is: a
// graph that is already loaded can only have its export flag raised, and its content is not read a
// second time.
bool HandleImpl::loadGraph(Tev::Data::BaseObject* urlContext, Graph* source)
{
    if (source == nullptr)
        return false;
    const QString url = Tev::VGRDataControl::PkgUrl::fromObject(source);
    GraphSPtr graph = findLoadedGraph(url);
    const bool loaded = graph != nullptr;
    if (!loaded) {
        graph = std::make_shared<GraphStruct>(m_context.commonParameters());
        graph->source = source;
    }
    // A graph asked for by one request stays cooked whatever later ones say.
    if (!source->root.disabled.value())
        graph->exportOutputs = 1;
    if (loaded)
        return true;

    // Listed before its content is read, so importPostFilter, which scans the tail of this list,
    // sees graphs in the order they were requested.
    m_loadedGraphs.push_back(graph);
    if (!loadGraphContent(graph, urlContext, *source))
        return false;
    // Has to follow the content: createCompNode leaves the connections of a node with ids and a
    // null source, and the whole set of nodes must exist before those ids can be matched.
    finaliseCompositing(graph);
    return true;
}

// Shared by requested graphs and by the sub-graphs of instances. The reading order matters: inputs
// and outputs come before the nodes because bridge nodes look up their input or output by uid
// while they are created. The result is false only when a preset cannot be imported; bad nodes are
// reported and reading goes on.
bool HandleImpl::loadGraphContent(const GraphSPtr& graph, Tev::Data::BaseObject* urlContext, Graph& source)
{
    graph->source = &source;
    graph->url = Tev::VGRDataControl::PkgUrl::fromObject(&source);

    const Attributes& attributes = source.attributes;
    graph->label = textOf(attributes.label);
    graph->keywords = textOf(attributes.tags);
    graph->description = textOf(attributes.description);
    graph->category = textOf(attributes.category);
    graph->author = textOf(attributes.author);
    graph->authorUrl = textOf(attributes.authorURL);
    graph->userTags = textOf(attributes.usertags);
    graph->hideInLibrary = attributes.hideInLibrary.value() ? 1 : 0;
    graph->physicalSize = attributes.physicalSize.value().components;
    // Icon bytes are copied only when the context asks for them, and an empty icon leaves both
    // fields untouched. The file name joins uid and format: uid 12 with format png gives
    // icon12.png.
    if ((m_context.flags & Context::EmbedIcons) != 0) {
        const QByteArray icon = Tev::VGRDataControl::IconController::storedBytes(attributes.icon);
        if (!icon.isEmpty()) {
            graph->iconData = icon.toStdString();
            graph->iconFileName = "icon" + std::to_string(source.uid().value()) + "." + attributes.icon.format.value();
        }
    }

    for (size_t i = 0; i < source.paraminputs.count(); ++i) {
        ParamInputPtr input(new ParamInputStruct);
        input->owner = graph.get();
        // The index is the position in the source, so refused inputs leave gaps: if the second of
        // three is refused, the others keep 0 and 2.
        input->index = static_cast<int32_t>(i);
        if (!importGraphInput(urlContext, *source.paraminputs.elementAt(i), *input))
            continue;
        // Fallback choice: the first imported input with one of these two ioType values is
        // primary, unless the declared uid below finds another.
        if (graph->primaryInput == nullptr && (input->ioType == 255 || input->ioType == 5))
            graph->primaryInput = input->identifier;
        graph->inputs.insert(input->uid, input);
    }
    // A declared primary input overrides the fallback. Uid 0 means none was declared, and a uid
    // that matches no imported input leaves the fallback in place. This needs the complete input
    // table, hence its place after the loop.
    const uint32_t declaredPrimary = source.primaryInput.value();
    if (declaredPrimary != 0) {
        if (const ParamInputPtr* input = graph->inputs.find(declaredPrimary))
            graph->primaryInput = (*input)->identifier;
    }

    graph->outputs.reserve(source.graphOutputs.count());
    for (size_t i = 0; i < source.graphOutputs.count(); ++i)
        importGraphOutput(*source.graphOutputs.elementAt(i), *graph);
    // Plain pointers used as a lookup index for the rest of this method; graph->outputs holds the
    // structures themselves.
    std::vector<GraphOutputStruct*> outputsByUid;
    for (const GraphOutputPtr& output : graph->outputs)
        outputsByUid.push_back(output.get());
    // Stability keeps outputs with equal uids in declared order, so findOutput settles on the
    // first one declared.
    std::stable_sort(outputsByUid.begin(), outputsByUid.end(),
                     [](const GraphOutputStruct* a, const GraphOutputStruct* b) { return a->uid < b->uid; });

    // Format, mipmaps and user tag are stored apart from the outputs and are joined to them by
    // uid. If two entries name the same output, the later one overwrites the earlier.
    for (size_t i = 0; i < source.root.rootOutputs.count(); ++i) {
        const RootOutput* root = source.root.rootOutputs.elementAt(i);
        auto* output = const_cast<GraphOutputStruct*>(findOutput(outputsByUid, root->output.value()));
        if (output == nullptr) {
            Tev::debugWarning("Orphan root output description\n", kSourceFile, __LINE__);
            continue;
        }
        output->requestedFormat = root->format.value();
        output->mipmaps = root->mipmaps.value();
        output->userTag = textOf(root->usertag);
    }

    for (size_t i = 0; i < source.vgrpresets.count(); ++i) {
        // Leaving here means no node has been created yet, so the graph keeps its attributes,
        // inputs and outputs but has an empty node list.
        if (!importPreset(*source.vgrpresets.elementAt(i), *graph))
            return false;
    }

    importParameters(urlContext, source.baseParameters, nullptr, true, graph.get(), graph->parameters);

    const size_t nodeCount = source.compNodes.count();
    sizeNodeTable(graph->nodesByKey, nodeCount);
    graph->nodes.reserve(nodeCount);
    for (size_t i = 0; i < nodeCount; ++i) {
        CompNodePtr node = createCompNode(urlContext, *source.compNodes.elementAt(i), *graph);
        // Every node is registered by key, including those that end up in failedNodes, which is
        // why the table is sized for the full node count.
        graph->registerNodeKey(node.get());
        // Output bridges go to outputNodes alone and are not part of graph->nodes, whereas input
        // bridges are put in both inputNodes and nodes.
        switch (node->kind) {
        case CompNodeStruct::OutputBridge: {
            const GraphOutputStruct* output = findOutput(outputsByUid, node->uid);
            if (output == nullptr)
                Tev::debugError("Cooker/CompGraph: Output desc not found", kSourceFile, __LINE__);
            // The entry is added even when no output was found, with a null output. Readers of
            // outputNodes have to test for that, as loadInstance does.
            graph->outputNodes.push_back({node, -1, GraphOutputPtr(const_cast<GraphOutputStruct*>(output))});
            break;
        }
        case CompNodeStruct::InputBridge: {
            graph->inputNodes.push_back(node);
            if (const ParamInputStruct* input = graph->findInputByUid(node->uid)) {
                // The type of an input bridge comes from the graph input it stands for, not from
                // the node. A type that is not allowed is reported, but the node stays in the
                // graph.
                node->valueType = valueTypeOfIoType(input->ioType);
                if (node->valueType == 0 || node->valueType == TypeString || node->valueType == TypeResourcePath)
                    Tev::debugError("Cooker/CompGraph: Input bridge type not allowed", kSourceFile, __LINE__);
            } else {
                Tev::debugError("Cooker/CompGraph: Input bridge not found", kSourceFile, __LINE__);
            }
            graph->nodes.push_back(node);
            break;
        }
        case CompNodeStruct::Filter:
        case CompNodeStruct::Instance: graph->nodes.push_back(node); break;
        default: graph->failedNodes.push_back(node); break;
        }
    }
    return true;
}

// Failure shows in the kind of the returned node, Unknown, and not as a null pointer. Two ids must
// be kept apart: key is the uid of the content node, which connections refer to, while uid is set
// on bridges only and names the graph input or output they stand for.
CompNodePtr HandleImpl::createCompNode(Tev::Data::BaseObject* urlContext, CompNode& content, GraphStruct& graph)
{
    const CompImplementation& implementation = content.compImplementation;
    CompFilter* filter = implementation.compFilter();
    // Handled before the filter library is consulted, so this name needs no library entry. Only
    // the first output type and the first connection are used.
    if (filter != nullptr && filter->filter.value() == "passthrough") {
        const uint32_t type = firstOutputType(content);
        CompNodePtr node = createIdentityNode(&graph, type);
        node->source.emplace(&content);
        node->key = content.uid.value();
        if (content.connections.count() > 0) {
            const Connection* connection = content.connections.elementAt(0);
            // The input name depends on the type: an image such as TypeColor enters through
            // input1, a value through #input.
            node->inputs.push_back({(type & kImageTypes) != 0 ? "input1" : "#input", connection->connRef.value(),
                                    connection->connRefOutput.value(), nullptr});
        }
        return node;
    }

    CompNodePtr node(new CompNodeStruct(m_context.commonParameters()));
    node->owner = &graph;
    node->source.emplace(&content);
    node->key = content.uid.value();
    for (size_t c = 0; c < content.connections.count(); ++c) {
        const Connection* connection = content.connections.elementAt(c);
        node->inputs.push_back(
            {textOf(connection->identifier), connection->connRef.value(), connection->connRefOutput.value(), nullptr});
    }

    if (filter != nullptr) {
        node->kind = CompNodeStruct::Filter;
        const QString identifier = QString::fromStdString(filter->filter.value());
        // Held as a plain pointer, so the node relies on the library to keep the filter alive.
        node->filter = m_context.filters().findByIdentifier(identifier).get();
        // The early return is needed because loadFilterDetails uses node.filter without testing
        // it.
        if (node->filter == nullptr) {
            pushError(Errors::Error, Errors::Content,
                      tr("Filter type is unknown:") + detail("Filter name:", identifier), filter);
            node->kind = CompNodeStruct::Unknown;
            return node;
        }
        node->valueType = firstOutputType(content);
        addInputValues(*node, content);
        loadFilterDetails(urlContext, *filter, *node);
    } else if (auto* output = dynamic_cast<CompOutputBridge*>(implementation.held())) {
        node->uid = output->output.value();
        node->kind = CompNodeStruct::OutputBridge;
    } else if (CompInputBridge* bridge = implementation.compInputBridge()) {
        node->uid = bridge->entry.value();
        node->kind = CompNodeStruct::InputBridge;
        importParameters(urlContext, bridge->parameters, m_context.inputParameters(), true, node.get(),
                         node->parameters);
        // Relies on the graph inputs having been read already. Input values are recorded when the
        // input is an image or cannot be found, and left out for a known value input.
        const ParamInputStruct* input = graph.findInputByUid(node->uid);
        if (input == nullptr || (input->valueType & kImageTypes) != 0)
            addInputValues(*node, content);
        node->filter = m_context.filters().findByIdentifier(QStringLiteral("bitmap")).get();
    } else if (CompInstance* instance = implementation.compInstance()) {
        node->kind = CompNodeStruct::Instance;
        node->instancePathText = QString::fromStdString(instance->path.value());
        addInputValues(*node, content);
        loadInstance(urlContext, content, *node);
    } else {
        pushError(Errors::Error, Errors::Content, tr("Unknown data type"), &content);
        node->kind = CompNodeStruct::Unknown;
    }
    return node;
}

// Gives the instance a freshly read copy of the graph it names, then maps the instance's output
// uids to nodes inside that copy. On a cycle or an unresolved url it reports and returns, leaving
// the node of kind Instance with a null subGraph.
void HandleImpl::loadInstance(Tev::Data::BaseObject* urlContext, CompNode& content, CompNodeStruct& instance)
{
    GraphStruct& graph = *instance.owner;
    const InstancePath path = graph.instancePath();
    // Stops endless recursion. If graph A holds node n that instances A, the first visit to n
    // loads a sub-graph of A; reading that meets n again, now on the path, and the error is raised
    // instead of another level.
    const bool inItself = std::any_of(path.begin(), path.end(), [&](const auto& entry) { return entry.get() == &content; });
    if (inItself) {
        pushError(Errors::Error, Errors::Content,
                  tr("Detected a graph containing an instance of itself:\n   Graph url: %1\n   Instance node uid: %2")
                      .arg(graph.url)
                      .arg(instance.key),
                  &content);
        return;
    }

    const QString url = instance.instancePathText;
    const QString graphName = !graph.url.isEmpty() ? graph.url : tr("unknown graph");
    const auto objects = Tev::VGRDataControl::PkgUrl::resolve(&content, url);
    // Null covers three cases: nothing found, more than one object for the url, and a single
    // object that is not a Graph.
    Graph* target = objects.size() == 1 ? dynamic_cast<Graph*>(objects.front().get()) : nullptr;
    if (target == nullptr) {
        pushError(Errors::Error, Errors::Content,
                  tr("Can't find subgraph:") + detail("Subgraph Url:", url) + detail("From Graph:", graphName),
                  &content);
        return;
    }

    instance.subGraph = std::make_shared<GraphStruct>(m_context.commonParameters());
    GraphSPtr subGraph = instance.subGraph;
    subGraph->source = target;
    // Known before the content is read, so that reports about the instance's
    // parameters can name the sub-graph.
    subGraph->url = Tev::VGRDataControl::PkgUrl::fromObject(target);
    // Builds the parameter descriptions from the target's own inputs. They must be complete before
    // importParameters below checks the instance's parameters against them.
    for (size_t i = 0; i < target->paraminputs.count(); ++i) {
        const ParamInput* input = target->paraminputs.elementAt(i);
        // Images are fed through connections, not parameters.
        if (input->type.value() > 3)
            subGraph->mainParams.add(Tev::VGRData::Desc::Parameter(QString::fromStdString(input->identifier.value()),
                                                                   input->type.value(), 0, std::any(), QString(),
                                                                   QString()));
    }

    {
        // Held until the end of the block, so it covers the parameter import, the reading of the
        // sub-graph and its finalising.
        const InputBridgeScope scope(m_bridgeScopes, instance);
        CompInstance& implementation = *content.compImplementation.compInstance();
        importParameters(urlContext, implementation.parameters, &subGraph->mainParams, true, &instance,
                         instance.parameters);
        // Set before the content is read, since nested instances ask their graph for its instance
        // path to detect cycles.
        subGraph->inlinedIn = GraphStruct::InlinedIn{&graph, &instance};
        loadGraphContent(subGraph, urlContext, *target);
        // Must come before the loop below, which reads the input sources of the output bridges.
        finaliseCompositing(subGraph);

        // Pairs each output identifier with the node that feeds its bridge, so users of the
        // instance are led to the real producer rather than to the bridge.
        std::vector<std::pair<Text, CompNodeStruct*>> innerOutputs;
        for (const GraphOutputEntry& entry : subGraph->outputNodes) {
            if (entry.node->kind != CompNodeStruct::OutputBridge)
                continue;
            if (!entry.output) {
                Tev::debugError("Cooker/Compositing: missing output description", kSourceFile, __LINE__);
                continue;
            }
            if (!entry.node->inputs.empty() && entry.node->inputs.front().source != nullptr)
                innerOutputs.emplace_back(entry.output->identifier, entry.node->inputs.front().source);
            else
                Tev::debugWarning("Cooker/Compositing: NULL sub-graph output\n", kSourceFile, __LINE__);
        }

        // Outputs are matched by identifier, then stored by uid: a bridging with uid 7 and
        // identifier height makes 7 lead to the node feeding the inner output height. One without
        // a match gives a warning and no entry.
        for (size_t i = 0; i < implementation.outputBridgings.count(); ++i) {
            const OutputBridging* bridging = implementation.outputBridgings.elementAt(i);
            const Text identifier = textOf(bridging->identifier);
            auto found = std::find_if(innerOutputs.begin(), innerOutputs.end(),
                                      [&](const auto& inner) { return textEqual(inner.first, identifier); });
            if (found == innerOutputs.end()) {
                pushError(Errors::Warning, Errors::Content,
                          tr("Can't find subgraph output:") + detail("Output identifier:", QString::fromUtf8(identifier)) +
                              detail("Subgraph Url:", url) + detail("From Graph:", graphName),
                          &content);
                continue;
            }
            if (!instance.instanceOutputs.insert(bridging->uid.value(), found->second).second)
                Tev::debugError("Cooker/Compositing: duplicate output uid", kSourceFile, __LINE__);
        }
        // Reached only by instances whose target was resolved, so the list holds no null
        // sub-graph.
        graph.subGraphs.push_back(subGraph);
    }
}

// Imports the package and looks only at graphs appended to m_loadedGraphs meanwhile; graphs loaded
// earlier are left alone. If several qualify for the same type, the last one wins. A null package
// adds nothing and so ends in the error.
bool HandleImpl::importPostFilter(PackagesList* urlContext, Package* package, int)
{
    const size_t before = m_loadedGraphs.size();
    if (package != nullptr)
        importPackage(urlContext, package, 0);
    bool found = false;
    for (size_t i = before; i < m_loadedGraphs.size(); ++i) {
        const GraphSPtr& graph = m_loadedGraphs[i];
        if (!graph->exportOutputs)
            continue;
        // A post filter is never cooked as a graph of its own.
        graph->exportOutputs = 0;
        // The flag is already cleared here, so a graph rejected for its shape is not exported
        // either. A candidate has exactly one input and one output.
        if (graph->outputNodes.size() != 1 || graph->inputNodes.size() != 1)
            continue;
        // Compared for equality, not as a mask: an input type with both the colour and the
        // grayscale bit selects neither slot.
        const uint32_t mask = graph->inputNodes.front()->valueType;
        if (mask == TypeColor) {
            m_colorPostFilter = graph;
            found = true;
        } else if (mask == TypeGrayscale) {
            m_grayscalePostFilter = graph;
            found = true;
        }
    }
    if (!found)
        pushError(Errors::Error, Errors::Content, tr("No post filter graph found"), nullptr);
    return found;
}

} // namespace Tev::Cooker::Detail
