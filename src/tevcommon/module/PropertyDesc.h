// The description of one input or output of a plug-in node kind: its name,
// type, accepted types, default values and text attributes.
#pragma once

#include "module/AttributeMap.h"
#include "module/Type.h"
#include "module/Value.h"

#include <memory>
#include <string>
#include <vector>

namespace Tev::Module {

class PropertyDesc {
public:
    // The default is a clone of `defaultValue`, else the default of the type.
    PropertyDesc(std::string name, const Type& type, const Value& defaultValue = Value());
    // The type is the first accepted type, or void when there is none.
    PropertyDesc(std::string name, const std::vector<Type>& acceptedTypes);
    virtual ~PropertyDesc();

    // The "usage" attribute when set and not empty, else the name.
    std::string usage() const;

    // Same type id as the property; a list of fixed size also needs that size.
    bool accepts(const Value& value) const;
    // Ignored for an empty value and for a value the property does not accept.
    void setDefaultValue(const Value& value);
    // Stored unchecked.
    void setElementDefaultValue(const Value& value);

    std::string name;
    Type type;
    Value defaultValue;
    Value elementDefaultValue;
    AttributeMap attributes;
    // Free for the owner of the description; nothing here reads or sets it.
    std::shared_ptr<void> handle;
    std::vector<Type> acceptedTypes;
};

} // namespace Tev::Module
