// Typed values of graph inputs, parameters and presets, carried as a
// boost::any holding bool, an int or float Vec of 1 to 4 components or a
// std::string: the type code of a held value, conversion between the vector
// types and reading a value of a type from text.
#pragma once

#include "data/tree/Vec.h"

#include <QChar>
#include <QString>
#include <QStringList>

#include <boost/any.hpp>

namespace Tev::VGRDataControl {

// Value type bit codes of graph content.
namespace ValueType {
constexpr unsigned int Color = 1;
constexpr unsigned int Grayscale = 2;
constexpr unsigned int Boolean = 4;
constexpr unsigned int Integer1 = 16;
constexpr unsigned int Integer2 = 32;
constexpr unsigned int Integer3 = 64;
constexpr unsigned int Integer4 = 128;
constexpr unsigned int Float1 = 256;
constexpr unsigned int Float2 = 512;
constexpr unsigned int Float3 = 1024;
constexpr unsigned int Float4 = 2048;
constexpr unsigned int String = 0x4000;
// A second text-valued code of the function-node library.
constexpr unsigned int Text = 0x8000;
} // namespace ValueType

// 0 for an empty value or a held type without a code.
unsigned int valueTypeOf(const boost::any& value);

// The source code is trusted when it is one of the boolean and vector codes
// (a mismatch throws boost::bad_any_cast); otherwise it is read from the
// value. False leaves `out` unchanged.
bool convertValue(boost::any& out, unsigned int targetType, const boost::any& in, unsigned int sourceType);

// False leaves `out` unchanged.
bool valueFromString(const QString& text, unsigned int valueType, QChar separator, boost::any& out);

template <typename T, std::size_t N>
bool vectorFromString(const QString& text, QChar separator, boost::any& out)
{
    const QStringList parts = text.split(separator, Qt::KeepEmptyParts, Qt::CaseSensitive);
    Tev::Data::Vec<T, N> vector;
    const int count = std::min(parts.size(), static_cast<int>(N));
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        if constexpr (std::is_same_v<T, float>)
            vector[static_cast<std::size_t>(i)] = parts[i].toFloat(&ok);
        else
            vector[static_cast<std::size_t>(i)] = parts[i].toInt(&ok, 10);
        if (!ok)
            return false;
    }
    if (parts.size() != static_cast<int>(N))
        return false;
    out = vector;
    return true;
}

} // namespace Tev::VGRDataControl
