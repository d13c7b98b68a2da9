#include "cooker/svg/SvgGeometric.h"

#include "cooker/svg/SvgCommandList.h"
#include "cooker/svg/SvgDocument.h"
#include "cooker/svg/SvgPaint.h"
#include "cooker/svg/SvgStyle.h"
#include "cooker/svg/SvgTesselator.h"
#include "cooker/svg/TriangleStrips.h"

#include <algorithm>
#include <cmath>

namespace Tev::Cooker::Detail::Svg {

namespace {
constexpr double Pi = 3.141592653589793;

// Appends a point of a flattened curve whose first point is at `curveStart`.
// A point in line with the two before it, both of this curve, replaces the
// last one instead: a curve whose controls lie on one line flattens into
// thousands of edges folded onto each other, which GLU's sweep takes
// quadratic time to merge, and the dropped points enclose no area.
void appendCurvePoint(std::vector<SvgPoint>& points, std::size_t curveStart, const SvgPoint& point)
{
    if (points.size() > curveStart && points.size() >= 2) {
        const SvgPoint& a = points[points.size() - 2];
        const SvgPoint& b = points.back();
        const double cross = (double(b.x) - a.x) * (double(point.y) - b.y) - (double(b.y) - a.y) * (double(point.x) - b.x);
        if (cross == 0.0) {
            points.back() = point;
            return;
        }
    }
    points.push_back(point);
}
} // namespace

bool SvgGeometric::resolve(SvgDocument&) { return true; }

int curvePointCount(double length, float step)
{
    const double count = length / step;
    if (!(count >= 3.0)) { // NaN included
        return 2;
    }
    return count >= MaxCurveSegments ? MaxCurveSegments : static_cast<int>(count);
}

std::size_t SvgGeometricPolygon::pointCount() const
{
    return hasContour() ? m_pointsBeforeLastContour + m_contours.back().points.size() : 0;
}

void SvgGeometricPolygon::moveTo(const SvgPoint& point)
{
    if (hasContour()) {
        m_pointsBeforeLastContour += m_contours.back().points.size();
    }
    m_contours.push_back({{point}, false});
}

// Drawing commands before the first move have no contour to extend; their
// points are dropped.
void SvgGeometricPolygon::lineTo(const SvgPoint& point)
{
    if (hasContour()) {
        m_contours.back().points.push_back(point);
    }
}

void SvgGeometricPolygon::close()
{
    if (hasContour()) {
        m_contours.back().closed = true;
    }
}

void SvgGeometricPolygon::cubicTo(const SvgPoint& c1, const SvgPoint& c2, const SvgPoint& p3, float step)
{
    if (!hasContour()) {
        return;
    }
    std::vector<SvgPoint>& points = m_contours.back().points;
    const SvgPoint p0 = points.back();
    auto distance = [](const SvgPoint& a, const SvgPoint& b) { return std::hypot(b.x - a.x, b.y - a.y); };
    const float length = distance(p0, c1) + distance(c1, c2) + distance(c2, p3);
    const int n = curvePointCount(length, step);
    const std::size_t curveStart = points.size();
    for (int i = 1; i <= n - 1; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n - 1);
        const float t2 = t * t;
        const float t3 = t2 * t;
        auto bezier = [&](float q0, float q1, float q2, float q3) {
            return (q3 - 3 * q2 + 3 * q1 - q0) * t3 + (3 * q2 - 6 * q1 + 3 * q0) * t2 + 3 * (q1 - q0) * t + q0;
        };
        appendCurvePoint(points, curveStart, {bezier(p0.x, c1.x, c2.x, p3.x), bezier(p0.y, c1.y, c2.y, p3.y)});
    }
}

namespace {

// Point count of an elliptic arc of `sweep` radians: its share of the
// perimeter estimate divided by the step. In double: the product under the
// root overflows a float for radii past about 1e19.
int arcPointCount(const SvgEllipse& e, float sweep, float step)
{
    const double rx = e.rx;
    const double ry = e.ry;
    const double length = (3 * (rx + ry) - std::sqrt((3 * ry + rx) * (3 * rx + ry))) * std::abs(sweep) * 0.5;
    return curvePointCount(length, step);
}

SvgPoint ellipsePoint(const SvgEllipse& e, float u)
{
    const float cu = std::cos(u);
    const float su = std::sin(u);
    return {e.cx + cu * e.rx * e.ca - su * e.ry * e.sa, e.cy + cu * e.rx * e.sa + su * e.ry * e.ca};
}

} // namespace

