/*
 * Translates in both directions between QVariant and the framework's typed values, choosing the
 * C++ type from the numeric type tag of a description. Setting goes through scalarOf or a toVec
 * function and then store; reading a description goes through visitNumerical, which hands the
 * typed description to a generic lambda. The tag only selects a cast: dynamic_cast then confirms
 * the object's class, and a mismatch is reported as false. Integer vectors travel as float
 * QVectorND and are rounded on the way back.
 */
#include "sorbex/InputValueConversion.h"

#include "sorbex/SorbexLogger.h"

#include "core/Exception.h"
#include "renderablebase/descriptions/ParameterDesc.h"

#include "nimbra/description/InputDesc.h"
#include "nimbra/instances/InputInstance.h"
#include "nimbra/instances/InputInstanceNumerical.h"

#include <QVector2D>
#include <QVector3D>
#include <QVector4D>

#include <cmath>
#include <sstream>

namespace Tev::Sorbex {

namespace {

// A local static is built on first use, so the tag is ready even if a conversion runs during
// static initialisation.
const std::string& tag()
{
    static const std::string text("NimbraConvert");
    return text;
}

// The type must match exactly; no QVariant conversion is tried. A QVector3D offered to a
// two-component input therefore throws and does not silently lose its z.
template <class Q>
Q vectorOf(const QVariant& value, int metaType, const char* message)
{
    if (value.userType() != metaType)
        Tev::Exception::throwParameterException<1>(sorbexLogger(), tag(), message);
    return value.value<Q>();
}

// Halves go up, towards positive infinity: 2.5 gives floor(3.0) = 3, and -2.5 gives floor(-2.0) =
// -2. A plain cast would cut towards zero and turn 2.9999 into 2.
int rounded(float component)
{
    return int(std::floor(component + 0.5f));
}

// More lenient than vectorOf: a variant of another kind is converted where Qt can do so, and an
// invalid or unconvertible one becomes zero without an exception. canConvert judges by type alone,
// so the text "abc" passes it and fails in convert(), which also ends in zero.
template <class T>
T scalarOf(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<T>())
        return value.value<T>();
    if (value.canConvert<T>()) {
        QVariant converted = value;
        if (converted.convert(qMetaTypeId<T>()))
            return converted.value<T>();
    }
    return T(0);
}

// False when the instance is not of the description's type.
template <class T>
bool store(Nimbra::InputInstanceBase& input, const T& value)
{
    auto* numerical = dynamic_cast<Nimbra::InputInstanceNumerical<T>*>(&input);
    if (!numerical)
        return false;
    numerical->setValue(value);
    return true;
}

// The QVariant form of a framework value: scalars as they are, vectors as
// QVectorND with float components.
QVariant variantOf(float value) { return QVariant(value); }
QVariant variantOf(int value) { return QVariant(value); }
// Integer components pass through float here, which is exact up to a magnitude of 2^24 (16777216);
// larger ones may be rounded to a neighbour.
template <class T>
QVariant variantOf(const Nimbra::Math::Vector2<T>& v)
{
    return QVariant(QVector2D(float(v.x), float(v.y)));
}
template <class T>
QVariant variantOf(const Nimbra::Math::Vector3<T>& v)
{
    return QVariant(QVector3D(float(v.x), float(v.y), float(v.z)));
}
template <class T>
QVariant variantOf(const Nimbra::Math::Vector4<T>& v)
{
    return QVariant(QVector4D(float(v.x), float(v.y), float(v.z), float(v.w)));
}

// Calls `visit` with the numerical description of its type, or returns
// false for image, string, font and unknown types.
template <class T, class Visit>
bool visitAs(const Nimbra::InputDescBase& desc, Visit& visit)
{
    const auto* numerical = dynamic_cast<const Nimbra::InputDescNumerical<T>*>(&desc);
    if (!numerical)
        return false;
    visit(*numerical);
    return true;
}

// The visitor is instantiated for all eight numerical types, so its body must compile for scalars
// and vectors alike. It runs at most once, and not at all when the result is false.
template <class Visit>
bool visitNumerical(const Nimbra::InputDescBase& desc, Visit&& visit)
{
    using namespace Nimbra;
    switch (desc.type) {
    case InputType_Float: return visitAs<float>(desc, visit);
    case InputType_Float2: return visitAs<Math::Vector2<float>>(desc, visit);
    case InputType_Float3: return visitAs<Math::Vector3<float>>(desc, visit);
    case InputType_Float4: return visitAs<Math::Vector4<float>>(desc, visit);
    case InputType_Integer: return visitAs<int>(desc, visit);
    case InputType_Integer2: return visitAs<Math::Vector2<int>>(desc, visit);
    case InputType_Integer3: return visitAs<Math::Vector3<int>>(desc, visit);
    case InputType_Integer4: return visitAs<Math::Vector4<int>>(desc, visit);
    default: return false;
    }
}

// The numerical tags form two separate ranges, because other input types have values between
// Integer and Integer2. One range check from Float to Integer4 would let those through.
bool isNumericalType(int32_t type)
{
    return (type >= Nimbra::InputType_Float && type <= Nimbra::InputType_Integer) ||
           (type >= Nimbra::InputType_Integer2 && type <= Nimbra::InputType_Integer4);
}

// Reading stops once the value is complete and the rest of the text is not checked: "7 8" read as
// an int gives 7. A failed read gives an invalid variant, which toQVariant reports.
template <class T>
QVariant readVariant(std::istringstream& stream)
{
    T value{};
    stream >> value;
    if (stream.fail())
        return {};
    return variantOf(value);
}

QVariant stringDefault(const Nimbra::InputDescBase& desc)
{
    const auto* text = dynamic_cast<const Nimbra::InputDescString*>(&desc);
    return text ? QVariant(QString::fromUtf8(text->defaultValue.c_str())) : QVariant();
}

} // namespace

