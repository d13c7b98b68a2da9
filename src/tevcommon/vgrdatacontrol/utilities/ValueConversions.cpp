#include "vgrdatacontrol/utilities/ValueConversions.h"

#include <cmath>
#include <limits>
#include <string>
#include <typeinfo>

namespace Tev::VGRDataControl {

namespace {

using Tev::Data::Vec;

bool isVectorType(unsigned int type)
{
    return type >= ValueType::Integer1 && type <= ValueType::Float4 && (type & (type - 1)) == 0;
}

bool isTrustedSource(unsigned int type) { return type == ValueType::Boolean || isVectorType(type); }

int toInt(float value)
{
    if (std::isnan(value) || value >= 2147483648.0F || value < -2147483648.0F)
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// The components of a vector value as a four-slot array of the target type.
template <typename Target>
struct Components {
    Target values[4] = {};
    std::size_t count = 0;
};

template <typename Target, typename T, std::size_t N>
Components<Target> read(const boost::any& value)
{
    const auto& vector = boost::any_cast<const Vec<T, N>&>(value);
    Components<Target> result;
    result.count = N;
    for (std::size_t i = 0; i < N; ++i) {
        if constexpr (std::is_same_v<Target, int> && std::is_same_v<T, float>)
            result.values[i] = toInt(vector[i]);
        else
            result.values[i] = static_cast<Target>(vector[i]);
    }
    return result;
}

template <typename Target>
Components<Target> readVector(const boost::any& value, unsigned int type)
{
    switch (type) {
    case ValueType::Integer1: return read<Target, int, 1>(value);
    case ValueType::Integer2: return read<Target, int, 2>(value);
    case ValueType::Integer3: return read<Target, int, 3>(value);
    case ValueType::Integer4: return read<Target, int, 4>(value);
    case ValueType::Float1: return read<Target, float, 1>(value);
    case ValueType::Float2: return read<Target, float, 2>(value);
    case ValueType::Float3: return read<Target, float, 3>(value);
    default: return read<Target, float, 4>(value);
    }
}

template <typename T, std::size_t N>
boost::any build(const Components<T>& components)
{
    Vec<T, N> vector;
    for (std::size_t i = 0; i < N && i < components.count; ++i)
        vector[i] = components.values[i];
    return vector;
}

boost::any convertVector(const boost::any& in, unsigned int source, unsigned int target)
{
    if (target <= ValueType::Integer4) {
        const Components<int> components = readVector<int>(in, source);
        switch (target) {
        case ValueType::Integer1: return build<int, 1>(components);
        case ValueType::Integer2: return build<int, 2>(components);
        case ValueType::Integer3: return build<int, 3>(components);
        default: return build<int, 4>(components);
        }
    }
    const Components<float> components = readVector<float>(in, source);
    switch (target) {
    case ValueType::Float1: return build<float, 1>(components);
    case ValueType::Float2: return build<float, 2>(components);
    case ValueType::Float3: return build<float, 3>(components);
    default: return build<float, 4>(components);
    }
}

} // namespace

unsigned int valueTypeOf(const boost::any& value)
{
    const std::type_info& type = value.type();
    if (type == typeid(Vec<int, 1>))
        return ValueType::Integer1;
    if (type == typeid(Vec<int, 2>))
        return ValueType::Integer2;
    if (type == typeid(Vec<int, 3>))
        return ValueType::Integer3;
    if (type == typeid(Vec<int, 4>))
        return ValueType::Integer4;
    if (type == typeid(Vec<float, 1>))
        return ValueType::Float1;
    if (type == typeid(Vec<float, 2>))
        return ValueType::Float2;
    if (type == typeid(Vec<float, 3>))
        return ValueType::Float3;
    if (type == typeid(Vec<float, 4>))
        return ValueType::Float4;
    if (type == typeid(bool))
        return ValueType::Boolean;
    if (type == typeid(std::string))
        return ValueType::String;
    return 0;
}

bool convertValue(boost::any& out, unsigned int targetType, const boost::any& in, unsigned int sourceType)
{
    const unsigned int source = isTrustedSource(sourceType) ? sourceType : valueTypeOf(in);
    if (source == targetType) {
        out = in;
        return true;
    }
    if (isVectorType(source) && isVectorType(targetType)) {
        out = convertVector(in, source, targetType);
        return true;
    }
    return false;
}

bool valueFromString(const QString& text, unsigned int valueType, QChar separator, boost::any& out)
{
    switch (valueType) {
    case ValueType::String:
    case ValueType::Text:
        out = text.toStdString();
        return true;
    case ValueType::Boolean: {
        if (text.toLower() == QLatin1String("false")) {
            out = false;
            return true;
        }
        bool ok = false;
        const int number = text.toInt(&ok, 10);
        out = !ok || number != 0;
        return true;
    }
    case ValueType::Integer1: {
        if (vectorFromString<int, 1>(text, separator, out))
            return true;
        bool ok = false;
        const unsigned int number = text.toUInt(&ok, 10);
        if (!ok)
            return false;
        Vec<int, 1> vector;
        vector[0] = static_cast<int>(number);
        out = vector;
        return true;
    }
    case ValueType::Integer2: return vectorFromString<int, 2>(text, separator, out);
    case ValueType::Integer3: return vectorFromString<int, 3>(text, separator, out);
    case ValueType::Integer4: return vectorFromString<int, 4>(text, separator, out);
    case ValueType::Float1: return vectorFromString<float, 1>(text, separator, out);
    case ValueType::Float2: return vectorFromString<float, 2>(text, separator, out);
    case ValueType::Float3: return vectorFromString<float, 3>(text, separator, out);
    case ValueType::Float4: return vectorFromString<float, 4>(text, separator, out);
    default: return false;
    }
}

} // namespace Tev::VGRDataControl
