/*
 * Turns loaded graphs, resources and errors into JSON that a test can compare with a golden file.
 * dumpHandle runs dumpGraph on each loaded graph, dumpGraph runs node on each entry, and node goes
 * back into dumpGraph for the sub-graph of an instance, so nested graphs appear inside their
 * instance. Links between structures are written as keys, uids or urls, since addresses would
 * change from run to run. Once the whole graph array exists, FreshKeys replaces the run-dependent
 * keys in it. The structures are only read.
 */
#include "IntermDump.h"

#include "vgrdata/library/Filter.h"

#include <QFileInfo>
#include <QJsonArray>

#include <map>

namespace Tev::Cooker::Test {

using namespace Tev::Cooker::Detail;

namespace {

// A null text becomes JSON null while an empty one stays an empty string, so the golden file can
// tell absent from empty.
QJsonValue text(Text value)
{
    return value != nullptr ? QJsonValue(QString::fromUtf8(value)) : QJsonValue();
}

// JSON numbers are doubles, which hold every 32-bit integer and every float exactly. A float with
// no exact decimal form shows its real value: 0.1f comes out as 0.10000000149011612, and golden
// files need that number.
template <class Array>
QJsonArray numbers(const Array& values)
{
    QJsonArray result;
    for (auto value : values)
        result.append(static_cast<double>(value));
    return result;
}

// The cases follow the order of the alternatives in ParamValue, so adding or moving one there
// means renumbering here. Scalars become numbers and arrays become JSON arrays. A variant left
// valueless by an exception also reaches the default case, where std::get throws.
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
    // A null resource gives an object with an empty url, so the value still reads as a resource.
    case 9: return QJsonObject{{"resource", std::get<9>(value) ? std::get<9>(value)->url : QString()}};
    default: {
        // Only the node count stands for a function graph. Its nodes and connections are not part
        // of the golden comparison and need checks of their own.
        const auto& graph = std::get<10>(value);
        return QJsonObject{{"functionNodes", graph ? static_cast<int>(graph->nodes.size()) : 0}};
    }
    }
}

