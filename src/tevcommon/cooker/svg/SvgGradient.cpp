/*
 * Prepares gradients for the sink: an ordered stop list and, for a linear one, three coefficients
 * over the unit square. SvgFillGradient::apply calls defineStops, then applyFill, and returns
 * false if either does. resolve must have run by then, since the sink reads a, b and c from the
 * object.
 */
#include "cooker/svg/SvgGradient.h"

#include "cooker/svg/SvgCommandList.h"
#include "cooker/svg/SvgDocument.h"

#include <QHash>

#include <cmath>

namespace Tev::Cooker::Detail::Svg {

// Returns the address of the list itself, so gradients that inherit the same stops give the same
// pointer, and SvgRTOut keys its table by it. The href chain must not loop.
const std::vector<SvgGradientStop>* SvgGradient::usedStops() const
{
    for (const SvgGradient* gradient = this; gradient; gradient = gradient->href) {
        if (!gradient->stops.empty()) {
            return &gradient->stops;
        }
    }
    return nullptr;
}

bool SvgGradient::defineStops(SvgCommandList& sink, SvgDocument&)
{
    const std::vector<SvgGradientStop>* list = usedStops();
    if (!list) {
        return false;
    }
    sink.defineGradient(*list);
    return true;
}

bool SvgGradient::resolve(SvgDocument&) { return true; }

void SvgGradient::addStop(const SvgGradientStop& stop)
{
    if (stops.empty() || stop.offset >= stops.back().offset) {
        stops.push_back(stop);
        return;
    }
    // Stopping at the first strictly greater offset puts a new 0.5 behind the 0.5 already in 0,
    // 0.5, 1.
    auto it = stops.begin();
    while (it != stops.end() && !(it->offset > stop.offset)) {
        ++it;
    }
    stops.insert(it, stop);
}

bool SvgLinearGradient::applyFill(SvgCommandList& sink, SvgDocument&)
{
    sink.linearGradientFill(*this);
    return true;
}

bool SvgLinearGradient::resolve(SvgDocument& document)
{
    const float width = document.width();
    const float height = document.height();
    const bool hasWidth = width > 1e-10f;
    const bool hasHeight = height > 1e-10f;
    const float nx1 = hasWidth ? x1 / width : 0.0f;
    const float nx2 = hasWidth ? x2 / width : 0.0f;
    const float ny1 = hasHeight ? y1 / height : 0.0f;
    const float ny2 = hasHeight ? y2 / height : 0.0f;
    // Scaled in place, so a second resolve would divide by the size again.
    matrix[2] = hasWidth ? matrix[2] / width : 0.0f;
    matrix[5] = hasHeight ? matrix[5] / height : 0.0f;

    const float dx = nx2 - nx1;
    const float dy = ny2 - ny1;
    const float g = dx * dx + dy * dy;
    if (!(g > 0.0f) || !std::isfinite(g)) {
        // Coinciding end points: the whole area takes the last stop's colour,
        // which position 1 everywhere gives; dividing by g would write NaN.
        a = 0.0f;
        b = 0.0f;
        c = 1.0f;
        return true;
    }
    // The position along the gradient is a*x + b*y + c. With an identity matrix, width 200, x1 =
    // 50, x2 = 150 and y1 = y2, h is -0.5, a = 2, b = 0 and c = -0.5: 0 at x = 0.25, 1 at x =
    // 0.75.
    const float h = (-nx1 * dx - ny1 * dy) / g;
    a = matrix[0] * dx / g + matrix[1] * dy / g + matrix[2] * h;
    b = matrix[3] * dx / g + matrix[4] * dy / g + matrix[5] * h;
    c = matrix[6] * dx / g + matrix[7] * dy / g + matrix[8] * h;
    return true;
}

bool SvgRadialGradient::applyFill(SvgCommandList& sink, SvgDocument&)
{
    sink.radialGradientFill(*this);
    return false;
}

bool parseSpreadMethod(const QString& text, int& method)
{
    static const QHash<QString, int> methods = {
        {QStringLiteral("pad"), SvgGradient::Pad},
        {QStringLiteral("reflect"), SvgGradient::Reflect},
        {QStringLiteral("repeat"), SvgGradient::Repeat},
    };
    const QString value = text.trimmed().toLower();
    const auto it = methods.constFind(value);
    // On failure method keeps the value it came with.
    if (value.isEmpty() || it == methods.constEnd()) {
        return false;
    }
    method = it.value();
    return true;
}

} // namespace Tev::Cooker::Detail::Svg
