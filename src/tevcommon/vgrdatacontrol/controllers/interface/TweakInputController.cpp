/*
 * Gives typed access to the value of one graph input and sets it up from descriptions or records.
 * Each edit hands a callback to the shared modification helper together with the input and the
 * current history class, so all writes of one callback belong to one modification. Changes of the
 * default value come back through a listener bridge and are sent on as valueChanged with the value
 * read afresh. The drop-down entries are parsed from the widget options on every call.
 */
#include "vgrdatacontrol/controllers/interface/TweakInputController.h"

#include "vgrdata/content/ConstantValues.h"
#include "vgrdatacontrol/controllers/interface/ConstantValueServices.h"
#include "vgrdatacontrol/controllers/ControllerModifications.h"
#include "vgrdatacontrol/utilities/Identifiers.h"
#include "vgrdatacontrol/controllers/interface/OptionsController.h"
#include "vgrdatacontrol/utilities/ValueConversions.h"

#include <QCoreApplication>
#include <QStringList>

#include <any>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;
using Tev::VGRData::Desc::Parameter;

namespace {

// Translation context for the texts of a parameter description; a text without a translation comes
// back unchanged.
constexpr const char* kFiltersContext = "Tev::VGRData::Desc::Filters";

bool setTypeCallback(Content::ParamInput& input, Tev::Data::ModificationContext& context, unsigned int type)
{
    input.type.setValue(context, type);
    return true;
}

bool setValueCallback(Content::ParamInput& input, Tev::Data::ModificationContext& context, const boost::any& value)
{
    // The result decides whether the modification counts as successful, so a refused value reaches
    // the caller of setValue as false.
    return setParameterConstantValue(context, input, &value);
}

bool applyStructCallback(Content::ParamInput& input, Tev::Data::ModificationContext& context,
                         const ParamInputStruct& record)
{
    record.applyTo(input, context);
    return true;
}

// A description default as a typed value of the data layer.
boost::any typedValue(const std::any& value)
{
    using Tev::Data::Vec;
    // Each any_cast matches the exact stored type only. A default of another type, such as a plain
    // int, falls through to the end and gives an empty result.
    if (const auto* flag = std::any_cast<bool>(&value))
        return *flag;
    if (const auto* number = std::any_cast<unsigned int>(&value)) {
        Vec<int, 1> vector;
        // An unsigned 12 becomes a one-element integer vector holding 12, since the data layer has
        // no unsigned constant here.
        vector[0] = static_cast<int>(*number);
        return vector;
    }
    if (const auto* text = std::any_cast<std::string>(&value))
        return *text;
    if (const auto* text = std::any_cast<QString>(&value))
        return text->toStdString();
    boost::any result;
    // A std::any holds one type, so at most one of the calls below gets a non-null pointer and
    // fills the result.
    const auto take = [&](auto* typed) {
        if (typed && result.empty())
            result = *typed;
    };
    take(std::any_cast<Vec<int, 1>>(&value));
    take(std::any_cast<Vec<int, 2>>(&value));
    take(std::any_cast<Vec<int, 3>>(&value));
    take(std::any_cast<Vec<int, 4>>(&value));
    take(std::any_cast<Vec<float, 1>>(&value));
    take(std::any_cast<Vec<float, 2>>(&value));
    take(std::any_cast<Vec<float, 3>>(&value));
    take(std::any_cast<Vec<float, 4>>(&value));
    return result;
}

bool initFromDescriptionCallback(Content::ParamInput& input, Tev::Data::ModificationContext& context,
                                 const Parameter& description)
{
    // The byte array is a named local because translate takes a plain character pointer into it.
    const QByteArray identifier = description.identifier.toUtf8();
    const QString name = QCoreApplication::translate(kFiltersContext, identifier.constData());
    const QString fallback = QCoreApplication::translate(kFiltersContext, "input");
    // The list that holds the input supplies the names already in use. If the parent is not such a
    // list, the cast gives null and every candidate counts as free.
    auto* inputs = dynamic_cast<Tev::Data::ContainerList<Content::ParamInput>*>(input.parent());
    const NameExistsTest taken = [inputs, &input](QString& candidate) {
        if (!inputs)
            return false;
        const std::string wanted = candidate.toStdString();
        for (std::size_t index = 0; index < inputs->count(); ++index) {
            const Content::ParamInput* other = inputs->elementAt(index);
            // The input itself is skipped, otherwise its present identifier would count as taken
            // when the same description is applied again.
            if (other != &input && other->identifier.value() == wanted)
                return true;
        }
        return false;
    };
    input.identifier.setValue(context, cleanIdentifier(name, fallback, taken).toStdString());
    input.attributes.description.setValue(
        context, QCoreApplication::translate(kFiltersContext, description.description.toUtf8().constData()).toStdString());
    input.attributes.label.setValue(
        context, QCoreApplication::translate(kFiltersContext, description.label.toUtf8().constData()).toStdString());
    // Only these codes change the type; with any other code the input keeps the one it has. The
    // type is written before the default value, so the value meets an input that already has its
    // new type.
    if (description.type == 258)
        input.type.setValue(context, ValueType::Float1);
    else if (description.type == 2049 || description.type == 2304 || description.type == 2307)
        input.type.setValue(context, ValueType::Float4);
    const boost::any value = typedValue(description.defaultValue);
    // A description without a usable default leaves the stored value as it is.
    if (!value.empty())
        setParameterConstantValue(context, input, &value);
    Content::Options& options = input.defaultWidget.options;
    // Old options are removed first, so that afterwards only those from the description remain.
    // The widget name is not an option and stays unless the attributes contain "editorID".
    options.erase(context, 0, options.count());
    AttributeMap attributes;
    for (auto it = description.attributes.constBegin(); it != description.attributes.constEnd(); ++it)
        attributes[it.key().toStdString()] = it.value();
    return TweakInputController::applyWidgetAttributes(input, context, attributes);
}

} // namespace

