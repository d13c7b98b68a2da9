// Linear and radial gradients read from an SVG document, with their stops and
// their inheritance through xlink:href.
#pragma once

#include "cooker/svg/SvgTypes.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace Tev::Cooker::Detail::Svg {

class SvgCommandList;
class SvgDocument;

struct SvgGradientStop {
    float offset = 0.0f; // in [0, 1]
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

class SvgGradient {
public:
    enum SpreadMethod { Repeat = 1, Reflect = 2, Pad = 3 };

    virtual ~SvgGradient() = default;

    // Hands the sink the stop list in use (this gradient's or the first
    // non-empty one along the href chain); false when there is none.
    virtual bool defineStops(SvgCommandList& sink, SvgDocument& document);
    virtual bool applyFill(SvgCommandList& sink, SvgDocument& document) = 0;
    virtual bool resolve(SvgDocument& document);

    // Inserts in offset order; equal offsets keep the order of insertion.
    void addStop(const SvgGradientStop& stop);

    // The stop list used when drawing, null when the whole chain has none.
    const std::vector<SvgGradientStop>* usedStops() const;

    SvgGradient* href = nullptr; // not owned
    std::vector<SvgGradientStop> stops;
    int spreadMethod = Pad;
    SvgMatrix matrix = identityMatrix();
};

class SvgLinearGradient : public SvgGradient {
public:
    bool applyFill(SvgCommandList& sink, SvgDocument& document) override;
    // Folds the end points, the document size and the transform into a, b, c.
    bool resolve(SvgDocument& document) override;

    float x2 = 0.0f;
    float y2 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
};

// Read so that references to it resolve, but drawn as black.
class SvgRadialGradient : public SvgGradient {
public:
    bool applyFill(SvgCommandList& sink, SvgDocument& document) override;

    float cx = 0.0f;
    float cy = 0.0f;
    float fx = 0.0f;
    float fy = 0.0f;
    float r = 0.0f;
};

// "pad", "reflect" or "repeat", any case; false for anything else.
bool parseSpreadMethod(const QString& text, int& method);

} // namespace Tev::Cooker::Detail::Svg