void SvgGeometricPolygon::ellipseArcTo(const SvgEllipse& e, float startAngle, float endAngle, float step)
{
    if (!hasContour()) {
        return;
    }
    const float d = static_cast<float>((double(endAngle) - startAngle) * Pi / 180.0);
    const int n = arcPointCount(e, d, step);
    const float start = static_cast<float>(startAngle * Pi / 180.0);
    std::vector<SvgPoint>& points = m_contours.back().points;
    const std::size_t curveStart = points.size();
    for (int i = 1; i <= n - 1; ++i) {
        appendCurvePoint(points, curveStart, ellipsePoint(e, static_cast<float>(i) * d / static_cast<float>(n - 1) + start));
    }
}

void SvgGeometricPolygon::ellipseArcTo(const SvgEllipse& own, const SvgMatrix& matrix, float startAngle,
                                       float endAngle, float step)
{
    if (!hasContour()) {
        return;
    }
    // The segment count follows the arc's size in the document.
    SvgEllipse mapped = own;
    if (!mapEllipse(own, matrix, mapped)) {
        mapped = own;
    }
    const float d = static_cast<float>((double(endAngle) - startAngle) * Pi / 180.0);
    const int n = arcPointCount(mapped, d, step);
    const float start = static_cast<float>(startAngle * Pi / 180.0);
    std::vector<SvgPoint>& points = m_contours.back().points;
    const std::size_t curveStart = points.size();
    for (int i = 1; i <= n - 1; ++i) {
        appendCurvePoint(points, curveStart,
                         mapPoint(ellipsePoint(own, static_cast<float>(i) * d / static_cast<float>(n - 1) + start), matrix));
    }
}

bool SvgGeometricPolygon::resolve(SvgDocument& document)
{
    if (m_style && m_style->fill) {
        tessellate(document.job());
    }
    return true;
}

bool SvgGeometricPolygon::output(SvgCommandList& sink, SvgDocument& document)
{
    sink.setStyle(*m_style);
    if (m_style->fill && m_stripIndices.size() >= 3) {
        if (!m_style->fill->apply(sink, document)) {
            sink.setColor({0, 0, 0});
        }
        sink.fillPolygon(*this);
    }
    if (m_style->stroke && !m_contours.empty()) {
        if (!m_style->stroke->apply(sink, document)) {
            sink.setColor({0, 0, 0});
        }
        sink.strokePolygon(*this);
    }
    return true;
}