Nimbra::Math::Vector2<float> toVec2Float(const QVariant& value)
{
    const QVector2D v =
        vectorOf<QVector2D>(value, QMetaType::QVector2D, "toVec2Float(): Input QVariant type incorrect; expected Vector2D");
    return {v.x(), v.y()};
}

Nimbra::Math::Vector3<float> toVec3Float(const QVariant& value)
{
    const QVector3D v =
        vectorOf<QVector3D>(value, QMetaType::QVector3D, "toVec3Float(): Input QVariant type incorrect; expected Vector3D");
    return {v.x(), v.y(), v.z()};
}

Nimbra::Math::Vector4<float> toVec4Float(const QVariant& value)
{
    const QVector4D v =
        vectorOf<QVector4D>(value, QMetaType::QVector4D, "toVec4Float(): Input QVariant type incorrect; expected Vector4D");
    return {v.x(), v.y(), v.z(), v.w()};
}

Nimbra::Math::Vector2<int> toVec2Int(const QVariant& value)
{
    const QVector2D v =
        vectorOf<QVector2D>(value, QMetaType::QVector2D, "toVec2Int(): Input QVariant type incorrect; expected Vector2D");
    return {rounded(v.x()), rounded(v.y())};
}

Nimbra::Math::Vector3<int> toVec3Int(const QVariant& value)
{
    const QVector3D v =
        vectorOf<QVector3D>(value, QMetaType::QVector3D, "toVec3Int(): Input QVariant type incorrect; expected Vector3D");
    return {rounded(v.x()), rounded(v.y()), rounded(v.z())};
}

Nimbra::Math::Vector4<int> toVec4Int(const QVariant& value)
{
    const QVector4D v =
        vectorOf<QVector4D>(value, QMetaType::QVector4D, "toVec4Int(): Input QVariant type incorrect; expected Vector4D");
    return {rounded(v.x()), rounded(v.y()), rounded(v.z()), rounded(v.w())};
}

// The value is converted before store touches the input, so an exception from a toVec function
// leaves the input as it was. Unsuitable scalars do not throw: they are stored as zero and still
// return true.
bool setInputValue(Nimbra::InputInstanceBase& input, const QVariant& value)
{
    using namespace Nimbra;
    switch (input.desc()->type) {
    case InputType_Float: return store(input, scalarOf<float>(value));
    case InputType_Integer: return store(input, scalarOf<int>(value));
    case InputType_Float2: return store(input, toVec2Float(value));
    case InputType_Float3: return store(input, toVec3Float(value));
    case InputType_Float4: return store(input, toVec4Float(value));
    case InputType_Integer2: return store(input, toVec2Int(value));
    case InputType_Integer3: return store(input, toVec3Int(value));
    case InputType_Integer4: return store(input, toVec4Int(value));
    default: return false;
    }
}

