/*
 * Describes an instance node as a Desc::Filter, so that it can be read like an atomic filter.
 * buildInstanceDescription() adds the common parameter set, then a main set with one parameter per
 * graph input, then one output entry per output bridging of the node. Without a graph,
 * ghostDescription() follows the same pattern but takes the inputs from the node's connections.
 * Helpers decode the text widget options of an input into flags and drop-down items.
 */
#include "vgrdatacontrol/catalogue/InstanceDescription.h"

#include "data/tree/Vec.h"
#include "vgrdata/content/Dictionary.h"
#include "vgrdatacontrol/component/DataDescAccessor.h"
#include "vgrdatacontrol/VGRDataControlLogger.h"

#include <QCoreApplication>
#include <QStringList>

#include <any>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;
namespace Desc = Tev::VGRData::Desc;

namespace {

constexpr std::uint32_t kNotClamped = 0x40;
constexpr std::uint32_t kDefaultItem = 0xC00;

// Falls back to the library's common set both when there is no accessor and when the accessor
// holds no set.
Desc::ParametersSetSPtr sharedCommonSet()
{
    DataDescAccessor* accessor = DataDescAccessor::instance();
    if (accessor && accessor->commonParameters())
        return accessor->commonParameters();
    return Desc::commonParametersSet();
}

// Made anew for each description, because the inputs of one particular graph or node are added to
// it.
Desc::ParametersSetSPtr newMainSet()
{
    return std::make_shared<Desc::ParametersSet>(Desc::ParametersSet::Main, QStringLiteral("__main__"),
                                                 QStringLiteral("Instance Parameters"), QString());
}

// The typed values a graph input's default can hold.
std::any standardValue(const boost::any& value)
{
    using Tev::Data::Vec;
    std::any result;
    // The pointer form of any_cast gives null unless the held type matches exactly, so at most one
    // of the calls below stores something. A default of another type, a plain int for instance,
    // leaves the result empty; integers are expected as Vec<int, 1>.
    const auto take = [&](auto* typed) {
        if (typed && !result.has_value())
            result = *typed;
    };
    take(boost::any_cast<bool>(&value));
    take(boost::any_cast<unsigned int>(&value));
    take(boost::any_cast<std::string>(&value));
    take(boost::any_cast<Vec<int, 1>>(&value));
    take(boost::any_cast<Vec<int, 2>>(&value));
    take(boost::any_cast<Vec<int, 3>>(&value));
    take(boost::any_cast<Vec<int, 4>>(&value));
    take(boost::any_cast<Vec<float, 1>>(&value));
    take(boost::any_cast<Vec<float, 2>>(&value));
    take(boost::any_cast<Vec<float, 3>>(&value));
    take(boost::any_cast<Vec<float, 4>>(&value));
    return result;
}

// A missing option and one stored with empty text both come back as an empty string; a caller that
// must tell them apart has to search widgetOptions itself, as isClamped() does.
QString option(const ParamInputStruct& input, const char* name)
{
    const auto found = input.widgetOptions.find(name);
    return found == input.widgetOptions.end() ? QString() : found->second;
}

// A missing option means not clamped, as do "false" in any letter case and any text that reads as
// the number 0. Everything else counts as clamped: "1", "true" and also an empty text, since it is
// present but not a number.
bool isClamped(const ParamInputStruct& input)
{
    if (input.widgetOptions.find("clamp") == input.widgetOptions.end())
        return false;
    const QString text = option(input, "clamp");
    if (text.toLower() == QLatin1String("false"))
        return false;
    bool number = false;
    const int value = text.toInt(&number);
    return !number || value != 0;
}

// The option text is a list split at semicolons: a first part that is skipped here, then pairs of
// value and label. "x;0;Off;4294967295;On" gives Off = 0 and On = 1. A value without a label after
// it is dropped, and an absent option splits into a single empty part, which gives no items.
Desc::Items dropDownItems(const ParamInputStruct& input)
{
    const QStringList parts = option(input, "parameters").split(QLatin1Char(';'));
    const auto* chosen = boost::any_cast<Tev::Data::Vec<int, 1>>(&input.defaultValue);
    // The list is still built without a usable default; its items then carry no default flag.
    if (!chosen) {
        logger().warning("InstanceDescription")
            << "The default of the drop-down input \"" << input.identifier.toStdString()
            << "\" is not an integer: no item is the default (src/tevcommon/vgrdatacontrol/src/instancedescription:"
            << __LINE__ << ")";
    }
    Desc::Items items;
    for (int position = 1; position + 1 < parts.size(); position += 2) {
        bool number = false;
        const quint32 written = parts.at(position).toUInt(&number);
        // Text that is not an unsigned number counts as 0.
        const quint32 asWritten = number ? written : 0;
        quint32 value = asWritten;
        // The largest 32-bit value means "one more than the item before", or 0 for the first item.
        if (value == 4294967295u)
            value = items.empty() ? 0u : quint32(items.back().value) + 1u;
        const QString& label = parts.at(position + 1);
        Desc::Item item;
        item.identifier = label;
        item.value = qint32(value);
        // Compares the default with the number as written, before the replacement above. Each item
        // with an equal number gets the flag, so duplicates are all marked.
        item.flags = chosen && quint32((*chosen)[0]) == asWritten ? qint32(kDefaultItem) : 0;
        item.label = label;
        items.push_back(item);
    }
    return items;
}

// The node's bridgings decide which entries exist and in which order; the graph only supplies
// texts and type. A graph output without a bridging on the node is therefore not listed.
void addOutputEntries(Desc::Filter& description, const Content::Graph* graph, const Content::CompInstance& instance)
{
    for (std::size_t index = 0; index < instance.outputBridgings.count(); ++index) {
        const Content::OutputBridging* bridging = instance.outputBridgings.elementAt(index);
        Desc::OutputEntry entry;
        entry.uid = bridging->uid.value();
        entry.identifier = bridging->identifier.value();
        // With no graph to compare with, uid and identifier are all that is known of the output.
        if (!graph) {
            description.outputs().push_back(entry);
            continue;
        }
        const Content::GraphOutput* match = nullptr;
        // Matches by identifier, not by uid, and stops at the first hit.
        for (std::size_t at = 0; at < graph->graphOutputs.count() && !match; ++at) {
            if (graph->graphOutputs.elementAt(at)->identifier.value() == entry.identifier)
                match = graph->graphOutputs.elementAt(at);
        }
        if (match) {
            const Content::Attributes& texts = match->attributes;
            entry.category = texts.category.value();
            entry.label = texts.label.value();
            entry.author = texts.author.value();
            entry.authorURL = texts.authorURL.value();
            entry.tags = texts.tags.value();
            entry.description = texts.description.value();
            entry.usertags = texts.usertags.value();
            entry.type = match->channels.value();
        } else {
            // The bridging names an output that the graph does not have. The entry stays in the
            // list with a label that says so, and its type keeps the default of OutputEntry.
            entry.label = QCoreApplication::translate(kInstanceTextContext, "Ghost Output Entry \"%1\"")
                              .arg(QString::fromStdString(entry.identifier))
                              .toStdString();
            entry.description = QCoreApplication::translate(kInstanceTextContext, "Mismatched output reference").toStdString();
        }
        description.outputs().push_back(entry);
    }
}

Desc::FilterSPtr ghostDescription(Content::CompNode& node, const Content::CompInstance& instance)
{
    auto description = std::make_shared<Desc::Filter>(QStringLiteral("compinstance"), 20, 0, 0,
                                                      QStringLiteral("Ghost Graph"), QString(),
                                                      QString::fromLatin1(kGhostInstanceHelp));
    description->addParametersSet(sharedCommonSet());
    // Acts on the node itself, not on the description, so building a ghost can change the content
    // passed in.
    if (instance.outputBridgings.count() > 0)
        Tev::VGRData::Dictionary<Tev::Data::ContainerList<Content::CompOutput>>::getOrCreate(node.compOutputs);
    addOutputEntries(*description, nullptr, instance);
    Desc::ParametersSetSPtr main = newMainSet();
    // The connections are the only trace of the graph's inputs here. Each identifier doubles as
    // the label, and inputs that are not connected do not appear.
    for (std::size_t index = 0; index < node.connections.count(); ++index) {
        const QString identifier = QString::fromStdString(node.connections.elementAt(index)->identifier.value());
        main->add(Desc::Parameter::input(identifier, 1, 0, identifier, QString()));
    }
    description->addParametersSet(main);
    return description;
}

} // namespace

