/*
 * Keeps an enumeration's value in step with its shared description. The description supplies the
 * starting value, the names and the set of values that setValue accepts, and setEnumValue applies
 * the same check to a type-erased payload.
 */
#include "module/Enum.h"

namespace Tev::Module {

Enum::Enum(std::shared_ptr<const EnumDesc> desc)
    : m_desc(std::move(desc))
{
    if (m_desc && !m_desc->entries.empty())
        m_value = m_desc->entries.front().value;
}

Enum::Enum(std::shared_ptr<const EnumDesc> desc, std::int32_t value)
    : m_desc(std::move(desc))
    , m_value(value)
{
}

std::string Enum::name(bool* found) const
{
    if (m_desc) {
        for (const auto& entry : m_desc->entries) {
            if (entry.value == m_value) {
                if (found)
                    *found = true;
                return entry.name;
            }
        }
    }
    if (found)
        *found = false;
    return {};
}

bool Enum::setValue(std::int32_t value)
{
    if (!m_desc)
        return false;
    // Comes before the entry search, so a current value that no entry lists, as the unchecked
    // constructor allows, can be set again.
    if (value == m_value)
        return true;
    // Without entries there is nothing to check against, so any value is accepted.
    if (m_desc->entries.empty()) {
        m_value = value;
        return true;
    }
    for (const auto& entry : m_desc->entries) {
        if (entry.value == value) {
            m_value = value;
            return true;
        }
    }
    return false;
}

bool Enum::operator==(const Enum& other) const
{
    if (!m_desc || !other.m_desc)
        return false;
    // Descriptions are matched by name, so two separate description objects of the same name
    // compare equal.
    return m_desc->name == other.m_desc->name && m_value == other.m_value;
}

bool setEnumValue(Value::Data* payload, std::int32_t value)
{
    // A null payload also gives null here, and the result is false.
    auto* enumData = dynamic_cast<Value::DataT<Enum>*>(payload);
    return enumData && enumData->payload.setValue(value);
}

} // namespace Tev::Module
