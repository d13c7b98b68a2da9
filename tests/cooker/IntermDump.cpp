/*
 * Turns a loaded cooker handle into plain JSON that a test can compare or print. dumpHandle walks
 * the graphs, resources and errors; dumpGraph writes one graph and passes its nodes to node(),
 * which calls dumpGraph again for the sub-graph of an instance, so the JSON nests as deep as the
 * instances do. Links to other nodes, parents and resources are written as keys, uids or urls
 * instead of being followed. A null text or pointer mostly becomes JSON null, which keeps "absent"
 * apart from "empty".
 */
#include "IntermDump.h"

#include "vgrdata/library/Filter.h"

#include <QFileInfo>
#include <QJsonArray>

namespace Tev::Cooker::Test {

using namespace Tev::Cooker::Detail;

namespace {

// Null and empty stay distinct: a null text gives JSON null, while "" gives an empty string.
QJsonValue text(Text value)
{
    return value != nullptr ? QJsonValue(QString::fromUtf8(value)) : QJsonValue();
}

template <class Array>
QJsonArray numbers(const Array& values)
{
    QJsonArray result;
    // The cast gives QJsonValue one clear constructor for each element type; an unsigned integer
    // would be ambiguous between its bool, int, qint64 and double overloads. Floats widen exactly,
    // so 0.1f shows up as 0.10000000149011612.
    for (auto value : values)
        result.append(static_cast<double>(value));
    return result;
}

// The case numbers are positions in the ParamValue variant, so reordering its alternatives
// silently changes which case handles a value. An alternative added after position 10 would land
// in the default case, where std::get<10> throws std::bad_variant_access.
QJsonValue valueOf(const ParamValue& value)
{
    switch (value.index()) {
    case 0: return std::get<0>(value);
    case 1: return numbers(std::get<1>(value));
    case 2: return numbers(std::get<2>(value));
    case 3: return numbers(std::get<3>(value));
    case 4: return static_cast<double>(std::get<4>(value));
    case 5: return numbers(std::get<5>(value));
    case 6: return numbers(std::get<6>(value));
    case 7: return numbers(std::get<7>(value));
    case 8: return QString::fromStdString(std::get<8>(value));
    case 9: return QJsonObject{{"resource", std::get<9>(value) ? std::get<9>(value)->url : QString()}};
    default: {
        // A function graph is reduced to its node count, and a null one counts as 0. Two different
        // graphs of the same size therefore look alike in the dump.
        const auto& graph = std::get<10>(value);
        return QJsonObject{{"functionNodes", graph ? static_cast<int>(graph->nodes.size()) : 0}};
    }
    }
}

QJsonObject param(const ParamStruct& parameter)
{
    // The kind is written next to the value because JSON loses the type: an integer 1 and a float
    // 1 are the same number once dumped.
    return {{"kind", static_cast<double>(parameter.kind)},
            {"relativeTo", static_cast<double>(parameter.relativeTo)},
            {"value", valueOf(parameter.value)}};
}

QJsonArray usages(const std::vector<UsageEntry>& entries)
{
    QJsonArray result;
    for (const UsageEntry& usage : entries)
        result.append(QJsonObject{
            {"components", text(usage.components)}, {"name", text(usage.name)}, {"colorSpace", text(usage.colorSpace)}});
    return result;
}

QJsonObject node(const CompNodeStruct& node)
{
    QJsonObject result{{"key", static_cast<double>(node.key)},
                       {"kind", node.kind},
                       {"uid", static_cast<double>(node.uid)},
                       {"valueType", static_cast<double>(node.valueType)},
                       {"filter", node.filter != nullptr ? QJsonValue(node.filter->identifier()) : QJsonValue()}};
    QJsonArray inputs;
    // Sources are named by key and output uid, not expanded, so a node feeding several others is
    // not repeated under each of them.
    for (const InputConnection& input : node.inputs)
        inputs.append(QJsonObject{{"name", text(input.name)},
                                  {"sourceKey", static_cast<double>(input.sourceKey)},
                                  {"sourceOutput", static_cast<double>(input.sourceOutput)}});
    result["inputs"] = inputs;
    QJsonObject parameters;
    // QJsonObject keeps its keys sorted, so the order of the parameters in the node does not
    // affect the result. The pointer in each entry is dereferenced unchecked and has to be set.
    for (const auto& entry : node.parameters)
        parameters[QString::fromUtf8(entry.first)] = param(*entry.second);
    result["parameters"] = parameters;
    // Other kinds lack these two keys altogether, whereas an instance without a loaded graph has a
    // null `subGraph`.
    if (node.kind == CompNodeStruct::Instance) {
        result["instancePath"] = node.instancePathText;
        result["subGraph"] = node.subGraph ? QJsonValue(dumpGraph(*node.subGraph)) : QJsonValue();
    }
    return result;
}

} // namespace

QJsonObject dumpGraph(const GraphStruct& graph)
{
    QJsonObject result{{"url", graph.url},
                       {"label", text(graph.label)},
                       {"category", text(graph.category)},
                       {"exportOutputs", graph.exportOutputs},
                       {"imported", graph.imported},
                       {"primaryInput", text(graph.primaryInput)}};
    // The key is present only for an inlined graph. The parent is given by url, because dumping it
    // whole could lead back to this graph through the instance node that holds it.
    if (graph.inlinedIn) {
        result["inlinedIn"] = QJsonObject{
            {"parent", graph.inlinedIn->parent != nullptr ? graph.inlinedIn->parent->url : QString()},
            {"instanceKey", static_cast<double>(graph.inlinedIn->instance->key)}};
    }

    QJsonArray inputs;
    // Inputs become an array in the container's own order, with the uid as a field, so a change in
    // that order shows up as a difference.
    for (const auto& entry : graph.inputs) {
        const ParamInputStruct& input = *entry.second;
        QJsonArray options;
        for (const WidgetOption& option : input.widgetOptions)
            options.append(QJsonObject{{"name", text(option.name)}, {"value", text(option.value)}});
        inputs.append(QJsonObject{{"uid", static_cast<double>(input.uid)},
                                  {"identifier", text(input.identifier)},
                                  {"ioType", static_cast<double>(input.ioType)},
                                  {"valueType", static_cast<double>(input.valueType)},
                                  {"index", input.index},
                                  {"label", text(input.label)},
                                  {"description", text(input.description)},
                                  {"widget", text(input.widget)},
                                  {"widgetOptions", options},
                                  {"showAsPin", input.showAsPin},
                                  {"default", input.defaultValue ? QJsonValue(param(*input.defaultValue)) : QJsonValue()}});
    }
    result["inputs"] = inputs;

    QJsonArray outputs;
    for (const GraphOutputPtr& output : graph.outputs)
        outputs.append(QJsonObject{{"uid", static_cast<double>(output->uid)},
                                   {"identifier", text(output->identifier)},
                                   {"label", text(output->label)},
                                   {"group", text(output->group)},
                                   {"requestedFormat", static_cast<double>(output->requestedFormat)},
                                   {"mipmaps", static_cast<double>(output->mipmaps)},
                                   {"userTag", text(output->userTag)},
                                   {"usages", usages(output->usages)},
                                   {"index", static_cast<double>(output->index)}});
    result["outputs"] = outputs;

    QJsonArray nodes;
    for (const CompNodePtr& entry : graph.nodes)
        nodes.append(node(*entry));
    result["nodes"] = nodes;

    QJsonArray outputNodes;
    // An output node is dumped in full here even if `nodes` holds it too; the slot and the uid of
    // the output it serves are added on top. An entry without an output gets null.
    for (const GraphOutputEntry& entry : graph.outputNodes) {
        QJsonObject dumped = node(*entry.node);
        dumped["slot"] = entry.slot;
        dumped["output"] = entry.output ? QJsonValue(static_cast<double>(entry.output->uid)) : QJsonValue();
        outputNodes.append(dumped);
    }
    result["outputNodes"] = outputNodes;
    return result;
}

QJsonObject dumpHandle(const HandleImpl& handle)
{
    QJsonArray graphs;
    for (const GraphSPtr& graph : handle.loadedGraphs())
        graphs.append(dumpGraph(*graph));
    QJsonArray resources;
    // Only the file name is kept from the path, so the dump does not depend on the directory the
    // resources were loaded from.
    for (const auto& entry : handle.resources()) {
        const ResourceStruct& resource = *entry.second;
        resources.append(QJsonObject{{"url", resource.url},
                                     {"type", QString::fromStdString(resource.type)},
                                     {"file", QFileInfo(resource.filePath).fileName()},
                                     {"cookedFormat", static_cast<double>(resource.cookedFormat)},
                                     {"premultipliedAlpha", resource.premultipliedAlpha}});
    }
    QJsonArray errors;
    for (const Errors::Entry& entry : handle.errors().entries())
        errors.append(QJsonObject{{"level", entry.level}, {"category", entry.category}, {"message", entry.message}});
    return {{"graphs", graphs}, {"resources", resources}, {"errors", errors}};
}

} // namespace Tev::Cooker::Test