// A single pass that returns early on the wanted input and remembers the first candidate in case
// it never comes. With inputs uid 5 (type 4), 7 (type 1) and 9 (type 2), a primary input of 9
// gives 9, while 5 gives 7 because its type does not qualify.
unsigned int instancePrimaryUid(const Content::Graph& graph)
{
    const unsigned int wanted = graph.primaryInput.value();
    unsigned int first = 0;
    // Kept apart from the uid, so that a uid of 0 is not mistaken for "none found yet".
    bool seen = false;
    for (std::size_t index = 0; index < graph.paraminputs.count(); ++index) {
        const Content::ParamInput* input = graph.paraminputs.elementAt(index);
        const unsigned int type = input->type.value();
        if (type != 1 && type != 2)
            continue;
        if (input->uid.value() == wanted)
            return wanted;
        if (!seen) {
            first = input->uid.value();
            seen = true;
        }
    }
    return first;
}

// Copies the input's fields and derives the flags from its widget options. All options are also
// passed on as attributes, including those already evaluated here, such as "clamp" and "editorID".
std::unique_ptr<Desc::Parameter> instanceParameter(const ParamInputStruct& input, unsigned int primaryUid)
{
    auto parameter = std::make_unique<Desc::Parameter>();
    const bool clamped = isClamped(input);
    parameter->identifier = input.identifier;
    parameter->type = input.type;
    parameter->isInput = input.isConnectable;
    parameter->defaultValue = standardValue(input.defaultValue);
    // An input without a label shows its identifier instead.
    parameter->label = input.label.isEmpty() ? input.identifier : input.label;
    parameter->description = input.description;
    for (const auto& [name, value] : input.widgetOptions)
        parameter->attributes.insert(QString::fromStdString(name), value);
    std::uint32_t flags = clamped ? 0 : kNotClamped;
    // The primary input never becomes a drop-down list.
    if (input.uid == primaryUid) {
        flags |= Desc::Parameter::PrimaryInput;
    } else if (option(input, "editorID") == QLatin1String("dropdownlist")) {
        flags |= Desc::Parameter::Enumerated;
        parameter->enumeration = dropDownItems(input);
    }
    parameter->flags = flags;
    return parameter;
}

// Returns null when the node's implementation is not an instance; callers have to check for that.
Desc::FilterSPtr buildInstanceDescription(const Content::Graph* graph, Content::CompNode& node)
{
    const Content::CompInstance* instance = node.compImplementation.compInstance();
    if (!instance)
        return {};
    if (!graph)
        return ghostDescription(node, *instance);
    auto description = std::make_shared<Desc::Filter>(
        QStringLiteral("compinstance"), 20, 0, 0, QString::fromStdString(graph->identifier().value()), QString(),
        QString::fromStdString(graph->attributes.description.value()));
    description->addParametersSet(sharedCommonSet());
    // Determined once before the loop, since each parameter is compared with it to find the
    // primary one.
    const unsigned int primaryUid = instancePrimaryUid(*graph);
    Desc::ParametersSetSPtr main = newMainSet();
    for (std::size_t index = 0; index < graph->paraminputs.count(); ++index)
        main->add(instanceParameter(ParamInputStruct(*graph->paraminputs.elementAt(index)), primaryUid));
    description->addParametersSet(main);
    addOutputEntries(*description, graph, *instance);
    return description;
}

} // namespace Tev::VGRDataControl
