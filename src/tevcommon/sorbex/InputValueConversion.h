// Conversions between the application's QVariant values and the engine
// framework's typed inputs: setting an input instance from a tweak, resetting
// it, reading preset value texts, the type of the system inputs, and the
// QVariant views of an input description (enumeration items, default,
// minimum, maximum, value labels). Stateless; any thread.
#pragma once

#include "nimbra/MathVector.h"

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <cstdint>
#include <string>

namespace Nimbra {
class InputDescBase;
class InputInstanceBase;
} // namespace Nimbra

namespace Tev::RenderableBase {
class ParameterDesc;
}

namespace Tev::Sorbex {

// True when the input is numerical (types 0 to 4, 8 to 10) and took the value,
// changed or not; a vector input given a variant of another kind throws
// Exception<1, ParameterException> and keeps its value.
bool setInputValue(Nimbra::InputInstanceBase& input, const QVariant& value);
// Numerical and image inputs go back to their default; strings and fonts stay.
void resetInputToDefault(Nimbra::InputInstanceBase& input);

Nimbra::Math::Vector2<float> toVec2Float(const QVariant& value);
Nimbra::Math::Vector3<float> toVec3Float(const QVariant& value);
Nimbra::Math::Vector4<float> toVec4Float(const QVariant& value);
// Components rounded as floor(x + 0.5).
Nimbra::Math::Vector2<int> toVec2Int(const QVariant& value);
Nimbra::Math::Vector3<int> toVec3Int(const QVariant& value);
Nimbra::Math::Vector4<int> toVec4Int(const QVariant& value);

// A preset's value text as the QVariant of the type; invalid (with a warning)
// when the type is not handled or the text does not parse.
QVariant toQVariant(const std::string& text, int32_t type);

// "$outputsize" and "$pixelsize" are integer2, "$randomseed" integer; any
// other identifier keeps `type`.
int32_t specialInputType(int32_t type, const std::string& identifier);

using EnumerationItems = QVector<QPair<QString, QVariant>>;
EnumerationItems enumerationItems(const Nimbra::InputDescBase& desc);

// What fills a parameter description's default, minimum, maximum and value
// labels; invalid variants where the type has none.
struct ValueLimits {
    QVariant defaultValue;
    QVariant minValue;
    QVariant maxValue;
    QStringList valueLabels;
};
ValueLimits valueLimits(const Nimbra::InputDescBase& desc);
// Sets the description's default, minimum, maximum and appends its value
// labels; the caller has lifted the fields' read-only option.
void fillValueLimits(const Nimbra::InputDescBase& desc, RenderableBase::ParameterDesc& parameter);

} // namespace Tev::Sorbex
