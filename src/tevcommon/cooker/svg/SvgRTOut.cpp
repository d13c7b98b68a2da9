/*
 * Scales shapes to the unit square, clips them to it and writes them as record commands with
 * 16-bit points. Filled shapes gather in m_pending as one strip, joined by triangles without area;
 * a new colour, a gradient or a stroke flushes it first, so the record keeps the drawing order.
 * Stops must be defined before a fill names them, and end() comes last, as it writes the remaining
 * strip. With colours off, colour and gradient calls return early and the strip runs on.
 */
#include "cooker/svg/SvgRTOut.h"

#include "cooker/svg/SvgDocument.h"
#include "cooker/svg/SvgRecordWriter.h"

#include <cmath>

namespace Tev::Cooker::Detail::Svg {

namespace {

enum class Axis { X, Y };

struct ClipEdge {
    Axis axis;
    float value;
    bool keepAbove; // the inner side is >= value, else <= value
};

bool inner(const SvgPoint& p, const ClipEdge& edge)
{
    const float coordinate = edge.axis == Axis::X ? p.x : p.y;
    return edge.keepAbove ? coordinate >= edge.value : coordinate <= edge.value;
}

// Called only for ends on different sides of the edge, so the divisor is not zero. From (0.5, 0)
// to (1.5, 1) the edge x = 1 gives (1, 0.5).
SvgPoint intersection(const SvgPoint& prev, const SvgPoint& p, const ClipEdge& edge)
{
    const float e = edge.value;
    if (edge.axis == Axis::X) {
        return {e, prev.y + (p.y - prev.y) * (e - prev.x) / (p.x - prev.x)};
    }
    return {prev.x + (p.x - prev.x) * (e - prev.y) / (p.y - prev.y), e};
}

std::vector<SvgPoint> clipEdge(const std::vector<SvgPoint>& points, const ClipEdge& edge, bool closed)
{
    std::vector<SvgPoint> out;
    if (points.empty()) {
        return out;
    }
    // Starting from the last point makes the closing segment the first one tested; an open
    // sequence skips it through i > 0.
    SvgPoint prev = points.back();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const SvgPoint& p = points[i];
        const bool considerSegment = closed || i > 0;
        // The crossing goes in before p to keep the outline's order: against x <= 1 the triangle
        // (0.5, 0.5), (1.5, 0.5), (0.5, 1) becomes (0.5, 0.5), (1, 0.5), (1, 0.75), (0.5, 1).
        if (considerSegment && inner(p, edge) != inner(prev, edge)) {
            out.push_back(intersection(prev, p, edge));
        }
        if (inner(p, edge)) {
            out.push_back(p);
        }
        prev = p;
    }
    return out;
}

} // namespace

std::vector<SvgPoint> clipToUnitSquare(const std::vector<SvgPoint>& polygon, bool closed)
{
    static const ClipEdge edges[] = {
        {Axis::X, 0.0f, true}, {Axis::X, 1.0f, false}, {Axis::Y, 0.0f, true}, {Axis::Y, 1.0f, false}};
    std::vector<SvgPoint> points = polygon;
    for (const ClipEdge& edge : edges) {
        points = clipEdge(points, edge, closed);
    }
    return points;
}

SvgRTOut::SvgRTOut(SvgDocument& document, SvgRecordWriter& writer) : m_document(document), m_writer(writer) {}

// Rounds to the nearest step: 0.5 gives 32768, and 1 gives 65535, the top of the range.
std::uint16_t SvgRTOut::quantise(float value)
{
    // NaN (a degenerate size or transform) lands on 0 rather than on an
    // undefined conversion.
    const float clamped = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
    return static_cast<std::uint16_t>(std::floor(clamped * 65535.0f + 0.5f));
}

bool SvgRTOut::coloursOn() const { return m_writer.colours != 0; }

std::uint8_t SvgRTOut::gray(const SvgColor& color) const
{
    // Summed as int, so bright channels do not wrap; the division truncates, and pure red gives
    // 85.
    return static_cast<std::uint8_t>((int(color.red) + color.green + color.blue) / 3);
}

void SvgRTOut::writeCommand(std::uint32_t opcode, std::uint32_t operand)
{
    // A strip of 5 points is 1 | (5 << 3) = 41; the operand has 29 bits.
    m_writer.stream.writeUInt32(opcode | (operand << 3));
}

void SvgRTOut::writePoint(const Point& point)
{
    m_writer.stream.writeUInt16(point.x);
    m_writer.stream.writeUInt16(point.y);
}