void resetInputToDefault(Nimbra::InputInstanceBase& input)
{
    const int32_t type = input.desc()->type;
    if (isNumericalType(type) || type == Nimbra::InputType_Image)
        input.reset();
}

QVariant toQVariant(const std::string& text, int32_t type)
{
    using namespace Nimbra;
    std::istringstream stream(text);
    // Preset texts use a decimal point. Without the classic locale, a global locale with a decimal
    // comma could stop reading "0.5" after the 0.
    stream.imbue(std::locale::classic());
    QVariant result;
    switch (type) {
    case InputType_Float: result = readVariant<float>(stream); break;
    case InputType_Integer: result = readVariant<int>(stream); break;
    case InputType_Float2: result = readVariant<Math::Vector2<float>>(stream); break;
    // Both types end up as a QVector3D, so they share the float reading; toVec3Int rounds the
    // components when the value is set on an integer input.
    case InputType_Float3:
    case InputType_Integer3: result = readVariant<Math::Vector3<float>>(stream); break;
    case InputType_Float4: result = readVariant<Math::Vector4<float>>(stream); break;
    case InputType_Integer2: result = readVariant<Math::Vector2<int>>(stream); break;
    case InputType_Integer4: result = readVariant<Math::Vector4<int>>(stream); break;
    // The text is taken whole, without parsing. Even an empty one makes a valid QString variant,
    // so it causes no warning below.
    case InputType_Image:
    case InputType_String: result = QVariant(QString::fromStdString(text)); break;
    default: break;
    }
    if (!result.isValid())
        sorbexLogger().warning(tag()) << "toQVariant(): unhandled IO type " << type << " for value " << text;
    return result;
}

// The match is exact and case-sensitive. Names without a leading '$' leave at the first test, and
// an unknown '$' name keeps its type as well.
int32_t specialInputType(int32_t type, const std::string& identifier)
{
    if (identifier.empty() || identifier[0] != '$')
        return type;
    if (identifier == "$outputsize" || identifier == "$pixelsize")
        return Nimbra::InputType_Integer2;
    if (identifier == "$randomseed")
        return Nimbra::InputType_Integer;
    return type;
}

EnumerationItems enumerationItems(const Nimbra::InputDescBase& desc)
{
    EnumerationItems items;
    // Items keep the order of the description, and each value has the same QVariant form as the
    // input's default, so an Integer2 item holds a QVector2D. For other types the lambda does not
    // run and the list stays empty.
    visitNumerical(desc, [&items](const auto& numerical) {
        for (const auto& item : numerical.comboBoxItems)
            items.append({QString::fromUtf8(item.text.c_str()), variantOf(item.value)});
    });
    return items;
}

ValueLimits valueLimits(const Nimbra::InputDescBase& desc)
{
    ValueLimits limits;
    const bool numerical = visitNumerical(desc, [&limits](const auto& numerical) {
        limits.defaultValue = variantOf(numerical.defaultValue);
        limits.minValue = variantOf(numerical.minValue);
        limits.maxValue = variantOf(numerical.maxValue);
        for (const Nimbra::String& label : numerical.guiLabels)
            limits.valueLabels.append(QString::fromUtf8(label.c_str()));
    });
    // A string has a default but no range, so its minimum and maximum stay invalid. Image and font
    // inputs leave all the fields unset.
    if (!numerical && desc.type == Nimbra::InputType_String)
        limits.defaultValue = stringDefault(desc);
    return limits;
}

} // namespace Tev::Sorbex

namespace Tev::Sorbex {

void fillValueLimits(const Nimbra::InputDescBase& desc, RenderableBase::ParameterDesc& parameter)
{
    const ValueLimits limits = valueLimits(desc);
    const int32_t type = desc.type;
    // The type is tested again so that descriptions of other types keep the fields they have,
    // where a plain copy would overwrite them with invalid variants. Labels are added to those
    // already present, so a second call on the same parameter would list them twice.
    if (isNumericalType(type)) {
        parameter.defaultValue = limits.defaultValue;
        parameter.minValue = limits.minValue;
        parameter.maxValue = limits.maxValue;
        for (const QString& label : limits.valueLabels)
            parameter.valueLabels.append(label);
    } else if (type == Nimbra::InputType_String) {
        parameter.defaultValue = limits.defaultValue;
    }
}

} // namespace Tev::Sorbex
