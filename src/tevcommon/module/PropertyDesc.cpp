/*
 * Settles a property's type and default values at construction, then checks later defaults with
 * accepts before setDefaultValue stores them.
 */
#include "module/PropertyDesc.h"

namespace Tev::Module {

PropertyDesc::PropertyDesc(std::string propertyName, const Type& propertyType, const Value& defaultVal)
    : name(std::move(propertyName))
    , type(propertyType)
{
    // With no default given, only a type with a real id gets one of its own; for TypeNone and
    // TypeIdEnd the value stays empty.
    if (!defaultVal.isEmpty())
        defaultValue = defaultVal;
    else if (type.id != TypeNone && type.id != TypeIdEnd)
        defaultValue = Value::defaultValue(type);

    const Type elementType = type.listElementType();
    if (elementType.id != TypeNone)
        elementDefaultValue = Value::defaultValue(elementType);
}

PropertyDesc::PropertyDesc(std::string propertyName, const std::vector<Type>& accepted)
    : PropertyDesc(std::move(propertyName), accepted.empty() ? Type(TypeVoid) : accepted.front())
{
    acceptedTypes = accepted;
}

PropertyDesc::~PropertyDesc() = default;

std::string PropertyDesc::usage() const
{
    const std::string text = attributes.get("usage");
    return text.empty() ? name : text;
}

bool PropertyDesc::accepts(const Value& value) const
{
    const Type valueType = value.type();
    if (valueType.id != type.id)
        return false;
    // A property list of size 0 takes a list of any length; one of size 3 takes only lists typed
    // with size 3. Element types are not compared.
    if (type.id == TypeList) {
        const std::uint64_t size = type.listSize();
        return size == 0 || valueType.listSize() == size;
    }
    return true;
}

void PropertyDesc::setDefaultValue(const Value& value)
{
    if (value.isEmpty() || !accepts(value))
        return;
    defaultValue = value;
}

void PropertyDesc::setElementDefaultValue(const Value& value)
{
    elementDefaultValue = value;
}

} // namespace Tev::Module