void SvgRTOut::begin() {}
void SvgRTOut::setStyle(const SvgStyle&) {}
void SvgRTOut::afterStrokeColor() {}

void SvgRTOut::end()
{
    flushStrip();
    writeCommand(End, 0); // writeUInt32 pads to a multiple of 4 first
}

void SvgRTOut::flushStrip()
{
    if (m_stripMode == 1 && !m_pending.empty()) {
        writeCommand(Strip, static_cast<std::uint32_t>(m_pending.size()));
        for (const Point& point : m_pending) {
            writePoint(point);
        }
    }
    // The points stay in m_pending but count no more: fillPolygon clears them before it starts the
    // next strip.
    m_stripMode = 0;
}

void SvgRTOut::pushPoint(const SvgPoint& point, bool& join)
{
    const Point quantised{quantise(point.x), quantise(point.y)};
    m_pending.push_back(quantised);
    // Works together with repeatLastPoint: a strip ending in C and a new piece D E F give C C C D
    // D E F, where no triangle before D E F has an area.
    if (join) {
        m_pending.push_back(quantised);
        join = false;
    }
}

void SvgRTOut::repeatLastPoint()
{
    // Needs at least one pending point.
    const Point last = m_pending.back();
    m_pending.push_back(last);
    m_pending.push_back(last);
}

void SvgRTOut::setColor(const SvgColor& requested)
{
    if (!coloursOn()) {
        return;
    }
    SvgColor color = requested;
    if (m_document.job().grayscale) {
        const std::uint8_t mean = gray(color);
        color = {mean, mean, mean};
    }
    // Compared after the grey conversion, so colours of equal mean share a strip. A gradient
    // selected in between forces the command out, though m_color still holds the same value.
    if (m_colorSet && color == m_color && !m_gradient) {
        return;
    }
    flushStrip();
    writeCommand(Color, color.red + color.green * 256u + color.blue * 65536u);
    m_color = color;
    m_gradient = nullptr;
    m_colorSet = true;
}

void SvgRTOut::defineGradient(const std::vector<SvgGradientStop>& stops)
{
    // The table is keyed by the list's address, so a list must stay in place and unchanged while
    // the document is written. Gradients that inherit one list share its definition.
    if (!coloursOn() || stops.empty() || m_gradientTable.count(&stops) != 0) {
        return;
    }
    // A refused list gets no table entry, so linearGradientFill reports an error for it as well.
    if (m_gradientCounter >= kMaxGradients) {
        m_document.job().error(QStringLiteral("Too many gradients (the maximum is %1)").arg(kMaxGradients));
        return;
    }
    flushStrip();
    writeCommand(Gradient, static_cast<std::uint32_t>(stops.size()));
    const bool grayscale = m_document.job().grayscale;
    for (const SvgGradientStop& stop : stops) {
        SvgColor color{stop.red, stop.green, stop.blue};
        if (grayscale) {
            const std::uint8_t mean = gray(color);
            color = {mean, mean, mean};
        }
        // Not clamped as in quantise: the offset must already lie in [0, 1] to fit 16 bits.
        m_writer.stream.writeUInt16(static_cast<std::uint16_t>(std::floor(stop.offset * 65535.0f + 0.5f)));
        const char bytes[4] = {static_cast<char>(color.red), static_cast<char>(color.green),
                               static_cast<char>(color.blue), static_cast<char>(255)};
        m_writer.stream.target().write(bytes, sizeof bytes);
        // These bytes went straight to the target, so they are counted here; the padding in front
        // of a command word needs the right position.
        m_writer.stream.advance(sizeof bytes);
        m_writer.stream.writeUInt16(0x8000);
    }
    m_gradientTable[&stops] = m_gradientCounter++;
}

void SvgRTOut::linearGradientFill(const SvgLinearGradient& gradient)
{
    if (!coloursOn() || m_gradient == &gradient) {
        return;
    }
    flushStrip();
    const std::vector<SvgGradientStop>* stops = gradient.usedStops();
    const auto index = m_gradientTable.find(stops);
    if (!stops || index == m_gradientTable.end()) {
        m_document.job().error(QStringLiteral("Cannot find gradient definition"));
        return;
    }
    // Pad (3) with gradient 2 gives 3 | (2 << 3) = 19, and the command word is 5 | (19 << 3) =
    // 157.
    const std::uint32_t operand = (static_cast<std::uint32_t>(gradient.spreadMethod) & 0x7u) |
                                  (static_cast<std::uint32_t>(index->second) << 3);
    writeCommand(GradientFill, operand);
    m_writer.stream.writeFloat(gradient.a);
    m_writer.stream.writeFloat(gradient.b);
    m_writer.stream.writeFloat(gradient.c);
    m_gradient = &gradient;
    m_colorSet = true;
}

