/*
 * Writes the `input` elements of a package description. writeInput emits the outer element and,
 * for the full form, calls writeInputGui, which asks widgetKindOf for the widget and hands over to
 * that widget's own writer. Everything goes straight to the stream in document order at fixed
 * indentations, so the calls' order is the layout. The altered outputs that writeInput lists come
 * from computeAlteredOutputs, which has to run first and also updates the nodes of the graph it
 * walks.
 */
#include "cooker/describe/HandleBindings.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstring>

namespace Tev::Cooker::Detail::Bindings {

namespace {

// Several names may share a kind: both "sizepow2" and "slider" lead to WidgetSlider.
struct WidgetName {
    const char* name;
    WidgetKind kind;
};

// Sorted by byte-wise name order for the binary search.
constexpr WidgetName kWidgetNames[] = {
    {"angle", WidgetAngle},
    {"buttons", WidgetToggleButton},
    {"color", WidgetColor},
    {"dropdownlist", WidgetComboBox},
    {"position", WidgetPosition},
    {"reverseposition", WidgetReversePosition},
    {"sizepow2", WidgetSlider},
    {"slider", WidgetSlider},
    {"straighttransform", WidgetStraightTransform},
    {"transformation", WidgetTransformation},
};

// The written names are not those of kWidgetNames: "buttons" is read but "togglebutton" written,
// "dropdownlist" becomes "combobox". A null result makes writeInputGui leave the attribute out.
const char* widgetAttribute(WidgetKind kind)
{
    switch (kind) {
    case WidgetSlider: return "slider";
    case WidgetAngle: return "angle";
    case WidgetColor: return "color";
    case WidgetToggleButton: return "togglebutton";
    case WidgetComboBox: return "combobox";
    case WidgetTransformation: return "transformation";
    case WidgetStraightTransform: return "straighttransform";
    case WidgetPosition: return "position";
    case WidgetReversePosition: return "reverseposition";
    case WidgetImage: return "image";
    case WidgetNone: break;
    }
    return nullptr;
}

// Image inputs are written with the one image type number.
uint32_t xmlTypeOf(const ParamInputStruct& input)
{
    // Types 5 and 255 become one number here, so code that must tell them apart, such as
    // writeImage, tests `ioType` itself.
    return input.ioType == 255 ? 5 : input.ioType;
}

std::string pkgUrlText(const GraphStruct* graph)
{
    QString url = graph != nullptr ? graph->url : QString();
    url.replace(QLatin1String(":///"), QLatin1String("://"));
    return escapedText(url.toUtf8().toStdString());
}

// Vector inputs take the one limit for every component. Limits are numbers
// as stored; they are escaped all the same, so that a stray quote in an
// option cannot break the document.
std::string repeatedLimit(Text limit, uint32_t xmlType)
{
    // Types outside these pairs keep a single value. A limit of "0.5" for type 9 comes out as
    // "0.5,0.5,0.5".
    int count = 1;
    if (xmlType == 1 || xmlType == 8)
        count = 2;
    else if (xmlType == 2 || xmlType == 9)
        count = 3;
    else if (xmlType == 3 || xmlType == 10)
        count = 4;
    const std::string text = escapedText(limit);
    std::string result = text;
    for (int i = 1; i < count; ++i)
        result += "," + text;
    return result;
}

const char* defaultMax(uint32_t xmlType)
{
    // Types 0 to 3 stop at 1 and the rest at 10; a slider of type 8 without a "max" option
    // therefore gets "10,10" from repeatedLimit.
    return xmlType < 4 ? "1" : "10";
}

// Options made by hand may carry no text; they read as empty.
const char* optionText(const ParamInputStruct& input, Text name, Text fallback)
{
    Text text = input.widgetOption(name, fallback);
    return text != nullptr ? text : "";
}

void writeClamp(std::ostream& stream, const ParamInputStruct& input)
{
    // This compares text, not numbers: only exactly "0" leaves the attribute out, so "0.0"
    // switches it on.
    if (std::strcmp(optionText(input, "clamp", "0"), "0") != 0)
        stream << " clamp=\"on\"";
}

void writeOptionAttribute(std::ostream& stream, const ParamInputStruct& input, const char* name)
{
    // The null fallback matters: writeOptionalAttribute skips null, so an option that is not set
    // leaves no empty attribute behind.
    writeOptionalAttribute(stream, name, input.widgetOption(name, nullptr));
}

void writeSlider(std::ostream& stream, const ParamInputStruct& input)
{
    const uint32_t xmlType = xmlTypeOf(input);
    writeIndent(stream, 6);
    // Both limits are always written, with defaults where options are absent, while the step and
    // the labels below appear only when set.
    stream << "<guislider " << " min=\"" << repeatedLimit(optionText(input, "min", "0"), xmlType) << "\""
           << " max=\"" << repeatedLimit(optionText(input, "max", defaultMax(xmlType)), xmlType) << "\"";
    writeClamp(stream, input);
    for (const char* name : {"step", "label0", "label1", "label2", "label3"})
        writeOptionAttribute(stream, input, name);
    stream << "/>\n";
}

void writeAngle(std::ostream& stream, const ParamInputStruct& input)
{
    writeIndent(stream, 6);
    // Unlike the slider, an angle has one limit whatever the input's type, so repeatedLimit is not
    // used.
    stream << "<guiangle " << " min=\"" << escapedText(optionText(input, "min", "0")) << "\""
           << " max=\"" << escapedText(optionText(input, "max", defaultMax(xmlTypeOf(input)))) << "\"";
    writeClamp(stream, input);
    writeOptionAttribute(stream, input, "step");
    stream << "/>\n";
}

void writeButton(std::ostream& stream, const ParamInputStruct& input)
{
    writeIndent(stream, 6);
    stream << "<guibutton ";
    writeOptionAttribute(stream, input, "label0");
    writeOptionAttribute(stream, input, "label1");
    stream << "/>\n";
}

void writeComboBox(std::ostream& stream, const ParamInputStruct& input)
{
    writeIndent(stream, 6);
    stream << "<guicombobox>\n";
    // The first part is the index of the default item, which the input's own
    // default already tells.
    QStringList parts = QString::fromUtf8(optionText(input, "parameters", "0")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // With "1;0;Low;1;High" the leading "1" goes and the pairs (0, Low) and (1, High) remain. The
    // fallback "0" leaves no parts, which gives an element without items; the check is needed
    // because removeFirst requires a non-empty list.
    if (!parts.isEmpty())
        parts.removeFirst();
    // A value left without its text is dropped: an item needs both.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        writeIndent(stream, 7);
        stream << "<guicomboboxitem value=\"" << escapedText(parts[i].toUtf8().toStdString()) << "\" text=\""
               << escapedText(parts[i + 1].toUtf8().toStdString()) << "\"/>\n";
    }
    writeIndent(stream, 6);
    stream << "</guicombobox>\n";
}

void writeImage(std::ostream& stream, const ParamInputStruct& input)
{
    writeIndent(stream, 6);
    stream << "<guiimage ";
    // widgetKindOf yields WidgetImage only for types 5 and 255, so one of the two colour types is
    // written for every image reached through writeInputGui.
    if (input.ioType == 5)
        stream << " colortype=\"grayscale\"";
    else if (input.ioType == 255)
        stream << " colortype=\"color\"";
    stream << " format=\"" << (input.format < 2 ? "fixed" : "float") << "\">\n";
    writeChannels(stream, input.usages);
    writeIndent(stream, 6);
    stream << "</guiimage>\n";
}

void writeInputGui(std::ostream& stream, const ParamInputStruct& input)
{
    const WidgetKind kind = widgetKindOf(input);
    writeIndent(stream, 5);
    stream << "<inputgui";
    if (const char* widget = widgetAttribute(kind))
        stream << " widget=\"" << widget << "\"";
    // A null or empty label falls back to the identifier, so the attribute is present in every
    // case.
    stream << " label=\"" << escapedText(input.label != nullptr && *input.label != '\0' ? input.label : input.identifier)
           << "\"";
    writeOptionalAttribute(stream, "description", input.description);
    stream << " showas=\"" << (input.showAsPin != 0 ? "pin" : "tweak") << "\"";
    writeOptionalAttribute(stream, "visibleif", input.visibleIf);
    writeOptionalAttribute(stream, "group", input.group);
    stream << ">\n";
    switch (kind) {
    case WidgetSlider: writeSlider(stream, input); break;
    case WidgetAngle: writeAngle(stream, input); break;
    case WidgetToggleButton: writeButton(stream, input); break;
    case WidgetComboBox: writeComboBox(stream, input); break;
    case WidgetImage: writeImage(stream, input); break;
    // Colour, transformation and position kinds are told by the `widget` attribute alone and have
    // no element of their own.
    default: break;
    }
    writeChannels(stream, input.usages);
    writeIndent(stream, 5);
    stream << "</inputgui>\n";
}

} // namespace

WidgetKind widgetKindOf(const ParamInputStruct& input)
{
    if (input.widget != nullptr && *input.widget != '\0') {
        const auto* end = std::end(kWidgetNames);
        // lower_bound returns the first entry not below the name, which need not be a match:
        // "slide" lands on "slider". Hence the second strcmp, and the end check for names sorting
        // after "transformation". A new table entry in the wrong place could make existing names
        // unfindable.
        const auto* found = std::lower_bound(std::begin(kWidgetNames), end, input.widget,
                                             [](const WidgetName& entry, Text name) {
                                                 return std::strcmp(entry.name, name) < 0;
                                             });
        if (found != end && std::strcmp(found->name, input.widget) == 0 && found->kind != WidgetNone)
            return found->kind;
    }
    // Reached for a missing or unknown widget name. A known name wins over the type, so an image
    // input may still get another widget.
    return input.ioType == 5 || input.ioType == 255 ? WidgetImage : WidgetNone;
}

AlteredOutputs computeAlteredOutputs(const GraphStruct& root)
{
    AlteredOutputs altered;
    // Sources have to stand before their users in `nodes`, so that a node's set is complete when
    // it is visited. In a chain A, B, C where C starts with output 7, C passes 7 to B and B passes
    // it to A; walking forward would leave A without it. The starting sets must be filled before
    // the call, and the nodes keep the enlarged sets afterwards.
    for (auto it = root.nodes.rbegin(); it != root.nodes.rend(); ++it) {
        CompNodeStruct& node = **it;
        for (const InputConnection& connection : node.inputs) {
            if (connection.source != nullptr)
                connection.source->affectedOutputs.insert(node.affectedOutputs.begin(), node.affectedOutputs.end());
        }
        // An input read by a node that affects no output still gets an entry, with an empty set;
        // writeInput writes that just like a missing entry.
        for (uint32_t inputUid : node.usedInputs)
            altered[inputUid].insert(node.affectedOutputs.begin(), node.affectedOutputs.end());
    }
    return altered;
}

void writeInput(std::ostream& stream, const ParamInputStruct& input, bool ioOnly, const AlteredOutputs& altered)
{
    writeIndent(stream, 4);
    stream << "<input uid=\"" << input.uid << "\"";
    if (ioOnly)
        stream << " pkgurl=\"" << pkgUrlText(input.owner) << "\"";
    stream << " identifier=\"" << escapedText(input.identifier) << "\"\n";
    // Stripping comes before the test, so a tag made only of line feeds writes no attribute.
    const std::string userTag = strippedText(input.userTag);
    if (!userTag.empty()) {
        writeIndent(stream, 5);
        stream << "usertag=\"" << escapedText(userTag) << "\"\n";
    }
    const uint32_t xmlType = xmlTypeOf(input);
    writeIndent(stream, 5);
    stream << "type=\"" << xmlType << "\"";
    // Images carry no default. valueText may throw on a value that does not match its kind, and
    // the element's beginning is then already in the stream.
    if (xmlType != 5 && input.defaultValue)
        stream << " default=\"" << valueText(input.defaultValue->kind, input.defaultValue->value) << "\"";
    stream << " alteroutputs=\"";
    // The attribute is written even when nothing is altered, as an empty text; outputs 3 and 5
    // give "3,5".
    const auto entry = altered.find(input.uid);
    if (entry != altered.end()) {
        const char* separator = "";
        for (uint32_t output : entry->second) {
            stream << separator << output;
            separator = ",";
        }
    }
    stream << "\" alternodes=\"0\"";
    // Inputs whose identifier begins with '$' close here without a GUI, in the full form too.
    if (ioOnly || (input.identifier != nullptr && input.identifier[0] == '$')) {
        stream << "/>\n";
        return;
    }
    stream << ">\n";
    writeInputGui(stream, input);
    writeIndent(stream, 4);
    stream << "</input>\n";
}

} // namespace Tev::Cooker::Detail::Bindings
