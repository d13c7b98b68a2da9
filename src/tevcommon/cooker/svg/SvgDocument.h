// One SVG document being imported: its size, styles, fills, strokes,
// gradients and shapes, and the three passes that read, resolve and write it.
#pragma once

#include "cooker/svg/SvgGeometric.h"
#include "cooker/svg/SvgGradient.h"
#include "cooker/svg/SvgImportJob.h"
#include "cooker/svg/SvgPaint.h"
#include "cooker/svg/SvgStyle.h"

#include <deque>
#include <memory>
#include <vector>

namespace Tev::Cooker::Detail::Svg {

class SvgCommandList;

class SvgDocument {
public:
    explicit SvgDocument(SvgImportJob& job);
    ~SvgDocument();
    SvgDocument(const SvgDocument&) = delete;
    SvgDocument& operator=(const SvgDocument&) = delete;

    // Reads the job's source; false when there is none or the XML breaks off
    // (what was read before stays).
    bool read();
    // Resolves gradients, fills and strokes, and tessellates filled shapes.
    bool resolve();
    // Writes every shape in document order to the sink, between its begin and end.
    bool write(SvgCommandList& sink);

    SvgImportJob& job() { return m_job; }
    const SvgImportJob& job() const { return m_job; }

    float width() const { return m_width; }
    float height() const { return m_height; }
    void setSize(float width, float height)
    {
        m_width = width;
        m_height = height;
    }

    SvgFillSolid* defaultFill() const { return m_defaultFill; }
    SvgFill* addFill(std::unique_ptr<SvgFill> fill);
    SvgStroke* addStroke(std::unique_ptr<SvgStroke> stroke);
    // Null, the shape dropped, once the document holds more than maxPoints.
    SvgGeometricPolygon* addShape(std::unique_ptr<SvgGeometricPolygon> shape);
    SvgGradient* addGradient(std::unique_ptr<SvgGradient> gradient);

    const std::vector<std::unique_ptr<SvgGeometricPolygon>>& shapes() const { return m_shapes; }
    const std::vector<std::unique_ptr<SvgGradient>>& gradients() const { return m_gradients; }

    // The style stack: an element starts by sharing its parent's record.
    SvgStyle& currentStyle() { return *m_styleStack.back(); }
    const SvgStyle* currentStylePointer() const { return m_styleStack.back(); }
    void pushStyle() { m_styleStack.push_back(m_styleStack.back()); }
    void popStyle();
    // Gives the top entry a record of its own before it is changed.
    void makeStyleUnique();
    std::size_t styleDepth() const { return m_styleStack.size(); }

    // Points read into shapes so far, and the most a document may hold: the
    // bound keeps a hostile file from flattening curves without end. Every
    // point costs the tessellator time, and a curve of a few bytes may ask
    // for 65536 of them, so the bound follows the source's size: a few
    // kilobytes get MinPointBound points, more bytes PointsPerSourceByte
    // each, up to MaxPoints.
    std::size_t pointCount() const { return m_pointCount; }
    std::size_t maxPoints() const { return m_maxPoints; }
    // False once the points passed the bound, which is then reported once:
    // a basic shape asks before it flattens, as a circle of a few bytes
    // flattens into 65536 points that would only be thrown away.
    bool takesShapes();
    static constexpr std::size_t MaxPoints = 8u << 20;
    static constexpr std::size_t MinPointBound = 1u << 18;
    static constexpr std::size_t PointsPerSourceByte = 64;

private:
    SvgImportJob& m_job;
    std::vector<std::unique_ptr<SvgFill>> m_fills;
    std::vector<std::unique_ptr<SvgStroke>> m_strokes;
    std::vector<std::unique_ptr<SvgGeometricPolygon>> m_shapes;
    std::vector<std::unique_ptr<SvgGradient>> m_gradients;
    float m_width = 0.0f;
    float m_height = 0.0f;
    SvgFillSolid* m_defaultFill = nullptr;
    std::vector<SvgStyle*> m_styleStack;
    std::deque<SvgStyle> m_styles; // records are only appended, so pointers stay valid
    std::size_t m_pointCount = 0;
    std::size_t m_maxPoints = MinPointBound;
    bool m_pointBoundReported = false;
};

} // namespace Tev::Cooker::Detail::Svg
