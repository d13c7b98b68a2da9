/*
 * Feeds contours to GLU, collects the primitives that come back through static callbacks, and
 * flattens them into a triangle list. A shape takes beginContour and addVertex for each contour,
 * then finish, then vertices. GLU hands `this` back to the callbacks as polygon data, and each
 * vertex travels as a pointer to its index inside m_vertices, so the triangle indices refer to the
 * order of vertices().
 */
#include "cooker/svg/SvgTesselator.h"

#include "cooker/svg/SvgImportJob.h"

#include <GL/glu.h>

#include <atomic>

namespace Tev::Cooker::Detail::Svg {

namespace {
std::atomic<SvgTesselator*> liveInstance{nullptr};

template <typename Function>
_GLUfuncptr callback(Function function)
{
    return reinterpret_cast<_GLUfuncptr>(function);
}
} // namespace

SvgTesselator::SvgTesselator(SvgImportJob& job) : m_job(job), m_tess(gluNewTess())
{
    // The newest instance takes the slot even while another is alive; the error is reported and
    // construction goes on.
    if (liveInstance.exchange(this) != nullptr) {
        m_job.error(QStringLiteral("Multiple instances of 'SvgTesselator'"));
    }
    if (!m_tess) {
        m_ok = false;
        m_job.error(QStringLiteral("Tessellation Error: ") + QStringLiteral("out of memory"));
        return;
    }
    // With no edge flag callback set, GLU may emit strips and fans besides separate triangles, so
    // convert() handles all three.
    gluTessCallback(m_tess, GLU_TESS_BEGIN_DATA, callback(&SvgTesselator::onBegin));
    gluTessCallback(m_tess, GLU_TESS_VERTEX_DATA, callback(&SvgTesselator::onVertex));
    gluTessCallback(m_tess, GLU_TESS_COMBINE_DATA, callback(&SvgTesselator::onCombine));
    gluTessCallback(m_tess, GLU_TESS_ERROR_DATA, callback(&SvgTesselator::onError));
}

SvgTesselator::~SvgTesselator()
{
    if (m_tess) {
        gluDeleteTess(m_tess);
    }
    // The exchange overwrites its first argument on a mismatch, hence the local copy. The slot is
    // cleared only if this object still holds it.
    SvgTesselator* self = this;
    liveInstance.compare_exchange_strong(self, nullptr);
}

void SvgTesselator::setWindingRule(bool evenOdd)
{
    if (m_tess) {
        gluTessProperty(m_tess, GLU_TESS_WINDING_RULE, evenOdd ? GLU_TESS_WINDING_ODD : GLU_TESS_WINDING_NONZERO);
    }
}

// The first call opens the polygon; later ones only end the contour before, so outlines and holes
// meet the winding rule together. Old vertices are dropped only when no polygon is open, because
// GLU holds pointers to them until it ends.
void SvgTesselator::beginContour()
{
    if (!m_tess) {
        return;
    }
    if (m_polygonOpen) {
        gluTessEndContour(m_tess);
        gluTessBeginContour(m_tess);
        return;
    }
    m_primitives.clear();
    m_vertices.clear();
    gluTessBeginPolygon(m_tess, this);
    m_polygonOpen = true;
    gluTessBeginContour(m_tess);
}

void SvgTesselator::addVertex(float x, float y)
{
    if (!m_tess || !m_polygonOpen) {
        return;
    }
    // Index and coordinates share one deque node, so the pointers given to GLU survive later
    // additions.
    std::uint16_t* index = appendVertex(x, y);
    Vertex& node = m_vertices.back();
    gluTessVertex(m_tess, node.coordinates, index);
}

// The primitives stay until the next polygon begins, so a second call would append the same
// triangles again.
void SvgTesselator::finish(std::vector<std::uint16_t>& triangles)
{
    if (m_tess && m_polygonOpen) {
        gluTessEndContour(m_tess);
        gluTessEndPolygon(m_tess);
        m_polygonOpen = false;
    }
    convert(triangles);
}

std::vector<SvgPoint> SvgTesselator::vertices() const
{
    std::vector<SvgPoint> points;
    points.reserve(m_vertices.size());
    for (const Vertex& vertex : m_vertices) {
        points.push_back({static_cast<float>(vertex.coordinates[0]), static_cast<float>(vertex.coordinates[1])});
    }
    return points;
}

std::uint16_t* SvgTesselator::appendVertex(double x, double y)
{
    // Indices are 16-bit; past 65535 they wrap, which the caller reports as
    // too many points. A wrapped index still names an existing vertex.
    m_vertices.push_back({{x, y, 0.0}, static_cast<std::uint16_t>(m_vertices.size())});
    return &m_vertices.back().index;
}

void SvgTesselator::onBegin(unsigned type, void* self)
{
    auto* tesselator = static_cast<SvgTesselator*>(self);
    Primitive primitive;
    switch (type) {
    case GL_TRIANGLES:
        primitive.kind = Triangles;
        break;
    case GL_TRIANGLE_STRIP:
        primitive.kind = Strip;
        break;
    case GL_TRIANGLE_FAN:
        primitive.kind = Fan;
        break;
    default:
        tesselator->m_job.error(QStringLiteral("Tessellation Error: unknown triangle org."));
        primitive.kind = Fan;
        break;
    }
    tesselator->m_primitives.push_back(std::move(primitive));
}

void SvgTesselator::onVertex(void* vertexData, void* self)
{
    auto* tesselator = static_cast<SvgTesselator*>(self);
    if (tesselator->m_primitives.empty() || !vertexData) {
        return;
    }
    tesselator->m_primitives.back().indices.push_back(*static_cast<const std::uint16_t*>(vertexData));
}

// GLU calls this where edges cross or points coincide. The new vertex takes the next index, and
// GLU later passes the pointer in *out to onVertex.
void SvgTesselator::onCombine(double coordinates[3], void*[4], float[4], void** out, void* self)
{
    auto* tesselator = static_cast<SvgTesselator*>(self);
    *out = tesselator->appendVertex(coordinates[0], coordinates[1]);
}

void SvgTesselator::onError(unsigned code, void* self)
{
    auto* tesselator = static_cast<SvgTesselator*>(self);
    // Nothing sets m_ok back to true, so one GLU error marks this object for good.
    tesselator->m_ok = false;
    const auto* text = reinterpret_cast<const char*>(gluErrorString(code));
    tesselator->m_job.error(QStringLiteral("Tessellation Error: ") + QString::fromLatin1(text ? text : ""));
}

void SvgTesselator::convert(std::vector<std::uint16_t>& triangles) const
{
    for (const Primitive& primitive : m_primitives) {
        const std::vector<std::uint16_t>& in = primitive.indices;
        if (in.size() < 3) {
            continue;
        }
        switch (primitive.kind) {
        case Fan:
            // Each triangle shares in[0]: 0 1 2 3 gives (0,1,2) and (0,2,3).
            for (std::size_t k = 2; k < in.size(); ++k) {
                const std::uint16_t a = in[0], b = in[k - 1], c = in[k];
                if (a == b || b == c || a == c) {
                    continue;
                }
                triangles.insert(triangles.end(), {a, b, c});
            }
            break;
        case Strip:
            // Every second triangle of a strip runs the other way round, so its first two corners
            // are swapped: 0 1 2 3 gives (0,1,2) and (2,1,3).
            for (std::size_t k = 2; k < in.size(); ++k) {
                if (k % 2 == 0) {
                    triangles.insert(triangles.end(), {in[k - 2], in[k - 1], in[k]});
                } else {
                    triangles.insert(triangles.end(), {in[k - 1], in[k - 2], in[k]});
                }
            }
            break;
        default:
            triangles.insert(triangles.end(), in.begin(), in.end());
            break;
        }
    }
}

} // namespace Tev::Cooker::Detail::Svg