TweakInputController::TweakInputController(Content::ParamInput* input) : InputController(input)
{
    // The slot ignores the message and reads the value again, so listeners get an empty value if
    // the input is detached at that moment.
    m_valueBridge.signal.connect([this](const Tev::Data::DataMessage&) { valueChanged(value()); });
    if (input)
        input->defaultValue.addListener(&m_valueBridge);
}

TweakInputController::~TweakInputController()
{
    // The slot captures this, so it is cut off before the members it uses are destroyed.
    m_valueBridge.signal.disconnect_all_slots();
}

bool TweakInputController::setType(unsigned int type)
{
    return commandSucceeded(
        executeControllerModification<Content::ParamInput>(&setTypeCallback,
                                                           Tev::Data::SecuredPtr<Content::ParamInput>(input()), type,
                                                           QString(), m_historyClass));
}

boost::any TweakInputController::value() const
{
    const Content::ParamInput* watched = input();
    // An input that has been taken out of the document may still exist, for instance while undo
    // can bring it back; it is treated like a missing one.
    if (!watched || !watched->isAttachedToRoot())
        return boost::any();
    return parameterConstantValue(*watched);
}

bool TweakInputController::setValue(const boost::any& value)
{
    return commandSucceeded(
        executeControllerModification<Content::ParamInput>(&setValueCallback,
                                                           Tev::Data::SecuredPtr<Content::ParamInput>(input()), value,
                                                           QString(), m_historyClass));
}

std::vector<DropdownEntry> TweakInputController::dropdownEntries() const
{
    std::vector<DropdownEntry> entries;
    const Content::ParamInput* watched = input();
    if (!watched || watched->defaultWidget.name.value() != "dropdownlist")
        return entries;
    const Content::Options& options = watched->defaultWidget.options;
    const Content::Option* parameters = nullptr;
    // The search ends at the first option named "parameters"; later ones of that name are not
    // looked at.
    for (std::size_t index = 0; index < options.count() && !parameters; ++index) {
        if (options.elementAt(index)->name.value() == "parameters")
            parameters = options.elementAt(index);
    }
    if (!parameters)
        return entries;
    // The leading field is not an entry.
    const QStringList fields = QString::fromStdString(parameters->value.value()).split(QLatin1Char(';'));
    // For "x;0;Off;1;On" the pairs start at fields 1 and 3 and give 0 with Off and 1 with On. A
    // last value without a label is dropped, because index + 1 must still be a field.
    for (int index = 1; index + 1 < fields.size(); index += 2) {
        bool ok = false;
        const int number = fields.at(index).toInt(&ok, 10);
        // A value that is not a decimal integer drops its whole pair, and the step of two keeps
        // the following pairs aligned.
        if (ok)
            entries.push_back(DropdownEntry{number, fields.at(index + 1).toStdString()});
    }
    return entries;
}

ParamInputStruct TweakInputController::description() const
{
    const Content::ParamInput* watched = input();
    // A missing input gives a default-constructed record, which callers cannot tell apart by a
    // separate flag.
    return watched ? ParamInputStruct(*watched) : ParamInputStruct();
}

bool TweakInputController::initFromDescription(const Parameter& description)
{
    return commandSucceeded(executeControllerModification<Content::ParamInput>(
        &initFromDescriptionCallback, Tev::Data::SecuredPtr<Content::ParamInput>(input()), description, QString(),
        m_historyClass));
}

bool TweakInputController::initFromStruct(const ParamInputStruct& record)
{
    return commandSucceeded(executeControllerModification<Content::ParamInput>(
        &applyStructCallback, Tev::Data::SecuredPtr<Content::ParamInput>(input()), record, QString(),
        m_historyClass));
}

bool TweakInputController::setWidgetAttributes(const AttributeMap& attributes)
{
    return commandSucceeded(executeControllerModification<Content::ParamInput>(
        &TweakInputController::applyWidgetAttributes, Tev::Data::SecuredPtr<Content::ParamInput>(input()),
        attributes, QString(), m_historyClass));
}

// Works inside a modification that is already running. This lets initFromDescriptionCallback add
// the attributes to its own step, while setWidgetAttributes uses it as the callback of a separate
// one.
bool TweakInputController::applyWidgetAttributes(Content::ParamInput& input, Tev::Data::ModificationContext& context,
                                                 const AttributeMap& attributes)
{
    for (const auto& [key, text] : attributes) {
        // This one key goes to the widget's name; every other key is written as an option under
        // its own name.
        if (key == "editorID")
            input.defaultWidget.name.setValue(context, text.toStdString());
        else
            OptionsController::setOptionInContext(input.defaultWidget.options, context,
                                                  OptionNameValue(key, text.toStdString()));
    }
    return true;
}

} // namespace Tev::VGRDataControl
