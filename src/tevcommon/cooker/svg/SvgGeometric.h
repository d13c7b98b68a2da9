// The shapes of an SVG document: contours in document coordinates, flattened
// from paths and basic shapes, with the triangle strip of their fill.
#pragma once

#include "cooker/svg/SvgTransformParser.h"
#include "cooker/svg/SvgTypes.h"

#include <cstdint>
#include <vector>

namespace Tev::Cooker::Detail::Svg {

class SvgCommandList;
class SvgDocument;
struct SvgImportJob;
struct SvgStyle;

class SvgGeometric {
public:
    virtual ~SvgGeometric() = default;

    virtual bool resolve(SvgDocument& document);
    virtual bool output(SvgCommandList& sink, SvgDocument& document) = 0;
};

struct SvgContour {
    std::vector<SvgPoint> points; // document coordinates
    bool closed = false;
};

// Segment counts of one flattened curve are kept to this, so that a huge or
// non-finite curve cannot take the memory: a shape cannot index more
// vertices than this anyway.
constexpr int MaxCurveSegments = 65536;

// Vertices one filled shape may have: its strip indices are 16-bit.
constexpr std::size_t MaxShapeVertices = 65534;

class SvgGeometricPolygon : public SvgGeometric {
public:
    explicit SvgGeometricPolygon(const SvgStyle* style) : m_style(style) {}

    // Tessellates the fill when the style has one.
    bool resolve(SvgDocument& document) override;
    bool output(SvgCommandList& sink, SvgDocument& document) override;

    void moveTo(const SvgPoint& point);
    void lineTo(const SvgPoint& point);
    void close();
    // Flattens a cubic Bezier segment that starts at the last point.
    void cubicTo(const SvgPoint& c1, const SvgPoint& c2, const SvgPoint& p3, float step);
    // Appends the points of an elliptic arc after its start angle (degrees).
    void ellipseArcTo(const SvgEllipse& ellipse, float startAngle, float endAngle, float step);
    // The same for an ellipse of an element's own coordinates: its points are
    // mapped through the matrix one by one, so the arc starts and ends where
    // the element says under any transform.
    void ellipseArcTo(const SvgEllipse& ownEllipse, const SvgMatrix& matrix, float startAngle, float endAngle,
                      float step);

    // Cuts the fill into one triangle strip (strip indices and vertices).
    void tessellate(SvgImportJob& job);

    const SvgStyle* style() const { return m_style; }
    const std::vector<SvgContour>& contours() const { return m_contours; }
    const std::vector<std::uint16_t>& stripIndices() const { return m_stripIndices; }
    const std::vector<SvgPoint>& vertices() const { return m_vertices; }
    // The points of every contour; asked after every command of a path, so
    // it costs the same however many contours the path has.
    std::size_t pointCount() const;

private:
    bool hasContour() const { return !m_contours.empty(); }

    const SvgStyle* m_style; // not owned
    std::vector<SvgContour> m_contours;
    // The points of every contour but the last, the only one that grows.
    std::size_t m_pointsBeforeLastContour = 0;
    std::vector<std::uint16_t> m_stripIndices;
    std::vector<SvgPoint> m_vertices;
};

// The centre form of an SVG arc from its end points (element coordinates).
struct SvgArc {
    SvgEllipse ellipse;
    double startAngle = 0.0; // radians
    double endAngle = 0.0;   // radians
};
bool arcToCenter(const SvgPoint& start, const SvgPoint& end, SvgPoint radii, float rotation, bool largeArc,
                 bool sweep, SvgArc& arc);

// Point count n of a flattened curve of length `length`, its start point
// included: length / step truncated, at least 2, at most MaxCurveSegments.
int curvePointCount(double length, float step);

} // namespace Tev::Cooker::Detail::Svg
