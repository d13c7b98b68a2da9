/*
 * Turns the XML elements of a package description into output, input and preset descriptions.
 * Order matters across the calls: a graph's outputs must be there before its inputs are read,
 * because inputs and outputs are linked by uid, and its inputs before its presets, which take type
 * and identifier from them. Numeric inputs go through one template that fills in value, range and
 * widget data, after which the part common to all inputs is read. Texts meant for display and tag
 * lists are cut to a size limit on the way in.
 */
#include "nimbra/description/DescriptionReader.h"

#include "nimbra/description/ChannelUse.h"
#include "nimbra/description/PackageDesc.h"
#include "nimbra/description/TextToValue.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <istream>
#include <sstream>

namespace Nimbra::Details {

namespace {

// Stays as the type of a preset value when the graph has no input with its uid, or when a preset
// read without a graph gives no type.
constexpr std::int32_t kPresetTypeUnknown = 65535;

bool attributeIs(const TiXmlElement* element, const char* name, const char* expected)
{
    const char* text = element->Attribute(name);
    return text && std::strcmp(text, expected) == 0;
}

std::uint32_t readUnsigned(const TiXmlElement* element, const char* name)
{
    return textToValue<std::uint32_t>(element->Attribute(name));
}

// Rounds down, so 1024 gives 10 and 1000 gives 9. Both 0 and 1 give 0.
std::int32_t floorLog2(std::uint32_t value)
{
    std::int32_t log2 = 0;
    while (value > 1) {
        value >>= 1;
        ++log2;
    }
    return log2;
}

// The upper bound of a numeric input without a widget. The general template has no body, so a new
// value type needs its own specialisation to link.
template <class T>
T oneEverywhere();
template <>
int oneEverywhere<int>()
{
    return 1;
}
template <>
float oneEverywhere<float>()
{
    return 1.0f;
}
template <>
Math::Vector2<int> oneEverywhere<Math::Vector2<int>>()
{
    return {1, 1};
}
template <>
Math::Vector3<int> oneEverywhere<Math::Vector3<int>>()
{
    return {1, 1, 1};
}
template <>
Math::Vector4<int> oneEverywhere<Math::Vector4<int>>()
{
    return {1, 1, 1, 1};
}
template <>
Math::Vector2<float> oneEverywhere<Math::Vector2<float>>()
{
    return {1.0f, 1.0f};
}
template <>
Math::Vector3<float> oneEverywhere<Math::Vector3<float>>()
{
    return {1.0f, 1.0f, 1.0f};
}
template <>
Math::Vector4<float> oneEverywhere<Math::Vector4<float>>()
{
    return {1.0f, 1.0f, 1.0f, 1.0f};
}

std::int32_t widgetFromName(const char* name)
{
    // The result is the position plus one, from 1 for "slider" to 6 for "image", so the order here
    // must follow the numbering of the Widget constants.
    static const char* const kWidgetNames[] = {"slider", "angle", "color", "togglebutton", "combobox", "image"};
    if (!name)
        return Widget_NoWidget;
    for (std::int32_t index = 0; index < std::int32_t(std::size(kWidgetNames)); ++index) {
        if (std::strcmp(kWidgetNames[index], name) == 0)
            return index + 1;
    }
    return Widget_NoWidget;
}

// The uids of "alteroutputs", split at commas, until a piece can no longer be
// started (so a trailing comma adds nothing).
void readAlteredOutputs(const TiXmlElement* inputElement, InputDescBase& input, GraphDesc& graph)
{
    const char* text = inputElement->Attribute("alteroutputs");
    std::basic_istringstream<char, std::char_traits<char>, aligned_allocator<char>> stream(
        String(text ? text : ""));
    String piece;
    while (std::getline(stream, piece, ',')) {
        const std::uint32_t outputUid = textToValue<std::uint32_t>(piece.c_str());
        // An index past the end means that the graph has no such output, and the uid is dropped.
        // That is why the outputs have to be read first.
        const std::uint64_t index = graph.outputIndexByUid(outputUid);
        if (index >= graph.outputs.size())
            continue;
        // The link is stored on both sides. input.uid must already be set, or the output would
        // record the wrong input.
        input.alteredOutputs.push_back(outputUid);
        graph.outputs[index].alteringInputs.push_back(input.uid);
    }
    // Sorted by uid whatever the order in the text, while each output's alteringInputs keeps the
    // order in which the inputs were read.
    std::sort(input.alteredOutputs.begin(), input.alteredOutputs.end());
}

// Creates the object that fits the type and reads only what depends on that type; readInputDesc
// fills in the rest. Null for a type not listed here.
InputDescPtr makeInputDesc(std::int32_t type, const TiXmlElement* inputElement)
{
    switch (type) {
    case InputType_Float:
        return readNumericInputDesc<float>(inputElement);
    case InputType_Float2:
        return readNumericInputDesc<Math::Vector2<float>>(inputElement);
    case InputType_Float3:
        return readNumericInputDesc<Math::Vector3<float>>(inputElement);
    case InputType_Float4:
        return readNumericInputDesc<Math::Vector4<float>>(inputElement);
    case InputType_Integer:
        return readNumericInputDesc<int>(inputElement);
    case InputType_Integer2:
        return readNumericInputDesc<Math::Vector2<int>>(inputElement);
    case InputType_Integer3:
        return readNumericInputDesc<Math::Vector3<int>>(inputElement);
    case InputType_Integer4:
        return readNumericInputDesc<Math::Vector4<int>>(inputElement);
    case InputType_Image:
        return InputDescPtr(createObject<InputDescImage>());
    case InputType_String:
        return InputDescPtr(createObject<InputDescString>(inputElement->Attribute("default")));
    default:
        return nullptr;
    }
}

} // namespace

void readStringAttribute(String& text, const TiXmlElement* element, const char* name)
{
    // A missing attribute leaves the text as it was.
    if (const char* value = element->Attribute(name))
        text = value;
}

void cutText(String& text, std::size_t limit)
{
    if (text.size() <= limit)
        return;
    // Steps back over UTF-8 continuation bytes so that no character is split. With a limit of 4,
    // "abcéd" has the second byte of "é" at index 4, so the cut moves to 3 and gives "abc…". The
    // ellipsis adds three bytes, so the result can be slightly longer than the limit.
    std::size_t length = limit;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    text.resize(length);
    text += "\xE2\x80\xA6"; // …
    // The rest of a text of many megabytes is not kept in its capacity.
    text.shrink_to_fit();
}

void cutList(String& text, std::size_t limit)
{
    if (text.size() <= limit)
        return;
    // Cuts at the last separator at or before the limit, so that only whole items remain:
    // "red;green;blue" with a limit of 8 becomes "red". No ellipsis is added, as it would become
    // part of the last item. Without a usable separator the text is cut like any other.
    const std::size_t end = text.rfind(';', limit);
    if (end == String::npos || end == 0) {
        cutText(text, limit);
        return;
    }
    text.resize(end);
    text.shrink_to_fit();
}

void readShownText(String& text, const TiXmlElement* element, const char* name, std::size_t limit)
{
    readStringAttribute(text, element, name);
    cutText(text, limit);
}

bool readOutputDesc(const TiXmlElement* outputElement, OutputDesc& output)
{
    output.uid = readUnsigned(outputElement, "uid");
    readStringAttribute(output.identifier, outputElement, "identifier");
    // TinyXML leaves the variable alone when the attribute is missing or not a number, so the
    // value set before each query is the default: format 0 and an image output.
    output.format = 0;
    outputElement->QueryIntAttribute("format", &output.format);
    output.type = InputType_Image;
    outputElement->QueryIntAttribute("type", &output.type);

    if (output.type == InputType_Image) {
        output.mipmaps = readUnsigned(outputElement, "mipmaps");
        // The cooker writes the attribute in lower case; both spellings mean
        // the same, so an output of a cooked archive keeps its dynamic size.
        const char* dynamicSize = outputElement->Attribute("dynamicSize");
        if (!dynamicSize)
            dynamicSize = outputElement->Attribute("dynamicsize");
        output.dynamicSize = dynamicSize && std::strcmp(dynamicSize, "yes") == 0;
        output.widthLog2 = floorLog2(readUnsigned(outputElement, "width"));
        output.heightLog2 = floorLog2(readUnsigned(outputElement, "height"));
        // A dynamic size is kept relative to 256, whose log2 is 8: a width of 1024 is stored as 2,
        // one of 128 as -1. A fixed width of 1024 is stored as 10.
        if (output.dynamicSize) {
            output.widthLog2 -= 8;
            output.heightLog2 -= 8;
        }
        output.guiType = 0;
    } else {
        // Outputs that are not images have no size or pixel format, so these fields get fixed
        // values instead of attributes.
        output.mipmaps = 0;
        output.dynamicSize = false;
        output.format = -1;
        output.widthLog2 = 1;
        output.heightLog2 = 1;
        const bool integer = output.type == InputType_Integer || output.type == InputType_Integer2
            || output.type == InputType_Integer3 || output.type == InputType_Integer4;
        // 1 stands for the integer types and 2 for the remaining ones; a single integer shown as a
        // boolean becomes 3 further down.
        output.guiType = integer ? 1 : 2;
    }

    readStringAttribute(output.userTag, outputElement, "usertag");
    cutList(output.userTag, MaxListTextSize);

    if (const TiXmlElement* gui = outputElement->FirstChildElement("outputgui")) {
        readShownText(output.label, gui, "label", MaxLabelSize);
        // Kept at full length, unlike the label, since a shortened condition would no longer be
        // the same condition.
        readStringAttribute(output.guiVisibleIf, gui, "visibleif");
        readShownText(output.guiGroup, gui, "group", MaxLabelSize);
        readChannels(gui, output.channelNames, output.channels);
        if (output.type == InputType_Integer && attributeIs(gui, "typegui", "boolean"))
            output.guiType = 3;
    }
    return true;
}

void readChannels(const TiXmlElement* guiElement, Vector<String>& channelNames, Vector<std::int32_t>& channels)
{
    // Both lists are emptied first, so an element without channels leaves them empty;
    // readInputDesc relies on that to try a second place.
    channelNames.clear();
    channels.clear();
    const TiXmlElement* list = guiElement->FirstChildElement("channels");
    if (!list)
        return;
    for (const TiXmlElement* channel = list->FirstChildElement("channel"); channel;
         channel = channel->NextSiblingElement("channel")) {
        const char* names = channel->Attribute("names");
        // Each channel adds to both lists, even without names, so that the same index refers to
        // the same channel in both. The original name is kept also when its use is unknown.
        channelNames.emplace_back(names ? names : "");
        channels.push_back(channelUseFromName(names ? names : ""));
    }
}

void readPresets(const TiXmlElement* presetsElement, GraphDesc& graph)
{
    // Counted first so that the list grows once, with room for presets already in it.
    std::size_t count = 0;
    for (const TiXmlElement* preset = presetsElement->FirstChildElement("vgrpreset"); preset;
         preset = preset->NextSiblingElement("vgrpreset"))
        ++count;
    graph.presets.reserve(graph.presets.size() + count);
    for (const TiXmlElement* preset = presetsElement->FirstChildElement("vgrpreset"); preset;
         preset = preset->NextSiblingElement("vgrpreset")) {
        graph.presets.emplace_back();
        readPreset(graph.presets.back(), preset, &graph);
    }
}

void readPreset(Preset& preset, const TiXmlElement* presetElement, const GraphDesc* graph)
{
    readStringAttribute(preset.packageUrl, presetElement, "pkgurl");
    // Inside a graph the graph's own URL wins over the attribute; a preset read on its own keeps
    // the attribute.
    if (graph)
        preset.packageUrl = graph->packageUrl;
    readShownText(preset.label, presetElement, "label", MaxLabelSize);
    readShownText(preset.description, presetElement, "description", MaxDescriptionTextSize);

    for (const TiXmlElement* element = presetElement->FirstChildElement("presetinput"); element;
         element = element->NextSiblingElement("presetinput")) {
        Preset::InputValue value;
        value.uid = readUnsigned(element, "uid");
        std::int32_t type = kPresetTypeUnknown;
        // With a graph, type and identifier come from the input with the same uid and the
        // element's own are ignored. A value whose uid is not found is still kept, with the
        // unknown type and no identifier.
        if (graph) {
            const std::uint64_t index = graph->inputIndexByUid(value.uid);
            if (index < graph->inputs.size() && graph->inputs[index]) {
                type = graph->inputs[index]->type;
                value.identifier = graph->inputs[index]->identifier;
            }
        } else {
            element->QueryIntAttribute("type", &type);
            readStringAttribute(value.identifier, element, "identifier");
        }
        value.type = type;
        // The type must be settled by now, because it decides which attribute holds the value.
        readStringAttribute(value.value, element, type == InputType_Image ? "filepath" : "value");
        preset.inputValues.push_back(std::move(value));
    }
}

InputDescPtr readInputDesc(const TiXmlElement* inputElement, GraphDesc& graph)
{
    std::int32_t type = -1;
    inputElement->QueryIntAttribute("type", &type);
    InputDescPtr input = makeInputDesc(type, inputElement);
    if (!input)
        return nullptr;

    // Set before the isImage calls below and before anything else that depends on the kind of
    // input.
    input->type = type;
    readStringAttribute(input->identifier, inputElement, "identifier");
    input->isSystem = !input->identifier.empty() && input->identifier[0] == '$';
    input->uid = readUnsigned(inputElement, "uid");
    readStringAttribute(input->userTag, inputElement, "usertag");
    cutList(input->userTag, MaxListTextSize);
    // Has to follow the uid, which is written into each altered output.
    readAlteredOutputs(inputElement, *input, graph);

    const TiXmlElement* gui = inputElement->FirstChildElement("inputgui");
    // Without a GUI element the identifier serves as label, and the input has neither widget nor
    // pin.
    if (!gui) {
        input->label = input->identifier;
        cutText(input->label, MaxLabelSize);
        input->guiWidget = Widget_NoWidget;
        input->showAsPin = false;
        return input;
    }

    readShownText(input->label, gui, "label", MaxLabelSize);
    const char* showAs = gui->Attribute("showas");
    // When showas is missing or empty, images are shown as pins and other inputs are not. Any
    // other text than "pin" means no pin.
    if (showAs && *showAs)
        input->showAsPin = std::strcmp(showAs, "pin") == 0;
    else
        input->showAsPin = input->isImage();
    readStringAttribute(input->guiVisibleIf, gui, "visibleif");
    readChannels(gui, input->channelNames, input->channels);
    input->guiWidget = widgetFromName(gui->Attribute("widget"));
    if (input->isImage()) {
        if (const TiXmlElement* image = gui->FirstChildElement("guiimage")) {
            auto& imageInput = static_cast<InputDescImage&>(*input);
            imageInput.isColor = attributeIs(image, "colortype", "color");
            imageInput.isFloat = attributeIs(image, "format", "float");
            // Channels given directly under inputgui take precedence; those under guiimage are
            // read only when there were none.
            if (input->channels.empty())
                readChannels(image, input->channelNames, input->channels);
        }
    }
    readStringAttribute(input->guiGroup, gui, "group");
    readShownText(input->guiDescription, gui, "description", MaxDescriptionTextSize);
    return input;
}

template <class T>
FrameworkPtr<InputDescNumerical<T>> readNumericInputDesc(const TiXmlElement* inputElement)
{
    FrameworkPtr<InputDescNumerical<T>> input(createObject<InputDescNumerical<T>>());
    if (!input)
        return nullptr;
    // The range from 0 to 1 and the step of 0.01 hold only for an input without a widget.
    input->defaultValue = textToValue<T>(inputElement->Attribute("default"));
    input->maxValue = oneEverywhere<T>();
    input->minValue = T{};
    input->step = 0.01f;
    input->clamp = false;

    const TiXmlElement* gui = inputElement->FirstChildElement("inputgui");
    // The first child element is taken as the widget whatever its tag, so it has to come before
    // siblings such as channels.
    const TiXmlElement* widget = gui ? gui->FirstChildElement() : nullptr;
    if (!widget)
        return input;

    // From here on the widget decides: all four settings are overwritten, even where it lacks the
    // attribute.
    input->maxValue = textToValue<T>(widget->Attribute("max"));
    input->minValue = textToValue<T>(widget->Attribute("min"));
    input->step = textToValue<float>(widget->Attribute("step"));
    input->clamp = attributeIs(widget, "clamp", "on");
    for (const TiXmlElement* item = widget->FirstChildElement("guicomboboxitem"); item;
         item = item->NextSiblingElement("guicomboboxitem")) {
        typename InputDescNumerical<T>::ComboBoxItem entry;
        entry.value = textToValue<T>(item->Attribute("value"));
        readShownText(entry.text, item, "text", MaxLabelSize);
        input->comboBoxItems.push_back(std::move(entry));
    }
    static const char* const kLabelNames[] = {"label0", "label1", "label2", "label3"};
    for (std::size_t index = 0; index < std::size(kLabelNames); ++index) {
        const char* text = widget->Attribute(kLabelNames[index]);
        if (!text || !*text)
            continue;
        // The list grows only as far as the highest label given, and gaps stay empty: with label2
        // alone it has three entries, the first two empty.
        if (input->guiLabels.size() < index + 1)
            input->guiLabels.resize(index + 1);
        input->guiLabels[index] = text;
        cutText(input->guiLabels[index], MaxLabelSize);
    }
    return input;
}

// The template's body is in this source file, so other sources can link only to the types
// instantiated here. A further type needs a line here, a oneEverywhere specialisation and a case
// in makeInputDesc.
template FrameworkPtr<InputDescNumerical<int>> readNumericInputDesc<int>(const TiXmlElement*);
template FrameworkPtr<InputDescNumerical<float>> readNumericInputDesc<float>(const TiXmlElement*);
template FrameworkPtr<InputDescNumerical<Math::Vector2<int>>>
readNumericInputDesc<Math::Vector2<int>>(const TiXmlElement*);
template FrameworkPtr<InputDescNumerical<Math::Vector3<int>>>
readNumericInputDesc<Math::Vector3<int>>(const TiXmlElement*);
template FrameworkPtr<InputDescNumerical<Math::Vector4<int>>>
readNumericInputDesc<Math::Vector4<int>>(const TiXmlElement*);
template FrameworkPtr<InputDescNumerical<Math::Vector2<float>>>
readNumericInputDesc<Math::Vector2<float>>(const TiXmlElement*);
template FrameworkPtr<InputDescNumerical<Math::Vector3<float>>>
readNumericInputDesc<Math::Vector3<float>>(const TiXmlElement*);
template FrameworkPtr<InputDescNumerical<Math::Vector4<float>>>
readNumericInputDesc<Math::Vector4<float>>(const TiXmlElement*);

} // namespace Nimbra::Details
