// The inherited drawing style of an SVG element, and the colour and length
// syntaxes that the whole import shares.
#pragma once

#include "cooker/svg/SvgTypes.h"

#include <QString>

namespace Tev::Cooker::Detail::Svg {

class SvgFill;
class SvgStroke;

// Shared between an element and its children until one of them changes it
// (copy on write, see SvgDocument); a record never changes once a shape
// points to it.
struct SvgStyle {
    SvgMatrix matrix = identityMatrix();
    SvgFill* fill = nullptr;     // not owned; null for no fill
    SvgStroke* stroke = nullptr; // not owned; null for no stroke
    bool evenOdd = false;        // false: the non-zero rule
    float strokeWidth = 1.0f;
};

// "#rgb", "#rrggbb", "rgb(r, g, b)" with integers or percentages, or one of
// the sixteen basic colour names.
bool parseColor(const QString& text, SvgColor& color);

// A number followed by a unit made of letters and '%'; the unit is handed
// back, the number is 0 when it does not read.
bool parseLength(const QString& text, float& number, QString& unit);

} // namespace Tev::Cooker::Detail::Svg
