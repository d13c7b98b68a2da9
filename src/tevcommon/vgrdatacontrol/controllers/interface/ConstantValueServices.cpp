/*
 * Turns typed values into constant objects for the graph's value types and back, and stores them
 * in parameter and preset inputs. These paths go through withConstantClass, which maps a type code
 * to a constant class and hands the visitor an instance that serves only to name that class.
 * Reading casts the held object to the class and returns its value; writing builds a fresh
 * constant from the value's text form and hands over its ownership. The usage list replacement
 * stands apart and shares none of this.
 */
#include "vgrdatacontrol/controllers/interface/ConstantValueServices.h"

#include "data/modifications/ModificationContext.h"
#include "vgrdata/content/ConstantValues.h"
#include "vgrdata/content/ContentSupport.h"
#include "vgrdatacontrol/utilities/ValueConversions.h"

#include <charconv>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;

namespace {

// Calls `visit` with a default-built constant of the type's class; false
// for a type without one.
template <class Visit>
bool withConstantClass(unsigned int valueType, Visit&& visit)
{
    switch (valueType) {
    case ValueType::Boolean: visit(Content::ConstantValueBool()); return true;
    case ValueType::Integer1: visit(Content::ConstantValueInt1()); return true;
    case ValueType::Integer2: visit(Content::ConstantValueInt2()); return true;
    case ValueType::Integer3: visit(Content::ConstantValueInt3()); return true;
    case ValueType::Integer4: visit(Content::ConstantValueInt4()); return true;
    case ValueType::Float1: visit(Content::ConstantValueFloat1()); return true;
    case ValueType::Float2: visit(Content::ConstantValueFloat2()); return true;
    case ValueType::Float3: visit(Content::ConstantValueFloat3()); return true;
    case ValueType::Float4: visit(Content::ConstantValueFloat4()); return true;
    case ValueType::String:
    case ValueType::Text: visit(Content::ConstantValueString()); return true;
    default: return false;
    }
}

// The held value of a constant of the given class, or empty.
boost::any heldValue(unsigned int valueType, Tev::Data::BaseObject* held)
{
    boost::any result;
    // A null `held` or one of another class fails the cast, so the result stays empty; a type
    // without a class never runs the visitor.
    withConstantClass(valueType, [&](auto&& prototype) {
        using Constant = std::decay_t<decltype(prototype)>;
        if (auto* constant = dynamic_cast<Constant*>(held))
            result = constant->value();
    });
    return result;
}

template <typename T>
bool sameComponents(const T& a, const T& b)
{
    return a == b;
}

// More specialised than the overload above, so vectors land here. A NaN component makes even
// identical vectors differ.
template <typename T, std::size_t N>
bool sameComponents(const Tev::Data::Vec<T, N>& a, const Tev::Data::Vec<T, N>& b)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (!(a[i] == b[i]))
            return false;
    }
    return true;
}

std::string textOf(bool value) { return value ? "1" : "0"; }
std::string textOf(const std::string& value) { return value; }

std::string textOf(float value)
{
    char buffer[32];
    // to_chars gives the shortest text that reads back as the same float, independent of locale,
    // and writes no terminator, so the string has to end at result.ptr: 0.1f becomes "0.1".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The vector overload below finds the int and float overloads by ordinary lookup only, so they
// have to be declared before it.
std::string textOf(int value) { return std::to_string(value); }

// The exact text form of a value, as a document stores it.
template <typename T, std::size_t N>
std::string textOf(const Tev::Data::Vec<T, N>& value)
{
    std::string text;
    // One space between components and none at the ends: {0.5, 1, 0.25} becomes "0.5 1 0.25".
    for (std::size_t i = 0; i < N; ++i) {
        if (i)
            text += ' ';
        text += textOf(value[i]);
    }
    return text;
}

} // namespace

std::unique_ptr<Tev::Data::BaseObject> constantForValue(unsigned int valueType, const boost::any& value)
{
    std::unique_ptr<Tev::Data::BaseObject> result;
    withConstantClass(valueType, [&](auto&& prototype) {
        using Constant = std::decay_t<decltype(prototype)>;
        using Held = std::decay_t<decltype(prototype.value())>;
        // The any must hold exactly the class's value type, as any_cast does not convert: a double
        // offered for a float type yields null.
        if (const Held* held = boost::any_cast<Held>(&value)) {
            auto constant = std::make_unique<Constant>();
            constant->fromString(textOf(*held));
            result = std::move(constant);
        }
    });
    return result;
}

boost::any parameterConstantValue(const Content::ParamInput& input)
{
    if (!withConstantClass(input.type.value(), [](auto&&) {}))
        return false;
    return heldValue(input.type.value(), input.defaultValue.held());
}

boost::any presetInputValue(const Content::PresetInput& presetInput)
{
    return heldValue(presetInput.type.value(), presetInput.paramValue.held());
}

bool setParameterConstantValue(Tev::Data::ModificationContext& context, Content::ParamInput& input,
                               const boost::any* value)
{
    if (!value)
        return false;
    const unsigned int valueType = input.type.value();
    std::unique_ptr<Tev::Data::BaseObject> constant = constantForValue(valueType, *value);
    if (!constant)
        return false;
    bool unchanged = false;
    withConstantClass(valueType, [&](auto&& prototype) {
        using Constant = std::decay_t<decltype(prototype)>;
        auto* current = dynamic_cast<Constant*>(input.defaultValue.held());
        // constantForValue got the same valueType, so the object is of this class and needs no
        // checked cast. The held default may be null or of another class, hence the dynamic cast
        // above.
        auto* next = static_cast<Constant*>(constant.get());
        unchanged = current && sameComponents(current->value(), next->value());
    });
    // An equal value still reports success, but the context is left untouched.
    if (!unchanged)
        input.defaultValue.setAlternative(context, std::move(constant));
    return true;
}

bool setPresetInputValue(Content::PresetInput& presetInput, const boost::any* value)
{
    if (!value)
        return false;
    const unsigned int valueType = presetInput.type.value();
    std::unique_ptr<Tev::Data::BaseObject> constant;
    if (valueType == ValueType::Integer1) {
        // Integer1 also takes a plain unsigned int, wrapped into a one-component vector: 7u goes
        // in as "7". Other held types fall through to the general conversion below.
        if (const unsigned int* number = boost::any_cast<unsigned int>(value)) {
            Tev::Data::Vec<int, 1> vector;
            vector[0] = static_cast<int>(*number);
            constant = constantForValue(valueType, vector);
        }
    }
    if (!constant)
        constant = constantForValue(valueType, *value);
    if (!constant)
        return false;
    presetInput.paramValue.assignAlternative(std::move(constant));
    return true;
}

bool replaceUsageList(Tev::Data::ModificationContext& context, Tev::Data::ContainerList<Content::Usage>& usages,
                      const QList<UsageEntry>& entries)
{
    usages.erase(context, 0, usages.count());
    for (const UsageEntry& entry : entries) {
        auto usage = std::make_unique<Content::Usage>();
        Content::assignDetached(usage->name, entry.name);
        Content::assignDetached(usage->components, entry.components);
        Content::assignDetached(usage->colorspace, entry.colorSpace);
        // Read before placing, so it is the position behind the last usage; placeAt and insertItem
        // must both get this same index.
        const quint64 index = usages.count();
        usages.placeAt(index, std::move(usage));
        usages.insertItem(context, index, usages.at(index));
    }
    return true;
}

} // namespace Tev::VGRDataControl