namespace {
// Contours GLU is handed: at least 3 points, all finite (its sweep is not
// defined on NaN or infinite coordinates).
bool tessellable(const SvgContour& contour)
{
    return contour.points.size() >= 3 &&
           std::all_of(contour.points.begin(), contour.points.end(),
                       [](const SvgPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}
} // namespace

void SvgGeometricPolygon::tessellate(SvgImportJob& job)
{
    // More points than 16-bit indices can name fail the import in any case;
    // they are refused before the sweep, whose time grows with their square
    // on overlapping edges (a few curves of a hostile file reach minutes).
    std::size_t fed = 0;
    for (const SvgContour& contour : m_contours) {
        if (tessellable(contour)) {
            fed += contour.points.size();
        }
    }
    if (fed > MaxShapeVertices) {
        job.error(QStringLiteral("Too many points in SVG geometric object"));
        return;
    }
    SvgTesselator tesselator(job);
    tesselator.setWindingRule(m_style->evenOdd);
    for (const SvgContour& contour : m_contours) {
        if (!tessellable(contour)) {
            continue;
        }
        tesselator.beginContour();
        for (const SvgPoint& point : contour.points) {
            tesselator.addVertex(point.x, point.y);
        }
    }
    std::vector<std::uint16_t> triangles;
    tesselator.finish(triangles);
    m_vertices = tesselator.vertices();
    if (m_vertices.size() > MaxShapeVertices) {
        job.error(QStringLiteral("Too many points in SVG geometric object"));
    }
    if (triangles.size() < 3) {
        return;
    }
    std::vector<PrimitiveGroup> groups;
    if (!GenerateStrips(triangles.data(), static_cast<unsigned>(triangles.size()), groups)) {
        job.error(QStringLiteral("NVTriStrip library call failed"));
        return;
    }
    if (groups.size() > 1) {
        job.error(QStringLiteral("NVTriStrip generate more than one strip"));
    }
    if (groups.empty()) {
        job.warning(QStringLiteral("NVTriStrip generate no strip"));
        return;
    }
    const std::vector<std::uint16_t>& strip = groups.front().indices;
    std::size_t first = 0;
    if (strip.size() >= 2 && strip[0] == strip[1]) {
        first = 1;
    }
    m_stripIndices.insert(m_stripIndices.end(), strip.begin() + first, strip.end());
}

bool arcToCenter(const SvgPoint& start, const SvgPoint& end, SvgPoint radii, float rotation, bool largeArc,
                 bool sweep, SvgArc& arc)
{
    double rx = std::abs(double(radii.x));
    double ry = std::abs(double(radii.y));
    if (rx <= 1e-12 || ry <= 1e-12) {
        return false;
    }
    const double r = rotation * Pi / 180.0;
    const double c = std::cos(r);
    const double s = std::sin(r);
    const double dx = (double(start.x) - end.x) / 2.0;
    const double dy = (double(start.y) - end.y) / 2.0;
    const double xp = c * dx + s * dy;
    const double yp = -s * dx + c * dy;
    // Radii too small to join the end points are scaled up until they just
    // do, as SVG renderers do; the square root below would otherwise make
    // every point of the arc NaN.
    const double lambda = (xp * xp) / (rx * rx) + (yp * yp) / (ry * ry);
    if (lambda > 1.0) {
        const double grow = std::sqrt(lambda);
        rx *= grow;
        ry *= grow;
    }
    const double rx2 = rx * rx;
    const double ry2 = ry * ry;
    const double denominator = rx2 * yp * yp + ry2 * xp * xp;
    double k = denominator > 0.0 ? std::sqrt(std::max(0.0, (rx2 * ry2 - rx2 * yp * yp - ry2 * xp * xp) / denominator))
                                 : 0.0;
    if (largeArc == sweep) {
        k = -k;
    }
    const double cxp = k * rx * yp / ry;
    const double cyp = -k * ry * xp / rx;
    const double cx = c * cxp - s * cyp + (double(start.x) + end.x) / 2.0;
    const double cy = s * cxp + c * cyp + (double(start.y) + end.y) / 2.0;
    const double ux = (xp - cxp) / rx, uy = (yp - cyp) / ry;
    const double vx = (-xp - cxp) / rx, vy = (-yp - cyp) / ry;
    const double lengthU = std::hypot(ux, uy);
    const double lengthV = std::hypot(vx, vy);
    auto clampedAcos = [](double value) { return std::acos(std::clamp(value, -1.0, 1.0)); };
    double t1 = lengthU > 0.0 ? clampedAcos(ux / lengthU) : 0.0;
    if (!(uy > 0.0)) {
        t1 = -t1;
    }
    double dt = lengthU > 0.0 && lengthV > 0.0 ? clampedAcos((ux * vx + uy * vy) / (lengthU * lengthV)) : 0.0;
    if (!(ux * vy > vx * uy)) {
        dt = -dt;
    }
    if (sweep && dt < 0.0) {
        dt += 2.0 * Pi;
    } else if (!sweep && dt > 0.0) {
        dt -= 2.0 * Pi;
    }
    arc.ellipse = {static_cast<float>(rx), static_cast<float>(ry), static_cast<float>(cx), static_cast<float>(cy),
                   static_cast<float>(c), static_cast<float>(s)};
    arc.startAngle = t1;
    arc.endAngle = t1 + dt;
    return true;
}

} // namespace Tev::Cooker::Detail::Svg
