/*
 * Copies the describing fields of a graph input into plain values and writes them back into the
 * same or another input. The widget name and the widget options are folded into one map on reading
 * and separated again by applyTo. Comparison goes field by field, with the default value unpacked
 * according to the record's type. applyTo opens no modification of its own: each write goes into
 * the context passed by the caller.
 */
#include "vgrdatacontrol/controllers/interface/ParamInputStruct.h"

#include "vgrdatacontrol/controllers/interface/ConstantValueServices.h"
#include "vgrdatacontrol/utilities/ContentQueries.h"
#include "vgrdatacontrol/controllers/interface/OptionsController.h"
#include "vgrdatacontrol/utilities/ValueConversions.h"

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;

namespace {

QString text(const Tev::Data::Attribute<std::string>& attribute)
{
    return QString::fromStdString(attribute.value());
}

// The pointer form of any_cast gives null unless the held type is exactly T. Two empty values
// therefore count as different, as does a float vector compared with an int vector.
template <class T>
bool sameHeld(const boost::any& a, const boost::any& b)
{
    const T* left = boost::any_cast<T>(&a);
    const T* right = boost::any_cast<T>(&b);
    if (!left || !right)
        return false;
    // Only the vector types have T::size and an index operator, so the choice must be made at
    // compile time for bool and std::string to build.
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string>) {
        return *left == *right;
    } else {
        // Stops at the first component that differs: (0.5, 1) and (0.5, 2) part at index 1. A NaN
        // component makes a value unequal even to itself.
        for (std::size_t i = 0; i < T::size; ++i) {
            if (!((*left)[i] == (*right)[i]))
                return false;
        }
        return true;
    }
}

// Both values are read as the one type given, so the caller must have found the two record types
// equal beforehand.
bool sameDefault(unsigned int type, const boost::any& a, const boost::any& b)
{
    using Tev::Data::Vec;
    switch (type) {
    case ValueType::Boolean: return sameHeld<bool>(a, b);
    case ValueType::Integer1: return sameHeld<Vec<int, 1>>(a, b);
    case ValueType::Integer2: return sameHeld<Vec<int, 2>>(a, b);
    case ValueType::Integer3: return sameHeld<Vec<int, 3>>(a, b);
    case ValueType::Integer4: return sameHeld<Vec<int, 4>>(a, b);
    case ValueType::Float1: return sameHeld<Vec<float, 1>>(a, b);
    case ValueType::Float2: return sameHeld<Vec<float, 2>>(a, b);
    case ValueType::Float3: return sameHeld<Vec<float, 3>>(a, b);
    case ValueType::Float4: return sameHeld<Vec<float, 4>>(a, b);
    case ValueType::String:
    case ValueType::Text: return sameHeld<std::string>(a, b);
    // For a type not listed above the default values are not compared and do not make records
    // differ.
    default: return true;
    }
}

// True when an input beside `input` in its list already has `uid`.
bool uidTakenBySibling(Content::ParamInput& input, unsigned int uid)
{
    // An input without a parent has no siblings, so no uid can be taken.
    Tev::Data::BaseObject* list = input.parent();
    if (!list)
        return false;
    bool taken = false;
    list->forEachChild([&](Tev::Data::BaseObject* child) {
        const auto* other = dynamic_cast<const Content::ParamInput*>(child);
        // Each call overwrites the flag, so the walk has to end at the first hit, which is what
        // returning it asks for. The input itself is passed over, or its own uid would count as
        // taken.
        taken = other && other != &input && other->uid.value() == uid;
        return taken;
    });
    return taken;
}

} // namespace

// A replacement returns true even when the new text equals the old. With "min" holding "0",
// writing "1" without replace keeps "0" and returns false.
bool setAttribute(AttributeMap& map, const std::string& key, const QString& value, bool replace)
{
    const auto it = map.find(key);
    if (it == map.end()) {
        map.emplace(key, value);
        return true;
    }
    if (!replace)
        return false;
    it->second = value;
    return true;
}

ParamInputStruct::ParamInputStruct(const Content::ParamInput& input)
    : identifier(text(input.identifier)),
      description(text(input.attributes.description)),
      uid(input.uid.value()),
      type(input.type.value()),
      defaultValue(inputDefaultValue(input)),
      userTags(text(input.attributes.usertags)),
      visibleIf(text(input.visibleIf)),
      label(text(input.attributes.label)),
      group(text(input.group)),
      isConnectable(input.isConnectable.value())
{
    const std::string& widget = input.defaultWidget.name.value();
    // An unnamed widget leaves "editorID" out of the map, so applyTo then keeps the widget name of
    // the target input.
    if (!widget.empty())
        setAttribute(widgetOptions, "editorID", QString::fromLatin1(widget.c_str()), true);
    const Content::Options& options = input.defaultWidget.options;
    for (std::size_t index = 0; index < options.count(); ++index) {
        const Content::Option* option = options.elementAt(index);
        // With replace set, the last of several options of one name is the one recorded.
        setAttribute(widgetOptions, option->name.value(), text(option->value), true);
    }
}

bool ParamInputStruct::operator==(const ParamInputStruct& other) const
{
    // The type is compared ahead of sameDefault, and && stops at the first difference, so the
    // default values are only unpacked when both records have the same type.
    return identifier == other.identifier && description == other.description && type == other.type &&
           userTags == other.userTags && visibleIf == other.visibleIf && label == other.label &&
           group == other.group && isConnectable == other.isConnectable &&
           sameDefault(type, defaultValue, other.defaultValue) && widgetOptions == other.widgetOptions;
}

void ParamInputStruct::applyTo(Content::ParamInput& input, Tev::Data::ModificationContext& context) const
{
    // A record read from another input of the graph keeps this input's own
    // uid: two inputs of one graph never share one.
    if (!uidTakenBySibling(input, uid))
        input.uid.setValue(context, uid);
    input.identifier.setValue(context, identifier.toStdString());
    // The type has to be written before the default value, because the value is accepted only if
    // it fits the type the input has by then.
    input.type.setValue(context, type);
    // A value of another type than the input's leaves the default as it is.
    setParameterConstantValue(context, input, &defaultValue);
    input.attributes.usertags.setValue(context, userTags.toStdString());
    input.attributes.description.setValue(context, description.toStdString());
    input.attributes.label.setValue(context, label.toStdString());
    input.group.setValue(context, group.toStdString());
    input.visibleIf.setValue(context, visibleIf.toStdString());
    input.isConnectable.setValue(context, isConnectable);
    // This merges into the target's options and does not replace them. Given "min" as "0" and
    // "step" as empty text, min is set, an existing step is removed, and a max known only to the
    // target stays.
    for (const auto& [key, value] : widgetOptions) {
        if (key == "editorID")
            input.defaultWidget.name.setValue(context, value.toStdString());
        else
            OptionsController::setOptionInContext(input.defaultWidget.options, context,
                                                  OptionNameValue(key, value.toStdString()));
    }
}

} // namespace Tev::VGRDataControl
