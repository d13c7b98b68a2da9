/*
 * Keeps the fills, strokes, gradients, shapes and styles of one SVG import and runs its passes in
 * the order read, resolve, write. Reading fills the lists through the add methods and the style
 * stack, resolving prepares what was collected, and writing hands it to a sink. The document owns
 * all these objects; the pointers the add methods return only borrow them.
 */
#include "cooker/svg/SvgDocument.h"

#include "cooker/svg/SvgCommandList.h"
#include "cooker/svg/SvgReader.h"

#include <QIODevice>

#include <algorithm>

namespace Tev::Cooker::Detail::Svg {

SvgDocument::SvgDocument(SvgImportJob& job) : m_job(job)
{
    m_job.document = this;
    m_defaultFill = static_cast<SvgFillSolid*>(addFill(std::make_unique<SvgFillSolid>(SvgColor{0, 0, 0})));
    SvgStyle root;
    root.fill = m_defaultFill;
    m_styles.push_back(root);
    m_styleStack.push_back(&m_styles.back());
}

SvgDocument::~SvgDocument()
{
    // The job may point to another document by now, whose registration must stay.
    if (m_job.document == this) {
        m_job.document = nullptr;
    }
}

bool SvgDocument::read()
{
    if (!m_job.source) {
        return false;
    }
    const auto bytes = static_cast<std::size_t>(std::max<qint64>(0, m_job.source->size()));
    // A source of 2048 bytes gives 131072, raised to 262144; 10000 bytes give 640000; from 131072
    // bytes on the result is 8388608.
    m_maxPoints = std::clamp(bytes * PointsPerSourceByte, MinPointBound, MaxPoints);
    SvgReader reader(*this);
    return reader.parse(*m_job.source);
}

bool SvgDocument::resolve()
{
    bool ok = true;
    for (const auto& gradient : m_gradients) {
        // The call stands before `&& ok` so that a failure doesn't short-circuit the remaining
        // objects.
        ok = gradient->resolve(*this) && ok;
    }
    for (const auto& fill : m_fills) {
        ok = fill->resolve(*this) && ok;
    }
    for (const auto& stroke : m_strokes) {
        ok = stroke->resolve(*this) && ok;
    }
    for (const auto& shape : m_shapes) {
        ok = shape->resolve(*this) && ok;
    }
    return ok;
}

bool SvgDocument::write(SvgCommandList& sink)
{
    bool ok = true;
    sink.begin();
    for (const auto& fill : m_fills) {
        ok = fill->output(sink, *this) && ok;
    }
    for (const auto& stroke : m_strokes) {
        ok = stroke->output(sink, *this) && ok;
    }
    for (const auto& shape : m_shapes) {
        ok = shape->output(sink, *this) && ok;
    }
    sink.end();
    return ok;
}

SvgFill* SvgDocument::addFill(std::unique_ptr<SvgFill> fill)
{
    m_fills.push_back(std::move(fill));
    return m_fills.back().get();
}

SvgStroke* SvgDocument::addStroke(std::unique_ptr<SvgStroke> stroke)
{
    m_strokes.push_back(std::move(stroke));
    return m_strokes.back().get();
}

bool SvgDocument::takesShapes()
{
    // Tested before a shape is added, so the last one accepted may carry the count past the bound.
    if (m_pointCount <= m_maxPoints) {
        return true;
    }
    if (!m_pointBoundReported) {
        m_job.error(QStringLiteral("Too many points in SVG geometric object"));
        m_pointBoundReported = true;
    }
    return false;
}

SvgGeometricPolygon* SvgDocument::addShape(std::unique_ptr<SvgGeometricPolygon> shape)
{
    // A basic shape may pass the bound that paths keep as they grow: past
    // it, a document gets no more shapes.
    if (!takesShapes()) {
        return nullptr;
    }
    // Counted before the move, which leaves `shape` null. Points appended to the shape later don't
    // enter this sum.
    m_pointCount += shape->pointCount();
    m_shapes.push_back(std::move(shape));
    return m_shapes.back().get();
}

SvgGradient* SvgDocument::addGradient(std::unique_ptr<SvgGradient> gradient)
{
    m_gradients.push_back(std::move(gradient));
    return m_gradients.back().get();
}

void SvgDocument::popStyle()
{
    // The root entry stays: an unbalanced end cannot empty the stack.
    if (m_styleStack.size() > 1) {
        m_styleStack.pop_back();
    }
}

void SvgDocument::makeStyleUnique()
{
    const std::size_t size = m_styleStack.size();
    // Equal pointers mean the top entry still shares its parent's record. A stack {R, R} becomes
    // {R, copy}; a second call finds them different and does nothing. The root alone is changed in
    // place.
    if (size >= 2 && m_styleStack[size - 1] == m_styleStack[size - 2]) {
        m_styles.push_back(*m_styleStack.back());
        m_styleStack.back() = &m_styles.back();
    }
}

} // namespace Tev::Cooker::Detail::Svg
