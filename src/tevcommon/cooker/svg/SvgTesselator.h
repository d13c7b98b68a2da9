// Cuts the contours of one filled shape into triangles with the GLU polygon
// tessellator, under the even-odd or the non-zero rule.
//
// Only one tessellator may be alive in the process at a time (the import
// never nests them); a second one reports an error. Each one reaches its
// own state through GLU's polygon-data pointer.
#pragma once

#include "cooker/svg/SvgTypes.h"

#include <cstdint>
#include <deque>
#include <vector>

struct GLUtesselator;

namespace Tev::Cooker::Detail::Svg {

struct SvgImportJob;

class SvgTesselator {
public:
    explicit SvgTesselator(SvgImportJob& job);
    ~SvgTesselator();
    SvgTesselator(const SvgTesselator&) = delete;
    SvgTesselator& operator=(const SvgTesselator&) = delete;

    void setWindingRule(bool evenOdd);
    void beginContour();
    void addVertex(float x, float y);
    // Closes the polygon and appends its triangles, three indices each.
    void finish(std::vector<std::uint16_t>& triangles);

    bool ok() const { return m_ok; }
    // The shape's points and the crossings GLU created, in index order.
    std::vector<SvgPoint> vertices() const;

private:
    enum Kind : std::uint8_t { Fan = 0, Strip = 1, Triangles = 2 };
    struct Primitive {
        std::uint8_t kind = Fan;
        std::vector<std::uint16_t> indices;
    };
    struct Vertex {
        double coordinates[3];
        std::uint16_t index;
    };

    static void onBegin(unsigned type, void* self);
    static void onVertex(void* vertexData, void* self);
    static void onCombine(double coordinates[3], void* neighbours[4], float weights[4], void** out, void* self);
    static void onError(unsigned code, void* self);

    std::uint16_t* appendVertex(double x, double y);
    void convert(std::vector<std::uint16_t>& triangles) const;

    SvgImportJob& m_job;
    bool m_ok = true;
    bool m_polygonOpen = false;
    std::vector<Primitive> m_primitives;
    GLUtesselator* m_tess = nullptr;
    std::deque<Vertex> m_vertices; // a deque keeps every node where GLU saw it
};

} // namespace Tev::Cooker::Detail::Svg