// The kind has to go beside the value, because the value alone is ambiguous: a boolean set to 1
// and an integer 1 are both written as 1.
QJsonObject param(const ParamStruct& parameter)
{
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

// Writes a link as the key of the node it points to, or null where there is no link. Dumping the
// node itself would repeat it at each place that refers to it.
QJsonValue keyOf(const CompNodeStruct* node)
{
    return node != nullptr ? QJsonValue(static_cast<double>(node->key)) : QJsonValue();
}

// The key that was asked for and the node that was found are written separately. A sourceKey of 20
// beside a null source therefore shows a connection that was read but not linked.
QJsonObject connection(const InputConnection& input)
{
    return {{"name", text(input.name)},
            {"sourceKey", static_cast<double>(input.sourceKey)},
            {"sourceOutput", static_cast<double>(input.sourceOutput)},
            {"source", keyOf(input.source)}};
}

QJsonArray keys(const std::vector<GradientKey>& gradientKeys)
{
    QJsonArray result;
    for (const GradientKey& key : gradientKeys)
        result.append(QJsonObject{{"position", static_cast<double>(key.position)},
                                  {"colour", numbers(key.colour)},
                                  {"midpoint", static_cast<double>(key.midpoint)}});
    return result;
}

// The outer array has one entry for each channel, empty ones included, so the place in the array
// is the channel number. Each key becomes three pairs in the order position, left, right.
QJsonArray curves(const CurveStruct& curve)
{
    QJsonArray result;
    for (const auto& points : curve.curves) {
        QJsonArray channel;
        for (const CurveKey& key : points)
            channel.append(QJsonArray{numbers(key.position), numbers(key.left), numbers(key.right)});
        result.append(channel);
    }
    return result;
}

// Data and root links are written as uids, with null for none, which keeps shared data in one
// place however many nodes use it.
QJsonObject fxMap(const FxMapStruct& map)
{
    QJsonArray datas;
    for (const FxMapDatasStruct& data : map.datas) {
        // QJsonObject keeps its members sorted by name, so the order in the parameter map has no
        // effect on the result. Each stored pointer is dereferenced and must not be null.
        QJsonObject parameters;
        for (const auto& entry : data.parameters)
            parameters[QString::fromUtf8(entry.first)] = param(*entry.second);
        datas.append(QJsonObject{{"uid", data.uid}, {"users", static_cast<double>(data.users)}, {"parameters", parameters}});
    }
    QJsonArray nodes;
    for (const FxMapNodesStruct& fxNode : map.fxNodes) {
        QJsonArray inputs;
        // The uid stays visible even when nothing was found for it; the resolved flag alone tells
        // whether the link was made.
        for (const FxMapConnection& input : fxNode.inputs)
            inputs.append(QJsonObject{{"name", text(input.name)},
                                      {"sourceUid", input.sourceUid},
                                      {"resolved", input.source != nullptr}});
        nodes.append(QJsonObject{{"uid", fxNode.uid},
                                 {"data", fxNode.data != nullptr ? QJsonValue(fxNode.data->uid) : QJsonValue()},
                                 {"inputs", inputs}});
    }
    return {{"name", text(map.name)},
            {"root", map.root != nullptr ? QJsonValue(map.root->uid) : QJsonValue()},
            {"datas", datas},
            {"nodes", nodes}};
}

// Dumps one node, with its sub-graph if it is an instance. The parameter hides the function's name
// inside the body, so recursion goes by way of dumpGraph.
QJsonObject node(const CompNodeStruct& node)
{
    // The mask drops bit 0x80 of the flags, the same bit that copying a node leaves out: flags of
    // 0xA1 are written as 33, which is 0x21.
    QJsonObject result{{"key", static_cast<double>(node.key)},
                       {"kind", node.kind},
                       {"flags", node.flags & 0x7F},
                       {"uid", static_cast<double>(node.uid)},
                       {"valueType", static_cast<double>(node.valueType)},
                       {"filter", node.filter != nullptr ? QJsonValue(node.filter->identifier()) : QJsonValue()}};
    QJsonArray inputs;
    for (const InputConnection& input : node.inputs)
        inputs.append(connection(input));
    result["inputs"] = inputs;
    // Only the value type is written for an input value, under the name of the input.
    QJsonObject inputValues;
    for (const auto& entry : node.inputValues)
        inputValues[QString::fromUtf8(entry.first)] = static_cast<double>(entry.second.valueType);
    result["inputValues"] = inputValues;
    QJsonObject parameters;
    for (const auto& entry : node.parameters)
        parameters[QString::fromUtf8(entry.first)] = param(*entry.second);
    result["parameters"] = parameters;
    // A graph's list can hold copies of nodes that still belong to an inlined sub-graph. The url
    // names that owner; nodes whose owner is not inlined get no such member.
    if (node.owner != nullptr && node.owner->inlinedIn)
        result["ownerUrl"] = node.owner->url;
    // From here on a part is added only when the node has it, so a golden file leaves the member
    // out and does not hold null for it.
    if (node.filterEntry)
        result["filterEntry"] = connection(*node.filterEntry);
    if (node.gradient)
        result["gradient"] = QJsonObject{{"keys", keys(node.gradient->keys)}, {"usesMidpoints", node.gradient->hasMidpoints}};
    if (node.curve)
        result["curves"] = curves(*node.curve);
    // The front is the whole list, as addFxMap throws on a second entry.
    if (!node.fxMap.empty())
        result["fxMap"] = fxMap(*node.fxMap.front());
    // Maps each output uid of the instance to the key of the node that supplies it, then nests the
    // sub-graph. The recursion ends because the loader builds a graph that instances itself only
    // one level deep.
    if (node.kind == CompNodeStruct::Instance) {
        result["instancePath"] = node.instancePathText;
        QJsonObject outputs;
        for (const auto& entry : node.instanceOutputs)
            outputs[QString::number(entry.first)] = keyOf(entry.second);
        result["instanceOutputs"] = outputs;
        result["subGraph"] = node.subGraph ? QJsonValue(dumpGraph(*node.subGraph)) : QJsonValue();
    }
    return result;
}

// Keys the cooker draws itself (the time plus a counter) differ from run to
// run; they are numbered in order of appearance instead.
class FreshKeys {
public:
    // Rebuilds the value from the inside out, swapping large keys for names. The first one met
    // becomes "fresh 1", and every later use of that number gets the same name, so links between
    // nodes can still be compared. Keys below the floor stay as numbers.
    QJsonValue normalised(const QJsonValue& value, bool isKey)
    {
        if (value.isObject()) {
            QJsonObject result;
            const QJsonObject object = value.toObject();
            // An object arrives flagged only as the value of instanceOutputs. Its member names are
            // output uids and say nothing about keys, so all of its values count as keys.
            const bool outputs = isKey;
            // Members are visited sorted by name, not in the order they were added. The numbering
            // therefore depends only on the content and stays the same from run to run.
            for (auto it = object.begin(); it != object.end(); ++it) {
                const bool key = outputs || it.key() == QLatin1String("key") || it.key() == QLatin1String("source") ||
                                 it.key() == QLatin1String("sourceKey") || it.key() == QLatin1String("instanceKey");
                result[it.key()] = normalised(it.value(), key || it.key() == QLatin1String("instanceOutputs"));
            }
            return result;
        }
        if (value.isArray()) {
            QJsonArray result;
            // Elements start unflagged; objects among them recognise their keys again by member
            // name.
            for (const QJsonValue& element : value.toArray())
                result.append(normalised(element, false));
            return result;
        }
        // A double holds whole numbers exactly up to 2^53, so distinct keys below that remain
        // distinct after the conversion.
        if (isKey && value.isDouble() && value.toDouble() >= kFreshKeyFloor) {
            const auto number = static_cast<uint64_t>(value.toDouble());
            auto found = m_names.find(number);
            // The size is read before the new entry goes in, so numbering starts at 1.
            if (found == m_names.end())
                found = m_names.emplace(number, QStringLiteral("fresh %1").arg(m_names.size() + 1)).first;
            return found->second;
        }
        return value;
    }

private:
    // Above every key the hand-written packages use.
    static constexpr double kFreshKeyFloor = 1.0e9;
    std::map<uint64_t, QString> m_names;
};

} // namespace

