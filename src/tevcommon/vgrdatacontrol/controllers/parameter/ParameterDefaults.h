// The value a parameter has when it holds no constant of its own, as its
// description gives it under an inheritance method.
#pragma once

#include "vgrdata/content/ConstantValues.h"
#include "vgrdata/library/Parameter.h"
#include "vgrdatacontrol/controllers/parameter/InheritanceMethod.h"

#include <any>
#include <string>
#include <type_traits>

namespace Tev::VGRDataControl {

namespace ParameterDefaultsDetail {

template <class T>
struct Filled {
    static T with(int one)
    {
        T value{};
        for (std::size_t i = 0; i < T::size; ++i)
            value[i] = typename T::value_type(one);
        return value;
    }
};
template <>
struct Filled<unsigned int> {
    static unsigned int with(int one) { return unsigned(one); }
};
template <>
struct Filled<bool> {
    static bool with(int one) { return one != 0; }
};
template <>
struct Filled<std::string> {
    // A text has no "one": an inherited one is the empty text as well.
    static std::string with(int) { return std::string(); }
};

} // namespace ParameterDefaultsDetail

// T is one of the value types of the parameter editors (ConstantValueOf).
// An inherited method reads the description's zero and one flags first
// (zero wins over one); otherwise the description's default applies, and a
// default of another type than T throws std::bad_any_cast (for bool: false).
template <class T>
T descDefaultValue(InheritanceMethod method, const Tev::VGRData::Desc::Parameter& description)
{
    using Tev::VGRData::Desc::Parameter;
    using ParameterDefaultsDetail::Filled;
    static_assert(sizeof(typename Tev::VGRData::Content::ConstantValueOf<T>::Type) > 0);
    if (method != InheritanceMethodAbsolute) {
        if (description.flags & Parameter::InheritedIntegerZero)
            return Filled<T>::with(0);
        if (description.flags & Parameter::InheritedIntegerOne)
            return Filled<T>::with(1);
    }
    if constexpr (std::is_same_v<T, unsigned int>) {
        return description.integerDefault();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (const auto* flag = std::any_cast<bool>(&description.defaultValue))
            return *flag;
        if (const auto* integer = std::any_cast<Tev::Data::Vec<int, 1>>(&description.defaultValue))
            return (*integer)[0] != 0;
        return false;
    } else {
        if (!description.defaultValue.has_value())
            return T{};
        return std::any_cast<T>(description.defaultValue);
    }
}

} // namespace Tev::VGRDataControl
