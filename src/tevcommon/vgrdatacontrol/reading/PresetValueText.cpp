/*
 * Converts preset values to text and back by testing which type a boost::any holds. Vecs are first
 * flattened to std::vector by vectorizeValue(), because valueToText() knows only the flattened
 * form. The way back parses with the same comma separator but yields Vecs, or an unsigned int for
 * INTEGER1, so a round trip does not restore the type.
 */
#include "vgrdatacontrol/reading/PresetValueText.h"

#include "data/tree/Vec.h"
#include "vgrdatacontrol/utilities/ValueConversions.h"

#include <QStringList>

#include <string>
#include <vector>

namespace Tev::VGRDataControl {

namespace {

// The pointer form of any_cast gives null on a type mismatch instead of throwing. The match is
// exact in component type and size, and out stays untouched on false.
template <class T, std::size_t N>
bool vectorizeAs(const boost::any& value, boost::any& out)
{
    const auto* vec = boost::any_cast<Tev::Data::Vec<T, N>>(&value);
    if (vec == nullptr)
        return false;
    std::vector<T> components;
    for (std::size_t i = 0; i < N; ++i)
        components.push_back((*vec)[i]);
    out = components;
    return true;
}

// The value holds one exact type, so at most one size matches and the order of the attempts does
// not matter.
template <class T>
bool vectorizeAny(const boost::any& value, boost::any& out)
{
    return vectorizeAs<T, 1>(value, out) || vectorizeAs<T, 2>(value, out) || vectorizeAs<T, 3>(value, out) ||
           vectorizeAs<T, 4>(value, out);
}

} // namespace

boost::any vectorizeValue(const boost::any& value)
{
    boost::any result;
    if (value.type() == typeid(bool) || value.type() == typeid(std::string))
        return value;
    if (vectorizeAny<int>(value, result) || vectorizeAny<float>(value, result))
        return result;
    return {};
}

QString valueToText(const boost::any& value)
{
    if (const auto* flag = boost::any_cast<bool>(&value))
        return *flag ? QStringLiteral("1") : QStringLiteral("0");
    if (const auto* integers = boost::any_cast<std::vector<int>>(&value)) {
        QStringList parts;
        for (int component : *integers)
            parts << QString::number(component);
        return parts.join(QLatin1Char(','));
    }
    if (const auto* floats = boost::any_cast<std::vector<float>>(&value)) {
        QStringList parts;
        // Six digits hide the noise of widening to double: 0.1f gives "0.1", not "0.100000001".
        // Large values turn to exponent form, so 1234567 gives "1.23457e+06".
        for (float component : *floats)
            parts << QString::number(double(component), 'g', 6);
        return parts.join(QLatin1Char(','));
    }
    if (const auto* number = boost::any_cast<unsigned int>(&value))
        return QString::number(*number);
    if (const auto* text = boost::any_cast<std::string>(&value))
        return QString::fromStdString(*text);
    return QString();
}

boost::any presetValueFromText(const QString& text, unsigned int valueType)
{
    // Only the preset types: the reader's own text code is not one.
    if (valueType == ValueType::Text)
        return {};
    boost::any parsed;
    if (!valueFromString(text, valueType, QLatin1Char(','), parsed))
        return {};
    // The cast to unsigned wraps, so "-1" gives 4294967295. The reference form of any_cast throws
    // if the parser stored anything but a Vec<int, 1> for this type.
    if (valueType == ValueType::Integer1) {
        const auto& number = boost::any_cast<const Tev::Data::Vec<int, 1>&>(parsed);
        return static_cast<unsigned int>(number[0]);
    }
    return parsed;
}

} // namespace Tev::VGRDataControl
