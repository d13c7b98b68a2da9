// A graph's declared interface: its inputs, outputs and presets, with the
// value types the engine cannot take refused.
#include "cooker/HandleImpl.h"

#include "cooker/load/FrontEndText.h"

#include "vgrdata/content/Graph.h"
#include "vgrdata/content/ParamInput.h"
#include "vgrdata/content/Preset.h"

#include <algorithm>

namespace Tev::Cooker::Detail {

using namespace Tev::VGRData::Content;
using namespace FrontEnd;

namespace {

// Engine input type of a path; the engine has no input of that type.
constexpr uint32_t kPathInputType = 7;

// Keeps the usages in document order; the entries hold borrowed texts, so the content must outlive
// them.
std::vector<UsageEntry> usagesOf(const UsageList& usages)
{
    std::vector<UsageEntry> result;
    for (size_t i = 0; i < usages.count(); ++i) {
        const Usage* usage = usages.elementAt(i);
        result.push_back({textOf(usage->components), textOf(usage->name), textOf(usage->colorspace)});
    }
    return result;
}

// An empty optional means that the value type has no engine input type at all. It is tested first
// because reading it would be undefined.
bool acceptedInputType(std::optional<uint32_t> type)
{
    return type.has_value() && *type != kPathInputType;
}

} // namespace

// Returns false, after reporting the error, when the engine cannot take the value type. The target
// then already holds its uid, texts and value type, but no input type, usages, default or widget.
bool HandleImpl::importGraphInput(Tev::Data::BaseObject* urlContext, ParamInput& content, ParamInputStruct& target)
{
    target.uid = content.uid.value();
    target.identifier = textOf(content.identifier);
    target.group = textOf(content.group);
    target.visibleIf = textOf(content.visibleIf);
    target.label = textOf(content.attributes.label);
    target.userTag = textOf(content.attributes.usertags);
    target.valueType = content.type.value();

    const std::optional<uint32_t> type = inputTypeOfValueType(target.valueType);
    if (!acceptedInputType(type)) {
        pushError(Errors::Error, Errors::Content, tr("Input type is unknown"), &content);
        return false;
    }
    target.ioType = *type;
    target.usages = usagesOf(content.usages);

    if (content.defaultValue.held() != nullptr) {
        ParamPtr value(new ParamStruct);
        // Defaults are converted without a description: their texts stay texts.
        if (resolveParamValue(urlContext, content.defaultValue, value->kind, value->value, target.owner, nullptr))
            target.defaultValue = value;
    }

    target.widget = textOf(content.defaultWidget.name);
    for (size_t o = 0; o < content.defaultWidget.options.count(); ++o) {
        const Option* option = content.defaultWidget.options.elementAt(o);
        target.widgetOptions.push_back({textOf(option->name), textOf(option->value)});
    }
    // The options are ordered by name; two options with the same name stay in document order.
    std::stable_sort(target.widgetOptions.begin(), target.widgetOptions.end(),
                     [](const WidgetOption& a, const WidgetOption& b) { return textLess(a.name, b.name); });
    // Unlike the other texts, which stay empty strings, an empty description becomes null.
    target.description = textOrNull(content.attributes.description);
    target.showAsPin = content.isConnectable.value() ? 1 : 0;
    return true;
}

// The output keeps a plain pointer to its graph, so the graph must stay at its address as long as
// the output is used.
void HandleImpl::importGraphOutput(GraphOutput& content, GraphStruct& graph)
{
    GraphOutputPtr output(new GraphOutputStruct);
    output->owner = &graph;
    output->uid = content.uid.value();
    output->identifier = textOf(content.identifier);
    output->channels = content.channels.value();
    output->group = textOf(content.group);
    output->visibleIf = textOf(content.visibleIf);
    output->label = textOf(content.attributes.label);
    output->usages = usagesOf(content.usages);
    // Taken before the output is appended, so that it equals the output's position: the first one
    // gets 0.
    output->index = graph.outputs.size();
    graph.outputs.push_back(output);
}

// The preset joins the graph only after all its inputs were accepted. One refused input drops the
// whole preset, and the graph never holds a half-filled one.
bool HandleImpl::importPreset(Preset& content, GraphStruct& graph)
{
    auto preset = std::make_shared<PresetStruct>();
    preset->label = textOf(content.label);
    preset->userTags = textOf(content.usertags);
    preset->inputs.reserve(content.presetinputs.count());
    for (size_t i = 0; i < content.presetinputs.count(); ++i) {
        if (!importPresetInput(*content.presetinputs.elementAt(i), *preset))
            return false;
    }
    graph.presets.push_back(preset);
    return true;
}

// The type comes from the constant the preset holds, not from a declared type as in
// importGraphInput. A refused input is reported here and not added to the preset.
bool HandleImpl::importPresetInput(PresetInput& content, PresetStruct& preset)
{
    auto input = std::make_shared<PresetInputStruct>();
    input->uid = content.uid.value();
    input->identifier = textOf(content.identifier);
    input->kind = convertConstant(content.paramValue, input->value);
    const std::optional<uint32_t> type = inputTypeOfValueType(input->kind);
    if (!acceptedInputType(type)) {
        pushError(Errors::Error, Errors::Content, tr("Input type is unknown"), &content);
        return false;
    }
    input->ioType = *type;
    preset.inputs.push_back(input);
    return true;
}

} // namespace Tev::Cooker::Detail
