// The payload of an enumeration value: the shared description of its type
// and the chosen value.
#pragma once

#include "module/CompoundDesc.h"
#include "module/Value.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tev::Module {

class Enum {
public:
    Enum() = default;
    // The value of the description's first entry; 0 without entries.
    explicit Enum(std::shared_ptr<const EnumDesc> desc);
    // The given value, unchecked.
    Enum(std::shared_ptr<const EnumDesc> desc, std::int32_t value);

    const std::shared_ptr<const EnumDesc>& description() const { return m_desc; }
    std::int32_t value() const { return m_value; }

    // The name of the first entry holding the value; "" and found = false otherwise.
    std::string name(bool* found = nullptr) const;

    // Stores the value when the description has no entries or an entry holds it.
    bool setValue(std::int32_t value);

    // Equal when both have descriptions of the same name and equal values.
    bool operator==(const Enum& other) const;
    bool operator!=(const Enum& other) const { return !(*this == other); }

private:
    std::shared_ptr<const EnumDesc> m_desc;
    std::int32_t m_value = 0;
};

// Enum::setValue on an enumeration payload; false for any other payload.
bool setEnumValue(Value::Data* payload, std::int32_t value);

} // namespace Tev::Module