void SvgRTOut::radialGradientFill(const SvgRadialGradient&)
{
    // Ends the strip but selects nothing, so the colour or gradient remembered before still
    // stands.
    if (coloursOn()) {
        flushStrip();
    }
}

void SvgRTOut::fillPolygon(const SvgGeometricPolygon& shape)
{
    const std::vector<std::uint16_t>& indices = shape.stripIndices();
    if (indices.empty()) {
        return;
    }
    bool join = false;
    // A strip still open has the same paint, so the shape is joined to it instead of getting a
    // command of its own.
    if (m_stripMode == 1 && !m_pending.empty()) {
        repeatLastPoint();
        join = true;
    } else if (m_stripMode == 0) {
        flushStrip();
        m_pending.clear();
        m_stripMode = 1;
    }

    const float invW = 1.0f / m_document.width();
    const float invH = 1.0f / m_document.height();
    const std::vector<SvgPoint>& vertices = shape.vertices();
    // A NaN coordinate compares false throughout, so it does not make a vertex outside, and
    // quantise turns it into 0.
    auto outside = [](const SvgPoint& v) { return v.x < 0.0f || v.x > 1.0f || v.y < 0.0f || v.y > 1.0f; };

    SvgPoint first;
    SvgPoint second;
    int run = 0;
    for (const std::uint16_t index : indices) {
        const SvgPoint source = index < vertices.size() ? vertices[index] : SvgPoint{};
        const SvgPoint v{invW * source.x, invH * source.y};
        if (run >= 2) {
            if (!outside(first) && !outside(second) && !outside(v)) {
                // run counts the vertices since the strip last broke: the first triangle sends
                // three corners, each later one only its new corner.
                if (run == 2) {
                    pushPoint(first, join);
                    pushPoint(second, join);
                }
                pushPoint(v, join);
            } else {
                const std::vector<SvgPoint> piece = clipToUnitSquare({first, second, v});
                const std::size_t m = piece.size();
                if (m >= 3) {
                    // With join already set, the repeated point is in place.
                    if (!m_pending.empty() && !join) {
                        join = true;
                        repeatLastPoint();
                    }
                    // Zig-zag over the convex piece so that it reads as a strip.
                    pushPoint(piece[0], join);
                    pushPoint(piece[1], join);
                    // Five corners go out as 0, 1, 4, 2, 3, giving the triangles 0-1-4, 1-4-2 and
                    // 4-2-3.
                    for (std::size_t j = 0; j + 3 <= m; ++j) {
                        pushPoint(j % 2 == 0 ? piece[m - 1 - j / 2] : piece[j / 2 + 2], join);
                    }
                    join = true;
                    repeatLastPoint();
                    // The increment below makes this 2, so the next triangle that lies inside
                    // sends all three corners afresh.
                    run = 1;
                }
            }
        }
        first = second;
        second = v;
        ++run;
    }
}

void SvgRTOut::strokePolygon(const SvgGeometricPolygon& shape)
{
    if (shape.contours().empty()) {
        return;
    }
    flushStrip();
    const float invW = 1.0f / m_document.width();
    const float invH = 1.0f / m_document.height();
    for (const SvgContour& contour : shape.contours()) {
        if (contour.points.size() < 2) {
            continue;
        }
        std::vector<SvgPoint> points;
        points.reserve(contour.points.size());
        for (const SvgPoint& p : contour.points) {
            points.push_back({p.x * invW, p.y * invH});
        }
        const std::vector<SvgPoint> clipped = clipToUnitSquare(points, contour.closed);
        if (clipped.size() < 2) {
            continue;
        }
        // The repeated first point is part of the count: a closed triangle inside the square
        // writes 4 points under the word 2 | (4 << 3) = 34. With two points left, the way back
        // would only cover the same line.
        const bool repeat = clipped.size() >= 3 && contour.closed;
        writeCommand(Polyline, static_cast<std::uint32_t>(clipped.size() + (repeat ? 1 : 0)));
        for (const SvgPoint& p : clipped) {
            writePoint({quantise(p.x), quantise(p.y)});
        }
        if (repeat) {
            writePoint({quantise(clipped.front().x), quantise(clipped.front().y)});
        }
    }
}

} // namespace Tev::Cooker::Detail::Svg
