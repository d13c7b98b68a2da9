/*
 * Copies presets out of their controllers into plain records and keeps lists of them.
 * presetSummaries() walks a graph's controllers, and each PresetSummary collects its URL, texts
 * and inputs while it is constructed. The list functions find a preset by URL, with or without its
 * label, and replace or append entries. Two switch tables at the end translate between value type
 * codes and engine input type codes.
 */
#include "vgrdatacontrol/catalogue/PresetSummary.h"

#include "data/SecuredObject.h"
#include "vgrdata/content/Graph.h"
#include "vgrdatacontrol/controllers/graph/CompGraphController.h"
#include "vgrdatacontrol/packages/PkgUrl.h"
#include "vgrdatacontrol/controllers/interface/PresetController.h"
#include "vgrdatacontrol/controllers/interface/PresetInputController.h"
#include "vgrdatacontrol/reading/PresetValueText.h"

namespace Tev::VGRDataControl {

PresetInputSummary::PresetInputSummary(const QString& identifier_, int type_, const QString& value_,
                                       unsigned int uid_)
    : identifier(identifier_), uid(uid_), type(type_), value(value_)
{
}

// The type goes through engineTypeOfValueType(), so it can be -1; the value is brought into vector
// form before it is turned into text.
PresetInputSummary::PresetInputSummary(const PresetInputController& input)
    : identifier(QString::fromStdString(input.identifier())), uid(unsigned(input.uid())),
      type(engineTypeOfValueType(input.type())), value(valueToText(vectorizeValue(input.value())))
{
}

PresetSummary::PresetSummary(const QString& url_, const QString& label_, const QString& userTags_)
    : url(url_), label(label_), userTags(userTags_)
{
}

PresetSummary::PresetSummary(const PresetController& preset)
{
    // The graph is two levels up: the preset's parent is the list, and the list's parent is the
    // graph. If a link is missing, the URL stays empty and the rest is still filled in.
    if (Tev::Data::BaseObject* content = preset.preset().get()) {
        Tev::Data::BaseObject* list = content->parent();
        // The graph stays guarded while its URL is built.
        const Tev::Data::SecuredPtr<Tev::Data::BaseObject> graph(list ? list->parent() : nullptr);
        if (graph)
            url = PkgUrl::fromObject(graph.get());
    }
    label = QString::fromStdString(preset.label());
    userTags = QString::fromStdString(preset.usertags());
    const unsigned int count = unsigned(preset.presetInputCount());
    for (unsigned int index = 0; index < count; ++index) {
        // A missing controller is skipped, so there can be fewer inputs than the count says.
        if (const PresetInputController* input = preset.presetInputAt(index))
            inputs.append(PresetInputSummarySPtr::create(*input));
    }
}

PresetInputSummarySPtr PresetSummary::findInput(const QString& identifier) const
{
    for (const PresetInputSummarySPtr& input : inputs) {
        if (input->identifier == identifier)
            return input;
    }
    return {};
}

// Replacing a in a, b, c gives b, c, a. A null input is ignored.
void PresetSummary::replaceInput(const PresetInputSummarySPtr& input)
{
    if (!input)
        return;
    if (const PresetInputSummarySPtr found = findInput(input->identifier))
        inputs.removeAll(found);
    inputs.append(input);
}

// Appends without looking for an input of the same identifier, unlike replaceInput().
void PresetSummary::addInput(const PresetInputController& input)
{
    inputs.append(PresetInputSummarySPtr::create(input));
}

PresetSummaries presetSummaries(const CompGraphController& graph)
{
    PresetSummaries list;
    // The loop has no upper bound of its own: the first null controller marks the end.
    for (int index = 0;; ++index) {
        const PresetController* preset = graph.presetControllerAt(index);
        if (!preset)
            break;
        list.append(PresetSummarySPtr::create(*preset));
    }
    return list;
}

// The URL is that of the graph, so presets of one graph share it and the label has to tell them
// apart.
PresetSummarySPtr findPresetSummary(const PresetSummaries& list, const QString& url, const QString& label)
{
    for (const PresetSummarySPtr& preset : list) {
        if (preset->url == url && preset->label == label)
            return preset;
    }
    return {};
}

// Gives the first preset in list order when several share the URL.
PresetSummarySPtr findPresetSummaryByUrl(const PresetSummaries& list, const QString& url)
{
    for (const PresetSummarySPtr& preset : list) {
        if (preset->url == url)
            return preset;
    }
    return {};
}

void replacePresetSummary(PresetSummaries& list, const PresetSummarySPtr& preset)
{
    if (!preset)
        return;
    if (const PresetSummarySPtr found = findPresetSummary(list, preset->url, preset->label))
        list.removeAll(found);
    list.append(preset);
}

void addPresetSummary(PresetSummaries& list, const PresetController& preset)
{
    list.append(PresetSummarySPtr::create(preset));
}

// Value types 4 and 16 share engine type 4, so the way back is not exact: 4 becomes engine type 4,
// which valueTypeOfEngineType() turns into 16. The other listed codes survive the round trip.
int engineTypeOfValueType(int valueType)
{
    switch (valueType) {
    case 4:
    case 16:
        return 4;
    case 32:
        return 8;
    case 64:
        return 9;
    case 128:
        return 10;
    case 256:
        return 0;
    case 512:
        return 1;
    case 1024:
        return 2;
    case 2048:
        return 3;
    case 0x4000:
        return 6;
    default:
        return -1;
    }
}

// A -1 from engineTypeOfValueType() arrives here as a huge unsigned number and ends in the default
// branch, giving 0.
int valueTypeOfEngineType(unsigned int engineType)
{
    switch (engineType) {
    case 0:
        return 256;
    case 1:
        return 512;
    case 2:
        return 1024;
    case 3:
        return 2048;
    case 4:
        return 16;
    case 6:
        return 0x4000;
    case 8:
        return 32;
    case 9:
        return 64;
    case 10:
        return 128;
    default:
        return 0;
    }
}

} // namespace Tev::VGRDataControl
