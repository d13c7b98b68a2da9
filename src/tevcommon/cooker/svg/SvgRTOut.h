// Writes the shapes of an SVG document as a vector shape record: colour,
// gradient, strip and polyline commands in coordinates of the unit square,
// closed by an end command.
#pragma once

#include "cooker/svg/SvgCommandList.h"

#include <cstdint>
#include <map>
#include <vector>

namespace Tev::Cooker::Detail::Svg {

class SvgDocument;
struct SvgRecordWriter;

class SvgRTOut : public SvgCommandList {
public:
    // Record opcodes (bits 0-2 of every command word).
    enum Opcode : std::uint32_t { End = 0, Strip = 1, Polyline = 2, Color = 3, Gradient = 4, GradientFill = 5 };

    SvgRTOut(SvgDocument& document, SvgRecordWriter& writer);

    void begin() override;
    void end() override;
    void fillPolygon(const SvgGeometricPolygon& shape) override;
    void strokePolygon(const SvgGeometricPolygon& shape) override;
    void defineGradient(const std::vector<SvgGradientStop>& stops) override;
    void setStyle(const SvgStyle& style) override;
    void setColor(const SvgColor& color) override;
    void afterStrokeColor() override;
    void linearGradientFill(const SvgLinearGradient& gradient) override;
    void radialGradientFill(const SvgRadialGradient& gradient) override;

    // A coordinate of the unit square as a 16-bit fraction, clamped to [0, 1].
    static std::uint16_t quantise(float value);

private:
    struct Point {
        std::uint16_t x;
        std::uint16_t y;
    };

    void flushStrip();
    void pushPoint(const SvgPoint& point, bool& join);
    void repeatLastPoint();
    void writePoint(const Point& point);
    void writeCommand(std::uint32_t opcode, std::uint32_t operand);
    std::uint8_t gray(const SvgColor& color) const;
    bool coloursOn() const;

    SvgDocument& m_document;
    SvgRecordWriter& m_writer;
    SvgColor m_color;
    const SvgLinearGradient* m_gradient = nullptr;
    bool m_colorSet = false;
    int m_stripMode = 0;
    std::vector<Point> m_pending;
    // A fill names its gradient in one byte: a drawing holds at most 256.
    static constexpr std::uint32_t kMaxGradients = 256;
    std::uint32_t m_gradientCounter = 0;
    std::map<const std::vector<SvgGradientStop>*, std::uint32_t> m_gradientTable;
};

// Clips a point sequence against the unit square, edge by edge (x >= 0,
// x <= 1, y >= 0, y <= 1); an open one has no segment from its last point
// back to its first.
std::vector<SvgPoint> clipToUnitSquare(const std::vector<SvgPoint>& polygon, bool closed = true);

} // namespace Tev::Cooker::Detail::Svg