// Lists keep their stored order, and JSON arrays compare by position, so a change in node or
// output order shows up as a difference. The same function serves loaded graphs and sub-graphs.
QJsonObject dumpGraph(const GraphStruct& graph)
{
    QJsonObject result{{"url", graph.url},
                       {"label", text(graph.label)},
                       {"category", text(graph.category)},
                       {"exportOutputs", graph.exportOutputs},
                       {"imported", graph.imported},
                       {"primaryInput", text(graph.primaryInput)}};
    // Present for sub-graphs only. A missing parent gives an empty url, but the instance is read
    // unchecked and must be set.
    if (graph.inlinedIn) {
        result["inlinedIn"] = QJsonObject{
            {"parent", graph.inlinedIn->parent != nullptr ? graph.inlinedIn->parent->url : QString()},
            {"instanceKey", static_cast<double>(graph.inlinedIn->instance->key)}};
    }
    QJsonArray presets;
    for (const PresetSPtr& preset : graph.presets) {
        QJsonArray values;
        for (const auto& input : preset->inputs)
            values.append(QJsonObject{{"uid", static_cast<double>(input->uid)},
                                      {"identifier", text(input->identifier)},
                                      {"ioType", static_cast<double>(input->ioType)},
                                      {"kind", static_cast<double>(input->kind)},
                                      {"value", valueOf(input->value)}});
        presets.append(QJsonObject{{"label", text(preset->label)}, {"inputs", values}});
    }
    result["presets"] = presets;
    // Failed nodes are kept apart from the working ones and dumped in the same form.
    QJsonArray failed;
    for (const CompNodePtr& entry : graph.failedNodes)
        failed.append(node(*entry));
    result["failedNodes"] = failed;

    QJsonArray inputs;
    // Inputs come in uid order, whatever order they were inserted in.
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
                                  {"group", text(input.group)},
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
                                   {"channels", static_cast<double>(output->channels)},
                                   {"mipmaps", static_cast<double>(output->mipmaps)},
                                   {"userTag", text(output->userTag)},
                                   {"usages", usages(output->usages)},
                                   {"index", static_cast<double>(output->index)}});
    result["outputs"] = outputs;

    QJsonArray nodes;
    for (const CompNodePtr& entry : graph.nodes)
        nodes.append(node(*entry));
    result["nodes"] = nodes;

    // An output node is written in full like any other, then gains its slot and the uid of the
    // output it serves, or null if it has none.
    QJsonArray outputNodes;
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
    for (const auto& entry : handle.resources()) {
        // Only the file name is taken from the path, because the folder depends on where the tests
        // run.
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
    // A post filter that was not loaded is written as null.
    auto urlOf = [](const GraphSPtr& graph) { return graph ? QJsonValue(graph->url) : QJsonValue(); };
    // A single instance handles all graphs at once, so a key met in two of them gets one name.
    // Resources and errors have no key members and skip this step.
    FreshKeys fresh;
    return {{"graphs", fresh.normalised(graphs, false)},
            {"resources", resources},
            {"errors", errors},
            {"colorPostFilter", urlOf(handle.colorPostFilter())},
            {"grayscalePostFilter", urlOf(handle.grayscalePostFilter())}};
}

} // namespace Tev::Cooker::Test
