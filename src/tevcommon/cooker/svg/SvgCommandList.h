// The sink that the shapes of an SVG document are written to: colours,
// gradients, filled triangle strips and stroke polylines.
#pragma once

#include "cooker/svg/SvgTypes.h"

#include <vector>

namespace Tev::Cooker::Detail::Svg {

class SvgGeometricPolygon;
class SvgLinearGradient;
class SvgRadialGradient;
struct SvgGradientStop;
struct SvgStyle;

class SvgCommandList {
public:
    virtual ~SvgCommandList() = default;

    virtual void begin() = 0;
    virtual void end() = 0;
    virtual void fillPolygon(const SvgGeometricPolygon& shape) = 0;
    virtual void strokePolygon(const SvgGeometricPolygon& shape) = 0;
    virtual void defineGradient(const std::vector<SvgGradientStop>& stops) = 0;
    virtual void setStyle(const SvgStyle& style) = 0;
    virtual void setColor(const SvgColor& color) = 0;
    virtual void afterStrokeColor() = 0;
    virtual void linearGradientFill(const SvgLinearGradient& gradient) = 0;
    virtual void radialGradientFill(const SvgRadialGradient& gradient) = 0;
};

} // namespace Tev::Cooker::Detail::Svg
