// The text form of preset input values: the line a preset entry of the graph
// editor shows, and the value a cooked description's preset text stands for.
#pragma once

#include <QString>

#include <boost/any.hpp>

namespace Tev::VGRDataControl {

// Int and float Vecs become std::vector<int> and std::vector<float> of the
// same components; bool and std::string are copied; anything else, and an
// empty value, gives an empty value.
boost::any vectorizeValue(const boost::any& value);
// bool as "1"/"0", vectors joined by "," (floats with six significant
// digits), unsigned int in decimal, std::string as it is; anything else
// (a Vec not vectorized, an empty value) as an empty text.
QString valueToText(const boost::any& value);
// The value of a preset text of the value type; INTEGER1 gives an unsigned
// int with the bits of the number. Empty when the text does not read as
// that type (colour and grayscale never do).
boost::any presetValueFromText(const QString& text, unsigned int valueType);

} // namespace Tev::VGRDataControl
