/*
 * Builds package content from a parsed assembly description. For each graph element, read() finds
 * or creates the folders named by its package URL, and readGraph adds a graph there, fills in its
 * inputs, outputs and presets in that order, and last attaches the shared document. The small
 * helpers turn attributes into optionals, so that a missing value can be told from a given one. A
 * false result travels up through the readers to read(), which reports it once and stops, leaving
 * what was already added in the package.
 */
#include "vgrdatacontrol/reading/VGRASMDocumentReader.h"

#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Group.h"
#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/reading/CompiledGraphListener.h"
#include "vgrdatacontrol/controllers/interface/ConstantValueServices.h"
#include "vgrdatacontrol/utilities/Identifiers.h"
#include "vgrdatacontrol/packages/PkgUrl.h"
#include "vgrdatacontrol/reading/PresetValueText.h"
#include "vgrdatacontrol/utilities/ValueConversions.h"

#include <QCoreApplication>
#include <QUuid>

#include <charconv>
#include <optional>
#include <vector>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;
using Content::assignDetached;

namespace {

// The folder and item names of a package URL; none for any other text. The
// cooker writes graph URLs with two slashes after the scheme.
QStringList pkgUrlNames(const std::optional<QString>& text)
{
    QStringList names;
    PkgUrl::Segments segments;
    if (!text)
        return names;
    QString url = *text;
    if (url.startsWith(QLatin1String("pkg://")) && !url.startsWith(PkgUrl::scheme()))
        url.insert(6, QLatin1Char('/'));
    // A URL that does not parse gives the same empty list as a missing one.
    if (!PkgUrl::parse(url, segments))
        return names;
    for (const PkgUrl::Segment& segment : segments)
        names.append(segment.name);
    return names;
}

using Text = std::optional<QString>;

// Attribute text, given also when empty.
Text readText(const QDomElement& element, const char* name)
{
    const QString key = QLatin1String(name);
    if (element.isNull() || !element.hasAttribute(key))
        return std::nullopt;
    return element.attribute(key);
}

// Accepts decimal digits only. from_chars skips no blanks and takes no sign for an unsigned value,
// and the end check refuses trailing text: "42" gives 42, while "+42", " 42", "42a" and 4294967296
// (out of range) give nothing.
std::optional<unsigned int> parseUnsigned(const QString& text)
{
    const std::string bytes = text.toStdString();
    if (bytes.empty())
        return std::nullopt;
    unsigned int value = 0;
    const char* end = bytes.data() + bytes.size();
    const auto result = std::from_chars(bytes.data(), end, value, 10);
    if (result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

// A malformed number looks the same as a missing attribute, so a caller using value_or falls back
// to its default in both cases.
std::optional<unsigned int> readUnsigned(const QDomElement& element, const char* name)
{
    const Text text = readText(element, name);
    return text ? parseUnsigned(*text) : std::nullopt;
}

// The comparison is exact: "Yes", "true" or "1" count as not given.
std::optional<bool> readFlag(const QDomElement& element, const char* name)
{
    const Text text = readText(element, name);
    if (!text)
        return std::nullopt;
    if (*text == QLatin1String("yes") || *text == QLatin1String("on"))
        return true;
    if (*text == QLatin1String("no") || *text == QLatin1String("off"))
        return false;
    return std::nullopt;
}

// Position (from 1) of the attribute's text in `words`; 0 when not given.
int readWord(const QDomElement& element, const char* name, std::initializer_list<const char*> words)
{
    const Text text = readText(element, name);
    if (!text)
        return 0;
    int index = 1;
    for (const char* word : words) {
        if (*text == QLatin1String(word))
            return index;
        ++index;
    }
    // A word outside the list gives the same 0 as a missing attribute, so callers treat unknown
    // words as absent.
    return 0;
}

// Direct children only, in document order. A null parent gives an empty list, so callers need not
// check that the enclosing element exists.
std::vector<QDomElement> childrenNamed(const QDomElement& parent, const char* tag)
{
    std::vector<QDomElement> children;
    if (parent.isNull())
        return children;
    const QString name = QLatin1String(tag);
    for (QDomElement child = parent.firstChildElement(name); !child.isNull(); child = child.nextSiblingElement(name))
        children.push_back(child);
    return children;
}

// A null parent gives a null element, which lets lookups be nested, as in the channels of an
// absent gui element, without a check at each level.
QDomElement firstChild(const QDomElement& parent, const char* tag)
{
    return parent.isNull() ? QDomElement() : parent.firstChildElement(QLatin1String(tag));
}

// Missing and empty text both leave the attribute as it was created, so a default is not
// overwritten by an empty string.
void storeText(Tev::Data::Attribute<std::string>& attribute, const Text& text)
{
    if (text && !text->isEmpty())
        assignDetached(attribute, text->toStdString());
}

// Makes one usage per channel element, in order. Empty components or names are replaced like
// missing ones, by "RGBA" and "diffuse", whereas a missing colorspace leaves the usage's own
// default.
std::vector<std::unique_ptr<Content::Usage>> usagesFromChannels(const std::vector<QDomElement>& channels)
{
    std::vector<std::unique_ptr<Content::Usage>> usages;
    for (const QDomElement& channel : channels) {
        auto usage = std::make_unique<Content::Usage>();
        const Text components = readText(channel, "components");
        const Text name = readText(channel, "names");
        assignDetached(usage->components,
                       std::string(components && !components->isEmpty() ? components->toStdString() : "RGBA"));
        assignDetached(usage->name, std::string(name && !name->isEmpty() ? name->toStdString() : "diffuse"));
        storeText(usage->colorspace, readText(channel, "colorspace"));
        usages.push_back(std::move(usage));
    }
    return usages;
}

template <class List>
bool uidUsed(const List& list, unsigned int uid)
{
    for (std::size_t i = 0; i < list.count(); ++i) {
        if (list.elementAt(i)->uid.value() == uid)
            return true;
    }
    return false;
}

template <class List>
bool identifierUsed(const List& list, const QString& identifier)
{
    const std::string text = identifier.toStdString();
    for (std::size_t i = 0; i < list.count(); ++i) {
        if (list.elementAt(i)->identifier.value() == text)
            return true;
    }
    return false;
}

// Zero stands for "no uid given" and draws one, with a test that tells drawUid which candidates
// the list already holds. Any other uid is kept exactly as passed, without a look at the list.
template <class List>
unsigned int uidFor(const List& list, unsigned int uid)
{
    return uid != 0 ? uid : drawUid([&list](unsigned int candidate) { return uidUsed(list, candidate); });
}

// The lookup lets cleanIdentifier see which names the list already bears. Outputs keep the result;
// for inputs it is replaced in readInput by the text from the description.
template <class List>
QString identifierFor(const List& list, const QString& identifier)
{
    return cleanIdentifier(identifier, identifier,
                           [&list](const QString& name) { return identifierUsed(list, name); });
}

void appendOption(Content::Options& options, const std::string& name, const std::string& value)
{
    options.appendWithoutHistory(nullptr, Content::Option::create(name, value));
}

// A missing or empty attribute adds no option at all, so the option list holds only what the
// description states.
void appendTextOption(Content::Options& options, const char* optionName, const QDomElement& element,
                      const char* attribute)
{
    const Text text = readText(element, attribute);
    if (text && !text->isEmpty())
        appendOption(options, optionName, text->toStdString());
}

// Options are text, so the flag is stored as "1" or "0". An explicit "no" is stored too; only a
// missing or unknown word adds nothing.
void appendClampOption(Content::Options& options, const QDomElement& element)
{
    if (const std::optional<bool> clamp = readFlag(element, "clamp"))
        appendOption(options, "clamp", *clamp ? "1" : "0");
}

// The option name need not equal the attribute name: the attribute "valuescale" is stored as the
// option "valueScale".
void readSliderOptions(Content::Options& options, const QDomElement& slider)
{
    appendTextOption(options, "min", slider, "min");
    appendTextOption(options, "max", slider, "max");
    appendClampOption(options, slider);
    appendTextOption(options, "step", slider, "step");
    appendTextOption(options, "suffix", slider, "suffix");
    appendTextOption(options, "valueScale", slider, "valuescale");
    for (const char* label : {"label0", "label1", "label2", "label3"})
        appendTextOption(options, label, slider, label);
}

void readAngleOptions(Content::Options& options, const QDomElement& angle)
{
    appendTextOption(options, "min", angle, "min");
    appendTextOption(options, "max", angle, "max");
    appendClampOption(options, angle);
    appendTextOption(options, "step", angle, "step");
    static const char* const units[] = {"degrees", "radians", "turns"};
    // readWord counts from 1, hence the minus one: "radians" gives 2 and picks units[1]. The word
    // list and the array must keep the same order. A missing or unknown unit gives 0 and adds no
    // option.
    if (const int unit = readWord(angle, "unit", {"degrees", "radians", "turns"}))
        appendOption(options, "unit", units[unit - 1]);
}

void readButtonOptions(Content::Options& options, const QDomElement& button)
{
    appendTextOption(options, "label1", button, "label1");
    appendTextOption(options, "label0", button, "label0");
}

// Packs the items into one "parameters" option: the position of the default item, then value and
// text of each item, joined by semicolons. Items 3 "Low" and 7 "High" with default "7" give
// "1;3;Low;7;High". Without items no option is added and the default text is not looked at.
bool readComboBoxOptions(Content::Options& options, const QDomElement& comboBox, const QString& defaultText)
{
    const std::vector<QDomElement> items = childrenNamed(comboBox, "guicomboboxitem");
    if (items.empty())
        return true;
    // Without a default text the item whose value is 0 is looked for.
    unsigned int defaultValue = 0;
    if (!defaultText.isEmpty()) {
        const std::optional<unsigned int> parsed = parseUnsigned(defaultText);
        // The default must be a plain unsigned number here, so a text such as "-1" fails the whole
        // input once there are items.
        if (!parsed)
            return false;
        defaultValue = *parsed;
    }
    QStringList list;
    std::optional<int> defaultPosition;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::optional<unsigned int> value = readUnsigned(items[i], "value");
        const Text text = readText(items[i], "text");
        if (!value || !text)
            return false;
        // The first item with the default value wins when values repeat.
        if (!defaultPosition && *value == defaultValue)
            defaultPosition = static_cast<int>(i);
        list << QString::number(*value) << *text;
    }
    // The position can be prepended only now, since the matching item may be the last one. Without
    // a match the first item, position 0, is taken.
    list.prepend(QString::number(defaultPosition.value_or(0)));
    appendOption(options, "parameters", list.join(QLatin1Char(';')).toStdString());
    return true;
}

// The input's type must be set before this call, because it selects the kind of constant that is
// built. If no constant can be made for the value, the default is left unchanged.
bool setDefaultValue(Content::ParamInput& input, const boost::any& value)
{
    std::unique_ptr<Tev::Data::BaseObject> constant = constantForValue(input.type.value(), value);
    if (!constant)
        return false;
    input.defaultValue.assignAlternative(std::move(constant));
    return true;
}

void readImageUsages(Content::ParamInput& input, const QDomElement& image)
{
    for (auto& usage : usagesFromChannels(childrenNamed(firstChild(image, "channels"), "channel")))
        input.usages.appendWithoutHistory(nullptr, std::move(usage));
}

// Adds the output and, unless the graph's root is disabled, a root output that refers to it by
// uid.
Content::GraphOutput* addGraphOutput(Content::Graph& graph, const QString& identifier, unsigned int uid,
                                     unsigned int valueType)
{
    // The uid is settled once, before either object is made: calling uidFor twice with 0 could
    // draw two different uids and break the link from root output to output.
    const unsigned int outputUid = uidFor(graph.graphOutputs, uid);
    auto output = Content::GraphOutput::create(identifierFor(graph.graphOutputs, identifier), outputUid, valueType,
                                               std::string(), true);
    if (!graph.root.disabled.value())
        graph.root.rootOutputs.appendWithoutHistory(nullptr,
                                                    Content::RootOutput::create(outputUid, 0, 0, std::string(), true));
    // The plain pointer is taken before the move empties the unique_ptr. The list owns the object
    // from then on, and the caller uses the pointer to fill in the rest.
    Content::GraphOutput* added = output.get();
    graph.graphOutputs.appendWithoutHistory(nullptr, std::move(output));
    return added;
}

Content::ParamInput* addParamInput(Content::GraphInputsList& inputs, unsigned int valueType, const QString& identifier,
                                   bool connectable, unsigned int uid)
{
    auto input = Content::ParamInput::create(identifierFor(inputs, identifier), valueType, connectable,
                                             uidFor(inputs, uid));
    Content::ParamInput* added = input.get();
    inputs.appendWithoutHistory(nullptr, std::move(input));
    return added;
}

// Identifier and uid are required, while a missing type counts as 5, the image case. The refusals
// all come before addGraphOutput, so a refused output leaves nothing behind in the graph.
bool readOutput(Content::Graph& graph, const QDomElement& element)
{
    const unsigned int type = readUnsigned(element, "type").value_or(5);
    const Text identifier = readText(element, "identifier");
    const std::optional<unsigned int> uid = readUnsigned(element, "uid");
    if (!identifier || !uid)
        return false;
    const unsigned int format = readUnsigned(element, "format").value_or(0);
    const QDomElement gui = firstChild(element, "outputgui");
    const std::vector<QDomElement> channels = childrenNamed(firstChild(gui, "channels"), "channel");

    unsigned int valueType = 0;
    if (type == 5) {
        // Grayscale needs both bits of the mask: formats 12 and 28 are grayscale, while 4, 8 and a
        // missing format, read as 0, are color.
        valueType = (format & 0xCu) == 0xCu ? ValueType::Grayscale : ValueType::Color;
    } else {
        valueType = toValueType(type);
        if (valueType == 0)
            return false;
        const Text typeGui = readText(gui, "typegui");
        // The description has no type number of its own for booleans. They come as type 4 and are
        // told apart from integers by the gui hint alone.
        if (valueType == ValueType::Integer1 && typeGui && *typeGui == QLatin1String("boolean"))
            valueType = ValueType::Boolean;
    }
    Content::GraphOutput* output = addGraphOutput(graph, *identifier, *uid, valueType);
    storeText(output->attributes.label, readText(gui, "label"));
    storeText(output->attributes.description, readText(gui, "description"));
    storeText(output->group, readText(gui, "group"));
    storeText(output->visibleIf, readText(gui, "visibleif"));
    // A freshly created output holds no usage yet, so the channels are its
    // whole usage list.
    if (!channels.empty()) {
        for (auto& usage : usagesFromChannels(channels))
            output->usages.appendWithoutHistory(nullptr, std::move(usage));
    }
    return true;
}

// Works out the value type first, because both the new input and the parsing of its default depend
// on it. A failure after addParamInput, from the default or the combo box, returns false with the
// input already in the list.
bool readInput(Content::GraphInputsList& inputs, const QDomElement& element)
{
    const Text identifier = readText(element, "identifier");
    const std::optional<unsigned int> uid = readUnsigned(element, "uid");
    const std::optional<unsigned int> type = readUnsigned(element, "type");
    if (!identifier || !uid || !type)
        return false;
    const Text userTag = readText(element, "usertag");
    const QString defaultText = readText(element, "default").value_or(QString());
    const QDomElement gui = firstChild(element, "inputgui");
    const QDomElement angle = firstChild(gui, "guiangle");
    const QDomElement slider = firstChild(gui, "guislider");
    const QDomElement button = firstChild(gui, "guibutton");
    const QDomElement comboBox = firstChild(gui, "guicombobox");
    const QDomElement image = firstChild(gui, "guiimage");
    const bool showAsPin = readWord(gui, "showas", {"pin"}) == 1;
    const int state = readWord(gui, "state", {"visible", "hidden", "disabled"});
    QString widget = readText(gui, "widget").value_or(QString());

    // An image input is connectable whatever "showas" says; other inputs need "pin".
    const bool connectable = showAsPin || *type == 5;
    unsigned int valueType = 0;
    if (*type == 5) {
        // Anything but "grayscale" gives color, including a missing guiimage element, since
        // reading an attribute of a null element yields nothing.
        valueType = readWord(image, "colortype", {"grayscale", "color"}) == 1 ? ValueType::Grayscale
                                                                                : ValueType::Color;
    } else {
        valueType = toValueType(*type);
        if (valueType == 0)
            return false;
        // An integer shown as a toggle button becomes a boolean with the "buttons" widget, but
        // only while no angle, slider or combo box element claims it. A guibutton element does not
        // prevent this and supplies the labels further down.
        if (valueType == ValueType::Integer1 && widget == QLatin1String("togglebutton") && angle.isNull() &&
            slider.isNull() && comboBox.isNull()) {
            valueType = ValueType::Boolean;
            widget = QStringLiteral("buttons");
        }
    }

    Content::ParamInput* input = addParamInput(inputs, valueType, *identifier, connectable, *uid);
    // Inputs keep the identifier the cooker wrote, even outside the
    // identifier set: instanced graphs refer to it by that text.
    assignDetached(input->identifier, identifier->toStdString());
    storeText(input->attributes.label, readText(gui, "label"));
    storeText(input->attributes.description, readText(gui, "description"));
    storeText(input->attributes.usertags, userTag);
    storeText(input->group, readText(gui, "group"));
    storeText(input->visibleIf, readText(gui, "visibleif"));
    // Only "disabled", the third word, has an effect. "visible", "hidden" and a missing state all
    // store false.
    assignDetached(input->disabled, state == 3);

    // An empty default keeps the one the input was created with. Any other text has to convert to
    // the value type, or the whole graph fails.
    if (!defaultText.isEmpty()) {
        boost::any value;
        if (!valueFromString(defaultText, valueType, QLatin1Char(','), value) || !setDefaultValue(*input, value))
            return false;
    }

    // The gui elements outrank the "widget" attribute, in the order slider, angle, combo box.
    if (!slider.isNull())
        widget = QStringLiteral("slider");
    else if (!angle.isNull())
        widget = QStringLiteral("angle");
    else if (!comboBox.isNull())
        widget = QStringLiteral("dropdownlist");
    // With neither a gui element nor a widget name, the input falls back to a slider, which then
    // has no slider options.
    if (widget.isEmpty())
        widget = QStringLiteral("slider");
    assignDetached(input->defaultWidget.name, widget.toStdString());
    Content::Options& options = input->defaultWidget.options;
    // The editor option repeats the widget name, so it can be written only after the choice above
    // is final.
    appendOption(options, "editorID", widget.toStdString());
    // Options are read from each element that is present, not just from the one that named the
    // widget. Button options have no part in choosing the widget.
    if (!slider.isNull())
        readSliderOptions(options, slider);
    if (!angle.isNull())
        readAngleOptions(options, angle);
    if (!button.isNull())
        readButtonOptions(options, button);
    if (!comboBox.isNull() && !readComboBoxOptions(options, comboBox, defaultText))
        return false;
    if (!image.isNull())
        readImageUsages(*input, image);
    return true;
}

// A null value means that the preset's text gave no typed value. The entry is still made, with its
// uid, identifier and type.
std::unique_ptr<Content::PresetInput> makePresetInput(unsigned int uid, const QString& identifier,
                                                      const boost::any* value, unsigned int valueType)
{
    auto presetInput = std::make_unique<Content::PresetInput>();
    assignDetached(presetInput->uid, uid);
    assignDetached(presetInput->identifier, identifier.toStdString());
    assignDetached(presetInput->type, valueType);
    setPresetInputValue(*presetInput, value);
    return presetInput;
}

// The vgrpresets element must exist, even if it is empty; without it the graph is refused.
bool readPresets(Content::Graph& graph, const QDomElement& graphElement)
{
    const QDomElement presets = firstChild(graphElement, "vgrpresets");
    if (presets.isNull())
        return false;
    for (const QDomElement& presetElement : childrenNamed(presets, "vgrpreset")) {
        auto preset = std::make_unique<Content::Preset>();
        storeText(preset->label, readText(presetElement, "label"));
        storeText(preset->usertags, readText(presetElement, "usertags"));
        for (const QDomElement& inputElement : childrenNamed(presetElement, "presetinput")) {
            const std::optional<unsigned int> uid = readUnsigned(inputElement, "uid");
            const Text identifier = readText(inputElement, "identifier");
            const Text value = readText(inputElement, "value");
            const std::optional<unsigned int> type = readUnsigned(inputElement, "type");
            // An incomplete preset input is skipped and the rest of the preset kept, unlike an
            // incomplete graph input or output, which fails the graph.
            if (!uid || !identifier || !value || !type)
                continue;
            // Types without a value type, image type 5 among them, give 0 here and are not
            // refused.
            const unsigned int valueType = toValueType(*type);
            const boost::any typed = presetValueFromText(*value, valueType);
            preset->presetinputs.appendWithoutHistory(
                nullptr, makePresetInput(*uid, *identifier, typed.empty() ? nullptr : &typed, valueType));
        }
        graph.vgrpresets.appendWithoutHistory(nullptr, std::move(preset));
    }
    return true;
}

// The list element itself is required, but it may be empty. Reading stops at the first item that
// readOne refuses, and the items before it stay in the target.
template <class ReadOne, class Target>
bool readList(Target& target, const QDomElement& graphElement, const char* listTag, const char* itemTag,
              ReadOne readOne)
{
    const QDomElement list = firstChild(graphElement, listTag);
    if (list.isNull())
        return false;
    for (const QDomElement& item : childrenNamed(list, itemTag)) {
        if (!readOne(target, item))
            return false;
    }
    return true;
}

bool readGraph(Tev::Data::BaseObject& container, const QDomElement& element,
               const std::shared_ptr<VGRASMDocument>& document)
{
    const Text pkgUrl = readText(element, "pkgurl");
    const Text label = readText(element, "label");
    if (!pkgUrl || !label)
        return false;
    const QString identifier = pkgUrl->mid(pkgUrl->lastIndexOf(QLatin1Char('/')) + 1);

    Content::Graph* graph = nullptr;
    // The overloads of addWithUniqueIdentifier are chosen by static type, so the container has to
    // be cast to package or folder first. Any other kind leaves graph null and is refused below.
    if (auto* package = dynamic_cast<Content::Package*>(&container))
        graph = VGRASMDocumentReader::addWithUniqueIdentifier(*package, Content::Graph::create(identifier, QString()));
    else if (auto* folder = dynamic_cast<Content::Group*>(&container))
        graph = VGRASMDocumentReader::addWithUniqueIdentifier(*folder, Content::Graph::create(identifier, QString()));
    if (!graph)
        return false;
    // The graph is already in its container at this point, so later failures leave it there partly
    // filled.
    Content::Attributes& attributes = graph->attributes;
    storeText(attributes.label, label);
    storeText(attributes.category, readText(element, "category"));
    storeText(attributes.tags, readText(element, "keywords"));
    storeText(attributes.description, readText(element, "description"));
    storeText(attributes.author, readText(element, "author"));
    storeText(attributes.authorURL, readText(element, "authorurl"));
    storeText(attributes.usertags, readText(element, "usertag"));
    assignDetached(attributes.hideInLibrary, readFlag(element, "hideInLibrary").value_or(false));

    if (!readList(graph->paraminputs, element, "inputs", "input", readInput) ||
        !readList(*graph, element, "outputs", "output", readOutput) || !readPresets(*graph, element))
        return false;

    // Attached last, so a graph that failed part way has no assembly. The graphs of one
    // description share a single document through the shared pointer.
    CompiledGraphListener::fromObject(*graph)->setAssembly(document);
    return true;
}

} // namespace

// Type 5 is left out on purpose of the table's callers: readInput and readOutput handle images
// before they come here, because grayscale or color depends on other attributes. They treat a 0 as
// a refusal.
unsigned int toValueType(unsigned int type)
{
    switch (type) {
    case 0: return ValueType::Float1;
    case 1: return ValueType::Float2;
    case 2: return ValueType::Float3;
    case 3: return ValueType::Float4;
    case 4: return ValueType::Integer1;
    case 6: return ValueType::String;
    case 8: return ValueType::Integer2;
    case 9: return ValueType::Integer3;
    case 10: return ValueType::Integer4;
    default: return 0;
    }
}

VGRASMDocumentReader::VGRASMDocumentReader(std::shared_ptr<VGRASMDocument> document,
                                           QSharedPointer<Tev::Core::Report> report)
    : m_document(std::move(document)), m_report(std::move(report))
{
}

VGRASMDocumentReader::~VGRASMDocumentReader() = default;

// Needs a non-null document whose description has been parsed. An empty graphs element is a
// success that adds no graph.
bool VGRASMDocumentReader::read(Content::Package& package)
{
    // Returns false so that a failing step can report and leave in one statement. Without a report
    // the message is dropped, but the result is the same.
    auto reportError = [this](const QByteArray& key) {
        const QString text = QCoreApplication::translate("Qmx::Core::VGRASMDocumentReader", key.constData());
        if (m_report)
            m_report->addChild(text, 4);
        return false;
    };

    const QDomElement root = m_document->description.firstChildElement(QStringLiteral("vgrdescription"));
    if (root.isNull())
        return reportError("ERROR_FAIL_TO_RETRIEVE_VGRASM_FILE_DESCRIPTION");
    const QDomElement graphs = root.firstChildElement(QStringLiteral("graphs"));
    if (graphs.isNull())
        return reportError("ERROR_NO_GRAPH_ARRAY_ELEMENT_FOUND");

    // A missing or malformed attribute gives a null QUuid, whose text form is stored like any
    // other and does not fail the read.
    const QUuid fileUid(root.attribute(QStringLiteral("fileUid")));
    assignDetached(package.fileUID, fileUid.toString(QUuid::WithBraces).toLower().toStdString());

    for (const QDomElement& graphElement : childrenNamed(graphs, "graph")) {
        const QStringList names = pkgUrlNames(readText(graphElement, "pkgurl"));
        // The names include the graph's own as the last one; ensureFolders makes folders for those
        // before it and returns the place for the graph.
        Tev::Data::BaseObject* container = ensureFolders(&package, names.cbegin(), names.cend());
        // The first graph that fails ends the loop, which keeps the report to one error. Graphs
        // read before it stay in the package.
        if (!container || !readGraph(*container, graphElement, m_document))
            return reportError(QObject::tr("Error: Fail to create a graph").toLatin1());
    }
    return true;
}

} // namespace Tev::VGRDataControl
